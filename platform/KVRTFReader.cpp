// One tolerant RTF parser serves both readers: KVRTFReader (plain text and the first character's
// attributes, for the engine's fields) and kvrtf::read (the whole text storage, KVRTF.h). The
// parser keeps the plain text exactly as KVRTFReader has always given it; with a document it
// also builds the storage run by run.
#include "KVRTF.h"
#include "KVRTFReader.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Letters of a control word past this count are left in the data and read as text.
constexpr int kMaxWordLetters = 32;
// Names and field instructions come from files; nothing legitimate comes near these.
constexpr qsizetype kMaxFontNameLength = 1024;
constexpr qsizetype kMaxInstructionLength = 65536;
// Bounds the tab stops of one paragraph; further \tx words are passed over.
constexpr qsizetype kMaxTabStops = 256;
// RTF sizes are 16-bit half-points; indents, tab stops and character spacing stay within 22
// inches, the largest page word processors make, so a hostile value cannot push text out of
// reach of the layout.
constexpr int kMaxHalfPoints = 32767;
// 22 inches of 1440 twips; at 20 twips to the point, 1584 points either way.
constexpr int kMaxTwips = 31680;

// The text system of one desktop writes \ansicpg1252 and 8-bit text as \'hh; office suites add
// \uN for anything outside it. Bytes are read as Windows-1252 in every case.
const std::array<char16_t, 128> &cp1252High()
{
    // Built once, on first use; the language makes the set-up of a local static wait for one
    // thread.
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> high{};
        QStringDecoder decoder("windows-1252");
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const char c = char(byte);
            const QString decoded = decoder.isValid() ? decoder.decode(QByteArrayView(&c, 1)) : QString();
            // Without a codec, the holes and the rest read as Latin-1, which 1252 extends.
            high[size_t(byte - 0x80)] = decoded.size() == 1 ? decoded.at(0).unicode() : char16_t(byte);
        }
        return high;
    }();
    return table;
}

char16_t fromCp1252(uint8_t byte) { return byte < 0x80 ? char16_t(byte) : cp1252High()[byte - 0x80]; }

// Where the characters of the current group go: into the text, nowhere, into a font name, into the
// colour table (where just the ";" counts) or into a field's instruction.
enum class Destination { Body, Skip, FontTable, ColorTable, FieldInstruction };

// What a group inherits and gives back. "{" saves a copy and "}" restores it, so "{\b x}y" makes x
// bold and y not. Whatever must outlive its group, such as the fonts, the colours and a field's
// instruction, is a member of the reader instead.
struct GroupState {
    Destination destination = Destination::Body;
    int font = -1; // -1: the default font (\deff)
    int halfPoints = 0; // 0: not given
    int colorIndex = 0;
    int backgroundIndex = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int kernTwips = 0; // extra advance after each character
    int unicodeSkip = 1;
    // Set by \fldrslt, so the link covers that group and ends with it.
    QString linkHref;
    QTextBlockFormat paragraph;
    // Kept beside the paragraph format and put into it when the paragraph is closed.
    QList<QTextOption::Tab> tabs;
    QTextOption::TabType nextTabType = QTextOption::LeftTab;
};

// Destinations whose text is not part of the document's text.
bool isSkippedDestination(const QByteArray &word)
{
    // applyWord() tries the destinations it reads before this list, so "fldinst" counts here just
    // for one met inside another instruction.
    static const char *const words[] = {
        "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
        "footerf", "footnote", "fldinst", "object", "objdata", "xe", "tc", "listtable", "listoverridetable",
        "rsidtbl", "generator", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
        "pgdsctbl", "filetbl", "revtbl", "nonshppict", "shppict", "bkmkstart", "bkmkend", "template", "author",
        "operator", "title", "subject", "keywords", "comment", "doccomm", "company", "expandedcolortbl",
        "listtext", "pntext", "pntxta", "pntxtb", "fchars", "lchars", "annotation", "atnid", "atnauthor",
        "userprops", "docvar", "shp", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "nonesttables", "upr"};
    for (const char *candidate : words)
        if (word == candidate)
            return true;
    return false;
}

// Words that stand for one character of text.
char16_t characterForWord(const QByteArray &word)
{
    static const QHash<QByteArray, char16_t> characters = {
        {"par", u'\n'},        {"line", u'\n'},        {"sect", u'\n'},        {"page", u'\n'},
        {"row", u'\n'},        {"tab", u'\t'},         {"cell", u'\t'},        {"nestcell", u'\t'},
        {"emdash", 0x2014},    {"endash", 0x2013},     {"emspace", 0x2003},    {"enspace", 0x2002},
        {"qmspace", 0x2005},   {"bullet", 0x2022},     {"lquote", 0x2018},     {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
    };
    // 0 stands for "no such character", which applyWord() tests for.
    return characters.value(word, 0);
}

// "line" is left out: it breaks the line but stays in the paragraph.
bool endsParagraph(const QByteArray &word)
{
    return word == "par" || word == "sect" || word == "page" || word == "row";
}

// A font name taken apart; the defaults describe a name that gives away no weight or slant.
struct FontFace {
    QString family;
    int weight = QFont::Normal;
    bool italic = false;
};

// Font tables written from PDF fonts and by one desktop's text system name faces by PostScript
// name ("Helvetica-BoldOblique", "Arial-BoldMT"); the storage wants the family and the face
// apart. A name with a blank is a family name already, and an unknown suffix stays part of it.
FontFace faceOfFontName(const QString &name)
{
    FontFace face{name};
    // The last dash parts family from face. A dash at position 0 would leave an empty family, so
    // such a name is kept whole.
    const qsizetype dash = name.lastIndexOf(u'-');
    if (dash <= 0 || name.contains(u' '))
        return face;
    QString style = name.mid(dash + 1).toLower();
    // The longer suffix comes first because it ends in the shorter one: "boldpsmt" has to lose all
    // four letters, not two.
    for (const char *suffix : {"psmt", "mt"}) {
        if (style.endsWith(QLatin1String(suffix))) {
            style.chop(qsizetype(qstrlen(suffix)));
            break;
        }
    }
    bool italic = false;
    // The slant is taken off before the weight is looked up: "BoldOblique" leaves "bold", and
    // "Italic" leaves an empty string, which the table reads as normal weight.
    for (const char *slant : {"italic", "oblique", "it"}) {
        if (style.endsWith(QLatin1String(slant))) {
            style.chop(qsizetype(qstrlen(slant)));
            italic = true;
            break;
        }
    }
    static const struct {
        const char *style;
        int weight;
    } weights[] = {
        {"", QFont::Normal},           {"regular", QFont::Normal},     {"roman", QFont::Normal},
        {"plain", QFont::Normal},      {"book", QFont::Normal},        {"normal", QFont::Normal},
        {"thin", QFont::Thin},         {"hairline", QFont::Thin},      {"ultralight", QFont::ExtraLight},
        {"extralight", QFont::ExtraLight}, {"light", QFont::Light},    {"medium", QFont::Medium},
        {"semibold", QFont::DemiBold}, {"demibold", QFont::DemiBold},  {"demi", QFont::DemiBold},
        {"bold", QFont::Bold},         {"extrabold", QFont::ExtraBold}, {"ultrabold", QFont::ExtraBold},
        {"heavy", QFont::Black},       {"black", QFont::Black},
    };
    // What remains must match a whole entry. "Arial-BoldItalicMT" goes from "bolditalicmt" to
    // "bolditalic" to "bold" and gives Arial, bold and italic.
    for (const auto &candidate : weights) {
        if (style == QLatin1String(candidate.style)) {
            // "Foo-" or "Foo-MT" alone names no face.
            if (style.isEmpty() && !italic)
                return face;
            face.family = name.left(dash);
            face.weight = candidate.weight;
            face.italic = italic;
            return face;
        }
    }
    // An unknown face, as in "Foo-Condensed", keeps the full name as its family, with normal
    // weight and no slant.
    return face;
}

// The target of a HYPERLINK field instruction: the first argument, or "#name" after \l; other
// switches and their arguments are passed over. Empty for any other field.
QString hyperlinkTarget(const QString &instruction)
{
    const QString text = instruction.trimmed();
    if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return {};
    // Starts just past the nine letters of HYPERLINK.
    qsizetype i = 9;
    bool bookmark = false;
    bool skipArgument = false;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i >= text.size())
            break;
        QString token;
        const bool quoted = text.at(i) == u'"';
        if (quoted) {
            // Without a closing quote the argument runs to the end of the text; i then lies past
            // the end and the loop stops.
            const qsizetype close = text.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            token = text.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            const qsizetype start = i;
            while (i < text.size() && !text.at(i).isSpace())
                ++i;
            token = text.mid(start, i - start);
        }
        // An unquoted backslash begins a switch. \l marks the next argument as a bookmark, so
        // HYPERLINK \l "top" gives "#top"; \o and \t have an argument of their own to pass over,
        // so HYPERLINK \o "tip" "page" gives "page".
        if (!quoted && token.startsWith(u'\\')) {
            const QString name = token.mid(1).toLower();
            bookmark = bookmark || name == QLatin1String("l");
            skipArgument = name == QLatin1String("o") || name == QLatin1String("t");
            continue;
        }
        if (skipArgument) {
            skipArgument = false;
            continue;
        }
        return bookmark ? u'#' + token : token;
    }
    return {};
}

// A single pass over the bytes. run() sends braces to openGroup() and closeGroup(), backslashes to
// controlSequence() and the rest to characterByte(). Words change m_state; text that reaches the
// body goes to m_text and, with a document, into a run that is inserted when its format changes or
// its paragraph ends. Call run() once, then result() or report().
class RTFReader {
public:
    RTFReader(const QByteArray &data, QTextDocument *document) : m_data(data), m_size(size_t(data.size()))
    {
        // Without a document the cursor stays null, and that is the test used throughout for
        // plain-text reading.
        if (document)
            m_cursor = QTextCursor(document);
    }

    void run()
    {
        // Each branch moves m_pos on by at least one byte, so the loop ends on whatever input.
        while (m_pos < m_size && !m_ended) {
            const uint8_t byte = uint8_t(m_data[qsizetype(m_pos)]);
            switch (byte) {
            case '{': openGroup(); break;
            case '}': closeGroup(); break;
            case '\\': controlSequence(); break;
            // Bare line ends just wrap the RTF source; a break in the text needs a control word or
            // a backslash before the line end.
            case '\r':
            case '\n': ++m_pos; break;
            default:
                ++m_pos;
                characterByte(byte);
                break;
            }
        }
        // m_ended is set when the outermost group closes, so reaching the end of the data without
        // it means the data was cut off.
        if (!m_ended)
            note(QStringLiteral("the data ends inside a group"));
        finishFontEntry();
        // When the outermost group closed, closeGroup() has done this already; m_finished keeps
        // the last paragraph from being closed twice.
        if (!m_cursor.isNull() && !m_finished)
            finishDocument();
    }

    KVRTFText result() const
    {
        KVRTFText text;
        text.plainText = m_text;
        // The attributes are those of the first character shown; a text without one answers those
        // in force at the end.
        const GroupState &attributes = m_hasFirst ? m_first : m_state;
        // Here \deff does stand in for a missing \f, unlike in characterFormat().
        const int font = attributes.font >= 0 ? attributes.font : m_defaultFont;
        text.fontName = m_fonts.value(font);
        // Sizes are half-points: \fs28 gives 14 points, and no size gives 24 / 2 = 12.
        text.fontSize = double(attributes.halfPoints > 0 ? attributes.halfPoints : 24) / 2.0;
        text.bold = attributes.bold;
        text.italic = attributes.italic;
        if (const std::optional<QColor> color = colorAt(attributes.colorIndex))
            text.color = KVColor::rgb(float(color->red()) / 255.0f, float(color->green()) / 255.0f,
                                      float(color->blue()) / 255.0f);
        return text;
    }

    kvrtf::ReadReport report() const { return {m_problem.isEmpty(), m_problem}; }

private:
    // The first problem is the one worth telling: later ones often follow from it.
    void note(const QString &problem)
    {
        if (m_problem.isEmpty())
            m_problem = problem;
    }

    void openGroup()
    {
        ++m_pos;
        m_starred = false;
        // Groups past the limit are counted, not saved, so their words act on the deepest saved
        // group. The count pairs their closing braces: two groups too deep make the next two "}"
        // just count down, and the outer groups still close where they should.
        if (m_stack.size() >= size_t(KVRTFReader::kMaxDepth)) {
            if (m_overflow == 0)
                note(QStringLiteral("groups nested deeper than %1").arg(KVRTFReader::kMaxDepth));
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_state);
        // The fallback characters of a \u end with the group that holds them.
        m_pendingSkip = 0;
    }

    void closeGroup()
    {
        ++m_pos;
        m_starred = false;
        m_pendingSkip = 0;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        // A "}" with nothing open ends the reading.
        if (m_stack.empty()) {
            m_ended = true;
            return;
        }
        // A font entry may close its group without a ";".
        if (m_state.destination == Destination::FontTable)
            finishFontEntry();
        // The document's outermost group is closing: what follows is not RTF, and the last
        // paragraph takes the properties in force inside it.
        if (m_stack.size() == 1) {
            if (!m_cursor.isNull())
                finishDocument();
            m_ended = true;
        }
        // Settings made inside the group are dropped here; the format has to be worked out again,
        // since the restored state may differ.
        m_state = m_stack.back();
        m_stack.pop_back();
        m_formatChanged = true;
    }

    void controlSequence()
    {
        ++m_pos;
        if (m_pos >= m_size)
            return;
        const uint8_t next = uint8_t(m_data[qsizetype(m_pos)]);
        // A letter begins a control word; anything else is a symbol of a single character.
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
            controlWord();
            return;
        }
        ++m_pos;
        m_starred = false;
        switch (next) {
        case '\'': hexCharacter(); break;
        case '\\':
        case '{':
        // Escaped characters take the way of plain bytes, so they reach font names and
        // instructions too: a switch written "\\l" in a field arrives there as "\l".
        case '}': characterByte(next); break;
        // A backslash before a line end means the same as \par.
        case '\r':
        case '\n': paragraphBreak(); break;
        // The no-break space, and below it the no-break hyphen.
        case '~': character(0x00A0); break;
        case '_': character(0x2011); break;
        case '*':
            // Ignorable unless the next word names a destination this reader knows.
            if (m_state.destination != Destination::Skip) {
                // The group is skipped at once, and m_starred lets the next word undo that if it
                // is \fldinst. In a group that was skipped already the flag stays false, so a
                // field inside it stays hidden.
                m_state.destination = Destination::Skip;
                m_starred = true;
            }
            break;
        default: break; // \- (optional hyphen), \| and the rest show nothing
        }
    }

    void hexCharacter()
    {
        int value = 0;
        for (int i = 0; i < 2; ++i) {
            if (m_pos >= m_size)
                return;
            const char digit = m_data[qsizetype(m_pos)];
            int nibble = -1;
            if (digit >= '0' && digit <= '9')
                nibble = digit - '0';
            else if (digit >= 'a' && digit <= 'f')
                nibble = digit - 'a' + 10;
            else if (digit >= 'A' && digit <= 'F')
                nibble = digit - 'A' + 10;
            if (nibble < 0) {
                note(QStringLiteral("an escape \\' without two hexadecimal digits"));
                return; // not a hex escape after all: the byte is read as text
            }
            // Two digits make one Windows-1252 byte: \'93 gives 9 * 16 + 3 = 147, the left double
            // quote U+201C.
            value = value * 16 + nibble;
            ++m_pos;
        }
        characterByte(uint8_t(value));
    }

    void controlWord()
    {
        // Splits letters, an optional signed number and one blank: "\fs24 Text" gives the word
        // "fs" and the parameter 24, and the text goes on at "T".
        const size_t start = m_pos;
        while (m_pos < m_size && m_pos - start < size_t(kMaxWordLetters)) {
            const char letter = m_data[qsizetype(m_pos)];
            if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
                break;
            ++m_pos;
        }
        if (m_pos < m_size && m_pos - start == size_t(kMaxWordLetters)) {
            const char letter = m_data[qsizetype(m_pos)];
            if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))
                note(QStringLiteral("a control word longer than %1 letters").arg(kMaxWordLetters));
        }
        const QByteArray word = m_data.mid(qsizetype(start), qsizetype(m_pos - start));
        bool negative = false;
        bool hasParameter = false;
        int64_t parameter = 0;
        // A minus sign belongs to the word just when a digit follows; otherwise it is left to be
        // read as text.
        if (m_pos < m_size && m_data[qsizetype(m_pos)] == '-' && m_pos + 1 < m_size && m_data[qsizetype(m_pos + 1)] >= '0'
            && m_data[qsizetype(m_pos + 1)] <= '9') {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_size && m_data[qsizetype(m_pos)] >= '0' && m_data[qsizetype(m_pos)] <= '9') {
            hasParameter = true;
            // Capped after each digit, so the 64-bit sum cannot overflow however many digits come,
            // and the result, negated or not, fits the int passed on.
            parameter = std::min<int64_t>(parameter * 10 + (m_data[qsizetype(m_pos)] - '0'), INT32_MAX);
            ++m_pos;
        }
        if (negative)
            parameter = -parameter;
        // One blank ends the word and is part of it.
        if (m_pos < m_size && m_data[qsizetype(m_pos)] == ' ')
            ++m_pos;
        applyWord(word, hasParameter, int(parameter));
    }

    // The order of the tests matters: binary data first, then a starred instruction, then the
    // skipped groups, then the words that open a destination, and last the words of the current
    // one.
    void applyWord(const QByteArray &word, bool hasParameter, int parameter)
    {
        // A star counts for the word right after it and no further.
        const bool starred = std::exchange(m_starred, false);
        m_formatChanged = true;
        // Tested even in skipped groups, because braces among the raw bytes would upset the count
        // of groups.
        if (word == "bin") {
            // Binary data of that many bytes follows; it is no text and may hold braces.
            const size_t count = hasParameter && parameter > 0 ? size_t(parameter) : 0;
            if (count > m_size - m_pos)
                note(QStringLiteral("binary data runs past the end"));
            // m_pos is at most m_size, so the subtraction cannot wrap; a count that is too large
            // moves to the end of the data.
            m_pos += std::min(count, m_size - m_pos);
            return;
        }
        // Must come before the test for skipped groups, as the star has just made this group one.
        if (starred && word == "fldinst") {
            m_state.destination = Destination::FieldInstruction;
            m_instruction.clear();
            return;
        }
        // Words in a skipped group may not touch the tables, the text or the formats.
        if (m_state.destination == Destination::Skip)
            return;
        if (word == "fonttbl") {
            m_state.destination = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            m_state.destination = Destination::ColorTable;
            m_colorEntry = {};
            return;
        }
        // Some writers leave out the star; the instruction is read the same way.
        if (word == "fldinst" && m_state.destination != Destination::FieldInstruction) {
            m_state.destination = Destination::FieldInstruction;
            m_instruction.clear();
            return;
        }
        if (isSkippedDestination(word)) {
            m_state.destination = Destination::Skip;
            return;
        }
        switch (m_state.destination) {
        case Destination::FontTable:
            if (word == "f" && hasParameter) {
                // A new \f ends the entry before it, which covers tables whose entries lack a ";".
                // Number and name are members of the reader, so entries with and without a group
                // of their own both work.
                finishFontEntry();
                m_fontNumber = parameter;
                m_fontName.clear();
            }
            return;
        case Destination::ColorTable:
            if (word == "red" || word == "green" || word == "blue") {
                const int component = word == "red" ? 0 : word == "green" ? 1 : 2;
                // Clamped because QColor turns components outside 0 to 255 into an invalid colour.
                m_colorEntry.components[component] = std::clamp(parameter, 0, 255);
                m_colorEntry.set = true;
            }
            return;
        case Destination::FieldInstruction:
            // A backslash in an instruction's text is written "\\"; its switches arrive as text.
            return;
        case Destination::Skip: return;
        case Destination::Body: break;
        }
        if (word == "u" && hasParameter) {
            // Signed 16-bit by the format; anything outside it is damage, not a character.
            const int unit = parameter < 0 ? parameter + 65536 : parameter;
            character(unit >= 0 && unit <= 0xFFFF ? char16_t(unit) : char16_t(QChar::ReplacementCharacter));
            m_pendingSkip = m_state.unicodeSkip;
        } else if (word == "uc" && hasParameter) {
            m_state.unicodeSkip = std::clamp(parameter, 0, 16);
        } else if (word == "deff" && hasParameter) {
            // Used by result() alone.
            m_defaultFont = parameter;
        } else if (word == "field") {
            // Forgets the instruction of an earlier field, so a field without one does not inherit
            // its link.
            m_instruction.clear();
        } else if (word == "fldrslt") {
            // The instruction stood in a group of its own that is closed by now; it is still at
            // hand because it is no part of the group state.
            m_state.linkHref = hyperlinkTarget(m_instruction);
        } else if (endsParagraph(word)) {
            paragraphBreak();
        } else if (word == "line") {
            // Taken before the character lookup, which answers "\n" for "line" too and would so
            // end the paragraph.
            lineBreak();
        } else if (char16_t c = characterForWord(word)) {
            character(c);
        } else if (!applyCharacterWord(word, hasParameter, parameter)) {
            // A word neither function knows changes nothing in the text.
            applyParagraphWord(word, hasParameter, parameter);
        }
    }

    bool applyCharacterWord(const QByteArray &word, bool hasParameter, int parameter)
    {
        // A toggle is on when bare or non-zero: \b and \b1 switch bold on, \b0 switches it off.
        const bool on = !hasParameter || parameter != 0;
        if (word == "f" && hasParameter) {
            m_state.font = parameter;
        } else if (word == "fs" && hasParameter) {
            m_state.halfPoints = std::max(parameter, 0);
        } else if (word == "cf") {
            m_state.colorIndex = hasParameter ? parameter : 0;
        } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
            // The three words share one setting, so the last one given wins.
            m_state.backgroundIndex = hasParameter ? parameter : 0;
        } else if (word == "b") {
            m_state.bold = on;
        } else if (word == "i") {
            m_state.italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash"
                   || word == "uldashd" || word == "uldashdd" || word == "ulth" || word == "ulwave"
                   || word == "ulhwave" || word == "ululdbwave" || word == "ulthd" || word == "ulthdash"
                   || word == "ulldash" || word == "ulthldash" || word == "ulthdashd" || word == "ulthdashdd") {
            m_state.underline = on;
        } else if (word == "ulnone") {
            m_state.underline = false;
        } else if (word == "expndtw") {
            m_state.kernTwips = hasParameter ? std::clamp(parameter, -kMaxTwips, kMaxTwips) : 0;
        } else if (word == "expnd") {
            // Quarter points; writers that give both put \expndtw after it.
            m_state.kernTwips = hasParameter ? std::clamp(parameter, -kMaxTwips / 5, kMaxTwips / 5) * 5 : 0;
        } else if (word == "plain") {
            m_state.font = -1;
            m_state.halfPoints = 0;
            m_state.colorIndex = 0;
            m_state.backgroundIndex = 0;
            m_state.bold = m_state.italic = m_state.underline = false;
            m_state.kernTwips = 0;
        } else {
            // Tells applyWord() to try the paragraph words.
            return false;
        }
        return true;
    }

    void applyParagraphWord(const QByteArray &word, bool hasParameter, int parameter)
    {
        QTextBlockFormat &paragraph = m_state.paragraph;
        // Twips to points: \li720 gives 720 / 20 = 36. Clamping comes first, so the result lies
        // within 1584 points either way.
        const double points = double(std::clamp(parameter, -kMaxTwips, kMaxTwips)) / 20.0;
        if (word == "pard") {
            // The tabs are stored apart from the format, so they need clearing too.
            paragraph = QTextBlockFormat();
            m_state.tabs.clear();
            m_state.nextTabType = QTextOption::LeftTab;
        } else if (word == "ql") {
            paragraph.setAlignment(Qt::AlignLeft);
        } else if (word == "qr") {
            paragraph.setAlignment(Qt::AlignRight);
        } else if (word == "qc") {
            paragraph.setAlignment(Qt::AlignHCenter);
        } else if (word == "qj" || word == "qd") {
            paragraph.setAlignment(Qt::AlignJustify);
        } else if (!hasParameter) {
            // Words without a number end in this branch; a bare \li must not fall through and set
            // the margin to 0.
            if (word == "tqr")
                m_state.nextTabType = QTextOption::RightTab;
            else if (word == "tqc")
                m_state.nextTabType = QTextOption::CenterTab;
            else if (word == "tqdec")
                m_state.nextTabType = QTextOption::DelimiterTab;
        } else if (word == "li") {
            paragraph.setLeftMargin(points);
        } else if (word == "ri") {
            paragraph.setRightMargin(points);
        } else if (word == "fi") {
            // Measured from the left margin, as in RTF: \li720\fi-360 starts the first line at 36
            // - 18 = 18 points.
            paragraph.setTextIndent(points);
        } else if (word == "sb") {
            paragraph.setTopMargin(points);
        } else if (word == "sa") {
            paragraph.setBottomMargin(points);
        } else if (word == "tx" || word == "tb") {
            // A kind word applies to the next stop and then falls back to left: "\tqr\tx1440"
            // makes a right tab at 72 points. \tb adds no stop but uses the kind up.
            if (word == "tx" && m_state.tabs.size() < kMaxTabStops) {
                QTextOption::Tab tab;
                tab.position = std::max(points, 0.0);
                tab.type = m_state.nextTabType;
                m_state.tabs.append(tab);
            }
            m_state.nextTabType = QTextOption::LeftTab;
        }
    }

    // A byte of text, or of a \'hh escape.
    void characterByte(uint8_t byte)
    {
        // Text after a star ends its effect, so a later \fldinst in that group is not taken for
        // the starred word.
        m_starred = false;
        switch (m_state.destination) {
        case Destination::Skip: return;
        case Destination::FontTable:
            // The ";" ends the entry. Longer names are cut at the limit, and the bytes past it are
            // dropped.
            if (byte == ';')
                finishFontEntry();
            else if (m_fontName.size() < kMaxFontNameLength)
                m_fontName.append(QChar(fromCp1252(byte)));
            return;
        case Destination::ColorTable:
            // Just the separators matter here; the components come in as control words.
            if (byte == ';')
                finishColorEntry();
            return;
        case Destination::FieldInstruction:
            if (m_instruction.size() < kMaxInstructionLength)
                m_instruction.append(QChar(fromCp1252(byte)));
            return;
        case Destination::Body: character(fromCp1252(byte)); return;
        }
    }

    // Whether a character of the body is to be shown, after the fallback of a \u.
    bool takeBodyCharacter()
    {
        if (m_state.destination != Destination::Body)
            return false;
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return false;
        }
        if (!m_hasFirst) {
            m_hasFirst = true;
            // A fallback character returns above, so the snapshot is taken at a character that is
            // really shown.
            m_first = m_state;
        }
        return true;
    }

    void character(char16_t c)
    {
        if (!takeBodyCharacter())
            return;
        // The plain text gets the character as it is, even where the document starts a new
        // paragraph instead.
        m_text.append(QChar(c));
        if (m_cursor.isNull())
            return;
        // The storage would take these for paragraph or frame boundaries of its own.
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1) {
            breakDocumentParagraph();
            return;
        }
        appendToRun(QChar(c));
    }

    void paragraphBreak()
    {
        if (!takeBodyCharacter())
            return;
        m_text.append(u'\n');
        if (!m_cursor.isNull())
            breakDocumentParagraph();
    }

    // A break within the paragraph: the storage's line separator, "\n" in plain text.
    void lineBreak()
    {
        if (!takeBodyCharacter())
            return;
        m_text.append(u'\n');
        if (!m_cursor.isNull())
            appendToRun(QChar::LineSeparator);
    }

    void appendToRun(QChar c)
    {
        // Control words and closing braces just raise the flag; the costly format is built when a
        // character follows. A change that is undone before the next character, as in "\b\b0",
        // compares equal and does not split the run.
        if (m_formatChanged) {
            m_formatChanged = false;
            const QTextCharFormat format = characterFormat();
            if (format != m_runFormat) {
                // The waiting text belongs to the old format, so it goes in before m_runFormat
                // changes.
                flushRun();
                m_runFormat = format;
            }
        }
        m_run.append(c);
    }

    void flushRun()
    {
        if (m_run.isEmpty())
            return;
        // A whole run goes in at once, which costs the document far less than an insertion for
        // each character.
        m_cursor.insertText(m_run, m_runFormat);
        m_run.clear();
    }

    // RTF gives a paragraph the properties in force at its end, and its mark the character
    // properties there.
    void closeDocumentParagraph()
    {
        // The run comes first, so the waiting text lands in the paragraph being closed.
        flushRun();
        QTextBlockFormat paragraph = m_state.paragraph;
        if (!m_state.tabs.isEmpty())
            paragraph.setTabPositions(m_state.tabs);
        m_cursor.setBlockFormat(paragraph);
        // An empty paragraph has no characters to carry a font or size, so its height comes from
        // this format.
        m_cursor.setBlockCharFormat(characterFormat());
    }

    void breakDocumentParagraph()
    {
        closeDocumentParagraph();
        // The new block starts with a copy of the old one's formats; closing it later replaces
        // them with those in force then.
        m_cursor.insertBlock();
    }

    void finishDocument()
    {
        // No block is added here: "a\par b" makes two paragraphs, not three.
        closeDocumentParagraph();
        m_finished = true;
    }

    QTextCharFormat characterFormat() const
    {
        // Just what the RTF gave is set. An attribute left unset follows the document's defaults.
        QTextCharFormat format;
        FontFace face;
        // Text without \f keeps the storage's own default font rather than taking \deff's: what
        // the writer leaves unsaid comes back unsaid.
        const auto font = m_state.font >= 0 ? m_fonts.constFind(m_state.font) : m_fonts.cend();
        // A number missing from the font table leaves the family unset.
        if (font != m_fonts.cend()) {
            face = faceOfFontName(*font);
            format.setFontFamilies(QStringList{face.family});
        }
        // \b raises the weight to at least bold: a light face becomes bold, while a black one
        // stays black.
        const int weight = m_state.bold ? std::max<int>(face.weight, QFont::Bold) : face.weight;
        if (weight != QFont::Normal)
            format.setFontWeight(weight);
        if (m_state.italic || face.italic)
            format.setFontItalic(true);
        if (m_state.underline)
            format.setFontUnderline(true);
        // Twips to points: \expndtw20 is stored as 1.0.
        if (m_state.kernTwips != 0)
            format.setProperty(kvrtf::kKernProperty, double(m_state.kernTwips) / 20.0);
        if (m_state.halfPoints > 0)
            format.setFontPointSize(double(std::min(m_state.halfPoints, kMaxHalfPoints)) / 2.0);
        if (const std::optional<QColor> color = colorAt(m_state.colorIndex))
            format.setForeground(*color);
        if (const std::optional<QColor> color = colorAt(m_state.backgroundIndex))
            format.setBackground(*color);
        if (!m_state.linkHref.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(m_state.linkHref);
        }
        return format;
    }

    // Index 0 and entries without components are the automatic colour.
    std::optional<QColor> colorAt(int index) const
    {
        // A number past the table's end counts as automatic too, so damaged input leaves the
        // default colour.
        if (index <= 0 || size_t(index) >= m_colors.size())
            return std::nullopt;
        return m_colors[size_t(index)];
    }

    void finishFontEntry()
    {
        const QString name = m_fontName.trimmed();
        // The first name given for a number stays. With no entry under way the number is -1 and
        // nothing is stored, so this may be called at a ";", a new \f, a closing brace or the end
        // of the data, even twice in a row.
        if (m_fontNumber >= 0 && !name.isEmpty() && !m_fonts.contains(m_fontNumber))
            m_fonts.insert(m_fontNumber, name);
        m_fontNumber = -1;
        m_fontName.clear();
    }

    void finishColorEntry()
    {
        // An entry without components is stored too, so later ones keep their numbers: ";\red255;"
        // makes entry 0 automatic and entry 1 red.
        if (m_colorEntry.set)
            m_colors.push_back(
                QColor(m_colorEntry.components[0], m_colorEntry.components[1], m_colorEntry.components[2]));
        else
            m_colors.push_back(std::nullopt);
        m_colorEntry = {};
    }

    struct ColorEntry {
        int components[3] = {0, 0, 0};
        // Tells black written out as zeros from an entry left empty.
        bool set = false;
    };

    // A reference: the caller's data must outlive the reader.
    const QByteArray &m_data;
    const size_t m_size;
    size_t m_pos = 0;
    bool m_ended = false;
    // The states of the enclosing groups, outermost first; the current one is in m_state.
    std::vector<GroupState> m_stack;
    GroupState m_state;
    // Open groups beyond the depth limit, which have no entry in m_stack.
    size_t m_overflow = 0;
    int m_pendingSkip = 0;
    bool m_starred = false;
    int m_defaultFont = 0;
    QString m_text;
    bool m_hasFirst = false;
    GroupState m_first;
    QHash<int, QString> m_fonts;
    int m_fontNumber = -1;
    QString m_fontName;
    std::vector<std::optional<QColor>> m_colors;
    ColorEntry m_colorEntry;
    QString m_instruction;
    QString m_problem;
    // Only with a document.
    QTextCursor m_cursor;
    // Text not yet inserted in the document, all of it in m_runFormat.
    QString m_run;
    QTextCharFormat m_runFormat;
    // True at the start, so the first character works out a format.
    bool m_formatChanged = true;
    bool m_finished = false;
};

bool isRtf(const QByteArray &data) { return data.startsWith("{\\rtf"); }

} // namespace

std::optional<KVRTFText> KVRTFReader::read(const QByteArray &data)
{
    // No value means the data is not RTF; damaged RTF still answers the text read up to the
    // damage.
    if (!isRtf(data))
        return std::nullopt;
    RTFReader reader(data, nullptr);
    reader.run();
    return reader.result();
}

kvrtf::ReadReport kvrtf::read(const QByteArray &data, QTextDocument &document)
{
    // Cleared before the checks, so empty data and data that is not RTF leave no old contents
    // behind.
    document.clear();
    if (data.isEmpty())
        return {};
    if (!isRtf(data))
        return {false, QStringLiteral("the data is not RTF")};
    // Reading replaces the contents; undoing into a half-built storage would make no sense, and
    // the steps would cost memory in proportion to the input.
    const bool undo = document.isUndoRedoEnabled();
    // Switching undo off also drops the steps recorded before, so the old contents cannot be
    // brought back.
    document.setUndoRedoEnabled(false);
    RTFReader reader(data, &document);
    reader.run();
    document.setUndoRedoEnabled(undo);
    return reader.report();
}
