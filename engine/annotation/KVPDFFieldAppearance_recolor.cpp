// Recolouring a field's rendering: the colour operators of its content set by what they paint,
// text, background or border, in the colour spaces the content puts in force.
#include "KVPDFFieldAppearance.h"
#include "KVPDFFieldAppearance_shared.h"

#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOperandText.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace kvpdf::fieldappearance {
namespace {
QByteArray rgbOperator(const KVColor &color, bool stroke)
{
    const QColor rgb = color.toQColor();
    return kvpdf::operandText(rgb.redF()) + ' ' + kvpdf::operandText(rgb.greenF()) + ' ' + kvpdf::operandText(rgb.blueF())
           + (stroke ? " RG" : " rg");
}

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
}
