// The font's widths, a simple font's by FirstChar and Widths (else its metrics or measured) and
// a composite font's by W, with the setup of the composite font and its descendant.
#include "KVPDFFont.h"
#include "KVPDFFont_shared.h"

#include "KVPDFCFFEncoding.h"
#include "KVPDFCMap.h"
#include "KVPDFEncodingCMap.h"
#include "KVPDFFontTables.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVSystemFont.h"
#include "KVPDFValueHelpers.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>

namespace {

// "ABCDEF+Name" -> "Name": the subset tag means nothing to the system's font matching.
QString withoutSubsetTag(const QString &name)
{
    // More than seven characters are required, so a name that is nothing but a tag, such as
    // "ABCDEF+", comes back whole instead of empty.
    if (name.size() > 7 && name.at(6) == QLatin1Char('+')) {
        bool tag = true;
        for (int i = 0; i < 6; ++i)
            tag = tag && name.at(i) >= QLatin1Char('A') && name.at(i) <= QLatin1Char('Z');
        if (tag)
            return name.mid(7);
    }
    return name;
}

} // namespace

// Fills m_widths from the first source that applies: the dictionary's Widths, the built-in font's
// own metrics, a known Latin face by the text of each code, measurement through the private table,
// then a standard table by code. The later sources read m_encodingTable, m_builtInCodes and
// m_privateTexts, so the encoding has to be settled first. If nothing applies m_widths stays empty
// and glyphWidth measures on demand.
void KVPDFFont::setupSimpleWidths()
{
    // Without FirstChar the Widths array is not looked at, since nothing says which code its first
    // element belongs to.
    const std::optional<double> first = numberEntry(m_fontDictionary, "FirstChar");
    bool haveTable = false;
    if (first) {
        const double last = numberEntry(m_fontDictionary, "LastChar").value_or(0);
        // Clamped before the cast: converting a negative or too large double to uint32_t is
        // undefined behaviour.
        const double firstValue = std::clamp(*first, 0.0, 4294967295.0);
        const double lastValue = std::clamp(last, 0.0, 4294967295.0);
        m_firstChar = uint32_t(firstValue);
        m_lastChar = uint32_t(lastValue);
        if (m_lastChar >= m_firstChar) {
            // Counted in 64 bits, because a span of 0 to 4294967295 holds 2^32 codes and would
            // wrap to 0 in 32.
            uint64_t count = uint64_t(m_lastChar) - m_firstChar + 1;
            if (count > kMaxWidths) {
                kvLog(QStringLiteral("Font LastChar %1 cut to FirstChar + %2").arg(m_lastChar).arg(kMaxWidths - 1));
                count = kMaxWidths;
                m_lastChar = m_firstChar + kMaxWidths - 1;
            }
            auto widths = kv_cast<KVPDFObjectArray>(entry(m_fontDictionary, "Widths"));
            const size_t available = widths ? widths->count() : 0;
            // With FirstChar 32, LastChar 126 and 90 widths, count is 95 and used is 90: codes 32
            // to 121 have a stored width, and 122 to 126 are measured by glyphWidth.
            const size_t used = std::min<size_t>(size_t(count), available);
            m_widths.reserve(used);
            for (size_t i = 0; i < used; ++i)
                m_widths.push_back(float(numberValue(fontValue(widths->objectAtIndex(i)))));
            // A span wider than Widths: codes past its end measure (glyphWidth).
            m_widths.shrink_to_fit();
            // Set even when Widths is missing or empty; the metrics below are then skipped and
            // glyphWidth measures the codes inside the span.
            haveTable = true;
        }
    }

    const QByteArray descriptorName = nameEntry(m_fontDescriptor, "FontName");
    m_fontName = nameString(descriptorName);
    if (m_fontName.isEmpty())
        m_fontName = nameString(nameEntry(m_fontDictionary, "BaseFont"));
    const QByteArray nameBytes = m_fontName.toLatin1();
    const char *normalized = kvpdf::normalizedFontName(nameBytes.constData(), size_t(nameBytes.size()));
    // The result is used only to find a system font to measure with; m_fontName keeps its subset
    // tag.
    m_measuringName = normalized ? QString::fromLatin1(normalized) : withoutSubsetTag(m_fontName);

    if (haveTable) {
        // Widths come in thousandths of the em, so 500 becomes 0.5. Type 3 widths are in the
        // font's own glyph space and stay raw here, because glyphWidth scales them by
        // m_fontMatrix.
        if (m_fontType != TypeType3)
            for (float &width : m_widths)
                width /= 1000.0f;
        return;
    }
    if (m_builtIn) {
        // By the glyph each code shows; one the font does not have measures as its text does.
        m_widths.resize(256);
        for (int code = 0; code < 256; ++code) {
            // An empty m_builtInCodes means no glyph name was set and each code shows its own
            // glyph. Otherwise setGlyphName left there the built-in code of the named glyph, or a
            // negative number when this font has no such glyph.
            const int glyph = m_builtInCodes.empty() ? code : m_builtInCodes[size_t(code)];
            m_widths[size_t(code)] =
                glyph >= 0 ? float(m_builtIn->widths[glyph]) / 1000.0f : measuredWidth(QString(QChar(m_encodingTable[code])));
        }
        return;
    }
    if (!normalized)
        kvLog(QStringLiteral("Font %1 has no widths and no known name; its widths are measured").arg(m_fontName));
    // The width of a space serves as a probe: a negative answer means the name is not a face with
    // known Latin metrics.
    if (m_encodingTable && kvpdf::standardLatinWidth(nameBytes.constData(), size_t(nameBytes.size()), u' ') >= 0) {
        // A Latin face's code shows the glyph its encoding names there, so its width is that
        // glyph's: StandardEncoding's 0xAE is fi, not the registered sign ISOLatin1 has there.
        m_widths.resize(256);
        for (int code = 0; code < 256; ++code) {
            const char16_t unit = m_encodingTable[code];
            const int width = kvpdf::standardLatinWidth(nameBytes.constData(), size_t(nameBytes.size()), unit);
            // m_encodingTable holds one UTF-16 unit per code. When a glyph name stands for
            // several, only the first is there and the full text is in m_privateTexts, so the
            // table's unit alone would give too narrow a width.
            const bool spelled = !m_privateTexts.empty() && !m_privateTexts[size_t(code)].isEmpty();
            if (width >= 0 && !spelled)
                m_widths[size_t(code)] = float(width) / 1000.0f;
            else if (unit != 0)
                m_widths[size_t(code)] = measuredWidth(spelled ? m_privateTexts[size_t(code)] : QString(QChar(unit)));
        }
        return;
    }
    // Must come before the table below, which is indexed by code and knows nothing of codes that
    // Differences or the font program moved to other glyphs.
    if (m_hasPrivateTable && m_encodingTable) {
        m_widths.resize(256);
        for (int code = 0; code < 256; ++code) {
            const bool spelled = !m_privateTexts.empty() && !m_privateTexts[size_t(code)].isEmpty();
            m_widths[size_t(code)] = measuredWidth(spelled ? m_privateTexts[size_t(code)] : QString(QChar(m_encodingTable[code])));
        }
        return;
    }
    if (const int32_t *table = kvpdf::standardWidthTable(nameBytes.constData(), size_t(nameBytes.size()))) {
        m_widths.resize(256);
        for (int code = 0; code < 256; ++code)
            m_widths[size_t(code)] = float(table[code]) / 1000.0f;
        return;
    }
}

namespace {

// The text of each CID that a composite font's CFF program knows, for a font whose dictionary
// names no collection with a map (Adobe-Identity, or none): a CID-keyed program through the
// collection its own ROS names, a name-keyed one (its CIDs are glyph indexes) through its glyph
// names. Nothing when the program says nothing more.
std::shared_ptr<KVPDFCMap> cidTextOfProgram(const std::shared_ptr<KVPDFObjectDictionary> &descriptor)
{
    auto program = kv_cast<KVPDFObjectStream>(entry(descriptor, "FontFile3"));
    if (!program)
        return nullptr;
    const QByteArray subtype = nameEntry(program->dictionary(), "Subtype");
    if (subtype != "CIDFontType0C" && subtype != "Type1C")
        return nullptr;
    QByteArray data;
    try {
        data = program->decodedData();
    } catch (const std::exception &) {
        // A program that cannot be decoded only costs the font this source of text; the font
        // itself still loads.
        return nullptr;
    }
    const kvpdf::CFFGlyphNaming naming = kvpdf::cffGlyphNaming(data);
    std::shared_ptr<KVPDFCMap> cmap;
    // A registry marks a CID-keyed program, whose CIDs have a meaning in a published collection;
    // the other kind has only glyph names to go by.
    if (!naming.registry.isEmpty()) {
        cmap = KVPDFCMap::cmapWithCIDSystemInfo(KVPDFObjectDictionary::dictionaryWithDictionary(
            {{"Registry", KVPDFObjectString::stringWithString(QString::fromLatin1(naming.registry))},
             {"Ordering", KVPDFObjectString::stringWithString(QString::fromLatin1(naming.ordering))}}));
    } else {
        // The names become the map's entries by CID, so every CID font keeps one lookup path.
        cmap = std::make_shared<KVPDFCMap>();
        // Glyph 0 is .notdef and has no text; the upper bound fits CFF's 16-bit glyph indexes.
        for (size_t gid = 1; gid < naming.names.size() && gid <= 0xFFFF; ++gid) {
            std::u16string units;
            const QByteArray &name = naming.names[gid];
            if (!name.isEmpty() && kvpdf::glyphNameText(name.constData(), size_t(name.size()), units))
                cmap->mapCode(uint32_t(gid), QString::fromStdU16String(units));
        }
    }
    // An empty map is reported as none, so the caller replaces its own map only with one that has
    // entries.
    return cmap && !cmap->isEmpty() ? cmap : nullptr;
}

} // namespace

// Settles the encoding CMap (code to CID), then the descendant's widths, then the map from CID to
// text. The order matters: the writing mode and the fallback collection are both read from the
// CMap.
void KVPDFFont::setupCompositeFont()
{
    m_isTwoByte = true;
    const KVPDFObjectPtr encoding = entry(m_fontDictionary, "Encoding");
    if (auto name = kv_cast<KVPDFObjectName>(encoding)) {
        const QByteArray &bytes = name->bytes();
        if (bytes == "Identity-H" || bytes == "Identity-V") {
            m_encodingCMap = KVPDFEncodingCMap::identity(bytes.endsWith("-V"));
        } else {
            m_encodingCMap = KVPDFEncodingCMap::cmapWithName(bytes);
            if (!m_encodingCMap)
                kvLog(QStringLiteral("Font CMap %1 not found; codes read as two bytes").arg(nameString(bytes)));
        }
    } else if (auto stream = kv_cast<KVPDFObjectStream>(encoding)) {
        m_encodingCMap = KVPDFEncodingCMap::cmapWithStream(stream);
        if (!m_encodingCMap)
            kvLog(QStringLiteral("Font CMap stream unreadable; codes read as two bytes"));
    }
    // From here on m_encodingCMap is dereferenced unchecked, so every failed lookup above has to
    // end in this horizontal identity map.
    if (!m_encodingCMap)
        m_encodingCMap = KVPDFEncodingCMap::identity(false);
    m_isVerticalMode = m_encodingCMap->isVertical();

    std::shared_ptr<KVPDFObjectDictionary> cidFont = descendant();
    if (!cidFont)
        return;
    m_w = kv_cast<KVPDFObjectArray>(entry(cidFont, "W"));
    readW(m_w);
    if (const std::optional<double> dw = numberEntry(cidFont, "DW"))
        m_dw = float(*dw / 1000.0);
    // The descendant can only switch vertical mode on; a WMode of 0 does not undo a vertical CMap.
    if (entry(cidFont, "WMode") && numberEntry(cidFont, "WMode").value_or(0) == 1)
        m_isVerticalMode = true;

    // Unicode by CID unless ToUnicode (read in build) says otherwise; with a ToUnicode stream
    // the collection's map is not even looked for.
    if (kv_cast<KVPDFObjectStream>(entry(m_fontDictionary, "ToUnicode")))
        return;
    std::shared_ptr<KVPDFObjectDictionary> info = dictionaryEntry(cidFont, "CIDSystemInfo");
    // A descendant that names no collection borrows the one its encoding CMap was written for.
    if (!info && !m_encodingCMap->registry().isEmpty()) {
        info = KVPDFObjectDictionary::dictionaryWithDictionary(
            {{"Registry", KVPDFObjectString::stringWithString(m_encodingCMap->registry())},
             {"Ordering", KVPDFObjectString::stringWithString(m_encodingCMap->ordering())}});
    }
    if (info) {
        m_cmap = KVPDFCMap::cmapWithCIDSystemInfo(info);
        m_cmapByCID = m_cmap != nullptr;
    }
    // A collection map without entries counts as missing here, and is kept only if the font
    // program offers nothing better.
    if (!m_cmap || m_cmap->isEmpty()) {
        if (std::shared_ptr<KVPDFCMap> byProgram = cidTextOfProgram(dictionaryEntry(cidFont, "FontDescriptor"))) {
            m_cmap = std::move(byProgram);
            m_cmapByCID = true;
        }
    }
}

std::shared_ptr<KVPDFObjectDictionary> KVPDFFont::descendant() const
{
    auto descendants = kv_cast<KVPDFObjectArray>(entry(m_fontDictionary, "DescendantFonts"));
    if (!descendants || descendants->count() == 0)
        return nullptr;
    return dictionaryOf(fontValue(descendants->objectAtIndex(0)));
}

// Reads both entry forms of W. [10 [500 600] 20 30 700] gives CID 10 the width 0.5, CID 11 0.6,
// and CIDs 20 to 30 a single range of 0.7.
void KVPDFFont::readW(const std::shared_ptr<KVPDFObjectArray> &w)
{
    // Entries beyond this many single widths are kept as ranges only, so a hostile W cannot
    // grow the map without bound.
    constexpr size_t kMaxSingleWidths = size_t(1) << 18;
    const std::vector<KVPDFObjectPtr> items = elements(w);
    size_t i = 0;
    while (i < items.size()) {
        const KVPDFObjectPtr &head = items[i];
        if (!head || head->objectType() != KVPDFObject::TypeInteger || head->longLongValue() < 0
            || head->longLongValue() > 0xFFFFFFFFll) {
            ++i; // junk: skip to the next thing that can start an entry
            continue;
        }
        const uint32_t first = uint32_t(head->longLongValue());
        if (i + 1 < items.size() && items[i + 1] && items[i + 1]->objectType() == KVPDFObject::TypeArray) {
            const std::vector<KVPDFObjectPtr> widths = elements(kv_cast<KVPDFObjectArray>(items[i + 1]));
            // Past the cap further widths of this form are dropped, and their CIDs fall back to a
            // range or to m_dw.
            for (size_t k = 0; k < widths.size() && m_cidWidths.size() < kMaxSingleWidths; ++k) {
                // The sum is taken in 64 bits; in 32, a list starting at 4294967295 would carry on
                // at CID 0.
                if (uint64_t(first) + k > 0xFFFFFFFFull)
                    break;
                // An element that is no number is passed over but still uses up its CID, so the
                // widths after it stay in place.
                if (kvIsNumber(widths[k]))
                    m_cidWidths.emplace(uint32_t(first + k), float(numberValue(widths[k]) / 1000.0));
            }
            i += 2;
            continue;
        }
        if (i + 2 < items.size() && items[i + 1] && items[i + 1]->objectType() == KVPDFObject::TypeInteger
            && kvIsNumber(items[i + 2])) {
            const int64_t last = items[i + 1]->longLongValue();
            // A reversed or oversized range is dropped, yet its three items are consumed so that
            // reading resumes at the next entry.
            if (last >= first && last <= 0xFFFFFFFFll)
                m_cidWidthRanges.push_back({first, uint32_t(last), float(numberValue(items[i + 2]) / 1000.0)});
            i += 3;
            continue;
        }
        // An integer that starts neither form is skipped alone: in [5 /X 10 [500]] the entry for
        // CID 10 is still found.
        ++i;
    }
}

// Single widths win over ranges, and among overlapping ranges the earliest in W wins; a CID in
// neither gets the default.
float KVPDFFont::cidWidth(uint32_t cid) const
{
    if (auto it = m_cidWidths.find(cid); it != m_cidWidths.end())
        return it->second;
    for (const CIDWidthRange &range : m_cidWidthRanges)
        if (range.first <= cid && cid <= range.last)
            return range.width;
    return m_dw;
}

std::shared_ptr<KVSystemFont> KVPDFFont::fontForWidths() const
{
    if (m_fontType == TypeType0 || m_fontType == TypeCIDFont || m_fontType == TypeOther)
        return nullptr;
    // Loaded once, on the first measurement, even when threads arrive together. m_measuringName
    // must be final by then, as a later change has no effect.
    std::call_once(m_measuringOnce, [this] { m_fontForWidths = KVSystemFont::fontWithName(m_measuringName, 10); });
    return m_fontForWidths;
}

float KVPDFFont::measuredWidth(const QString &text) const
{
    std::shared_ptr<KVSystemFont> font = fontForWidths();
    // The font is opened at size 10, so dividing by 10 gives a fraction of the em: an advance of 5
    // becomes 0.5. Without a font the width is 0.
    return font ? float(font->advance(text) / 10.0) : 0.0f;
}

float KVPDFFont::glyphWidth(uint32_t code) const
{
    float width = 0;
    if (m_fontType == TypeType0) {
        width = cidWidth(cidForCode(code));
    } else if (!m_widths.empty() && code >= m_firstChar && code - m_firstChar < m_widths.size()) {
        width = m_widths[code - m_firstChar];
    } else if (!m_widths.empty() && (code < m_firstChar || code > m_lastChar)) {
        // Codes outside the declared span take the first stored width; those inside it but past
        // the end of the table go on to be measured.
        width = m_widths[0];
    } else if (code <= 0xFFFF) {
        width = measuredWidth(QString(QChar(char16_t(code))));
    }
    // Brings raw Type 3 widths to text space: 500 with a matrix scale of 0.001 and no offset gives
    // 0.5.
    if (!m_identityMatrix)
        width = float(width * m_fontMatrix[0] + m_fontMatrix[4]);
    return width;
}
