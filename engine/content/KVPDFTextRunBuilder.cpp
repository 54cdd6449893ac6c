/*
 * Turns text-show operators into runs with text, place and source bytes, and moves the pen as each
 * show does. Once attached to a graphics state keeper, it splits a show's operand into strings and
 * numbers, walks their codes once for the advance and the wide gaps, then decodes the text with
 * spaces at those gaps. Byte positions in the walk's buffer tie the steps together: the gaps, the
 * spaces put in and the optional rewrite all count by them. The pen moves last, because the run is
 * placed by the text matrix as it stood before the show.
 */
#include "KVPDFTextRunBuilder.h"

#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFParser.h"
#include "KVPDFTextBlob.h"

#include <QPointF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

namespace {

const QString kOutOfRange = QStringLiteral("Failed to parse text blob. Content out of range.");

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The hex string opening at b[p] ("<"); a lone last digit counts as followed by 0.
qsizetype readHex(const char *b, qsizetype p, qsizetype n, QByteArray &out)
{
    ++p;
    int high = -1;
    while (p < n && b[p] != '>') {
        // Anything that is not a hex digit, such as white space, is passed over without ending the
        // pair in progress.
        const int value = hexValue(b[p++]);
        if (value < 0)
            continue;
        if (high < 0) {
            high = value;
        } else {
            out += char(high * 16 + value);
            high = -1;
        }
    }
    // For "<4A5>" the pair gives 0x4A and the digit left over gives 0x50.
    if (high >= 0)
        out += char(high * 16);
    // An unclosed string ends at n, so the caller's loop stops there.
    return p < n ? p + 1 : n;
}

// A code as a show operand of its own: one byte as a literal when printable, else hex.
QByteArray codeOperand(uint32_t code, int length)
{
    if (length <= 1) {
        const char c = char(code & 0xFF);
        if (c >= 0x20 && c <= 0x7E) {
            // Parentheses and the backslash have a meaning of their own inside a literal string,
            // so they are written with a backslash before them.
            if (c == '(' || c == ')' || c == '\\')
                return QByteArray("(\\") + c + ')';
            return QByteArray("(") + c + ')';
        }
        return '<' + QByteArray::number(code & 0xFF, 16).rightJustified(2, '0') + '>';
    }
    // Padding to two digits a byte keeps the code's length: 0x41 with length 2 becomes <0041>,
    // which reads back as one two-byte code.
    return '<' + QByteArray::number(code, 16).toUpper().rightJustified(2 * length, '0') + '>';
}

// A NaN or an infinity let into the advance would reach the text matrix and from there the place
// of later text.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// In thousandths of an em: the least spacing after a glyph that parts words.
constexpr double kSpacingBreak = 150;

} // namespace

KVPDFTextRunBuilder::KVPDFTextRunBuilder(KVPDFPage &page, std::shared_ptr<KVPDFObjectStream> contentStream,
                                         std::vector<std::shared_ptr<KVPDFTextBlob>> &runs, KVPDFTextRewrites *rewrites)
    : m_page(page), m_contentStream(std::move(contentStream)), m_runs(runs), m_rewrites(rewrites), m_pageResources(page.resources())
{
    m_placements.setContent(m_contentStream);
}

void KVPDFTextRunBuilder::attach(KVPDFGraphicsStateKeeper &keeper)
{
    // The handler holds a bare pointer to this builder, which therefore has to live as long as the
    // keeper may call it.
    keeper.setShowHandler([this](const KVPDFContentEvent &event, KVPDFGraphicsState &state) { show(event, state); });
}

// Splits a show operand, brackets included, into its strings and numbers in order: "[(A) -200
// (B)]" gives the bytes A, the number -200 and the bytes B. An operand without brackets goes
// through the same loop.
std::vector<KVPDFTextRunBuilder::Element> KVPDFTextRunBuilder::elementsOf(QByteArrayView operand)
{
    std::vector<Element> elements;
    const char *b = operand.data();
    qsizetype p = 0;
    qsizetype end = operand.size();
    if (end > 0 && b[0] == '[') {
        p = 1;
        if (b[end - 1] == ']')
            --end;
    }
    while (p < end) {
        const char c = b[p];
        if (c == '(' || c == '<') {
            Element element;
            // The literal reader starts just after the parenthesis, and its result is taken as the
            // place to go on from; `end` already leaves out the array's closing bracket.
            p = c == '(' ? qsizetype(KVPDFObjectString::readLiteral(b, uint64_t(end), uint64_t(p) + 1, element.bytes))
                         : readHex(b, p, end, element.bytes);
            elements.push_back(std::move(element));
        } else if (kvIsNumeric(uint8_t(c))) {
            qsizetype q = p;
            while (q < end && kvIsNumeric(uint8_t(b[q])))
                ++q;
            Element element;
            element.isNumber = true;
            element.number = float(finiteOrZero(KVPDFObjectStrToFloat(b + p, b + q)));
            elements.push_back(std::move(element));
            p = q;
        } else {
            // White space and stray bytes are stepped over singly, so the loop moves on whatever
            // the operand holds.
            ++p;
        }
    }
    return elements;
}

std::shared_ptr<KVPDFFont> KVPDFTextRunBuilder::fontFor(const KVPDFGraphicsState &state)
{
    if (state.Tfont.isEmpty())
        return nullptr;
    const std::shared_ptr<KVPDFObjectDictionary> &resources = state.TfontResources;
    // The name alone is not enough for a key: two forms can each use one name for a different
    // font, so the resource dictionary's address goes with it.
    const auto key = std::make_pair(static_cast<const KVPDFObjectDictionary *>(resources.get()), state.Tfont);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second.font;
    std::shared_ptr<KVPDFFont> font = resources ? m_page.fontNamed(resources, state.Tfont) : nullptr;
    // A font that was not found is stored too, as null, so a failing lookup and the page's font
    // entry happen once for a key rather than at each show.
    m_fonts.emplace(key, CachedFont{resources, font});
    m_page.addPageFont(state.Tfont, font, resources == m_pageResources);
    return font;
}

// What one pass over a show's elements yields. `breaks` and `gaps` run in parallel and have to
// grow and shrink together; the positions in `breaks` ascend, which the later search for spaces
// depends on.
struct KVPDFTextRunBuilder::Walk {
    QByteArray buffer;             // the codes' bytes, in order
    std::vector<qsizetype> breaks; // buffer positions of wide gaps between codes
    std::vector<double> gaps;      // each break's gap, in thousandths of an em
    double advance = 0;            // along the writing direction, in unscaled text space
    double lead = 0;               // the part of it before the first code
    double numbers = 0;            // the TJ numbers' sum
};

namespace {

// Calls visit(code, length) for each code of `bytes`: the font's codes, else one per byte.
template <typename Visit>
void forEachCode(const KVPDFFont *font, const QByteArray &bytes, Visit &&visit)
{
    qsizetype position = 0;
    while (position < bytes.size()) {
        const qsizetype before = position;
        uint32_t code = 0;
        int length = 1;
        if (font) {
            // Stops when the font yields no code or leaves the position where it was, since going
            // on would loop forever.
            if (!font->nextCode(bytes, position, code, length) || position <= before)
                break;
        } else {
            code = uint8_t(bytes[position++]);
        }
        visit(code, length);
    }
}

} // namespace

KVPDFTextRunBuilder::Walk KVPDFTextRunBuilder::walk(const std::vector<Element> &elements, const KVPDFFont *font,
                                                    const KVPDFGraphicsState &state, bool vertical, double threshold)
{
    Walk out;
    const double size = state.TfontSize;
    // Horizontal scaling applies to movement along x only, so vertical writing leaves it out.
    const double scale = vertical ? 1.0 : double(state.ThorizontalScaling);
    for (const Element &element : elements) {
        if (element.isNumber) {
            out.numbers += element.number;
            // A gap only counts between codes: one before the first or after the last
            // separates nothing in this run (the last is dropped below).
            if (!out.breaks.empty() && out.breaks.back() == out.buffer.size()) {
                // Numbers that follow a break before any further code widen the same gap: "[(A)
                // -300 -100 (B)]" has one break of 400, not two.
                out.gaps.back() += -double(element.number);
            } else if (-double(element.number) > threshold && !out.buffer.isEmpty()) {
                out.breaks.push_back(out.buffer.size());
                out.gaps.push_back(-double(element.number));
            }
            // TJ numbers are subtracted, in thousandths of the font size: -250 at size 12 and
            // scale 1 moves the pen forward by 3.
            out.advance += -double(element.number) / 1000.0 * size * scale;
            continue;
        }
        // Set again for each string until one brings bytes, so an empty string ahead of the text
        // does not fix the lead too early.
        if (out.buffer.isEmpty())
            out.lead = out.advance;
        qsizetype position = out.buffer.size();
        forEachCode(font, element.bytes, [&](uint32_t code, int length) {
            // Vertical writing moves down one em a glyph whatever the font's widths say. Without a
            // font the width is 0 and only the spacing moves the pen.
            const double width = vertical ? -1.0 : font ? double(font->glyphWidth(code)) : 0.0;
            // Word spacing goes with the one-byte code 32 only, as PDF defines it; a two-byte code
            // of value 32 gets none.
            const double spacing = double(state.TcharSpacing) + (length == 1 && code == 32 ? double(state.TwordSpacing) : 0.0);
            out.advance += vertical ? width * size + spacing : (width * size + spacing) * scale;
            position += length;
            // Spacing the pen adds after a glyph parts words as a TJ gap does (word spacing on
            // a code 32 that draws no space, letters set an em apart); light letter spacing of a
            // heading, under kSpacingBreak of an em, does not.
            if (font && !vertical && size > 0 && spacing * 1000.0 / size > std::max(threshold, kSpacingBreak)
                && !font->stringForCode(code).trimmed().isEmpty() && (out.breaks.empty() || out.breaks.back() != position)) {
                // The position is the one after the glyph, where the next code starts. Character
                // spacing of 3 at size 12 is a gap of 250, enough to part words when the threshold
                // is below that.
                out.breaks.push_back(position);
                out.gaps.push_back(spacing * 1000.0 / size);
            }
        });
        out.buffer += element.bytes;
    }
    // A gap behind the last code, left by a number or by spacing, separates nothing within this
    // run. It still counts in the advance.
    if (!out.breaks.empty() && out.breaks.back() == out.buffer.size()) {
        out.breaks.pop_back();
        out.gaps.pop_back();
    }
    out.advance = finiteOrZero(out.advance);
    out.lead = finiteOrZero(out.lead);
    return out;
}

// Decodes the buffer piece by piece between the breaks and puts a space at those that need one.
// `spacedAt` receives the buffer positions of the spaces added, so that the rewrite can put them
// at the same codes.
QString KVPDFTextRunBuilder::textOf(const KVPDFFont &font, const Walk &walked, std::vector<qsizetype> *spacedAt)
{
    spacedAt->clear();
    QString text;
    qsizetype from = 0;
    // The font's space as the word breaks between runs take it: code 32 showing a space with a
    // width of its own.
    const bool spaceOfItsOwn =
        !font.isTwoByte() && font.stringForCode(32) == QLatin1String(" ")
        && (font.widths().empty() || (32 >= font.firstChar() && 32 - font.firstChar() < font.widths().size()));
    // A value of 0 stands for a font without a usable space and selects the em-based limit below.
    const double space = spaceOfItsOwn && font.glyphWidth(32) > 0 ? double(font.glyphWidth(32)) : 0;
    // Scaled by 1000 to compare with the gaps: a space of 0.3 em gives 210, a font without one
    // 175.
    const double leaderGap = 1000.0 * (space > 0 ? kvpdf::leader::kBreakSpaceFraction * space : kvpdf::leader::kBreakEm);
    // Every wide gap parts its words, whatever spaces the text holds elsewhere; one with a
    // space already beside it needs none, nor one between two marks of a leader that is
    // narrower than a leader's break.
    for (size_t k = 0; k < walked.breaks.size(); ++k) {
        const qsizetype at = walked.breaks[k];
        text += font.stringForData(QByteArrayView(walked.buffer.constData() + from, at - from));
        // Looks at the character after the gap without consuming it, because the space test needs
        // both sides.
        const QString next = font.stringForCode(codeAt(font, walked.buffer, at));
        const bool inLeader = !text.isEmpty() && !next.isEmpty() && kvpdf::leader::isLeaderPair(text.back(), next.front())
                              && k < walked.gaps.size() && walked.gaps[k] <= leaderGap;
        if (!text.isEmpty() && !text.back().isSpace() && !next.startsWith(QLatin1Char(' ')) && !inLeader) {
            text += QLatin1Char(' ');
            spacedAt->push_back(at);
        }
        // Moves on whether or not a space went in, as the piece before the break has already been
        // added.
        from = at;
    }
    text += font.stringForData(QByteArrayView(walked.buffer.constData() + from, walked.buffer.size() - from));
    // A null string marks a run whose font was not found, so a font that decodes to nothing has to
    // give an empty string instead.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

uint32_t KVPDFTextRunBuilder::codeAt(const KVPDFFont &font, const QByteArray &buffer, qsizetype at)
{
    uint32_t code = 0;
    int length = 0;
    // `at` is a copy, so the position the font moves on stays local. Where no code can be read the
    // result is 0.
    return font.nextCode(buffer, at, code, length) ? code : 0;
}

// Writes the show anew with an operator for each code, so that single characters can be replaced.
// "[(A) -300 (B)]" with a space at position 1 and a one-byte font becomes "(A) Tj [-300 ( )] TJ
// (B) Tj".
QByteArray KVPDFTextRunBuilder::rewriteOf(const std::vector<Element> &elements, const KVPDFFont *font,
                                          const std::vector<qsizetype> &spacedAt, KVPDFContentOp op)
{
    QByteArray rewrite;
    // These two operators go to the next line before they show. Tj and TJ do not, so T* makes that
    // move first.
    if (op == KVPDFContentOp::Quote || op == KVPDFContentOp::DoubleQuote)
        rewrite = "T* ";
    // Adds up the numbers met since the last code written; the next code carries the sum in front
    // of it.
    double pending = 0;
    auto write = [&](const QByteArray &code) {
        if (!rewrite.isEmpty())
            rewrite += ' ';
        if (pending != 0)
            rewrite += '[' + QByteArray::number(pending, 'g', 6) + ' ' + code + "] TJ";
        else
            rewrite += code + " Tj";
        pending = 0;
    };
    const QByteArray spaceCode = font && font->isTwoByte() ? QByteArray("<0020>") : QByteArray("( )");
    qsizetype position = 0;
    // A number and the code after it both ask for a space at one position. Remembering the last
    // position served keeps it from being written twice; -1 matches none.
    qsizetype spaceWritten = -1;
    const auto spaceAt = [&] {
        // The binary search needs ascending positions, which holds because the text is decoded
        // from the front of the buffer to its end.
        if (spaceWritten != position && std::binary_search(spacedAt.begin(), spacedAt.end(), position)) {
            write(spaceCode);
            spaceWritten = position;
        }
    };
    for (const Element &element : elements) {
        if (element.isNumber) {
            pending += element.number;
            spaceAt();
            continue;
        }
        const qsizetype last = position + element.bytes.size();
        forEachCode(font, element.bytes, [&](uint32_t code, int length) {
            // Asked before each code as well, because a gap made by character or word spacing has
            // no number and can lie within one string.
            if (position > 0)
                spaceAt();
            write(codeOperand(code, length));
            position += length;
        });
        // Takes the position to the string's end even if its codes stopped early, so later strings
        // stay in step with the buffer.
        position = last;
    }
    // A gap after the last code still moves what follows.
    if (pending != 0)
        rewrite += (rewrite.isEmpty() ? "[" : " [") + QByteArray::number(pending, 'g', 6) + "] TJ";
    return rewrite;
}

std::shared_ptr<KVPDFTextBlob> KVPDFTextRunBuilder::makeRun(const KVPDFContentEvent &event, const KVPDFGraphicsState &state,
                                                            const std::shared_ptr<KVPDFFont> &font, const Walk &walked,
                                                            bool vertical, QString text) const
{
    const bool spacer = walked.buffer.isEmpty();
    const double size = state.TfontSize;
    QTransform tm = state.textMatrix;
    // Moves the origin past the leading numbers, so the run's location is that of its first glyph.
    // A run without codes has no such glyph and starts at the pen.
    if (!spacer && walked.lead != 0)
        tm = (vertical ? QTransform::fromTranslate(0, walked.lead) : QTransform::fromTranslate(walked.lead, 0)) * tm;
    const QTransform tmLinear(tm.m11(), tm.m12(), tm.m21(), tm.m22(), 0, 0);
    const QTransform &ctm = state.CTM;
    const QTransform ctmLinear(ctm.m11(), ctm.m12(), ctm.m21(), ctm.m22(), 0, 0);
    // Qt applies the left factor first: size, scaling and rise, then the text matrix, then the
    // page's matrix. The translation of the product is the run's location.
    const QTransform trm = QTransform(size * state.ThorizontalScaling, 0, 0, size, 0, state.Trise) * tm * ctm;

    // One em up the page; a run without the font's metrics takes one em each way.
    const float em = float((QTransform(size * state.ThorizontalScaling, 0, 0, size, 0, 0) * tmLinear * ctmLinear).m22());
    float ascent = font ? font->ascent() * em : 0.0f;
    float descent = font ? font->descent() * em : 0.0f;
    if (ascent == 0)
        ascent = em;
    // On a flipped page the em is negative. With em = -12, an ascent of 0.75 gives -9 and a
    // descent of -0.25 gives 3; the signs are set here to 9 and -3, since the boxes take their
    // height as ascent less descent.
    ascent = std::fabs(ascent);
    if (descent == 0)
        descent = em;
    if (descent > 0)
        descent = -descent;

    double y = trm.dy();
    const double previousY = m_runs.empty() ? 0.0 : m_runs.back()->location.y();
    // Takes over the previous run's y exactly, because reading order compares y without a
    // tolerance. With no run before, the comparison is with 0.
    if (std::fabs(y - previousY) <= kBaselineSnap)
        y = previousY;

    const std::shared_ptr<KVPDFObjectStream> &stream = event.stream && *event.stream ? *event.stream : m_contentStream;
    // The " operator has two numbers before its string, so the string is operand 2; the other
    // shows have it at 0. show() has checked that this operand exists.
    const KVPDFRange range = event.operands[event.op == KVPDFContentOp::DoubleQuote ? 2 : 0].range;
    auto run = std::make_shared<KVPDFTextBlob>(QPointF(trm.dx(), y), ascent, descent, state, stream, range, std::move(text));
    run->font = font;
    // The state copied into the run still has the matrix from before the lead, so it is replaced
    // by the one the location was taken from.
    run->textMatrix = tm;
    if (event.formDepth > 0)
        run->placement = m_placements.path();
    // No glyph widths will ever measure a run that is only a gap, so its width comes from the
    // advance: 3 units with m11 = 2 make 6.
    if (spacer) {
        const QTransform gap = tmLinear * ctmLinear;
        run->width = float(finiteOrZero(vertical ? gap.m21() * walked.advance : gap.m11() * walked.advance));
    }
    return run;
}

void KVPDFTextRunBuilder::show(const KVPDFContentEvent &event, KVPDFGraphicsState &state)
{
    const size_t index = event.op == KVPDFContentOp::DoubleQuote ? 2 : 0;
    if (index >= event.count() || !event.data)
        return;
    const KVPDFContentOperand &operand = event.operands[index];
    if (operand.kind != KVPDFContentOperand::String && operand.kind != KVPDFContentOperand::HexString
        && operand.kind != KVPDFContentOperand::Array)
        return;
    const QByteArray &data = *event.data;
    const KVPDFRange range = operand.range;
    // Written as a subtraction because location + length could wrap round. The first test makes it
    // valid: in 100 bytes, location 90 leaves 10, so a length of 20 is refused.
    if (range.location > uint64_t(data.size()) || range.length > uint64_t(data.size()) - range.location) {
        kvLog(kOutOfRange);
        return;
    }
    if (range.length == 0)
        return;

    std::shared_ptr<KVPDFTextBlob> run;
    QByteArray rewrite;
    Walk walked;
    bool vertical = false;
    try {
        const std::vector<Element> elements =
            elementsOf(QByteArrayView(data.constData() + range.location, qsizetype(range.length)));
        const std::shared_ptr<KVPDFFont> font = fontFor(state);
        // The least TJ gap that parts words grows with the space: 62.5 for a space of 0.25 em, 50
        // without a font.
        vertical = font && font->isVerticalMode();
        // In thousandths of an em, like the TJ numbers.
        const double threshold = 50.0 * (font ? double(font->glyphWidth(32)) : 0.0) + 50.0;
        walked = walk(elements, font.get(), state, vertical, threshold);
        // A show of nothing but numbers gives a run that only holds the gap, if there is one.
        const bool spacer = walked.buffer.isEmpty();
        // Nothing to show and no net gap, as in "[100 -100]", leaves no run, but the show is still
        // finished.
        if (spacer && walked.numbers == 0) {
            finishShow(state, walked.advance, vertical);
            return;
        }
        std::vector<qsizetype> spacedAt;
        // Without a font the text stays null, while a run that is only a gap gets an empty string.
        QString text = spacer ? QString(QLatin1String("")) : font ? textOf(*font, walked, &spacedAt) : QString();
        run = makeRun(event, state, font, walked, vertical, std::move(text));
        if (m_rewrites && !spacer)
            rewrite = rewriteOf(elements, font.get(), spacedAt, event.op);
    } catch (const std::exception &) {
        // A failure here gives up the whole show: no run is added and the pen stays where it was.
        kvLog(kOutOfRange);
        return;
    }

    {
        // The run is built before the lock is taken, so the page is held only while the run and
        // its rewrite are entered together.
        std::lock_guard<std::mutex> guard(KVPDFPageLock);
        m_runs.push_back(run);
        // The map is keyed by the run's address, which stays valid as long as something, such as
        // the run list, keeps the run.
        if (m_rewrites && !rewrite.isEmpty())
            (*m_rewrites)[run.get()] = rewrite;
    }
    finishShow(state, walked.advance, vertical);
}

// Moves the pen by the advance in text space, lead and trailing gaps included. For vertical text
// the glyphs' share is negative at a positive font size, which takes the pen down.
void KVPDFTextRunBuilder::finishShow(KVPDFGraphicsState &state, double advance, bool vertical)
{
    if (vertical)
        state.translateTextMatrix(0, advance);
    else
        state.translateTextMatrix(advance, 0);
}
