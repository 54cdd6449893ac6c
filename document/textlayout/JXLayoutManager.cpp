/*
 * Lays a QTextDocument out in lines for a text container and answers where glyphs, carets and
 * selections lie. Edits and settings just drop the layout; the next query runs ensureLayout, which
 * builds a QTextLayout per paragraph and asks the container for the place of each line. The
 * results are two lists: blocks hold the shaped text with kerning sums or comb cells, and line
 * fragments hold rectangles and glyph ranges that refer back to blocks by index. A glyph index
 * here is a character position in the document, paragraph breaks included. Kerning and comb cells
 * are not known to Qt, so x positions go through cursorX and glyph runs are shifted to agree with
 * it.
 */
#include "JXLayoutManager.h"

#include "KVRTF.h"
#include "KVSystemFont.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr double kDefaultSize = 12.0;

// The family and style of the face actually found, which can differ from the ones asked for.
struct ResolvedFamily {
    QString family;
    bool bold = false;
    bool italic = false;
};

// Qt's own font lookup gives "Arial" and "Times New Roman" to other faces than fontconfig's
// aliases do, and does not split PostScript names ("Helvetica-Bold" lands on a sans face of
// another design): ask the system font service, which the engine measures with.
ResolvedFamily resolveFamily(const QString &family, bool bold, bool italic)
{
    static std::mutex mutex;
    static QHash<QString, ResolvedFamily> cache;
    QString name = family;
    // The style goes into the name, as in "Times,BoldItalic", so the lookup can choose the face by
    // it and the cache keeps the styles of one family apart. The size is no part of the key.
    if (bold || italic)
        name += QLatin1Char(',') + QLatin1String(bold ? "Bold" : "") + QLatin1String(italic ? "Italic" : "");
    // The lock is held through the lookup too, so two threads never resolve the same name at once.
    std::lock_guard lock(mutex);
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    // Without a usable face the request itself is the answer and is cached as well, so a missing
    // font is looked up once.
    ResolvedFamily resolved{family, bold, italic};
    const std::shared_ptr<KVSystemFont> font = KVSystemFont::fontWithName(name, kDefaultSize);
    if (font && font->hasFace() && !font->familyName().isEmpty()) {
        const QString style = font->styleName();
        resolved.family = font->familyName();
        resolved.bold = style.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
        resolved.italic = style.contains(QLatin1String("Italic"), Qt::CaseInsensitive)
                          || style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive);
    }
    cache.insert(name, resolved);
    return resolved;
}

QImage makeLayoutDevice()
{
    // One pixel is enough: the image is never painted here and serves for its resolution. 2835
    // dots per metre times 0.0254 is about 72 per inch, so font sizes in points and layout units
    // agree.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 72 dpi: one point per layout unit.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

// The font in force at `position`, counted from the start of the paragraph. The first range
// holding it wins; a position outside the ranges, as in an empty paragraph, takes the layout's
// base font.
QFont fontAt(const QTextLayout &layout, int position)
{
    for (const QTextLayout::FormatRange &range : layout.formats()) {
        if (position >= range.start && position < range.start + range.length)
            return range.format.font();
    }
    return layout.font();
}

} // namespace

JXLayoutManager::JXLayoutManager() = default;

// The document can outlive this object, and the connected lambda captures `this`: without the
// disconnect a later edit would call into a destroyed manager.
JXLayoutManager::~JXLayoutManager() { QObject::disconnect(m_changeConnection); }

QPaintDevice *JXLayoutManager::layoutDevice()
{
    static QImage device = makeLayoutDevice();
    return &device;
}

// Always gives a complete font, filling gaps with Helvetica at 12 points; a size that is zero,
// negative or not finite counts as a gap. `hasFont` tells whether the format itself named a family
// or a size, so a caller can tell a stated font from the filled-in one.
QFont JXLayoutManager::layoutFont(const QTextCharFormat &format, bool *hasFont)
{
    const QStringList families = format.fontFamilies().toStringList();
    const bool named = !families.isEmpty() || format.hasProperty(QTextFormat::FontPointSize);
    if (hasFont)
        *hasFont = named;
    const QString family = families.isEmpty() || families.first().isEmpty() ? QStringLiteral("Helvetica") : families.first();
    const double size =
        format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0 && std::isfinite(format.fontPointSize())
            ? format.fontPointSize()
            : kDefaultSize;
    const ResolvedFamily resolved = resolveFamily(family, format.fontWeight() >= QFont::Bold, format.fontItalic());
    QFont font(resolved.family);
    font.setFamilies({resolved.family});
    // Weight and slant come from the face found rather than from the request, so a family name
    // that already means a bold face is measured as bold.
    font.setWeight(resolved.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(resolved.italic);
    font.setPointSizeF(size);
    font.setHintingPreference(QFont::PreferNoHinting);
    // One glyph per character: no ligatures ("ffi") that drawing character by character repeats.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Pair kerning is on unless the format says otherwise. It is separate from the extra
    // per-character kerning of kernSums.
    font.setKerning(format.hasProperty(QTextFormat::FontKerning) ? format.fontKerning() : true);
    return font;
}

// Shapes one paragraph without breaking it into lines; layOutBlock does that. The layout keeps its
// own text and resolved formats, which glyphRuns and formatAtGlyph read later.
std::unique_ptr<QTextLayout> JXLayoutManager::makeBlockLayout(const QTextBlock &block)
{
    QFont base(layoutFont(block.charFormat()), layoutDevice());
    auto layout = std::make_unique<QTextLayout>(block.text(), base, layoutDevice());
    QList<QTextLayout::FormatRange> ranges;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        QTextLayout::FormatRange range;
        // Layout ranges count from the paragraph's start: a fragment at document position 14 in a
        // block at 10 starts at 4.
        range.start = fragment.position() - block.position();
        range.length = fragment.length();
        range.format = fragment.charFormat();
        bool hasFont = false;
        // Only what the font states: the run's underline and other font-borne attributes stay its own.
        range.format.setFont(layoutFont(fragment.charFormat(), &hasFont), QTextCharFormat::FontPropertiesSpecifiedOnly);
        // The resolved format always carries a font, so whether the run named one itself has to be
        // kept beside it.
        range.format.setProperty(kRunHasFont, hasFont);
        ranges.append(range);
    }
    layout->setFormats(ranges);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    const QTextBlockFormat blockFormat = block.blockFormat();
    option.setAlignment(blockFormat.hasProperty(QTextFormat::BlockAlignment) ? blockFormat.alignment() : Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

// Running totals of the extra kerning: entry i is the sum for the characters before i, so the
// kerning between two positions is one subtraction. Four characters with -1 on the second and
// third give 0, 0, -1, -2, -2. The result is empty when no run has usable kerning, which callers
// take as the plain case.
std::vector<double> JXLayoutManager::kernSums(const QTextLayout &layout)
{
    const int length = int(layout.text().size());
    std::vector<double> sums;
    for (const QTextLayout::FormatRange &range : layout.formats()) {
        if (!range.format.hasProperty(kvrtf::kKernProperty))
            continue;
        const double kern = range.format.doubleProperty(kvrtf::kKernProperty);
        if (!std::isfinite(kern) || kern == 0)
            continue;
        if (sums.empty())
            sums.assign(size_t(length) + 1, 0.0);
        // A character's kerning is stored one entry further on, because it widens what follows the
        // character. The bounds keep a range that reaches past the text from writing outside the
        // array.
        for (int i = std::max(0, range.start); i < std::min(length, range.start + range.length); ++i)
            sums[size_t(i) + 1] = kern;
    }
    for (size_t i = 1; i < sums.size(); ++i)
        sums[i] += sums[i - 1];
    return sums;
}

// Breaks one line so that its width with kerning fits `width`. Take characters 10 wide with
// kerning -1, twenty of them left, and a width of 100: the first try is 120 and holds 12, the next
// is 112 and holds 11, then 111 holds 11 again and the search ends. Eleven characters take 110 -
// 11 = 99.
void JXLayoutManager::setLineWidth(QTextLine &line, double width, const QTextLayout &layout, const std::vector<double> &sums)
{
    if (sums.empty()) {
        line.setLineWidth(width);
        return;
    }
    const QString &text = layout.text();
    const int start = line.textStart();
    const int length = int(sums.size()) - 1;
    // The kerning of the first `count` characters of the line, blanks at its end left out.
    auto kerning = [&](int count) {
        // Blanks at the end of a line hang past the edge and take no part in alignment, so their
        // kerning must not count either.
        int end = std::min(start + count, length);
        while (end > start && text.at(end - 1).isSpace())
            --end;
        return sums[size_t(end)] - sums[size_t(start)];
    };
    // Laid in width w - kerning(n), a line of n characters has a kerned width within `width`
    // and Qt's alignment spreads exactly what kerning leaves. Starting from the widest such
    // width the line could need, each pass can only give fewer characters, never fewer than
    // the longest text that fits, until the count holds.
    double least = 0;
    // The most negative kerning total that any text from here on could reach; it stays 0 when
    // kerning only widens. Subtracting it gives the first, widest try.
    for (int end = start + 1; end <= length; ++end)
        least = std::min(least, sums[size_t(end)] - sums[size_t(start)]);
    double laidWidth = width - least;
    for (int pass = 0; pass < kMaxKernedFits; ++pass) {
        line.setLineWidth(std::max(0.0, laidWidth));
        const double needed = width - kerning(line.textLength());
        // The same character count gives the same kerning, so equal widths mean the count has
        // settled; the tolerance only absorbs rounding.
        if (std::abs(needed - laidWidth) < 1e-9)
            return;
        laidWidth = needed;
    }
    // Widening kerning can swing between two counts: keep the last one, aligned in its room.
    line.setNumColumns(line.textLength(), std::max(0.0, width - kerning(line.textLength())));
}

// The x of a caret before `position`, in the container's coordinates. In a comb it is a cell edge:
// with combLeft 2, cells of 20 and combFirst 1, the third character starts at 2 + (1 + 2) * 20 =
// 62. In running text it is Qt's x plus the kerning since the line's start, as Qt placed the line
// without it.
double JXLayoutManager::cursorX(const Block &block, const QTextLine &line, int position)
{
    if (block.combCell > 0) {
        const int at = std::clamp(position - line.textStart(), 0, line.textLength());
        return block.combLeft + (block.combFirst + at) * block.combCell;
    }
    const double x = line.cursorToX(position);
    if (block.kernSums.empty())
        return x;
    const int start = line.textStart();
    const int at = std::clamp(position, start, start + line.textLength());
    return x + block.kernSums[size_t(at)] - block.kernSums[size_t(start)];
}

// cursorX behind a small ring of recent answers, since drawing and selecting ask for the same
// places repeatedly. A new answer overwrites the oldest slot. The indices must come from a line
// fragment of the current layout; they are not checked.
double JXLayoutManager::laidCursorX(int blockIndex, int lineIndex, int position)
{
    const Block &block = m_blocks[size_t(blockIndex)];
    const QTextLine line = block.layout->lineAt(lineIndex);
    // While lines are being laid out their widths and places still change.
    if (m_laying)
        return cursorX(block, line, position);
    for (const KnownX &known : m_knownX) {
        if (known.block == blockIndex && known.line == lineIndex && known.position == position)
            return known.x;
    }
    const double x = cursorX(block, line, position);
    m_knownX[m_nextKnownX] = {blockIndex, lineIndex, position, x};
    m_nextKnownX = (m_nextKnownX + 1) % m_knownX.size();
    return x;
}

void JXLayoutManager::setDocument(QTextDocument *document)
{
    // The former document goes first, or its edits would go on dropping the layout of the new one.
    QObject::disconnect(m_changeConnection);
    m_document = document;
    // contentsChange comes only from a document that has a layout of its own, which these
    // documents never get: contentsChanged comes with every edit.
    if (document)
        m_changeConnection = QObject::connect(document, &QTextDocument::contentsChanged, document, [this] { invalidateLayout(); });
    invalidateLayout();
}

void JXLayoutManager::setCombCells(int cells)
{
    cells = std::max(0, cells);
    if (cells == m_combCells)
        return;
    m_combCells = cells;
    invalidateLayout();
}

void JXLayoutManager::setTextContainer(JXTextContainer *container)
{
    m_container = container;
    if (container)
        container->setLayoutManager(this);
    // Comes after the container is stored and linked, so that the notice reaches the new container
    // and it can already find its manager.
    invalidateLayout();
}

// Qt counts the separator that ends the last paragraph as a character; it is no glyph here. "ab",
// a break and "cd" make 5 glyphs, the break being glyph 2.
int JXLayoutManager::numberOfGlyphs() const { return m_document ? std::max(0, m_document->characterCount() - 1) : 0; }

void JXLayoutManager::invalidateLayout()
{
    // A container or view may report a change while it is being asked for line places. Clearing
    // the lists then would pull the blocks from under layOutBlock, so the call is dropped.
    if (m_laying)
        return;
    m_valid = false;
    m_textValid = false;
    m_knownX = {};
    m_blocks.clear();
    m_fragments.clear();
    // Told last, when the old lists are gone, so a query made from the notice cannot read stale
    // lines.
    if (m_container)
        m_container->layoutInvalidated();
}

// The text in glyph order: a paragraph break is one character, so glyph indices are also indices
// into this string. It is fetched again after an invalidation, and needs no layout.
const QString &JXLayoutManager::text()
{
    if (!m_textValid) {
        m_text = m_document ? m_document->toPlainText() : QString();
        m_textValid = true;
    }
    return m_text;
}

// Does nothing when the layout is current, when there is no document, or when called back from
// within itself; in the last case the caller sees just the lines laid so far.
void JXLayoutManager::ensureLayout()
{
    if (m_valid || m_laying || !m_document)
        return;
    m_laying = true;
    m_knownX = {};
    m_blocks.clear();
    m_fragments.clear();
    float top = 0;
    bool stopped = false;
    for (QTextBlock textBlock = m_document->begin(); textBlock.isValid(); textBlock = textBlock.next()) {
        Block block;
        block.position = textBlock.position();
        // The length leaves out the paragraph's separator, so position `length` in a block stands
        // for its break.
        block.length = std::max(0, textBlock.length() - 1);
        block.layout = makeBlockLayout(textBlock);
        // A comb places every character itself: the font's kerning pairs stay, ours do not.
        if (m_combCells == 0)
            block.kernSums = kernSums(*block.layout);
        // The block is stored before its lines are laid, because layOutBlock takes its index from
        // the list's size and a query from the container may look it up. Paragraphs after a full
        // container are stored too, without lines, so formatAtGlyph still answers for them.
        m_blocks.push_back(std::move(block));
        if (!stopped)
            layOutBlock(m_blocks.back(), textBlock, top, !textBlock.next().isValid(), stopped);
    }
    // The layout counts as finished before the container hears of it, so a query from inside the
    // notice reads it rather than starting another.
    m_valid = true;
    m_laying = false;
    if (m_container)
        m_container->layoutInvalidated();
}

// Turns Qt's block margins into line indents. Negative or non-finite margins count as 0, and the
// document's first paragraph gets no space above.
JXLayoutManager::ParagraphSpacing JXLayoutManager::paragraphSpacing(const QTextBlockFormat &format, bool first)
{
    const auto points = [&format](int property) {
        const double value = format.doubleProperty(property);
        return std::isfinite(value) ? std::max(0.0, value) : 0.0;
    };
    ParagraphSpacing spacing;
    spacing.headIndent = points(QTextFormat::BlockLeftMargin);
    const double indent = format.doubleProperty(QTextFormat::TextIndent);
    // The first line's indent adds to the head indent and may be negative for a hanging first
    // line: 36 with -18 gives 18, while 10 with -18 stops at 0.
    spacing.firstLineHeadIndent = std::max(0.0, spacing.headIndent + (std::isfinite(indent) ? indent : 0.0));
    spacing.tailIndent = points(QTextFormat::BlockRightMargin);
    spacing.before = first ? 0.0 : points(QTextFormat::BlockTopMargin);
    spacing.after = points(QTextFormat::BlockBottomMargin);
    return spacing;
}

// Lays the paragraph's lines from `top` down and moves `top` below them and the space after.
// `stopped` is set when the container has no more room; the caller then lays no further paragraph.
void JXLayoutManager::layOutBlock(Block &block, const QTextBlock &textBlock, float &top, bool last, bool &stopped)
{
    QTextLayout &layout = *block.layout;
    const int blockIndex = int(m_blocks.size()) - 1;
    // Without a container width the line is given room that text hardly fills, so it breaks at
    // explicit line breaks alone.
    const double available =
        m_container && m_container->containerSize().width() > 0 ? m_container->containerSize().width() : 1.0e7;
    const ParagraphSpacing spacing = paragraphSpacing(textBlock.blockFormat(), blockIndex == 0);
    top = float(top + spacing.before);
    layout.beginLayout();
    for (int lineIndex = 0;; ++lineIndex) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const QFontMetricsF metrics(fontAt(layout, line.textStart()), layoutDevice());
        // A first guess from the font at the line's start; a larger font further along can make
        // the line taller.
        double height = metrics.ascent() + metrics.descent();
        QRectF fragment;
        // Place and height depend on each other: the container may answer differently for a taller
        // line, and another width can change which characters, and so which fonts, are on it. The
        // line is proposed again with its real height until the two agree, or the limit is reached
        // and the last result stands.
        for (int proposal = 0; proposal < kMaxProposals; ++proposal) {
            fragment = m_container ? m_container->lineFragmentRectForProposedRect(QRectF(0, top, available, height))
                                   : QRectF(0, top, available, height);
            // A rectangle without height is the container's way of saying it is full. The line
            // just created is not recorded.
            if (fragment.height() < 0.5) {
                stopped = true;
                break;
            }
            const double head = spacing.headIndentOfLine(lineIndex);
            const double room = std::max(0.0, fragment.width() - head - spacing.tailIndent);
            if (m_combCells > 0) {
                // One line holds the whole paragraph: the cells, not the text's width, decide
                // where each character goes.
                line.setNumColumns(std::max(1, block.length - line.textStart()));
                // With a room of 100 and 5 cells a cell is 20 wide. Three characters leave 2 spare
                // cells, so the text starts in cell 0 when left aligned, 1 when centred and 2 when
                // right aligned. A text longer than the comb has no spare cells and runs on past
                // the last one.
                block.combCell = room / m_combCells;
                block.combLeft = fragment.x() + head;
                const int spare = std::max(0, m_combCells - block.length);
                const Qt::Alignment alignment = layout.textOption().alignment();
                block.combFirst = alignment & Qt::AlignHCenter ? spare / 2 : alignment & Qt::AlignRight ? spare : 0;
            } else {
                setLineWidth(line, room, layout, block.kernSums);
            }
            // The line sits at container coordinates, so the x values Qt gives back already
            // include the fragment's left edge and the indent.
            line.setPosition(fragment.topLeft() + QPointF(head, 0));
            if (std::abs(line.height() - height) < 1e-4)
                break;
            height = line.height();
        }
        if (stopped)
            break;
        LineFragment laid;
        laid.rect = QRectF(fragment.x(), fragment.y(), fragment.width(), line.height());
        laid.range.location = block.position + line.textStart();
        const bool endsBlock = line.textStart() + line.textLength() >= block.length;
        // The paragraph break belongs to the paragraph's last line, except in the last paragraph,
        // which has none. For "ab", a break and "cd" the ranges are 0 to 3 and 3 to 5, without a
        // gap; an empty last paragraph gets a range of length 0.
        laid.range.length = line.textLength() + (endsBlock && !last ? 1 : 0);
        laid.block = blockIndex;
        laid.line = lineIndex;
        laid.ascent = float(line.ascent());
        m_fragments.push_back(laid);
        top = float(fragment.y() + line.height());
    }
    // Reached after a stop as well: beginLayout must be matched before the layout can be read.
    layout.endLayout();
    top = float(top + spacing.after);
}

const std::vector<JXLayoutManager::LineFragment> &JXLayoutManager::lineFragments()
{
    ensureLayout();
    return m_fragments;
}

// Finds the last line that starts at or before `glyph`, by binary search over the ascending
// ranges. It answers -1 for a glyph outside the laid lines: with "ab" alone, glyph 2 lies past the
// end. An empty line has no glyph, yet answers for its own location so a caret can stand there.
int JXLayoutManager::fragmentIndexForGlyph(int glyph)
{
    ensureLayout();
    auto it = std::upper_bound(m_fragments.begin(), m_fragments.end(), glyph,
                               [](int value, const LineFragment &fragment) { return value < fragment.range.location; });
    if (it == m_fragments.begin())
        return -1;
    --it;
    if (glyph >= it->range.end() && !(it->range.length == 0 && glyph == it->range.location))
        return -1;
    return int(it - m_fragments.begin());
}

QRectF JXLayoutManager::lineFragmentRectForGlyphAtIndex(int glyph, JXGlyphRange *range)
{
    const int index = fragmentIndexForGlyph(glyph);
    if (index < 0) {
        if (range)
            *range = {};
        return QRectF();
    }
    if (range)
        *range = m_fragments[size_t(index)].range;
    return m_fragments[size_t(index)].rect;
}

// The point on the baseline where the glyph starts, measured from the top left of its line
// fragment and not from the container.
QPointF JXLayoutManager::locationForGlyphAtIndex(int glyph)
{
    const int index = fragmentIndexForGlyph(glyph);
    if (index < 0)
        return QPointF();
    const LineFragment &fragment = m_fragments[size_t(index)];
    const Block &block = m_blocks[size_t(fragment.block)];
    const int position = std::min(glyph - block.position, block.length);
    return QPointF(laidCursorX(fragment.block, fragment.line, position) - fragment.rect.x(), fragment.ascent);
}

// Covers the laid lines; when the container was full this ends before numberOfGlyphs.
JXGlyphRange JXLayoutManager::glyphRangeForTextContainer()
{
    ensureLayout();
    if (m_fragments.empty())
        return {};
    return {0, m_fragments.back().range.end()};
}

// One rectangle per line touched, in container coordinates and as tall as the line. An empty range
// gives a single rectangle of width 0, a caret. The second range is not used, and a start outside
// the laid lines gives no rectangles.
QList<QRectF> JXLayoutManager::rectArrayForGlyphRange(JXGlyphRange range, JXGlyphRange)
{
    QList<QRectF> rects;
    ensureLayout();
    int index = fragmentIndexForGlyph(range.location);
    if (index < 0)
        return rects;
    for (; index < int(m_fragments.size()); ++index) {
        const LineFragment &fragment = m_fragments[size_t(index)];
        if (range.length > 0 && fragment.range.location >= range.end())
            break;
        const Block &block = m_blocks[size_t(fragment.block)];
        const int start = std::max(range.location, fragment.range.location) - block.position;
        const int end = std::min(range.end(), fragment.range.end()) - block.position;
        // Capped at the block's length, so a selected paragraph break adds no width.
        const double x0 = laidCursorX(fragment.block, fragment.line, std::min(start, block.length));
        const double x1 = laidCursorX(fragment.block, fragment.line, std::min(end, block.length));
        // In right-to-left text the later position lies further left, hence the smaller x and the
        // absolute width.
        rects.append(QRectF(std::min(x0, x1), fragment.rect.y(), std::abs(x1 - x0), fragment.rect.height()));
        if (range.length == 0)
            break;
    }
    return rects;
}

// Does not lay out, so callers run ensureLayout first. There is no upper check: a glyph past the
// text's end gives the last block, and callers compare the position with the block's length.
int JXLayoutManager::blockIndexForGlyph(int glyph) const
{
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), glyph,
                               [](int value, const Block &block) { return value < block.position; });
    if (it == m_blocks.begin())
        return -1;
    return int(it - m_blocks.begin()) - 1;
}

// The characters that must be drawn together, starting at `glyph`. For a surrogate pair at 0 and
// 1, glyph 0 answers a length of 2 and glyph 1 a length of 0, so a loop over the glyphs draws the
// pair once.
JXGlyphRange JXLayoutManager::clusterAtGlyph(int glyph)
{
    ensureLayout();
    const int index = blockIndexForGlyph(glyph);
    if (index < 0)
        return {glyph, 0};
    const Block &block = m_blocks[size_t(index)];
    const int position = glyph - block.position;
    if (position >= block.length)
        return {glyph, 1}; // the paragraph break: a glyph of its own that draws nothing
    if (position > 0 && !block.layout->isValidCursorPosition(position))
        return {glyph, 0};
    int end = position + 1;
    while (end < block.length && !block.layout->isValidCursorPosition(end))
        ++end;
    return {glyph, end - position};
}

// The drawable glyphs of a range, at the places cursorX gives. The range is cut at the end of its
// paragraph, and the whole result is moved by one shift worked out at its start: extra kerning
// inside the range is not spread, so ask cluster by cluster when it matters.
QList<QGlyphRun> JXLayoutManager::glyphRuns(JXGlyphRange range)
{
    ensureLayout();
    const int index = blockIndexForGlyph(range.location);
    if (index < 0 || range.length <= 0)
        return {};
    const Block &block = m_blocks[size_t(index)];
    const int position = range.location - block.position;
    const int length = std::min(range.length, block.length - position);
    if (length <= 0)
        return {};
    QList<QGlyphRun> runs = block.layout->glyphRuns(position, length);
    if (block.combCell > 0) {
        // The characters are centred in the cells they take, as one piece.
        const QTextLine line = block.layout->lineForTextPosition(position);
        if (!line.isValid())
            return runs;
        const double natural = line.cursorToX(position);
        const double advance = line.cursorToX(position + length) - natural;
        const double left = cursorX(block, line, position);
        const double cells = cursorX(block, line, position + length) - left;
        // A character 8 wide that Qt put at 12, in a cell of 20 starting at 40, moves by 40 + (20
        // - 8) / 2 - 12 = 34 and starts at 46, with 6 free on either side.
        const double shift = left + (cells - advance) / 2 - natural;
        for (QGlyphRun &run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF &point : positions)
                point.rx() += shift;
            run.setPositions(positions);
        }
        return runs;
    }
    if (!block.kernSums.empty()) {
        const QTextLine line = block.layout->lineForTextPosition(position);
        const double shift = line.isValid() ? block.kernSums[size_t(position)] - block.kernSums[size_t(line.textStart())] : 0.0;
        for (QGlyphRun &run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF &point : positions)
                point.rx() += shift;
            run.setPositions(positions);
        }
    }
    return runs;
}

// The format with its resolved font and the kRunHasFont mark, not the document's own. A paragraph
// break, or a glyph outside the text, gets an empty format.
QTextCharFormat JXLayoutManager::formatAtGlyph(int glyph)
{
    ensureLayout();
    const int index = blockIndexForGlyph(glyph);
    if (index < 0)
        return {};
    const Block &block = m_blocks[size_t(index)];
    const int position = glyph - block.position;
    for (const QTextLayout::FormatRange &range : block.layout->formats()) {
        if (position >= range.start && position < range.start + range.length)
            return range.format;
    }
    return {};
}
