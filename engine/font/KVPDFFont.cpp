/*
 * Builds a font from its PDF dictionary, then uses it to cut string bytes into codes, turn codes
 * into text and report ascent and descent. build() runs once, inside the factory, and settles the
 * type, the encoding and the maps that the text methods read afterwards. The dictionary is read
 * through small helpers that turn a missing or unreadable entry into an empty value, so one bad
 * entry need not cost the font. Decoding a string alternates nextCode() and appendCodeText() until
 * the data ends. Ascent and descent are worked out on first request, and a few functions at the
 * end make names and dictionaries for new fonts.
 */
#include "KVPDFFont.h"
#include "KVPDFFont_shared.h"

#include "KVPDFCMap.h"
#include "KVPDFEncodingCMap.h"
#include "KVPDFFontTables.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVSystemFont.h"
#include "KVPDFValueHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <exception>

namespace kvfont {

// Resolves a reference and folds three cases into nullptr: no object, the PDF null object and one
// that fails to resolve. Callers then need a single test.
KVPDFObjectPtr fontValue(const KVPDFObjectPtr &object)
{
    if (!object)
        return nullptr;
    try {
        KVPDFObjectPtr value = object->resolvedObject();
        return value && value->objectType() == KVPDFObject::TypeNull ? nullptr : value;
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Font entry unreadable: %1").arg(QString::fromUtf8(failure.what())));
        return nullptr;
    }
}

// The lookup can throw by itself, before fontValue() is entered, so it has its own handler. A null
// dictionary is accepted, which lets calls be chained without checks in between.
KVPDFObjectPtr entry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key)
{
    if (!dictionary)
        return nullptr;
    try {
        return fontValue(dictionary->objectForKey(key));
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Font entry unreadable: %1").arg(QString::fromUtf8(failure.what())));
        return nullptr;
    }
}

std::shared_ptr<KVPDFObjectDictionary> dictionaryEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                       QByteArrayView key)
{
    return kv_cast<KVPDFObjectDictionary>(entry(dictionary, key));
}

// Empty bytes stand for a missing name, which compares unequal to every subtype tested in build().
QByteArray nameEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key)
{
    auto name = kv_cast<KVPDFObjectName>(entry(dictionary, key));
    return name ? name->bytes() : QByteArray();
}

// Keeps "not stated" apart from a stated 0, which computeMetrics() relies on to choose its source.
// A real that is infinite or not a number counts as not stated.
std::optional<double> numberEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key)
{
    KVPDFObjectPtr value = entry(dictionary, key);
    if (!kvIsNumber(value))
        return std::nullopt;
    if (value->objectType() == KVPDFObject::TypeInteger)
        return double(value->longLongValue());
    const double real = value->realValue();
    return std::isfinite(real) ? std::optional<double>(real) : std::nullopt;
}

// The variant for array elements, where a place has to be filled: anything that is no finite
// number becomes 0.
double numberValue(const KVPDFObjectPtr &object)
{
    if (!kvIsNumber(object))
        return 0;
    const double value = object->objectType() == KVPDFObject::TypeInteger ? double(object->longLongValue()) : object->realValue();
    return std::isfinite(value) ? value : 0;
}

// An unreadable element stays in the list as nullptr, so the others keep their index and the size
// is that of the array.
std::vector<KVPDFObjectPtr> elements(const std::shared_ptr<KVPDFObjectArray> &array)
{
    std::vector<KVPDFObjectPtr> out;
    if (!array)
        return out;
    const size_t count = array->count();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(fontValue(array->objectAtIndex(i)));
    return out;
}

QString nameString(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace kvfont

std::shared_ptr<KVPDFFont> KVPDFFont::fontWithFontDictionary(const KVPDFObjectPtr &font)
{
    // Null is answered only when the object is no dictionary. A dictionary that fails halfway
    // still gives a font.
    std::shared_ptr<KVPDFObjectDictionary> dictionary = dictionaryOf(fontValue(font));
    if (!dictionary)
        return nullptr;
    std::shared_ptr<KVPDFFont> result(new KVPDFFont);
    try {
        result->build(dictionary);
    } catch (const std::exception &failure) {
        // The parts read so far stay; codes without a width measure.
        kvLog(QStringLiteral("Font %1 only partly read: %2").arg(result->m_baseFontName, QString::fromUtf8(failure.what())));
    }
    return result;
}

KVPDFFont::~KVPDFFont() = default;

// Reads the dictionary in a fixed order. The type comes first because each later step branches on
// it, and ToUnicode comes after the encoding because it replaces the map used for text.
void KVPDFFont::build(const std::shared_ptr<KVPDFObjectDictionary> &dictionary)
{
    m_fontDictionary = dictionary;
    m_fontDescriptor = dictionaryEntry(dictionary, "FontDescriptor");

    const QByteArray subtype = nameEntry(dictionary, "Subtype");
    m_subtype = nameString(subtype);
    m_baseFontName = nameString(nameEntry(dictionary, "BaseFont"));
    if (subtype == "Type0")
        m_fontType = TypeType0;
    // The suffix test takes MMType1 along with Type1. A subtype that none of these tests knows
    // leaves m_fontType at its initial value.
    if (subtype.endsWith("Type1"))
        m_fontType = TypeType1;
    if (subtype == "Type3")
        m_fontType = TypeType3;
    if (subtype == "TrueType")
        m_fontType = TypeTrueType;
    if (subtype.startsWith("CIDFontType"))
        m_fontType = TypeCIDFont;

    if (m_fontType == TypeType3) {
        auto matrix = kv_cast<KVPDFObjectArray>(entry(dictionary, "FontMatrix"));
        const std::vector<KVPDFObjectPtr> numbers = elements(matrix);
        // The matrix is taken whole or not at all, so a list with a wrong element cannot leave it
        // half filled.
        if (numbers.size() == 6 && std::all_of(numbers.begin(), numbers.end(), kvIsNumber)) {
            for (int i = 0; i < 6; ++i)
                m_fontMatrix[i] = numberValue(numbers[size_t(i)]);
            // An exact comparison is enough to recognise a stated identity; a matrix such as 0.001
            // 0 0 0.001 0 0 is not one.
            m_identityMatrix = m_fontMatrix[0] == 1 && m_fontMatrix[1] == 0 && m_fontMatrix[2] == 0
                               && m_fontMatrix[3] == 1 && m_fontMatrix[4] == 0 && m_fontMatrix[5] == 0;
        } else if (matrix) {
            kvLog(QStringLiteral("Type3 font with a FontMatrix of %1 elements taken as the identity").arg(numbers.size()));
        }
    }

    if (m_fontType == TypeType0) {
        setupCompositeFont();
    } else {
        if (m_fontType == TypeType1 || m_fontType == TypeTrueType) {
            // The descriptor's name is preferred, and BaseFont serves when there is no descriptor
            // or it states no name.
            QByteArray name = nameEntry(m_fontDescriptor, "FontName");
            if (name.isEmpty())
                name = nameEntry(dictionary, "BaseFont");
            m_builtIn = kvpdf::builtInEncodingForFontName(name.constData(), size_t(name.size()));
        }
        chooseEncoding(entry(dictionary, "Encoding"));
        // Without a ToUnicode entry the text of a Type1 font depends on its encoding, so the
        // built-in one is brought in after the general choice. With such an entry the step is left
        // out.
        if (m_fontType == TypeType1 && !entry(dictionary, "ToUnicode"))
            applyBuiltInEncoding(entry(dictionary, "Encoding"));
        // A CIDFont dictionary read by itself passes through this branch without simple widths.
        if (m_fontType == TypeType1 || m_fontType == TypeType3 || m_fontType == TypeTrueType)
            setupSimpleWidths();
    }

    // Runs after the branches above, so that the font's own map takes the place of one set up
    // there. ToUnicode is keyed by code and not by CID, hence the cleared m_cmapByCID, which
    // appendCodeText() and dataForGlyph() consult.
    if (auto toUnicode = kv_cast<KVPDFObjectStream>(entry(dictionary, "ToUnicode"))) {
        m_cmap = KVPDFCMap::cmapWithStream(toUnicode);
        m_hasToUnicode = m_cmap != nullptr;
        m_cmapByCID = false;
    }
    readMetrics();
}
// ---- Metrics -----------------------------------------------------------------------------

void KVPDFFont::readMetrics()
{
    // In a composite font the ascent and descent are stated by the descendant's descriptor, not by
    // one in the Type0 dictionary.
    std::shared_ptr<KVPDFObjectDictionary> descriptor = m_fontDescriptor;
    if (m_fontType == TypeType0)
        descriptor = dictionaryEntry(descendant(), "FontDescriptor");
    m_descriptorAscent = numberEntry(descriptor, "Ascent");
    m_descriptorDescent = numberEntry(descriptor, "Descent");
    // A PDF rectangle lists left, bottom, right and top, so elements 1 and 3 are the vertical
    // limits.
    const std::vector<KVPDFObjectPtr> box = elements(kv_cast<KVPDFObjectArray>(entry(m_fontDescriptor, "FontBBox")));
    if (box.size() == 4) {
        m_boxDescent = numberValue(box[1]);
        m_boxAscent = numberValue(box[3]);
    }
    m_descriptorFlags = int64_t(numberEntry(m_fontDescriptor, "Flags").value_or(0));
}

void KVPDFFont::computeMetrics() const
{
    // The methods are const and may be called from several threads; call_once makes one of them
    // compute while the others wait for the result. The system font is fetched only if the
    // descriptor lacks one of the two values.
    std::call_once(m_metricsOnce, [this] {
        std::shared_ptr<KVSystemFont> measuring =
            (m_descriptorAscent && m_descriptorDescent) ? nullptr : fontForWidths();
        // Descriptor values are thousandths of the font size: 750 gives 0.75.
        if (m_descriptorAscent)
            m_ascent = float(*m_descriptorAscent / 1000.0);
        else if (measuring)
            m_ascent = float(measuring->ascent() / 10.0);
        else
            m_ascent = 1.0f;
        // A descent lies below the baseline and is negative: -250 gives -0.25. The descriptor's
        // sign is kept as stated, while a measured value is made negative whichever sign it came
        // with.
        if (m_descriptorDescent)
            m_descent = float(*m_descriptorDescent / 1000.0);
        else if (measuring)
            m_descent = float(-std::fabs(measuring->descent()) / 10.0);
        else
            m_descent = 0.0f;
        // Zero is treated as no usable value and the font's box stands in: a top of 900 gives 0.9.
        // The fallback ascent of 1 is not zero, so the box does not replace it.
        if (m_ascent == 0)
            m_ascent = float(m_boxAscent / 1000.0);
        if (m_descent == 0)
            m_descent = float(m_boxDescent / 1000.0);
    });
}

float KVPDFFont::ascent() const
{
    computeMetrics();
    return m_ascent;
}

float KVPDFFont::descent() const
{
    computeMetrics();
    return m_descent;
}

int64_t KVPDFFont::descriptorFlags() const { return m_descriptorFlags; }

// ---- Text --------------------------------------------------------------------------------

uint32_t KVPDFFont::cidForCode(uint32_t code) const
{
    // Without an encoding CMap the code is its own CID.
    return m_encodingCMap ? m_encodingCMap->cidForCode(code) : code;
}

// False means that no further code can be read, which ends the loop in stringForData(). On success
// the position has moved by at least one byte.
bool KVPDFFont::nextCode(QByteArrayView data, qsizetype &position, uint32_t &code, int &length) const
{
    if (position < 0 || position >= data.size())
        return false;
    // No encoding CMap means single-byte codes.
    if (!m_encodingCMap) {
        code = uint8_t(data[position]);
        length = 1;
        ++position;
        return true;
    }
    if (m_encodingCMap->isIdentity()) {
        // A lone last byte is half a code and is dropped: 00 41 00 gives the code 0x0041 and then
        // false. This is why Identity is handled here, since the general path would return that
        // byte as a code.
        if (position + 1 >= data.size()) {
            position = data.size();
            return false;
        }
        code = (uint32_t(uint8_t(data[position])) << 8) | uint8_t(data[position + 1]);
        length = 2;
        position += 2;
        return true;
    }
    int read = 0;
    code = m_encodingCMap->nextCode(data, position, &read);
    // Callers can rely on a length of at least 1.
    length = std::max(read, 1);
    return true;
}

// Appends the text of one code in three stages: look it up, replace control characters, spell out
// ligatures. The sources are tried in the order CMap, encoding table, the code itself.
void KVPDFFont::appendCodeText(uint32_t code, QString &out) const
{
    // An index rather than an iterator, because appending may move the string's storage. The later
    // stages work from here on, so text that was already in `out` stays untouched.
    const qsizetype start = out.size();
    if (m_cmap) {
        m_cmap->appendText(m_cmapByCID ? cidForCode(code) : code, out);
    } else if (m_encodingTable && code < 256) {
        // The text kept for a single code wins over the table, whose entry is one character and
        // cannot hold several.
        if (!m_privateTexts.empty() && !m_privateTexts[code].isEmpty())
            out.append(m_privateTexts[code]);
        else
            out.append(QChar(m_encodingTable[code]));
    } else if (code <= 0xFFFF) {
        // A two-byte font with no map at all: the code stands for itself.
        out.append(QChar(char16_t(code)));
    } else {
        out.append(QChar(QChar::ReplacementCharacter));
    }
    // A control character is no text a page shows: a code the map leaves unmapped (or maps to
    // one) takes its glyph name's text, else the replacement character, which still counts as
    // a letter of its word.
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::any_of(out.cbegin() + start, out.cend(), control)) {
        // The table is asked only if a CMap gave the text. Without one the control character came
        // from the table or the code itself, and asking again would not help. With neither map nor
        // table, code 2 ends as the replacement character.
        const QChar named = m_cmap && m_encodingTable && code < 256 ? QChar(m_encodingTable[code]) : QChar();
        const QChar fallback = !named.isNull() && !control(named) ? named : QChar(QChar::ReplacementCharacter);
        for (qsizetype k = start; k < out.size(); ++k)
            if (control(out.at(k)))
                out[k] = fallback;
    }
    // A ligature is one glyph but several letters: the text holds the letters, so that it reads,
    // searches and copies as they do, and the glyph's whole advance stays with the first.
    const auto ligature = [](QChar c) { return kvpdf::ligatureLetters(c.unicode()) != nullptr; };
    // Most text holds no ligature and leaves here without the copy made below.
    const auto first = std::find_if(out.cbegin() + start, out.cend(), ligature);
    if (first == out.cend())
        return;
    // Letters take more room than the ligature, so the tail is copied, cut off and written again.
    // For x, the fi ligature and y, `out` is cut back to x and then gets f, i and y.
    QString spelled = out.sliced(first - out.cbegin());
    out.truncate(first - out.cbegin());
    for (QChar c : spelled) {
        if (const char *letters = kvpdf::ligatureLetters(c.unicode()))
            out.append(QLatin1String(letters));
        else
            out.append(c);
    }
}

QString KVPDFFont::stringForCode(uint32_t code) const
{
    QString out;
    appendCodeText(code, out);
    return out;
}

QString KVPDFFont::stringForData(QByteArrayView data) const
{
    QString out;
    // One character per byte is just a first estimate; the string grows if ligatures or map
    // entries need more.
    out.reserve(data.size());
    qsizetype position = 0;
    uint32_t code = 0;
    int length = 0;
    while (nextCode(data, position, code, length))
        appendCodeText(code, out);
    return out;
}

// The reverse direction, from a code to the bytes the map holds for it. The key has to be chosen
// as in appendCodeText(), since both look into the same map. Without a map the result is empty.
QByteArray KVPDFFont::dataForGlyph(uint32_t code) const
{
    if (!m_cmap)
        return {};
    return m_cmap->stringDataForGlyph(m_cmapByCID ? cidForCode(code) : code);
}

// ---- Identity and names ------------------------------------------------------------------


bool KVPDFFont::isEqualToDictionary(const KVPDFObjectDictionary &dictionary) const
{
    // Comparing the addresses first saves the comparison of contents when both are the same
    // object.
    return m_fontDictionary && (m_fontDictionary.get() == &dictionary || m_fontDictionary->isEqual(dictionary));
}

bool KVPDFFont::isEqual(const KVPDFFont &other) const
{
    // A font without a dictionary equals nothing, not even another one without.
    return other.m_fontDictionary && isEqualToDictionary(*other.m_fontDictionary);
}

QString KVPDFFont::description() const
{
    return QStringLiteral("%1 %2").arg(m_fontName, m_subtype);
}

// The Latin-1 copy serves the lookup alone; an unknown name is returned as it came, with all its
// characters.
QString KVPDFFont::regularName(const QString &name)
{
    const QByteArray bytes = name.toLatin1();
    const char *regular = kvpdf::nameForStdAbbreviation(bytes.constData(), size_t(bytes.size()));
    return regular ? QString::fromLatin1(regular) : name;
}

std::shared_ptr<KVPDFObjectName> KVPDFFont::abbreviatedNameForFont(const KVSystemFont &font)
{
    QString name = font.fullName();
    // The lookup uses the full name with its spaces, so they are removed afterwards. A name
    // without an abbreviation just loses them: "Some Font Bold" becomes "SomeFontBold".
    const QByteArray bytes = name.toLatin1();
    if (const char *abbreviation = kvpdf::stdAbbreviation(bytes.constData(), size_t(bytes.size())))
        name = QString::fromLatin1(abbreviation);
    name.remove(QLatin1Char(' '));
    return KVPDFObjectName::nameWithString(name);
}

// Makes the dictionary for a new Type1 font, not a font object; fontWithFontDictionary() can read
// the result.
std::shared_ptr<KVPDFObjectDictionary> KVPDFFont::fontWithName(const QString &resourceName, const QString &baseName)
{
    return KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Type", KVPDFObjectName::nameWithBytes("Font")},
        {"Subtype", KVPDFObjectName::nameWithBytes("Type1")},
        {"Name", KVPDFObjectName::nameWithString(resourceName)},
        {"BaseFont", KVPDFObjectName::nameWithString(baseName)},
        {"Encoding", encodingObject()},
    });
}

std::shared_ptr<KVPDFObjectDictionary> KVPDFFont::encodingObject()
{
    // Built on the first call, once even with several threads, and then returned to every caller.
    // A change to the object would show for all of them.
    static const std::shared_ptr<KVPDFObjectDictionary> shared = [] {
        // A number sets the code of the next name and the names after it count up from there:
        // breve is 24, caron 25, and quotesingle starts again at 39. Adding or removing a name
        // therefore shifts all that follow it up to the next number.
        static const char *const differences[] = {
            "24", "breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek", "ring", "tilde",
            "39", "quotesingle", "96", "grave", "128", "bullet", "dagger", "daggerdbl", "ellipsis", "emdash",
            "endash", "florin", "fraction", "guilsinglleft", "guilsinglright", "minus", "perthousand",
            "quotedblbase", "quotedblleft", "quotedblright", "quotesinglbase", "trademark", "fi", "fl", "Lslash",
            "OE", "Scaron", "Ydieresis", "Zcaron", "dotlessi", "lslash", "oe", "scaron", "zcaron", "160", "Euro",
            "164", "currency", "166", "brokenbar", "168", "dieresis", "copyright", "ordfeminine", "172",
            "logicalnot", ".notdef", "registered", "macron", "degree", "plusminus", "twosuperior",
            "threesuperior", "acute", "mu", "183", "periodcentered", "cedilla", "onesuperior", "ordmasculine",
            "188", "onequarter", "onehalf", "threequarters", "192", "Agrave", "Aacute", "Acircumflex", "Atilde",
            "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave",
            "Iacute", "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde",
            "Odieresis", "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn",
            "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
            "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis", "eth",
            "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide", "oslash", "ugrave",
            "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};
        std::vector<KVPDFObjectPtr> items;
        for (const char *item : differences) {
            // The first character is enough to tell numbers from names, as no glyph name in the
            // list starts with a digit.
            if (item[0] >= '0' && item[0] <= '9')
                items.push_back(KVPDFObjectInteger::integerWithLongLong(std::atoi(item)));
            else
                items.push_back(KVPDFObjectName::nameWithBytes(QByteArray(item)));
        }
        return KVPDFObjectDictionary::dictionaryWithDictionary({
            {"Type", KVPDFObjectName::nameWithBytes("Encoding")},
            {"Differences", KVPDFObjectArray::arrayWithArray(std::move(items))},
        });
    }();
    return shared;
}
