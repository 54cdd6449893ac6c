#include "KVPDFFieldAppearance.h"

#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationWidget.h"
#include "KVPDFAnnotationWidgetChoice.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace kvpdf::fieldappearance {
namespace {
enum class TokenKind { Number, Name, String, HexString, Open, Close, Operator, Comment, InlineData, Other };

struct Token {
    TokenKind kind;
    qsizetype begin;
    qsizetype end;
};

bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
           || c == '%';
}
bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }

// Inline image data runs from one blank after ID to an EI that stands alone between blanks.
qsizetype inlineDataEnd(const QByteArray &data, qsizetype from)
{
    const qsizetype size = data.size();
    for (qsizetype i = from; i + 1 < size; ++i) {
        if (data[i] == 'E' && data[i + 1] == 'I' && (i == from || isWhite(data[i - 1]))
            && (i + 2 >= size || isWhite(data[i + 2]) || isDelimiter(data[i + 2])))
            return i;
    }
    return size;
}

// Content tokens with their byte spans. Never fails: a string or comment cut by the end of
// the data ends there, and a lone ")" or ">" is a token of its own.
std::vector<Token> tokenize(const QByteArray &data)
{
    std::vector<Token> tokens;
    const qsizetype size = data.size();
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        const qsizetype start = i;
        if (isWhite(c)) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < size && data[i] != '\n' && data[i] != '\r')
                ++i;
            tokens.push_back({TokenKind::Comment, start, i});
            continue;
        }
        if (c == '(') {
            int depth = 0;
            while (i < size) {
                const char s = data[i++];
                if (s == '\\') {
                    ++i;
                } else if (s == '(') {
                    ++depth;
                } else if (s == ')' && --depth == 0) {
                    break;
                }
            }
            i = std::min(i, size);
            tokens.push_back({TokenKind::String, start, i});
            continue;
        }
        if (c == '<') {
            if (i + 1 < size && data[i + 1] == '<') {
                i += 2;
                tokens.push_back({TokenKind::Open, start, i});
                continue;
            }
            while (i < size && data[i] != '>')
                ++i;
            i = std::min(i + 1, size);
            tokens.push_back({TokenKind::HexString, start, i});
            continue;
        }
        if (c == '>') {
            i += (i + 1 < size && data[i + 1] == '>') ? 2 : 1;
            tokens.push_back({TokenKind::Close, start, i});
            continue;
        }
        if (c == '[' || c == '{') {
            ++i;
            tokens.push_back({TokenKind::Open, start, i});
            continue;
        }
        if (c == ']' || c == '}' || c == ')') {
            ++i;
            tokens.push_back({TokenKind::Close, start, i});
            continue;
        }
        if (c == '/') {
            ++i;
            while (i < size && isRegular(data[i]))
                ++i;
            tokens.push_back({TokenKind::Name, start, i});
            continue;
        }
        while (i < size && isRegular(data[i]))
            ++i;
        const QByteArrayView word(data.constData() + start, i - start);
        const bool number = std::all_of(word.begin(), word.end(), [](char d) {
            return (d >= '0' && d <= '9') || d == '.' || d == '-' || d == '+';
        });
        tokens.push_back({number ? TokenKind::Number : TokenKind::Operator, start, i});
        if (!number && word == "ID") {
            const qsizetype dataStart = std::min(i + 1, size);
            const qsizetype dataEnd = inlineDataEnd(data, dataStart);
            tokens.push_back({TokenKind::InlineData, dataStart, dataEnd});
            i = dataEnd;
        }
    }
    return tokens;
}

QByteArray bytesOf(const QByteArray &data, const Token &token) { return data.mid(token.begin, token.end - token.begin); }

// A name token's name: without its slash, "#xx" escapes decoded.
QByteArray decodedName(const QByteArray &data, const Token &token)
{
    QByteArray name;
    for (qsizetype i = token.begin + 1; i < token.end; ++i) {
        if (data[i] == '#' && i + 2 < token.end) {
            bool ok = false;
            const int value = data.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                name.append(char(value));
                i += 2;
                continue;
            }
        }
        name.append(data[i]);
    }
    return name;
}

QByteArray decodedName(const QByteArray &nameWithSlash)
{
    return decodedName(nameWithSlash, Token{TokenKind::Name, 0, nameWithSlash.size()});
}

bool isOperator(const QByteArray &data, const Token &token, QByteArrayView op)
{
    return token.kind == TokenKind::Operator && QByteArrayView(data.constData() + token.begin, token.end - token.begin) == op;
}

QByteArray rgbOperator(const KVColor &color, bool stroke)
{
    const QColor rgb = color.toQColor();
    return kvpdf::operandText(rgb.redF()) + ' ' + kvpdf::operandText(rgb.greenF()) + ' ' + kvpdf::operandText(rgb.blueF())
           + (stroke ? " RG" : " rg");
}

// One place in the content where bytes are replaced.
struct Edit {
    qsizetype begin;
    qsizetype end;
    QByteArray with;
};

QByteArray applyEdits(const QByteArray &content, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(content.size());
    qsizetype at = 0;
    for (const Edit &edit : edits) {
        if (edit.begin < at)
            continue;
        out.append(content.constData() + at, edit.begin - at);
        out.append(edit.with);
        at = edit.end;
    }
    out.append(content.constData() + at, content.size() - at);
    return out;
}
}

KVPDFObjectPtr rgbArray(const KVColor &color)
{
    const QColor rgb = color.toQColor();
    return KVPDFObjectArray::arrayWithArray({KVPDFObjectReal::realWithFloat(float(rgb.redF())),
                                             KVPDFObjectReal::realWithFloat(float(rgb.greenF())),
                                             KVPDFObjectReal::realWithFloat(float(rgb.blueF()))});
}

QByteArray firstFontOperand(const QByteArray &content)
{
    const std::vector<Token> tokens = tokenize(content);
    qsizetype operandsFrom = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Operator)
            continue;
        if (isOperator(content, tokens[i], "Tf")) {
            for (size_t j = size_t(operandsFrom); j < i; ++j)
                if (tokens[j].kind == TokenKind::Name)
                    return bytesOf(content, tokens[j]);
        }
        operandsFrom = qsizetype(i) + 1;
    }
    return QByteArray();
}

QByteArray renameName(const QByteArray &content, const QByteArray &from, const QByteArray &to)
{
    const QByteArray wanted = decodedName(from);
    std::vector<Edit> edits;
    for (const Token &token : tokenize(content))
        if (token.kind == TokenKind::Name && decodedName(content, token) == wanted)
            edits.push_back({token.begin, token.end, to});
    return applyEdits(content, std::move(edits));
}

std::set<QByteArray> namesUsed(const QByteArray &content)
{
    std::set<QByteArray> names;
    for (const Token &token : tokenize(content))
        if (token.kind == TokenKind::Name)
            names.insert(decodedName(content, token));
    return names;
}

namespace {
// A string token's bytes, read as the object parser reads strings: a literal's escapes undone,
// a hex string's digits (a malformed one gives what was read before the fault).
QByteArray stringBytes(const QByteArray &data, const Token &token)
{
    QByteArray out;
    const uint64_t end = uint64_t(token.end);
    const uint64_t body = uint64_t(token.begin) + 1;
    if (token.kind == TokenKind::HexString)
        KVPDFObjectString::readHex(data.constData(), end, body, out);
    else
        KVPDFObjectString::readLiteral(data.constData(), end, body, out);
    return out;
}

// The bytes the content shows with Tj, TJ, ' and ", in order, each run followed by a space;
// nullopt when a font it shows them in is a composite one (or one named nowhere it can be
// found and showing bytes that are no printable single-byte text), whose codes read as no
// characters without the font's own maps.
std::optional<QByteArray> shownBytes(const QByteArray &content, const std::function<bool(const QByteArray &)> &isCompositeFont)
{
    const std::vector<Token> tokens = tokenize(content);
    QByteArray shown;
    size_t operands = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        if (token.kind != TokenKind::Operator)
            continue;
        const QByteArrayView op(content.constData() + token.begin, token.end - token.begin);
        if (op == "Tf" && i >= 2 && tokens[i - 2].kind == TokenKind::Name && isCompositeFont(decodedName(content, tokens[i - 2])))
            return std::nullopt;
        if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            for (size_t j = operands; j < i; ++j)
                if (tokens[j].kind == TokenKind::String || tokens[j].kind == TokenKind::HexString)
                    shown += stringBytes(content, tokens[j]);
            shown += ' ';
        }
        operands = i + 1;
    }
    for (const char c : shown)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return std::nullopt;
    return shown;
}

// The text without its blanks. Code 0xA0 counts as one: writers show a value's spaces with it
// (the no-break space of the Latin text encodings; a space in WinAnsi), and a look taken for
// the same text keeps the file's drawing.
QByteArray withoutBlanks(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text)
        if (!isWhite(c) && c != '\t' && static_cast<unsigned char>(c) != 0xA0)
            out.append(c);
    return out;
}

// Whether the normal look `normal` (a stream) visibly shows text other than the field's value:
// a value set after the look was drawn. Judged only where the look's text reads as characters
// and the value is text it could show as it is: not a password's bullets, not text a format
// action rewrites, not a value beyond Latin-1. A list's look shows its other rows too, so its
// value need only be among them.
bool showsOtherText(const KVPDFAnnotationWidget &widget, const KVPDFObjectPtr &normal)
{
    const auto stream = kv_cast<KVPDFObjectStream>(normal);
    const auto value = kv_cast<KVPDFObjectString>(widget.value());
    if (!stream || !value || widget.password())
        return false;
    const QByteArray type = widget.fieldType();
    if (type != "Tx" && type != "Ch")
        return false;
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = widget.annotDict();
    if (const auto actions = kv_cast<KVPDFObjectDictionary>(kvReadableEntry(dictionary, "AA", u"Field"));
        actions && actions->objectForKey("F"))
        return false;
    const QString text = value->stringValue();
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return false;
    const auto fonts = kv_cast<KVPDFObjectDictionary>(
        kvReadableEntry(kvReadableEntry(stream->dictionary(), "Resources", u"Field"), "Font", u"Field"));
    const auto isComposite = [&fonts](const QByteArray &name) {
        const auto font = kv_cast<KVPDFObjectDictionary>(kvReadableEntry(fonts, name, u"Field"));
        const auto subtype = font ? kv_cast<KVPDFObjectName>(kvReadableEntry(font, "Subtype", u"Field")) : nullptr;
        return subtype && subtype->stringValue() == QLatin1String("Type0");
    };
    QByteArray content;
    try {
        content = stream->decodedData();
    } catch (const FolivoException &) {
        return false;
    }
    const std::optional<QByteArray> shown = shownBytes(content, isComposite);
    const QByteArray shownText = shown ? withoutBlanks(*shown) : QByteArray();
    if (shownText.isEmpty())
        return false;
    const QByteArray valueText = withoutBlanks(text.toLatin1());
    if (type != "Ch")
        return shownText != valueText;
    if (shownText.contains(valueText))
        return false;
    // An option of an export value and a display text holds the export value in V, and its
    // look shows the display text.
    if (const auto *choice = dynamic_cast<const KVPDFAnnotationWidgetChoice *>(&widget))
        for (const KVPDFAnnotationWidgetChoice::Option &option : choice->options())
            if (!option.value.isEmpty() && option.value == text
                && shownText.contains(withoutBlanks(option.name.toLatin1())))
                return false;
    return true;
}
}

bool lacksValue(const KVPDFAnnotationWidget &widget)
{
    const auto hasText = [](const KVPDFObjectPtr &value) {
        const auto string = kv_cast<KVPDFObjectString>(value);
        return string && !string->stringValue().isEmpty();
    };
    const KVPDFObjectPtr &value = widget.value();
    bool valueShown = hasText(value);
    if (const auto list = kv_cast<KVPDFObjectArray>(value))
        for (size_t i = 0; i < list->count() && !valueShown; ++i) {
            try {
                valueShown = hasText(list->resolvedObjectAtIndex(i));
            } catch (const FolivoException &) {
            }
        }
    if (!valueShown)
        return false;
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = widget.annotDict();
    KVPDFDocument *document = dictionary ? kvpdf::documentOf(*dictionary) : nullptr;
    const auto form = document ? kv_cast<KVPDFObjectDictionary>(kvReadableEntry(document->rootObject(), "AcroForm", u"Form"))
                               : nullptr;
    if (const auto need = kv_cast<KVPDFObjectBoolean>(kvReadableEntry(form, "NeedAppearances", u"Form")); need && need->boolValue())
        return true;
    const KVPDFObjectPtr normal = kvReadableEntry(kvReadableEntry(dictionary, "AP", u"Field"), "N", u"Field");
    if (!normal)
        return true;
    // A look of states, or one that draws a box alone, stays as the file draws it: a box may be
    // all a producer meant to show.
    return showsOtherText(widget, normal);
}

namespace {
// The colour the numbers before a fill operator give, as RGB: 1 gray, 3 RGB, 4 CMYK (for "sc"
// and "scn" the count tells); nullopt for any other count or a number that does not read.
std::optional<QColor> fillOperands(const QByteArray &content, const std::vector<Token> &tokens, size_t first, size_t op)
{
    std::vector<float> values;
    for (size_t j = first; j < op; ++j) {
        if (tokens[j].kind == TokenKind::Comment)
            continue;
        if (tokens[j].kind != TokenKind::Number)
            return std::nullopt;
        bool ok = false;
        const float value = bytesOf(content, tokens[j]).toFloat(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        values.push_back(std::clamp(value, 0.0f, 1.0f));
    }
    switch (values.size()) {
    case 1: return KVColor::gray(values[0]).toQColor();
    case 3: return KVColor::rgb(values[0], values[1], values[2]).toQColor();
    case 4: return KVColor::cmyk(values[0], values[1], values[2], values[3]).toQColor();
    default: return std::nullopt;
    }
}

// What recolor's second look needs of an operator that sets a colour space or a colour.
struct SpaceEvent {
    enum Kind { Fill, Stroke, FillSpace, StrokeSpace, Save, Restore } kind;
    qsizetype begin;    // where the operator's operands start
    QByteArray operand; // the space named by cs or CS, or set by a device operator ("" for sc, scn)
};

// The space a device colour operator puts in force, as cs would name it; empty for the others.
QByteArray deviceFamily(QByteArrayView op)
{
    if (op == "g" || op == "G")
        return QByteArrayLiteral("/DeviceGray");
    if (op == "rg" || op == "RG")
        return QByteArrayLiteral("/DeviceRGB");
    if (op == "k" || op == "K")
        return QByteArrayLiteral("/DeviceCMYK");
    return {};
}

// A replaced setting is written as rg or RG, which puts DeviceRGB in force: an sc or scn kept
// after it in the same scope would read its numbers there rather than in the space it was
// written for. Such a setting gets that space named again just before it, which changes no
// colour: the setting itself follows at once.
void restateSpaces(const std::vector<SpaceEvent> &events, std::vector<Edit> &edits)
{
    std::set<qsizetype> replaced;
    for (const Edit &edit : edits)
        replaced.insert(edit.begin);
    struct Spaces {
        QByteArray fill = QByteArrayLiteral("/DeviceGray");
        QByteArray stroke = QByteArrayLiteral("/DeviceGray");
        bool fillLeft = false; // a replacement put DeviceRGB in force since `fill` was
        bool strokeLeft = false;
    };
    Spaces spaces;
    std::vector<Spaces> saved;
    for (const SpaceEvent &event : events) {
        const bool fill = event.kind == SpaceEvent::Fill || event.kind == SpaceEvent::FillSpace;
        QByteArray &space = fill ? spaces.fill : spaces.stroke;
        bool &left = fill ? spaces.fillLeft : spaces.strokeLeft;
        switch (event.kind) {
        case SpaceEvent::Save: saved.push_back(spaces); break;
        case SpaceEvent::Restore:
            if (!saved.empty()) {
                spaces = saved.back();
                saved.pop_back();
            }
            break;
        case SpaceEvent::FillSpace:
        case SpaceEvent::StrokeSpace:
            space = event.operand;
            left = false;
            break;
        case SpaceEvent::Fill:
        case SpaceEvent::Stroke:
            if (!event.operand.isEmpty())
                space = event.operand;
            if (replaced.count(event.begin))
                left = space != "/DeviceRGB";
            else if (!event.operand.isEmpty())
                left = false;
            else if (left && !space.isEmpty()) {
                edits.push_back({event.begin, event.begin, space + (fill ? " cs " : " CS ")});
                left = false;
            }
            break;
        }
    }
}

bool sameColour(const QColor &a, const QColor &b)
{
    // Half a step of 8 bits: a colour written with fewer digits still matches.
    constexpr double kTolerance = 0.5 / 255;
    return std::abs(a.redF() - b.redF()) <= kTolerance && std::abs(a.greenF() - b.greenF()) <= kTolerance
           && std::abs(a.blueF() - b.blueF()) <= kTolerance;
}
} // namespace

std::function<int(const QByteArray &name)> spaceComponentsIn(const std::shared_ptr<KVPDFObjectDictionary> &resources)
{
    auto spaces = resources ? kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("ColorSpace")) : nullptr;
    return [spaces](const QByteArray &name) -> int {
        if (!spaces)
            return 0;
        const KVPDFObjectPtr space = spaces->resolvedObjectForKey(name);
        if (auto named = kv_cast<KVPDFObjectName>(space)) {
            const QByteArray &family = named->bytes();
            return family == "DeviceGray" ? 1 : family == "DeviceRGB" ? 3 : family == "DeviceCMYK" ? 4 : 0;
        }
        auto array = kv_cast<KVPDFObjectArray>(space);
        if (!array || array->count() < 2)
            return 0;
        auto family = kv_cast<KVPDFObjectName>(array->resolvedObjectAtIndex(0));
        auto profile = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(1));
        if (!family || family->bytes() != "ICCBased" || !profile || !profile->dictionary())
            return 0;
        // The profile's values read as the device colour of as many components.
        const int64_t n = profile->dictionary()->integerForKey("N");
        return n == 1 || n == 3 || n == 4 ? int(n) : 0;
    };
}

QByteArray recolor(const QByteArray &content, const Colors &colors)
{
    const std::vector<Token> tokens = tokenize(content);
    enum class Use { Unknown, Text, Background };
    struct FillSetting {
        qsizetype begin;
        qsizetype end;
        bool insideText;
        std::optional<QColor> drawn;
        Use use = Use::Unknown;
    };
    std::vector<FillSetting> fills;
    std::vector<Edit> edits;
    std::vector<SpaceEvent> events;
    // The fill setting in force (an index into fills, -1 for the initial colour or one not ours)
    // and the component counts of the fill and stroke spaces (-1: read as device, 0: no device
    // space), saved by q.
    struct State {
        long current = -1;
        int fillSpace = 1;
        int strokeSpace = 1;
    };
    State state;
    long &current = state.current;
    std::vector<State> saved;
    const auto spaceNamed = [&](size_t first, size_t op) {
        size_t named = op;
        for (size_t j = first; j < op; ++j)
            if (tokens[j].kind == TokenKind::Name)
                named = j;
        if (named == op)
            return 0;
        const QByteArray name = decodedName(content, tokens[named]);
        if (name == "DeviceGray" || name == "G")
            return 1;
        if (name == "DeviceRGB" || name == "RGB")
            return 3;
        if (name == "DeviceCMYK" || name == "CMYK")
            return 4;
        return colors.spaceComponents ? colors.spaceComponents(name) : -1;
    };
    int textDepth = 0;
    size_t operandsFrom = 0;
    auto markUse = [&](Use use) {
        if (current >= 0 && fills[size_t(current)].use == Use::Unknown)
            fills[size_t(current)].use = use;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        if (token.kind == TokenKind::Comment)
            continue;
        if (token.kind != TokenKind::Operator) {
            if (token.kind == TokenKind::InlineData)
                operandsFrom = i + 1;
            continue;
        }
        const QByteArrayView op(content.constData() + token.begin, token.end - token.begin);
        const size_t first = operandsFrom;
        operandsFrom = i + 1;
        bool hasName = false;
        size_t operandCount = 0;
        for (size_t j = first; j < i; ++j) {
            if (tokens[j].kind == TokenKind::Comment)
                continue;
            ++operandCount;
            hasName = hasName || tokens[j].kind == TokenKind::Name;
        }
        // The span from the first operand that is no comment to the operator's end.
        qsizetype spanBegin = token.begin;
        for (size_t j = first; j < i; ++j)
            if (tokens[j].kind != TokenKind::Comment) {
                spanBegin = tokens[j].begin;
                break;
            }
        const bool fill = op == "g" || op == "rg" || op == "k" || op == "sc" || op == "scn";
        const bool stroke = op == "G" || op == "RG" || op == "K" || op == "SC" || op == "SCN";
        // g, rg and k (G, RG, K) set a device space; sc and scn read in the one in force.
        const auto deviceSpaceOf = [&op](int space) {
            if (op == "g" || op == "G")
                return 1;
            if (op == "rg" || op == "RG")
                return 3;
            if (op == "k" || op == "K")
                return 4;
            return space;
        };
        const auto spaceOperand = [&] {
            for (size_t j = first; j < i; ++j)
                if (tokens[j].kind == TokenKind::Name)
                    return bytesOf(content, tokens[j]);
            return QByteArray();
        };
        if (fill || stroke)
            events.push_back({fill ? SpaceEvent::Fill : SpaceEvent::Stroke, spanBegin, deviceFamily(op)});
        else if (op == "cs" || op == "CS")
            events.push_back({op == "cs" ? SpaceEvent::FillSpace : SpaceEvent::StrokeSpace, spanBegin, spaceOperand()});
        else if (op == "q" || op == "Q")
            events.push_back({op == "q" ? SpaceEvent::Save : SpaceEvent::Restore, spanBegin, {}});
        if (stroke) {
            state.strokeSpace = deviceSpaceOf(state.strokeSpace);
            if (colors.border && !hasName && operandCount > 0 && state.strokeSpace != 0)
                edits.push_back({spanBegin, token.end, rgbOperator(*colors.border, true)});
        } else if (fill) {
            state.fillSpace = deviceSpaceOf(state.fillSpace);
            if (!hasName && operandCount > 0 && state.fillSpace != 0) {
                fills.push_back({spanBegin, token.end, textDepth > 0, fillOperands(content, tokens, first, i)});
                current = long(fills.size()) - 1;
            } else {
                current = -1; // a pattern: not ours to change
            }
        } else if (op == "cs") {
            state.fillSpace = spaceNamed(first, i);
            // The space's initial colour is in force: no setting of ours.
            current = -1;
        } else if (op == "CS") {
            state.strokeSpace = spaceNamed(first, i);
        } else if (op == "q") {
            saved.push_back(state);
        } else if (op == "Q") {
            if (!saved.empty()) {
                state = saved.back();
                saved.pop_back();
            }
        } else if (op == "BT") {
            ++textDepth;
        } else if (op == "ET") {
            textDepth = std::max(0, textDepth - 1);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            markUse(Use::Text);
        } else if (op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*") {
            markUse(Use::Background);
        }
    }
    for (const FillSetting &setting : fills) {
        const bool text = setting.insideText || setting.use == Use::Text;
        // A border's bands are drawn in their own shades, which the background must not take.
        if (!text && setting.drawn && std::any_of(colors.kept.begin(), colors.kept.end(), [&](const KVColor &kept) {
                return sameColour(kept.toQColor(), *setting.drawn);
            }))
            continue;
        const std::optional<KVColor> &color = text ? colors.text : colors.background;
        if (color)
            edits.push_back({setting.begin, setting.end, rgbOperator(*color, false)});
    }
    restateSpaces(events, edits);
    return applyEdits(content, std::move(edits));
}

namespace {
// The resource categories whose entries content names by operator operands.
const char *const kCategories[] = {"Font", "ColorSpace", "ExtGState", "Pattern", "Shading", "XObject", "Properties"};

// The deep copy of `value` and, for a copy of an indirect object, a reference to it; the new
// references are gathered in `subobjects`.
KVPDFObjectPtr copiedEntry(const KVPDFObjectPtr &value, std::vector<KVPDFObjectPtr> &subobjects)
{
    std::vector<KVPDFObjectPtr> copies = KVPDFAnnotation::copySubtreeFor(value);
    if (copies.empty() || !copies.front())
        return nullptr;
    for (const KVPDFObjectPtr &copy : copies)
        if (copy && copy->objectType() == KVPDFObject::TypeReference)
            subobjects.push_back(copy);
    return copies.front();
}
}

namespace {
// The part of a rendering's reading that depends on its bytes and the field font's name alone.
struct ReadContent {
    QByteArray content;
    QRectF mediaBox;
    QByteArray operand;
    QByteArray fontName;
    std::set<QByteArray> used;
};

// Decodes page 0's content and gives the field font its name; nullopt when it does not decode.
std::optional<ReadContent> readContent(KVPDFPage &page, const QByteArray &resourceName)
{
    ReadContent read;
    read.mediaBox = page.mediaBox();
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page.contentStreams();
    // One stream: contentStreams() joins several into one.
    if (!streams.empty() && streams.front())
        read.content = streams.front()->decodedData();
    if (std::any_of(streams.begin(), streams.end(), [](const auto &stream) { return !stream->decodeComplete(); }))
        return std::nullopt;
    read.operand = firstFontOperand(read.content);
    if (!read.operand.isEmpty()) {
        read.fontName = decodedName(read.operand);
        const std::set<QByteArray> used = namesUsed(read.content);
        if (!resourceName.isEmpty() && resourceName != read.fontName && !used.count(resourceName)) {
            read.content = renameName(read.content, read.operand, "/" + resourceName);
            read.fontName = resourceName;
        }
    }
    read.used = namesUsed(read.content);
    return read;
}

// The widgets of a field given one value are rendered alike and share the parsed rendering:
// its content is decoded and tokenised once for them all. Keyed by the rendering's bytes, so a
// document of other bytes (or one built in memory, without bytes) is read afresh.
struct ReadMemo {
    QByteArray data;
    QByteArray resourceName;
    ReadContent read;
};
thread_local std::optional<ReadMemo> lastRead;
} // namespace

std::optional<Rendering> fromRendering(KVPDFDocument &rendering, const QByteArray &resourceName)
{
    try {
        std::shared_ptr<KVPDFPage> page = rendering.pageAtIndex(0);
        if (!page || !page->pageDictionary()) {
            kvLog(QStringLiteral("Field rendering has no page"));
            return std::nullopt;
        }
        const QByteArray &data = rendering.docData();
        if (data.isEmpty() || !lastRead || lastRead->resourceName != resourceName || lastRead->data != data) {
            std::optional<ReadContent> read = readContent(*page, resourceName);
            if (!read) {
                kvLog(QStringLiteral("Field rendering content does not decode"));
                return std::nullopt;
            }
            lastRead = ReadMemo{data, resourceName, std::move(*read)};
        }
        const ReadContent &read = lastRead->read;
        Rendering result;
        result.mediaBox = read.mediaBox;
        result.content = read.content;
        const QByteArray &operand = read.operand;
        const QByteArray &fontName = read.fontName;
        const std::set<QByteArray> &used = read.used;

        std::shared_ptr<KVPDFObjectDictionary> pageResources = page->resources();
        result.resources = std::make_shared<KVPDFObjectDictionary>();
        for (const char *category : kCategories) {
            auto entries = pageResources ? kv_cast<KVPDFObjectDictionary>(pageResources->resolvedObjectForKey(category))
                                         : nullptr;
            if (!entries)
                continue;
            auto kept = std::make_shared<KVPDFObjectDictionary>();
            for (const auto &[key, value] : entries->value()) {
                // The field font is stored under its new name.
                const QByteArray stored = (!operand.isEmpty() && qstrcmp(category, "Font") == 0 && key == decodedName(operand))
                                              ? fontName
                                              : key;
                if (!value || !used.count(stored))
                    continue;
                try {
                    KVPDFObjectPtr copy = copiedEntry(value, result.subobjects);
                    if (!copy)
                        continue;
                    kept->setObject(stored, copy);
                    if (stored == fontName && qstrcmp(category, "Font") == 0)
                        result.fontReference = copy;
                } catch (const FolivoException &failure) {
                    kvLog(QStringLiteral("Field rendering resource %1 could not be copied: %2")
                              .arg(QString::fromLatin1(key), QString::fromStdString(failure.reason())));
                }
            }
            if (kept->count() > 0)
                result.resources->setObject(category, kept);
        }
        result.fontName = fontName;
        return result;
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Field rendering unreadable: %1").arg(QString::fromStdString(failure.reason())));
        return std::nullopt;
    }
}

std::shared_ptr<KVPDFObjectStream> placedForm(const Rendering &rendering, const QRectF &frame, const KVPDFObjectDictionary *owner,
                                              int turn)
{
    KVPDFDocument *document = owner ? kvpdf::documentOf(*owner) : nullptr;
    const QByteArray eol = document ? document->EOL() : QByteArrayLiteral("\n");
    turn = quarterTurn(turn);
    const QSizeF box = turnedFormSize(turn, frame.size());
    // Unturned, the form lies at the frame itself, as it always did; turned, its own box starts
    // at the origin and the Matrix lays it onto the frame.
    const QPointF at = turn == 0 ? frame.topLeft() : QPointF();
    QByteArray data = "q 1 0 0 1 " + operandText(at.x()) + ' ' + operandText(at.y()) + " cm" + eol;
    const QRectF &media = rendering.mediaBox;
    if (media.isValid() && box.width() > 0 && box.height() > 0 && media != QRectF(QPointF(0, 0), box)) {
        const double sx = box.width() / media.width();
        const double sy = box.height() / media.height();
        data += operandText(sx) + " 0 0 " + operandText(sy) + ' ' + operandText(-media.x() * sx) + ' '
                + operandText(-media.y() * sy) + " cm" + eol;
    }
    data += rendering.content + eol + "Q" + eol;

    auto stream = KVPDFObjectStream::streamByDeflatingData(data);
    auto resources = rendering.resources ? kv_cast<KVPDFObjectDictionary>(rendering.resources->copy())
                                         : std::make_shared<KVPDFObjectDictionary>();
    resources->setObject("ProcSet", KVPDFObjectArray::arrayWithArray({KVPDFObjectName::nameWithBytes("PDF"),
                                                                      KVPDFObjectName::nameWithBytes("Text")}));
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = stream->dictionary();
    dictionary->setObject("BBox", KVPDFAnnotation::arrayForRect(QRectF(at, box)));
    const QTransform matrix = turn == 0 ? QTransform::fromTranslate(-frame.x(), -frame.y()) : turnedFormMatrix(turn, box);
    dictionary->setObject("Matrix", KVPDFAnnotation::arrayForTransform(matrix));
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("FormType", KVPDFObjectInteger::integerWithLongLong(1));
    dictionary->setObject("Resources", resources);
    return stream;
}

int quarterTurn(double r) { return KVPDFAnnotation::readingTurnOf(r); }

QTransform turnedFormMatrix(int turn, QSizeF size)
{
    switch (quarterTurn(turn)) {
    case 90: return QTransform(0, 1, -1, 0, size.height(), 0);
    case 180: return QTransform(-1, 0, 0, -1, size.width(), size.height());
    case 270: return QTransform(0, -1, 1, 0, 0, size.width());
    default: return QTransform();
    }
}

QSizeF turnedFormSize(int turn, QSizeF rect) { return quarterTurn(turn) % 180 ? rect.transposed() : rect; }
}
