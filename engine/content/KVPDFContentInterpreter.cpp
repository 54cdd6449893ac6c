/*
 * Cuts content bytes into tokens, stacks operands until a keyword arrives, and passes each
 * accepted operator to the sink. interpret() resets the run's state and starts run() on a frame.
 * run() hands keywords to dispatch(), which checks operand count and nesting before deliver()
 * picks the sink method by operator family. Do and BI leave that path for drawXObject() and
 * inlineImage(). Save depth, the text flag and the fault counts are members shared by the whole
 * run, while operands and BX nesting sit in the frame. A fault limit reached in addFault() sets a
 * flag that ends run()'s loop.
 */
#include "KVPDFContentInterpreter.h"
#include "KVPDFContentInterpreter_shared.h"

#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFParser.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kvcontent {

bool isWhiteOrDelimiter(uint8_t c) { return KVPDFDocumentCharLookup[c] & (KVPDFCharWhite | KVPDFCharDelimiter); }

// Returns `p` unchanged when it already stands on white space or a delimiter, so a caller starting
// on a delimiter must step past it first, as run() does for the slash of a name.
uint64_t tokenEnd(const uint8_t *b, uint64_t p, uint64_t n)
{
    while (p < n && !isWhiteOrDelimiter(b[p]))
        ++p;
    return p;
}

std::shared_ptr<KVPDFObjectDictionary> asDictionary(const KVPDFObjectPtr &object)
{
    return kv_cast<KVPDFObjectDictionary>(object ? object->resolvedObject() : nullptr);
}

} // namespace kvcontent

namespace {

// Each family selects one sink method in deliver(), except XObject and InlineImage, whose events
// carry an object and are passed on elsewhere.
enum class Family : uint8_t {
    GraphicsState,
    Path,
    Colour,
    TextObject,
    TextState,
    TextPosition,
    TextShow,
    Type3,
    Shading,
    XObject,
    InlineImage,
    MarkedContent,
    Compatibility,
};

struct OpInfo {
    const char *keyword;
    KVPDFContentOp op;
    Family family;
    uint8_t operands; // taken from the top of the stack; the least for a variable count
    bool variable;    // takes every operand given (colour components)
};

using O = KVPDFContentOp;
using F = Family;
// Keywords must be one to three bytes to fit packKey(). Row order is free, except that the first
// row doubles as the filler in infoFor(KVPDFContentOp).
constexpr OpInfo kOps[] = {
    {"q", O::q, F::GraphicsState, 0, false},
    {"Q", O::Q, F::GraphicsState, 0, false},
    {"cm", O::cm, F::GraphicsState, 6, false},
    {"w", O::w, F::GraphicsState, 1, false},
    {"J", O::J, F::GraphicsState, 1, false},
    {"j", O::j, F::GraphicsState, 1, false},
    {"M", O::M, F::GraphicsState, 1, false},
    {"d", O::d, F::GraphicsState, 2, false},
    {"ri", O::ri, F::GraphicsState, 1, false},
    {"i", O::i, F::GraphicsState, 1, false},
    {"gs", O::gs, F::GraphicsState, 1, false},
    {"m", O::m, F::Path, 2, false},
    {"l", O::l, F::Path, 2, false},
    {"c", O::c, F::Path, 6, false},
    {"v", O::v, F::Path, 4, false},
    {"y", O::y, F::Path, 4, false},
    {"h", O::h, F::Path, 0, false},
    {"re", O::re, F::Path, 4, false},
    {"S", O::S, F::Path, 0, false},
    {"s", O::s, F::Path, 0, false},
    {"f", O::f, F::Path, 0, false},
    {"F", O::F, F::Path, 0, false},
    {"f*", O::fStar, F::Path, 0, false},
    {"B", O::B, F::Path, 0, false},
    {"B*", O::BStar, F::Path, 0, false},
    {"b", O::b, F::Path, 0, false},
    {"b*", O::bStar, F::Path, 0, false},
    {"n", O::n, F::Path, 0, false},
    {"W", O::W, F::Path, 0, false},
    {"W*", O::WStar, F::Path, 0, false},
    {"CS", O::CS, F::Colour, 1, false},
    {"cs", O::cs, F::Colour, 1, false},
    {"SC", O::SC, F::Colour, 1, true},
    {"SCN", O::SCN, F::Colour, 1, true},
    {"sc", O::sc, F::Colour, 1, true},
    {"scn", O::scn, F::Colour, 1, true},
    {"G", O::G, F::Colour, 1, false},
    {"g", O::g, F::Colour, 1, false},
    {"RG", O::RG, F::Colour, 3, false},
    {"rg", O::rg, F::Colour, 3, false},
    {"K", O::K, F::Colour, 4, false},
    {"k", O::k, F::Colour, 4, false},
    {"BT", O::BT, F::TextObject, 0, false},
    {"ET", O::ET, F::TextObject, 0, false},
    {"Tc", O::Tc, F::TextState, 1, false},
    {"Tw", O::Tw, F::TextState, 1, false},
    {"Tz", O::Tz, F::TextState, 1, false},
    {"TL", O::TL, F::TextState, 1, false},
    {"Tf", O::Tf, F::TextState, 2, false},
    {"Tr", O::Tr, F::TextState, 1, false},
    {"Ts", O::Ts, F::TextState, 1, false},
    {"Td", O::Td, F::TextPosition, 2, false},
    {"TD", O::TD, F::TextPosition, 2, false},
    {"Tm", O::Tm, F::TextPosition, 6, false},
    {"T*", O::TStar, F::TextPosition, 0, false},
    {"Tj", O::Tj, F::TextShow, 1, false},
    {"TJ", O::TJ, F::TextShow, 1, false},
    {"'", O::Quote, F::TextShow, 1, false},
    {"\"", O::DoubleQuote, F::TextShow, 3, false},
    {"d0", O::d0, F::Type3, 2, false},
    {"d1", O::d1, F::Type3, 6, false},
    {"sh", O::sh, F::Shading, 1, false},
    {"Do", O::Do, F::XObject, 1, false},
    {"BI", O::BI, F::InlineImage, 0, false},
    {"MP", O::MP, F::MarkedContent, 1, false},
    {"DP", O::DP, F::MarkedContent, 2, false},
    {"BMC", O::BMC, F::MarkedContent, 1, false},
    {"BDC", O::BDC, F::MarkedContent, 2, false},
    {"EMC", O::EMC, F::MarkedContent, 0, false},
    {"BX", O::BX, F::Compatibility, 0, false},
    {"EX", O::EX, F::Compatibility, 0, false},
};

// Operators are one to three bytes: the length and the bytes packed into one key.
constexpr uint32_t packKey(const char *text, size_t length)
{
    // The length fills the top byte and the text follows from the left: "Tf" becomes 0x02546600.
    // The length keeps "T" apart from "T" followed by a zero byte, which would otherwise pack
    // alike.
    uint32_t key = uint32_t(length) << 24;
    for (size_t k = 0; k < length; ++k)
        key |= uint32_t(uint8_t(text[k])) << (16 - 8 * k);
    return key;
}

struct Keyed {
    uint32_t key;
    // One byte is enough while the table has at most 256 rows.
    uint8_t index; // into kOps
};

// Built on the first call. Initialisation of a function-local static is thread-safe, so
// dispatchers on several threads can share the table, which is constant afterwards.
const std::array<Keyed, std::size(kOps)> &keyedOps()
{
    static const std::array<Keyed, std::size(kOps)> table = [] {
        std::array<Keyed, std::size(kOps)> t{};
        for (size_t k = 0; k < std::size(kOps); ++k)
            t[k] = {packKey(kOps[k].keyword, std::strlen(kOps[k].keyword)), uint8_t(k)};
        // The order must match the comparison in infoFor()'s binary search, or lookups would miss
        // rows that exist.
        std::sort(t.begin(), t.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
        return t;
    }();
    return table;
}

const OpInfo *infoFor(QByteArrayView token)
{
    // Must come before packKey(), whose shift has no room for a fourth byte.
    if (token.isEmpty() || token.size() > 3)
        return nullptr;
    const uint32_t key = packKey(token.data(), size_t(token.size()));
    const auto &table = keyedOps();
    auto it = std::lower_bound(table.begin(), table.end(), key, [](const Keyed &a, uint32_t k) { return a.key < k; });
    // The search gives the first key not below the one sought, so an unlisted token lands on a
    // neighbour: "Tq" stops at "Tr". The equality test turns that into null.
    return it != table.end() && it->key == key ? &kOps[it->index] : nullptr;
}

const OpInfo &infoFor(KVPDFContentOp op)
{
    static const std::array<const OpInfo *, 256> byOp = [] {
        std::array<const OpInfo *, 256> t{};
        // Values without a row, Unknown among them, get the first row instead of a null pointer.
        // Callers therefore have to rule out Unknown themselves, or it would pass for a "q".
        t.fill(&kOps[0]);
        for (const OpInfo &info : kOps)
            t[size_t(info.op)] = &info;
        return t;
    }();
    return *byOp[size_t(op)];
}

// Operands beyond this many are dropped from the front: no operator takes more than a DeviceN
// colour's 32 components and a pattern name.
constexpr size_t kMaxOperands = 64;
// The end of the literal string opening at `p`: after its matching ")", or the end of the data.
uint64_t skipLiteral(const uint8_t *b, uint64_t p, uint64_t n)
{
    // The opening parenthesis at `p` raises this to 1. In "(a(b)\)c)" the depth goes 1, 2, 1, the
    // escaped parenthesis is stepped over, and the last one brings it to 0, so all nine bytes
    // belong to the string.
    int depth = 0;
    for (; p < n; ++p) {
        if (b[p] == '\\') {
            ++p;
        } else if (b[p] == '(') {
            ++depth;
        } else if (b[p] == ')') {
            if (--depth == 0)
                return p + 1;
        }
    }
    // Returns `n`, not `p`: a backslash as the last byte moves `p` one past the end.
    return n;
}

// Looks for the closing ">" alone and does not check the digits. An unclosed string takes the rest
// of the data.
uint64_t skipHex(const uint8_t *b, uint64_t p, uint64_t n)
{
    const void *close = std::memchr(b + p, '>', size_t(n - p));
    return close ? uint64_t(static_cast<const uint8_t *>(close) - b) + 1 : n;
}

// The end of the array or dictionary opening at `p`: nesting of "[", "<<" and their closers is
// counted (an int, not recursion, so any depth is safe); strings and comments inside are
// stepped over whole, so a "]" in a string does not close the array.
uint64_t skipContainer(const uint8_t *b, uint64_t p, uint64_t n)
{
    // One counter serves both bracket kinds, so a ">>" also closes a "[". In "[(])<41>]" the inner
    // "]" goes by with its string, and the last byte brings the depth from 1 to 0.
    int64_t depth = 0;
    while (p < n) {
        const uint8_t c = b[p];
        if (c == '(') {
            p = skipLiteral(b, p, n);
            // The skip helpers already return the position after the string, so the step at the
            // bottom of the loop must be passed over or it would lose a byte.
            continue;
        }
        if (c == '%') {
            while (p < n && b[p] != '\n' && b[p] != '\r')
                ++p;
            continue;
        }
        if (c == '[') {
            ++depth;
        } else if (c == '<') {
            if (p + 1 < n && b[p + 1] == '<') {
                ++depth;
                // Moves to the second "<"; the step at the bottom of the loop then passes it, so
                // the pair is not read again as a hex string.
                ++p;
            } else {
                p = skipHex(b, p, n);
                continue;
            }
        } else if (c == ']' || (c == '>' && p + 1 < n && b[p + 1] == '>')) {
            // Moves to the second ">", so that `p + 1` lies after the whole closer. A lone ">"
            // does not get here and is stepped over as an ordinary byte.
            if (c == '>')
                ++p;
            if (--depth <= 0)
                return p + 1;
        }
        ++p;
    }
    return n;
}

} // namespace

// ---- KVPDFContentInterpreter -------------------------------------------------------------

KVPDFContentInterpreter::KVPDFContentInterpreter(KVPDFContentSink &sink, KVPDFObjectContext *context)
    : KVPDFContentInterpreter(sink, context, Limits())
{
}

// The sink is held by reference and the context as a plain pointer; neither is owned, so both must
// outlive the runs.
KVPDFContentInterpreter::KVPDFContentInterpreter(KVPDFContentSink &sink, KVPDFObjectContext *context, Limits limits)
    : m_sink(sink), m_context(context), m_limits(limits)
{
}

QByteArrayView KVPDFContentInterpreter::keyword(KVPDFContentOp op)
{
    return op == KVPDFContentOp::Unknown ? QByteArrayView() : QByteArrayView(infoFor(op).keyword);
}

KVPDFContentOp KVPDFContentInterpreter::lookup(QByteArrayView token)
{
    const OpInfo *info = infoFor(token);
    return info ? info->op : KVPDFContentOp::Unknown;
}

KVPDFContentStats KVPDFContentInterpreter::interpret(const QByteArray &data,
                                                     const std::shared_ptr<KVPDFObjectDictionary> &resources)
{
    // Everything a run counts or remembers is cleared here, so one dispatcher can serve several
    // runs in turn.
    m_stats = {};
    m_formBytes = 0;
    m_saveDepth = 0;
    m_inText = false;
    m_loggedDepth = false;
    m_loggedBudget = false;
    m_finished = false;
    m_loggedStray = false;
    Frame frame{data, nullptr, resources, 0, 0, 0, {}};
    frame.operands.reserve(16);
    run(frame);
    // The page's state keeps what it was left with; the counts say it was left open.
    m_finished = true;
    // One fault for each save still open, placed at the end of the data. After an early stop this
    // includes saves whose Q was not reached.
    for (int k = 0; k < m_saveDepth; ++k)
        addFault(frame, KVPDFContentFault::UnclosedSave, uint64_t(data.size()));
    if (m_inText)
        addFault(frame, KVPDFContentFault::UnclosedText, uint64_t(data.size()));
    return m_stats;
}

void KVPDFContentInterpreter::addFault(const Frame &frame, KVPDFContentFault fault, uint64_t offset)
{
    ++m_stats.faults;
    ++m_stats.byKind[size_t(fault)];
    // The sink is told before the limit is tested, so it also hears of the fault that ends the
    // run. With the default limit that is the 1000th.
    m_sink.fault(fault, offset, frame.depth);
    // The test of `stopped` keeps the log line to one per run, and the end-of-run faults added by
    // interpret() no longer set it.
    if (!m_finished && !m_stats.stopped && m_stats.faults >= m_limits.maxFaults) {
        m_stats.stopped = true;
        kvLog(QStringLiteral("Content has %1 faults; the rest of it is not read").arg(m_stats.faults));
    }
}

void KVPDFContentInterpreter::run(Frame &frame)
{
    const QByteArray &data = frame.data;
    const auto *b = reinterpret_cast<const uint8_t *>(data.constData());
    const uint64_t n = uint64_t(data.size());
    auto push = [&](KVPDFContentOperand::Kind kind, uint64_t start, uint64_t end, float number = 0) {
        // Operators take their operands from the top of the stack, so the oldest one is the one to
        // give up.
        if (frame.operands.size() == kMaxOperands)
            frame.operands.erase(frame.operands.begin());
        // A range is a start and a length, not a start and an end.
        frame.operands.push_back({kind, {start, end - start}, number});
    };
    uint64_t p = 0;
    // The flag belongs to the run, not the frame, so a stop inside a form also ends the loops of
    // the contents that drew it.
    while (p < n && !m_stats.stopped) {
        const uint8_t c = b[p];
        if (kvIsWhite(c)) {
            ++p;
            continue;
        }
        const uint64_t start = p;
        // The cases have to cover every byte the lookup table classes as a delimiter. One left to
        // the default would give an empty token, and the loop would not move on.
        switch (c) {
        case '%':
            while (p < n && b[p] != '\n' && b[p] != '\r')
                ++p;
            continue;
        case '(':
            p = skipLiteral(b, p, n);
            push(KVPDFContentOperand::String, start, p);
            continue;
        case '<':
            if (p + 1 < n && b[p + 1] == '<') {
                p = skipContainer(b, p, n);
                push(KVPDFContentOperand::Dictionary, start, p);
            } else {
                p = skipHex(b, p, n);
                push(KVPDFContentOperand::HexString, start, p);
            }
            continue;
        case '[':
            p = skipContainer(b, p, n);
            push(KVPDFContentOperand::Array, start, p);
            continue;
        case '/':
            // Starts after the slash, itself a delimiter. "/F1/F2" thus gives two names, and a
            // slash followed by a space gives a name one byte long.
            p = tokenEnd(b, p + 1, n);
            push(KVPDFContentOperand::Name, start, p);
            continue;
        case ')':
        case '>':
        case ']':
        case '{':
        case '}':
            // Just this byte is passed over and the operands stay: "1 ] 0 0 rg" counts a fault but
            // still sets the colour from 1 0 0.
            ++p;
            if ((c == ')' || c == '>') && !m_loggedStray) {
                kvLog(QStringLiteral("inString set, openStringChar not set"));
                m_loggedStray = true;
            }
            addFault(frame, KVPDFContentFault::StrayDelimiter, start);
            continue;
        default: break;
        }
        p = tokenEnd(b, p, n);
        const QByteArrayView token(data.constData() + start, qsizetype(p - start));
        // All bytes must be numeric. "d0" and "12a" go on to the operator lookup.
        if (std::all_of(token.begin(), token.end(), [](char ch) { return kvIsNumeric(uint8_t(ch)); })) {
            push(KVPDFContentOperand::Number, start, p, KVPDFObjectStrToFloat(token.data(), token.data() + token.size()));
            continue;
        }
        // Tested before the operator lookup, where these words would count as unknown operators
        // and clear the operands gathered so far.
        if (token == "true" || token == "false" || token == "null") {
            push(KVPDFContentOperand::Keyword, start, p);
            continue;
        }
        const OpInfo *info = infoFor(token);
        // What follows BI is parameters and raw image bytes, not tokens for this loop, so
        // inlineImage() reads them and returns where to go on.
        if (info && info->op == KVPDFContentOp::BI) {
            p = inlineImage(frame, start, p);
            frame.operands.clear();
            continue;
        }
        dispatch(frame, info ? info->op : KVPDFContentOp::Unknown, token, start, p);
        // Cleared even when the operator was dropped, or its operands would be taken by the next
        // one. This must follow dispatch(), since the event's operands are a view into this
        // vector.
        frame.operands.clear();
    }
}

// Returns false when the operator is dropped, in which case the sink has received a fault and no
// event.
bool KVPDFContentInterpreter::dispatch(Frame &frame, KVPDFContentOp op, QByteArrayView keyword, uint64_t start, uint64_t end)
{
    std::span<const KVPDFContentOperand> used(frame.operands);
    if (op != KVPDFContentOp::Unknown) {
        const OpInfo &info = infoFor(op);
        if (used.size() < info.operands) {
            addFault(frame, KVPDFContentFault::TooFewOperands, start);
            return false;
        }
        // "5 1 0 0 rg" uses 1 0 0 and leaves out the 5. Operators with a variable count keep
        // everything on the stack.
        if (!info.variable)
            used = used.last(info.operands);
    }
    KVPDFContentEvent event;
    event.op = op;
    event.keyword = keyword;
    // The range covers used operands alone. For "9 0 0 m" starting at offset 10, the first used
    // operand is at 12 and the operator ends at 17, giving location 12 and length 5.
    const uint64_t first = used.empty() ? start : used.front().range.location;
    event.range = {first, end - first};
    event.operands = used;
    event.data = &frame.data;
    event.stream = frame.stream;
    event.resources = &frame.resources;
    event.enclosingResources = &frame.enclosing;
    event.context = m_context;
    event.formDepth = frame.depth;

    switch (op) {
    case KVPDFContentOp::Unknown:
        // An unknown operator still reaches the sink after this; BX merely silences the fault.
        if (frame.compatibility == 0)
            addFault(frame, KVPDFContentFault::UnknownOperator, start);
        break;
    case KVPDFContentOp::q: ++m_saveDepth; break;
    case KVPDFContentOp::Q:
        // The save depth runs on through nested forms, and `saveBase` is the floor for this frame.
        // With a floor of 2, a Q at depth 3 is accepted and one at depth 2 is dropped, so the
        // frame cannot undo its caller's saves.
        if (m_saveDepth <= frame.saveBase) {
            addFault(frame, KVPDFContentFault::UnbalancedRestore, start);
            return false;
        }
        --m_saveDepth;
        break;
    case KVPDFContentOp::BT:
        if (m_inText)
            addFault(frame, KVPDFContentFault::NestedTextObject, start);
        // A flag, not a count: after "BT BT" the first ET closes the text object and a second one
        // is stray.
        m_inText = true;
        break;
    case KVPDFContentOp::ET:
        if (!m_inText) {
            addFault(frame, KVPDFContentFault::StrayEndText, start);
            return false;
        }
        m_inText = false;
        break;
    case KVPDFContentOp::BX: ++frame.compatibility; break;
    // An EX without its BX leaves the count at 0. A negative count would fail the `== 0` test
    // above and hide unknown operators.
    case KVPDFContentOp::EX: frame.compatibility = std::max(0, frame.compatibility - 1); break;
    default: break;
    }
    // Reached by accepted operators alone, since the dropped ones returned earlier.
    ++m_stats.operators;
    if (op == KVPDFContentOp::Do)
        drawXObject(frame, event);
    else
        deliver(event);
    return true;
}

void KVPDFContentInterpreter::deliver(const KVPDFContentEvent &event)
{
    // Must come first, because infoFor() would answer Unknown with the first row's family and send
    // it to graphicsState().
    if (event.op == KVPDFContentOp::Unknown) {
        m_sink.unknownOperator(event);
        return;
    }
    // There is no default case, so a new family needs its own line here or its operators reach no
    // sink method.
    switch (infoFor(event.op).family) {
    case Family::GraphicsState: m_sink.graphicsState(event); break;
    case Family::Path: m_sink.path(event); break;
    case Family::Colour: m_sink.colour(event); break;
    case Family::TextObject: m_sink.textObject(event); break;
    case Family::TextState: m_sink.textState(event); break;
    case Family::TextPosition: m_sink.textPosition(event); break;
    case Family::TextShow: m_sink.textShow(event); break;
    case Family::Type3: m_sink.type3Glyph(event); break;
    case Family::Shading: m_sink.shading(event); break;
    case Family::MarkedContent: m_sink.markedContent(event); break;
    case Family::Compatibility: m_sink.compatibility(event); break;
    case Family::XObject:
    case Family::InlineImage: break; // delivered with their objects
    }
}

// Goes straight to graphicsState(), so it suits operators of that family. It changes neither the
// operator count nor the save depth; a caller that closes saves has to keep the depth itself.
void KVPDFContentInterpreter::synthetic(const Frame &frame, KVPDFContentOp op, const QTransform *matrix)
{
    // The event views this local array, so the operands are gone once the sink call returns.
    std::array<KVPDFContentOperand, 6> values{};
    KVPDFContentEvent event;
    event.op = op;
    event.keyword = keyword(op);
    event.data = &frame.data;
    event.stream = frame.stream;
    event.resources = &frame.resources;
    event.enclosingResources = &frame.enclosing;
    event.context = m_context;
    event.formDepth = frame.depth;
    event.synthetic = true;
    if (matrix) {
        // The order cm takes its operands in: a move by (10, 20) gives 1 0 0 1 10 20.
        const double m[6] = {matrix->m11(), matrix->m12(), matrix->m21(), matrix->m22(), matrix->dx(), matrix->dy()};
        // Just the value is filled in. The kind is Number by default, and there are no bytes for a
        // range to name.
        for (size_t k = 0; k < 6; ++k)
            values[k].number = float(m[k]);
        event.operands = values;
    }
    m_sink.graphicsState(event);
}
