/*
 * Turns a character range or a rectangle on one page into content edits, cover boxes, page areas
 * and a focus range, without applying the edits or adding the boxes. Both target forms are first
 * cut into one share per text line, and boxes, rewrites and plans are built from those shares. For
 * a redaction, the boxes of the target are taken first, then the rewriting edits; once the caller
 * has applied those, the target is located again in the new text and only then planned. Text held
 * in the program's own text objects takes a separate path that changes the object directly.
 */
#include "JXFolivoCorrection.h"

#include "JXBezierPath.h"
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoCorrectionBoxes.h"
#include "JXFolivoPage.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "KVPDFAnnotation.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFRedaction.h"
#include "KVPDFTextBlob.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// One line's share of the target: the characters of it the operation takes.
struct Part {
    std::shared_ptr<KVPDFBaseline> line;
    // Counted in the page string, not from the start of the line; firstRunOf and the focus range
    // in plan compare it with other page-string ranges.
    KVPDFRange range;
};

bool isFound(KVPDFRange range) { return range.location != uint64_t(KVPDFNotFound) && range.length > 0; }

// Shares come back in the order of the page's baselines, which plan relies on when it treats the
// first and last as the ends of the selection. For characters 95 to INT64_MAX on a page of 100,
// the end is held to 99, and a line covering 90 to 99 gives the range {95, 5}. A page without text
// gives no shares for either form of target.
std::vector<Part> partsOf(JXFolivoPage &page, const JXFolivoCorrection::Target &target)
{
    std::vector<Part> parts;
    const std::shared_ptr<KVPDFPage> &pdf = page.pdfPage();
    if (!pdf)
        return parts;
    pdf->prepareForSelection();
    const std::shared_ptr<const KVPDFPageString> text = pdf->richPageString();
    const int64_t length = text ? int64_t(text->size()) : 0;
    if (length == 0)
        return parts;
    if (target.rect) {
        const QRectF within = JXFolivoCorrection::textRectForPageRect(page, *target.rect);
        for (const std::shared_ptr<KVPDFBaseline> &line : pdf->baselines()) {
            const KVPDFRange range = line->charRangeMeetingRect(within);
            if (isFound(range))
                parts.push_back({line, range});
        }
        return parts;
    }
    // The length is at least 1 here, so the upper bound cannot drop below the lower one, which
    // std::clamp requires. A target wholly past the end, such as 120 to 130 of 100 characters,
    // becomes 99 to 99 and still takes the last character.
    const int64_t start = std::clamp<int64_t>(target.first, 0, length - 1);
    const int64_t end = std::clamp<int64_t>(target.last, 0, length - 1);
    if (start > end)
        return parts;
    for (const std::shared_ptr<KVPDFBaseline> &line : pdf->baselines()) {
        const KVPDFRange whole = line->rangeInPageString();
        const int64_t from = std::max<int64_t>(int64_t(whole.location), start);
        // The target includes its last character while ranges exclude their end, hence the 1
        // added. A line outside the target ends up with `from` not below `to` and is skipped.
        const int64_t to = std::min<int64_t>(int64_t(whole.location + whole.length), end + 1);
        if (from < to)
            parts.push_back({line, {uint64_t(from), uint64_t(to - from)}});
    }
    return parts;
}

// The test is on the engine object behind the imprint, so it covers annotations of whatever
// imprint class shows them.
bool isAnnotation(const JXFolivoImprint &imprint)
{
    return std::dynamic_pointer_cast<KVPDFAnnotation>(imprint.pdfImprint()) != nullptr;
}

// `rect` is in page coordinates. The box is made for the page, but putting it there is left to the
// caller. Only the fill has a real colour: the stroke gets an invalid QColor and no width, so the
// fill is what covers the area.
std::shared_ptr<JXFolivoImprint> filledBox(JXFolivoPage &page, const QRectF &rect, bool black)
{
    auto box = std::make_shared<JXFolivoStrokeImprint>();
    box->initWith(nullptr, &page);
    box->setBeingCreated(true);
    box->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    box->normalizeRectangle();
    box->setBezierPath(std::make_shared<JXBezierPath>(JXBezierPath::bezierPathWithRect(rect)));
    box->setColor(QColor());
    box->setFillColor(black ? QColor(Qt::black) : QColor(Qt::white));
    box->setStrokeWidthF(0);
    box->setBeingCreated(false);
    return box;
}

// The alpha text is filled with: 0 for a mode that shows nothing.
double alphaOf(const KVPDFTextBlob &run)
{
    // In PDF, mode 3 paints nothing and mode 7 only adds the glyphs to the clipping path, so `ca`
    // says nothing about what is seen. The 0 returned here is what makes plan treat the text as a
    // recognised scan.
    if (run.Tmode == 3 || run.Tmode == 7)
        return 0;
    return run.ca;
}

// Picks the first run overlapping the share, with range ends excluded: for a share {10, 5}, a run
// {8, 2} ends at 10 and does not count, while {10, 3} does. If none overlaps, the line's first run
// stands in; null means the line has no runs. The pointer is borrowed from the line, so it must
// not outlive it.
const KVPDFTextBlob *firstRunOf(const Part &part)
{
    for (const std::shared_ptr<KVPDFTextBlob> &run : part.line->blobs()) {
        const KVPDFRange r = run->rangeInPageString;
        if (r.location < part.range.location + part.range.length && part.range.location < r.location + r.length)
            return run.get();
    }
    return part.line->blobs().empty() ? nullptr : part.line->blobs().front().get();
}

// Two boxes on one row of text: the same top and bottom, no wider apart than they are high.
bool sameRow(const QRectF &left, const QRectF &right)
{
    // The order of the arguments matters: `right` may overlap `left` but may not begin before it.
    // With boxes 12 high, a gap of 11 joins them and a gap of 12 does not.
    const double height = std::max(left.height(), right.height());
    return std::abs(left.top() - right.top()) < 0.5 && std::abs(left.bottom() - right.bottom()) < 0.5
           && right.left() >= left.left() && right.left() - left.right() < height;
}

} // namespace

QRectF JXFolivoCorrection::pageRectForTextRect(const JXFolivoPage &page, const QRectF &rect)
{
    // The corners may change places when the page is turned, so the result is the upright
    // rectangle around all of them rather than one built from two named corners.
    const std::vector<QPointF> corners = JXFolivoTextSelection::pagePointsForTextRect(page, rect.normalized());
    if (corners.empty())
        return {};
    double left = corners[0].x(), right = left, bottom = corners[0].y(), top = bottom;
    for (const QPointF &corner : corners) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        bottom = std::min(bottom, corner.y());
        top = std::max(top, corner.y());
    }
    // With y pointing up, QRectF's top is the lower edge on the page. Passing the smaller y first
    // keeps the height positive, without which isEmpty would be true for a real area.
    return QRectF(QPointF(left, bottom), QPointF(right, top));
}

// Two opposite corners are enough because a PDF page turns by quarter turns only: they stay
// opposite corners, though the smaller coordinate may come from either, hence the min and max.
QRectF JXFolivoCorrection::textRectForPageRect(const JXFolivoPage &page, const QRectF &rect)
{
    const QRectF r = rect.normalized();
    const QPointF a = page.textPointForPagePoint(r.topLeft());
    const QPointF b = page.textPointForPagePoint(r.bottomRight());
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void JXFolivoCorrection::sortEdits(std::vector<KVPDFEditRecord> &edits)
{
    // Edits at 100 and 40 of one stream come out as 100, then 40, so a replacement of another
    // length at 100 leaves 40 where it was. std::less gives unrelated pointers a proper total
    // order, which a plain < does not promise. Edits with the same start keep the order they were
    // added in.
    std::stable_sort(edits.begin(), edits.end(), [](const KVPDFEditRecord &a, const KVPDFEditRecord &b) {
        if (a.contentObject != b.contentObject)
            return std::less<const KVPDFObjectStream *>()(a.contentObject.get(), b.contentObject.get());
        return a.range.location > b.range.location;
    });
}

// A correction gets the box of the whole line, not just of the selected characters, because plan
// lifts whole lines out. A rectangle with a correction, or one without area, gives no boxes.
std::vector<QRectF> JXFolivoCorrection::targetBoxes(JXFolivoPage &page, int operation, const Target &target)
{
    std::vector<QRectF> boxes;
    if (target.rect) {
        if (isRedaction(operation) && page.pdfPage() && !target.rect->normalized().isEmpty())
            boxes.push_back(textRectForPageRect(page, *target.rect));
        return boxes;
    }
    const std::vector<Part> parts = partsOf(page, target);
    for (const Part &part : parts) {
        const QRectF rect = isRedaction(operation) ? part.line->rectForClearingRange(part.range) : part.line->rectForClearing();
        if (!rect.isNull())
            boxes.push_back(rect);
    }
    return boxes;
}

std::vector<KVPDFEditRecord> JXFolivoCorrection::normalisingEdits(JXFolivoPage &page, int operation, const Target &target)
{
    std::vector<KVPDFEditRecord> edits;
    const std::shared_ptr<KVPDFPage> &pdf = page.pdfPage();
    if (!isRedaction(operation) || !pdf)
        return edits;
    // The shows are read again with a rewrite of each kept, one operation per character.
    auto rewrites = std::make_shared<KVPDFTextRewrites>();
    // What was read before has no rewrites recorded, so the page is reset and given the table
    // before partsOf makes it read its content again. Asking for the parts first would leave the
    // table without entries for them.
    pdf->resetContent();
    pdf->setRewritesDictionary(rewrites);
    const std::vector<Part> parts = partsOf(page, target);
    for (const Part &part : parts) {
        // Only runs with a rewrite are touched: a run without one keeps its bytes.
        for (KVPDFEditRecord &edit : part.line->contentForClearingRange(part.range, rewrites.get()))
            edits.push_back(std::move(edit));
    }
    std::vector<KVPDFEditRecord> rewritten;
    for (KVPDFEditRecord &edit : edits) {
        // Both pointers are dereferenced just below, so records lacking either have to be dropped
        // first.
        if (!edit.contentObject || !edit.replacement)
            continue;
        const QByteArray now =
            edit.contentObject->decodedData().mid(qsizetype(edit.range.location), qsizetype(edit.range.length));
        // A rewrite identical to the bytes already in the stream is left out, so a target whose
        // shows need no change answers an empty list.
        if (now != *edit.replacement)
            rewritten.push_back(std::move(edit));
    }
    // The lines in `parts` belong to the reading that is dropped here, so everything needed from
    // them has been taken by now.
    pdf->setRewritesDictionary(nullptr);
    pdf->resetContent();
    sortEdits(rewritten);
    return rewritten;
}

// Works by the rank of each solid character. With "ab cd" becoming "ab  cd", the solid positions
// are 0, 1, 3, 4 and then 0, 1, 4, 5; a target of 3 to 4 covers ranks 2 and 3 and moves to 4 to 5.
std::optional<JXFolivoCorrection::Target> JXFolivoCorrection::targetInRewrittenText(const QString &before, const QString &after,
                                                                                    const Target &target)
{
    if (target.rect)
        return target;
    // The positions of the characters that are not white space, in each text.
    const auto solid = [](const QString &text) {
        std::vector<int64_t> positions;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!text.at(i).isSpace())
                positions.push_back(int64_t(i));
        return positions;
    };
    const std::vector<int64_t> old = solid(before), now = solid(after);
    if (old.size() != now.size())
        return std::nullopt;
    for (size_t k = 0; k < old.size(); ++k)
        if (before.at(qsizetype(old[size_t(k)])) != after.at(qsizetype(now[k])))
            return std::nullopt;
    // Must come before the clamps: with an empty text their upper bound would be -1, below the
    // lower one.
    if (before.isEmpty())
        return std::nullopt;
    const int64_t first = std::clamp<int64_t>(target.first, 0, before.size() - 1);
    const int64_t last = std::clamp<int64_t>(target.last, 0, before.size() - 1);
    // `from` is the first solid character at or after the target's start, `to` the first one past
    // its end. A target of white space alone, such as the space at 2 in "ab cd", gives the same
    // place for both and so no answer.
    const auto from = std::lower_bound(old.begin(), old.end(), first);
    const auto to = std::upper_bound(old.begin(), old.end(), last);
    if (from >= to)
        return std::nullopt;
    Target moved;
    moved.first = now[size_t(from - old.begin())];
    moved.last = now[size_t(to - old.begin()) - 1];
    return moved;
}

// An empty list means the text was replaced and no box is wanted, as for erasing; only nullopt
// means the request was refused. Callers have to tell the two apart.
std::optional<std::vector<std::shared_ptr<JXFolivoImprint>>>
JXFolivoCorrection::redactInText(JXFolivoTextImprint &object, int location, int length, int operation)
{
    JXFolivoPage *page = object.page();
    if (!isRedaction(operation) || !page || length <= 0)
        return std::nullopt;
    const auto widthOf = [&object](int from, int count) {
        double width = 0;
        for (const QRectF &rect : object.pageRectsForRange(from, count))
            width += rect.width();
        return width;
    };
    // Has to be measured before the characters are replaced, as the width of the word cannot be
    // had afterwards. The widths of all rectangles are added up, so a range broken over two lines
    // counts both pieces.
    const double word = widthOf(location, length);
    if (!object.replaceCharacters(location, length, QString(length, u' ')))
        return std::nullopt;
    // Spaces are narrower than most letters: more of them keep the words after the match where
    // they were, and the box as wide as the word it hides.
    int spaces = length;
    // For a word of 5 letters 30 wide whose 5 spaces take 15, one space is 3 wide and (30 - 15) /
    // 3 = 5 more are added, making 10. Rounding up means the spaces are not left short of the
    // word. A difference of half a unit or less is ignored.
    const double gap = widthOf(location, spaces);
    if (gap > 0 && gap < word - 0.5) {
        const int more = int(std::ceil((word - gap) / (gap / spaces)));
        // Inserts without removing anything. If the object refuses, the characters are already
        // gone and the box merely covers the narrower run of spaces.
        if (object.replaceCharacters(location + spaces, 0, QString(more, u' ')))
            spaces += more;
    }
    // A free text or a field is an annotation, drawn over the page's content by every reader
    // and printer, its background hiding a box laid in the content; its look is drawn again
    // whenever its text changes, here or in another reader, so a box drawn into it would not
    // last. Its box is therefore an annotation of its own, a filled square listed after it and
    // so drawn over it. The characters are gone already: the box only shows where they were.
    const bool annotation =
        dynamic_cast<JXFolivoAnnotationFreeText *>(&object) || dynamic_cast<JXFolivoAnnotationWidgetText *>(&object);
    std::vector<std::shared_ptr<JXFolivoImprint>> boxes;
    if (operation == kBlock)
        for (const QRectF &rect : object.pageRectsForRange(location, spaces)) {
            if (rect.isEmpty())
                continue;
            if (!annotation) {
                boxes.push_back(filledBox(*page, rect, true));
                continue;
            }
            auto square = JXFolivoAnnotationShape::markupWithRect(rect, page);
            square->setColor(QColor(Qt::black));
            square->setFillColor(QColor(Qt::black));
            square->setStrokeWidthF(0);
            boxes.push_back(square);
        }
    return boxes;
}

// Tries matching by order first, which is exact, and searches the text only when that fails. The
// overlap with the earlier boxes then decides between several occurrences of the same word, since
// the text alone cannot.
std::optional<JXFolivoCorrection::Target> JXFolivoCorrection::targetInRewrittenPage(JXFolivoPage &page, int operation,
                                                                                    const QString &before, const Target &target,
                                                                                    const std::vector<QRectF> &boxesBefore)
{
    const std::shared_ptr<KVPDFPage> &pdf = page.pdfPage();
    if (!pdf)
        return std::nullopt;
    pdf->prepareForSelection();
    const QString after = pdf->pageString();
    if (std::optional<Target> moved = targetInRewrittenText(before, after, target))
        return moved;
    if (target.rect || before.isEmpty())
        return std::nullopt;
    // The target's characters that are not white space, looked for in the new text with white
    // space skipped.
    const int64_t first = std::clamp<int64_t>(target.first, 0, before.size() - 1);
    const int64_t last = std::clamp<int64_t>(target.last, 0, before.size() - 1);
    QString wanted;
    for (int64_t k = first; k <= last; ++k)
        if (!before.at(qsizetype(k)).isSpace())
            wanted += before.at(qsizetype(k));
    if (wanted.isEmpty())
        return std::nullopt;
    // Adds up the overlap of every pair of boxes, in text space, so both lists must come from
    // targetBoxes or something in the same coordinates.
    const auto area = [](const std::vector<QRectF> &boxes, const std::vector<QRectF> &others) {
        double shared = 0;
        for (const QRectF &box : boxes)
            for (const QRectF &other : others) {
                const QRectF common = box.intersected(other);
                shared += std::max(0.0, common.width()) * std::max(0.0, common.height());
            }
        return shared;
    };
    std::optional<Target> best;
    double bestArea = 0;
    for (qsizetype start = 0; start < after.size(); ++start) {
        if (after.at(start) != wanted.at(0))
            continue;
        qsizetype k = start;
        int matched = 0;
        // White space in the new text is stepped over, so "cd" is also found in "c d". The match
        // always begins on a solid character because `wanted` holds no others.
        for (; k < after.size() && matched < wanted.size(); ++k) {
            if (after.at(k).isSpace())
                continue;
            if (after.at(k) != wanted.at(matched))
                break;
            ++matched;
        }
        if (matched < wanted.size())
            continue;
        Target candidate;
        candidate.first = start;
        // `k` has already moved one past the last matched character: "c d" starting at 4 leaves
        // `k` at 7, so the last character is 6.
        candidate.last = k - 1;
        const double shared = area(targetBoxes(page, operation, candidate), boxesBefore);
        // Starting from 0 with a strict comparison rules out places that do not touch the old
        // boxes; among equals the earliest in the text wins.
        if (shared > bestArea) {
            bestArea = shared;
            best = candidate;
        }
    }
    return best;
}

// Invalid requests return the plan as first filled in, which isEmpty reports as nothing to do.
// Redactions clear just the selected characters and lay boxes; corrections clear whole lines and
// make text boxes from them. Both read the page as it stands, so a plan no longer fits once its
// streams change.
JXFolivoCorrection::Plan JXFolivoCorrection::plan(JXFolivoPage &page, int operation, const Target &target,
                                                  const QString &replacement)
{
    Plan plan;
    plan.operation = operation;
    plan.replacement = operation == kReplace ? replacement : QString();
    if (!isValidOperation(operation) || (target.rect && !isRedaction(operation)))
        return plan;
    const std::shared_ptr<KVPDFPage> &pdf = page.pdfPage();
    if (!pdf || (target.rect && target.rect->normalized().isEmpty()))
        return plan;
    const std::vector<Part> parts = partsOf(page, target);
    if (parts.empty() && !target.rect)
        return plan;
    const std::shared_ptr<const KVPDFPageString> text = pdf->richPageString();

    // Only the first run of the first share is asked, even if later ones differ. A rectangle that
    // meets no text leaves the default of 1.
    if (const KVPDFTextBlob *first = parts.empty() ? nullptr : firstRunOf(parts.front()))
        plan.alpha = alphaOf(*first);

    if (isRedaction(operation)) {
        std::vector<KVPDFEditRecord> clearing;
        for (const Part &part : parts) {
            // The edits are collected before the test on the rectangle below, so characters are
            // cleared even when their line gives no box of its own.
            for (KVPDFEditRecord &edit : part.line->contentForClearingRange(part.range))
                clearing.push_back(std::move(edit));
            const QRectF rect = part.line->rectForClearingRange(part.range);
            if (target.rect || rect.isNull())
                continue;
            // Words of one line that the page reads as lines of their own (parted at a gap)
            // still get one box.
            if (!plan.textBoxes.empty() && sameRow(plan.textBoxes.back(), rect))
                plan.textBoxes.back() = plan.textBoxes.back().united(rect);
            else
                plan.textBoxes.push_back(rect);
        }
        if (target.rect)
            plan.textBoxes.push_back(textRectForPageRect(page, *target.rect));
        // Worked out from the clearing edits, so it has to run before they are moved into the
        // plan.
        std::vector<KVPDFEditRecord> marked = KVPDFMarkedContentEdits(*pdf, clearing);
        plan.content = std::move(clearing);
        for (KVPDFEditRecord &edit : marked)
            plan.content.push_back(std::move(edit));
        for (const QRectF &box : plan.textBoxes) {
            // The rectangle form uses the page rectangle as it was given instead of converting its
            // text-space copy back, so the box is exactly the area asked for.
            const QRectF area = target.rect ? target.rect->normalized() : pageRectForTextRect(page, box);
            plan.areas.push_back(area);
            plan.imprints.push_back(filledBox(page, area, operation == kBlock));
        }
        plan.paintsImages = true;
        for (const std::shared_ptr<JXFolivoImprint> &imprint : page.imprints()) {
            if (!imprint || !isAnnotation(*imprint))
                continue;
            const QRectF bounds = imprint->bounds();
            // any_of lists an annotation once even if several areas meet it. QRectF::intersects
            // does not count edges that only touch.
            if (std::any_of(plan.areas.begin(), plan.areas.end(),
                            [&bounds](const QRectF &area) { return area.intersects(bounds); }))
                plan.annotations.push_back(imprint);
        }
    } else {
        std::vector<JXFolivoCorrectionBoxes::Line> lines;
        for (const Part &part : parts) {
            // The whole line goes even if a single word of it is selected, because the text box
            // made below carries the whole line's text.
            for (KVPDFEditRecord &edit : part.line->contentForClearing())
                plan.content.push_back(std::move(edit));
            const QRectF rect = part.line->rectForClearing();
            const KVPDFRange whole = part.line->rangeInPageString();
            // `text` cannot be null here, since partsOf gives shares only for a page string that
            // is not empty. A line without a rectangle is still handed on with its text, but adds
            // no area.
            lines.push_back({rect, text->substring(qsizetype(whole.location), qsizetype(whole.length))});
            if (!rect.isNull()) {
                plan.textBoxes.push_back(rect);
                plan.areas.push_back(pageRectForTextRect(page, rect));
            }
        }
        for (std::shared_ptr<JXFolivoTextImprint> &box : JXFolivoCorrectionBoxes::boxesForLines(page, lines))
            if (box)
                plan.imprints.push_back(box);
        const uint64_t lineStart = parts.front().line->rangeInPageString().location;
        const uint64_t start = parts.front().range.location;
        const uint64_t end = parts.back().range.location + parts.back().range.length;
        // Counted from the start of the first line, to fit the first text box: a line starting at
        // 40 with characters 45 to 49 selected gives {5, 5}. Over several lines the length runs to
        // the end of the last share, including the positions between lines.
        plan.selectRange = {start - lineStart, end - start};
        // A recognised scan: its words are in the picture too.
        plan.paintsImages = plan.alpha == 0;
        if (operation == kReplace) {
            auto box = plan.imprints.empty() ? nullptr : std::dynamic_pointer_cast<JXFolivoTextImprint>(plan.imprints.front());
            if (box) {
                std::unique_ptr<QTextDocument> storage(box->textStorage().clone());
                // QTextDocument counts a closing paragraph separator, so "Hello" has 6 characters
                // and 5 is the last valid cursor position. Both ends are held to it, as a
                // selection running into further lines can be longer than the first box's text.
                const int last = storage->characterCount() - 1;
                QTextCursor cursor(storage.get());
                cursor.beginEditBlock();
                cursor.setPosition(int(std::min<uint64_t>(plan.selectRange.location, uint64_t(last))));
                cursor.setPosition(int(std::min<uint64_t>(plan.selectRange.location + plan.selectRange.length, uint64_t(last))),
                                   QTextCursor::KeepAnchor);
                // Inserting over a selection replaces it. The work is done on a clone, and the box
                // changes only when the finished text is set.
                cursor.insertText(replacement);
                cursor.endEditBlock();
                box->setTextStorage(*storage);
            }
            // The focus now covers the new characters: {5, 5} replaced by three characters becomes
            // {5, 3}.
            plan.selectRange.length = uint64_t(replacement.size());
        }
    }
    // Left to the end because the edits were gathered line by line, with the marked-content ones
    // appended, and are not yet in an order that can be applied.
    sortEdits(plan.content);
    return plan;
}
