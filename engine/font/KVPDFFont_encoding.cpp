// The font's encoding: the code table a simple font reads its codes through (a named
// encoding, Differences, the program's own) or the encoding CMap that takes its place.
#include "KVPDFFont.h"
#include "KVPDFFont_shared.h"

#include "KVPDFCFFEncoding.h"
#include "KVPDFEncodingCMap.h"
#include "KVPDFFontTables.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"

#include <exception>
#include <utility>
#include <vector>

void KVPDFFont::chooseEncoding(const KVPDFObjectPtr &encoding)
{
    // Symbol's and ZapfDingbats' glyphs have no Latin names: their codes read through the
    // fonts' own encodings unless the dictionary names another.
    const char16_t *const builtIn = m_builtIn ? m_builtIn->unicode : KVPDFFontStdToUnicode;
    m_encodingTable = builtIn;
    if (!encoding)
        return;
    if (auto name = kv_cast<KVPDFObjectName>(encoding)) {
        applyNamedEncoding(name->bytes(), false);
        return;
    }
    if (auto stream = kv_cast<KVPDFObjectStream>(encoding)) {
        // An embedded encoding CMap: codes are read through it. Writers also put the font's
        // ToUnicode map here (bfchar and bfrange entries under a name such as
        // "Adobe-Identity-UCS2"); read through its two-byte code space, one-byte text would
        // turn each pair of letters into one CJK character. Such a map, or one that does not
        // read, leaves the font's one-byte codes and standard table.
        std::shared_ptr<KVPDFEncodingCMap> cmap = KVPDFEncodingCMap::cmapWithStream(stream);
        if (!cmap || !cmap->isEncoding()) {
            kvLog(KVPDFWarning{QStringLiteral("Font Encoding %1 is no encoding CMap; its codes are read one byte each")
                                   .arg(stream->objectNumber()),
                               stream->objectNumber()});
            return;
        }
        m_encodingTable = nullptr;
        m_builtIn = nullptr;
        m_isTwoByte = true;
        m_encodingCMap = std::move(cmap);
        m_isVerticalMode = m_encodingCMap->isVertical();
        return;
    }
    auto dictionary = kv_cast<KVPDFObjectDictionary>(encoding);
    if (!dictionary)
        return;
    auto differences = kv_cast<KVPDFObjectArray>(entry(dictionary, "Differences"));
    const QByteArray base = nameEntry(dictionary, "BaseEncoding");
    if (differences) {
        m_privateTable.assign(builtIn, builtIn + 256);
        m_hasPrivateTable = true;
        m_encodingTable = m_privateTable.data();
    }
    if (!base.isEmpty())
        applyNamedEncoding(base, differences != nullptr);
    if (differences && m_encodingTable)
        applyDifferences(differences);
}

void KVPDFFont::applyNamedEncoding(const QByteArray &name, bool intoPrivateTable)
{
    const char16_t *table = KVPDFFontStdToUnicode;
    if (name == "MacRomanEncoding") {
        table = KVPDFFontMacToUnicode;
    } else if (name == "WinAnsiEncoding") {
        table = KVPDFFontWinToUnicode;
    } else if (name == "MacExpertEncoding") {
        table = KVPDFFontMacExpertToUnicode;
    } else if (name.startsWith("Identity")) {
        // Two-byte codes belong to composite fonts: a simple font given the name (writers put
        // it on TrueType fonts) still shows one byte per code.
        if (m_fontType == TypeType1 || m_fontType == TypeType3 || m_fontType == TypeTrueType)
            return;
        m_encodingTable = nullptr;
        m_hasPrivateTable = false;
        m_privateTable.clear();
        m_isTwoByte = true;
        m_isVerticalMode = name.endsWith("-V");
        m_encodingCMap = KVPDFEncodingCMap::identity(m_isVerticalMode);
        return;
    }
    // A named encoding's glyph names are not the font's own: its codes no longer show the
    // built-in glyphs.
    m_builtIn = nullptr;
    m_builtInCodes.clear();
    if (intoPrivateTable) {
        m_privateTable.assign(table, table + 256);
        m_encodingTable = m_privateTable.data();
    } else {
        m_encodingTable = table;
    }
}

void KVPDFFont::applyDifferences(const std::shared_ptr<KVPDFObjectArray> &differences)
{
    int64_t code = 0;
    for (const KVPDFObjectPtr &element : elements(differences)) {
        if (!element)
            continue;
        if (element->objectType() == KVPDFObject::TypeInteger) {
            code = element->longLongValue();
            continue;
        }
        auto name = kv_cast<KVPDFObjectName>(element);
        if (!name)
            continue;
        if (code >= 0 && code <= 255)
            setGlyphName(uint32_t(code), name->bytes());
        if (code < int64_t(1) << 40)
            ++code;
    }
}

void KVPDFFont::setGlyphName(uint32_t code, QByteArrayView name)
{
    std::u16string units;
    if (m_builtIn) {
        // The font's own names first: ZapfDingbats' "a1"... mean dingbats only in that font.
        const int builtInCode = kvpdf::builtInCodeOfGlyph(*m_builtIn, name.constData(), size_t(name.size()));
        if (m_builtInCodes.empty()) {
            m_builtInCodes.resize(256);
            for (int k = 0; k < 256; ++k)
                m_builtInCodes[size_t(k)] = int16_t(k);
        }
        m_builtInCodes[size_t(code)] = int16_t(builtInCode);
        if (builtInCode >= 0)
            units.assign(1, m_builtIn->unicode[builtInCode]);
    }
    if (units.empty() && !kvpdf::glyphNameText(name.constData(), size_t(name.size()), units)) {
        kvLog(QStringLiteral("Name: %1 not found among font glyph names").arg(QString::fromLatin1(name)));
        units.assign(1, KVPDFFontPSGlyphUnicode[1]);
    }
    m_privateTable[size_t(code)] = units.front();
    if (units.size() > 1) {
        if (m_privateTexts.empty())
            m_privateTexts.resize(256);
        m_privateTexts[size_t(code)] = QString::fromStdU16String(units);
    } else if (!m_privateTexts.empty()) {
        m_privateTexts[size_t(code)].clear();
    }
}

namespace {

// The "/Encoding" of a Type 1 program's clear-text part: the (code, glyph name) pairs of its
// "dup <code> /<name> put" entries; empty when the program names StandardEncoding or
// ExpertEncoding (the latter sets `expert`), has no encoding of its own, or is no Type 1 program.
std::vector<std::pair<uint32_t, QByteArray>> type1Encoding(const QByteArray &program, bool &expert)
{
    std::vector<std::pair<uint32_t, QByteArray>> out;
    // The clear text ends where encryption starts; a PFB segment header before it is skipped by
    // searching rather than parsing.
    qsizetype end = program.indexOf("eexec");
    if (end < 0)
        end = program.size();
    const QByteArrayView clear(program.constData(), end);
    const qsizetype at = clear.indexOf("/Encoding");
    if (at < 0)
        return out;
    // "readonly def" or "def" closes the array (a "/.notdef" before it is no "def").
    qsizetype stop = at;
    for (;;) {
        stop = clear.indexOf("def", stop + 1);
        if (stop < 0) {
            stop = clear.size();
            break;
        }
        if (QByteArrayView(" \t\r\n}").contains(clear[stop - 1]))
            break;
    }
    const QByteArrayView body = clear.sliced(at + 9, stop - at - 9);
    if (body.trimmed().startsWith("StandardEncoding"))
        return out;
    if (body.trimmed().startsWith("ExpertEncoding")) {
        expert = true;
        return out;
    }
    qsizetype p = 0;
    while ((p = body.indexOf("dup", p)) >= 0) {
        p += 3;
        qsizetype q = p;
        while (q < body.size() && (body[q] == ' ' || body[q] == '\t' || body[q] == '\r' || body[q] == '\n'))
            ++q;
        qsizetype digits = q;
        while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9')
            ++digits;
        if (digits == q || digits - q > 3)
            continue;
        const uint32_t code = uint32_t(body.sliced(q, digits - q).toUInt());
        qsizetype slash = digits;
        while (slash < body.size() && (body[slash] == ' ' || body[slash] == '\t' || body[slash] == '\r' || body[slash] == '\n'))
            ++slash;
        if (slash >= body.size() || body[slash] != '/' || code > 255)
            continue;
        qsizetype nameEnd = slash + 1;
        while (nameEnd < body.size() && !QByteArrayView(" \t\r\n/[]{}()<>%").contains(body[nameEnd]))
            ++nameEnd;
        if (nameEnd > slash + 1)
            out.emplace_back(code, body.sliced(slash + 1, nameEnd - slash - 1).toByteArray());
        p = nameEnd;
    }
    return out;
}

} // namespace

void KVPDFFont::applyBuiltInEncoding(const KVPDFObjectPtr &encoding)
{
    // A named encoding replaces the program's; so does a dictionary with a BaseEncoding.
    auto dictionary = kv_cast<KVPDFObjectDictionary>(encoding);
    if (encoding && (!dictionary || !nameEntry(dictionary, "BaseEncoding").isEmpty()))
        return;
    if (!m_fontDescriptor)
        return;
    auto program = kv_cast<KVPDFObjectStream>(entry(m_fontDescriptor, "FontFile"));
    // A bare CFF program carries its encoding in binary; an OpenType one (FontFile3 /OpenType)
    // is left to its cmap.
    auto cff = program ? nullptr : kv_cast<KVPDFObjectStream>(entry(m_fontDescriptor, "FontFile3"));
    if (cff && nameEntry(cff->dictionary(), "Subtype") != "Type1C")
        cff = nullptr;
    if (!program && !cff)
        return;
    QByteArray data;
    try {
        data = (program ? program : cff)->decodedData();
    } catch (const std::exception &) {
        return;
    }
    bool expert = false;
    const std::vector<std::pair<uint32_t, QByteArray>> builtIn
        = program ? type1Encoding(data, expert) : kvpdf::cffBuiltInEncoding(data, &expert);
    if (builtIn.empty() && !expert)
        return;
    // Codes the program leaves out keep the standard (or Symbol's, ZapfDingbats') text, and
    // Differences go over the program's.
    const char16_t *base = expert ? KVPDFFontExpertToUnicode : m_builtIn ? m_builtIn->unicode : KVPDFFontStdToUnicode;
    m_privateTable.assign(base, base + 256);
    m_privateTexts.clear();
    m_hasPrivateTable = true;
    m_encodingTable = m_privateTable.data();
    for (const auto &[code, name] : builtIn)
        setGlyphName(code, name);
    if (dictionary)
        if (auto differences = kv_cast<KVPDFObjectArray>(entry(dictionary, "Differences")))
            applyDifferences(differences);
}
