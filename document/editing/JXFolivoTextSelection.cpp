/*
 * Keeps one selection at a time, characters in m_chars or a rectangle in m_rect, and changes it
 * along the path press, dragTo, release: a point becomes a character position, expandRangeInPage
 * widens that to a unit, and grow or dragTo merges the unit into m_chars. The methods that set
 * page indices run holdPages on the way out, so that followPages can later find the same pages at
 * their new places. Hit testing and drawing call preparedLength before they touch a page's text or
 * lines; a result above 0 also proves that the page exists. Copying goes through textJob, which
 * notes what to read, and gatherText, which reads it.
 */
#include "JXFolivoTextSelection.h"

#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextRows.h"
#include "KVPDFBaseline.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"

#include <QScopeGuard>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

// In the engine's text space, since hasCharPositionInPage converts the point before it passes this
// on.
constexpr double kCharPositionTolerance = 5.0;
// Words on one row closer than this share of the left line's height are joined by a space.
constexpr double kSpaceGapFraction = 0.75;

// Inclusive last index. An empty range answers the index before its location, so {7, 0} gives 6
// and {0, 0} gives -1; callers that store the result raise it to 0 or to the start, because -1
// means unset in a selection.
int64_t lastOf(KVPDFRange unit) { return int64_t(unit.location) + int64_t(unit.length) - 1; }

bool isNotFound(KVPDFRange range) { return range.location == uint64_t(KVPDFNotFound) || range.length == 0; }

void trimTrailingWhiteSpace(KVPDFPageString &text)
{
    // Counts back from the end and cuts once, so text that ends in no white space is left
    // untouched and text of nothing but white space becomes empty.
    qsizetype end = text.size();
    while (end > 0 && text.text.at(end - 1).isSpace())
        --end;
    if (end != text.size())
        text = text.substring(0, end);
}

// Prepares every page of the job, `threads` at once (the caller's thread among them).
// Held by each thread of a gather while it reads the job's documents (a write meanwhile is
// one the gather's registration did not stop).
class JobReading {
public:
    // Opens one scope per document of the job and keeps them until this object goes, so its
    // lifetime has to span the reading it covers.
    explicit JobReading(const JXFolivoTextSelection::TextJob &job)
    {
        for (const std::shared_ptr<KVPDFDocument> &document : job.documents)
            if (document)
                m_scopes.push_back(std::make_unique<KVPDFDocument::ReadingScope>(*document));
    }

private:
    std::vector<std::unique_ptr<KVPDFDocument::ReadingScope>> m_scopes;
};

void prepareAll(const JXFolivoTextSelection::TextJob &job, int threads)
{
    // Hands out part indices: each thread takes the next one by a single atomic increment, so no
    // part is prepared twice and a slow page holds up just the thread that drew it.
    std::atomic<size_t> next{0};
    // A cancel also ends the drawing for column order of the pages in hand.
    const std::function<bool()> cancelled = [&job] { return job.isCancelled(); };
    // Each thread opens its own reading scopes here, before its first page, and closes them when
    // it runs out of parts or sees the cancel.
    const auto work = [&] {
        const JobReading reading(job);
        for (size_t k = next++; k < job.parts.size() && !job.isCancelled(); k = next++)
            if (job.parts[k].pdfPage)
                job.parts[k].pdfPage->prepareForSelection(nullptr, cancelled);
    };
    std::vector<std::thread> workers;
    const int extra = std::clamp<int>(threads - 1, 0, int(job.parts.size()) - 1);
    for (int t = 0; t < extra; ++t)
        workers.emplace_back(work);
    // The caller works through the same counter and then joins the others. The lambda and the
    // workers refer to locals of this function, so it must not return before the last join.
    work();
    for (std::thread &worker : workers)
        worker.join();
}

}

JXFolivoTextSelection::CharSelection JXFolivoTextSelection::CharSelection::ordered() const
{
    // Compares characters only when both ends lie on one page. From page 3, character 5 back to
    // page 2, character 40, the result runs from page 2, character 40 to page 3, character 5.
    if (startPage > endPage || (startPage == endPage && startChar > endChar))
        return {endPage, endChar, startPage, startChar};
    return *this;
}

JXFolivoTextSelection::JXFolivoTextSelection(JXFolivoDocument *document) : m_document(document) { }

void JXFolivoTextSelection::setCharSelection(const CharSelection &chars)
{
    // Runs at scope exit, after the indices below are set; called at this point, holdPages would
    // record the pages of the former selection.
    const auto held = qScopeGuard([this] { holdPages(); });
    m_chars = chars;
    // A selection with every field unset leaves the rectangle standing, so clearing the characters
    // does not clear a rectangle.
    if (chars.anySet())
        m_rect.pageNo = -1;
}

void JXFolivoTextSelection::setRectSelection(const RectSelection &rect)
{
    const auto held = qScopeGuard([this] { holdPages(); });
    m_rect = rect;
    if (rect.pageNo >= 0)
        m_chars = {};
}

void JXFolivoTextSelection::holdPages()
{
    // The order of this list must match the one in followPages, since slot i of m_heldPages stands
    // for the same index in both. An index that names no page stores an empty pointer, which
    // followPages takes for a page that has left.
    const int32_t indices[] = {m_chars.startPage, m_chars.endPage, m_rect.pageNo, m_gesturePage};
    for (size_t i = 0; i < m_heldPages.size(); ++i) {
        JXFolivoPage *page = pageAt(indices[i]);
        m_heldPages[i] = page ? m_document->pages()[size_t(indices[i])] : nullptr;
    }
}

// Finds each held page in the current list by identity and rewrites the index that named it. The
// held pointers need no refresh afterwards, as they still name the same pages.
bool JXFolivoTextSelection::followPages()
{
    if (!m_document)
        return false;
    int32_t *indices[] = {&m_chars.startPage, &m_chars.endPage, &m_rect.pageNo, &m_gesturePage};
    const auto &pages = m_document->pages();
    // 1, 0 or -1 as the start page lies after, on or before the end page. Comparing this value
    // before and after lets a backward selection in mid-gesture survive while its ends keep their
    // relation. With ends on pages 2 and 5, moving page 2 behind page 5 makes them 5 and 4: the
    // value goes from -1 to 1 and the selection is dropped.
    const auto order = [this] { return (m_chars.startPage > m_chars.endPage) - (m_chars.startPage < m_chars.endPage); };
    const int orderBefore = order();
    bool changed = false;
    for (size_t i = 0; i < m_heldPages.size(); ++i) {
        if (*indices[i] < 0)
            continue;
        const std::shared_ptr<JXFolivoPage> page = m_heldPages[i].lock();
        const auto found = page ? std::find(pages.begin(), pages.end(), page) : pages.end();
        if (found == pages.end()) {
            // Its text is gone; what is left would select what the user never chose.
            selectNone();
            return true;
        }
        const int32_t now = int32_t(found - pages.begin());
        changed = changed || now != *indices[i];
        *indices[i] = now;
    }
    // Its two ends swapped places: between them now lies other text than the user chose.
    if (m_chars.startPage >= 0 && m_chars.endPage >= 0 && order() != orderBefore) {
        selectNone();
        return true;
    }
    return changed;
}

JXFolivoPage *JXFolivoTextSelection::pageAt(int32_t page) const
{
    // The negative test has to come before the cast, which would turn -1 into a huge unsigned
    // number.
    if (!m_document || page < 0 || size_t(page) >= m_document->pageCount())
        return nullptr;
    return m_document->pages()[size_t(page)].get();
}

// Callers lean on two effects: the page's text and lines are ready afterwards, and a length above
// 0 means that both the page and its engine page exist, so they then use pageAt(page) without a
// null test.
int64_t JXFolivoTextSelection::preparedLength(int32_t page) const
{
    JXFolivoPage *p = pageAt(page);
    if (!p || !p->pdfPage())
        return 0;
    p->pdfPage()->prepareForSelection();
    return p->pdfPage()->pageString().size();
}

bool JXFolivoTextSelection::hasTextSelection() const
{
    if (m_chars.startPage != -1 && m_chars.startChar != -1 && m_chars.endChar != -1)
        return true;
    // isNull on a size is true only when width and height are both zero, so a rectangle 30 wide
    // and 0 high counts as a selection.
    return m_rect.pageNo >= 0 && !m_rect.rect.size().isNull();
}

bool JXFolivoTextSelection::hasTextSelectionOnPage(int32_t page) const
{
    if (page < 0)
        return false;
    if (m_rect.pageNo == page && !m_rect.rect.size().isNull())
        return true;
    return m_chars.startPage == page && m_chars.startChar != -1 && m_chars.endChar != -1;
}

bool JXFolivoTextSelection::selectNone()
{
    // The guard also empties the held pages, since the four indices are -1 by then. The mechanism
    // and the initial unit stay as they were.
    const auto held = qScopeGuard([this] { holdPages(); });
    m_stackedSelectionHighlight = false;
    const bool had = m_chars.anySet() || m_rect.pageNo >= 0;
    m_chars = {};
    m_rect.pageNo = -1;
    m_gesturePage = -1;
    m_rectGesture = false;
    return had;
}

void JXFolivoTextSelection::selectAll()
{
    const auto held = qScopeGuard([this] { holdPages(); });
    m_stackedSelectionHighlight = false;
    m_rect.pageNo = -1;
    m_chars = {};
    if (!m_document)
        return;
    // From the end back to the last page with text; a scanned page's search text is empty and
    // costs no column analysis, and selection text never holds more than search text.
    for (int32_t p = int32_t(m_document->pageCount()) - 1; p >= 0; --p) {
        const std::shared_ptr<KVPDFPage> &pdf = pageAt(p)->pdfPage();
        if (!pdf)
            continue;
        pdf->prepareForSearch();
        if (pdf->pageString().isEmpty())
            continue;
        const int64_t length = preparedLength(p);
        if (length > 0) {
            // The end index is inclusive, hence length - 1: a last page of 500 characters ends at
            // 499. The start is page 0, character 0 even if that page has no text, which
            // gatherText passes over.
            m_chars = {0, 0, p, int32_t(std::min<int64_t>(length - 1, INT32_MAX))};
            return;
        }
    }
}

// ---- Positions and units ---------------------------------------------------------------------

QPointF JXFolivoTextSelection::textPointForPagePoint(const JXFolivoPage &page, QPointF point)
{
    return page.textPointForPagePoint(point);
}

std::vector<QPointF> JXFolivoTextSelection::pagePointsForTextRect(const JXFolivoPage &page, const QRectF &rect)
{
    // With y up, the larger y is the upper edge, so top() + height() gives the upper corners. The
    // order upper-left, upper-right, lower-left, lower-right is relied on by
    // pathForCharSelectionInPage.
    const QRectF r = rect.translated(-page.textSpaceOffset());
    return page.quadPointsWithPageRotation({QPointF(r.left(), r.top() + r.height()), QPointF(r.right(), r.top() + r.height()),
                                            QPointF(r.left(), r.top()), QPointF(r.right(), r.top())});
}

QRectF JXFolivoTextSelection::textRectOnPage(const JXFolivoPage &page, const QRectF &rect) const
{
    // On a turned page the two corners can change roles, the former top left becoming, say, the
    // bottom right. Taking the smaller and larger coordinates anew keeps width and height from
    // going negative, which the intersection tests on lines depend on.
    const QPointF a = textPointForPagePoint(page, rect.topLeft());
    const QPointF b = textPointForPagePoint(page, rect.bottomRight());
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Asks for the character under the point first and for the closest one only if there is none, then
// clamps to 0..length - 1. The result is a valid index whenever the page has text.
int64_t JXFolivoTextSelection::charPositionInPage(int32_t page, QPointF point) const
{
    const int64_t length = preparedLength(page);
    if (length == 0)
        return 0;
    const JXFolivoPage &p = *pageAt(page);
    const QPointF text = textPointForPagePoint(p, point);
    int64_t position = p.pdfPage()->charPositionForPoint(text);
    if (position == KVPDFNotFound)
        position = p.pdfPage()->closestCharPositionForPoint(text);
    // Left of a page's first run the engine answers the position before it (-1).
    return std::clamp<int64_t>(position == KVPDFNotFound ? 0 : position, 0, length - 1);
}

bool JXFolivoTextSelection::hasCharPositionInPage(int32_t page, QPointF point) const
{
    if (preparedLength(page) == 0)
        return false;
    const JXFolivoPage &p = *pageAt(page);
    // Does not fall back to the closest character as charPositionInPage does, so a point in an
    // empty margin answers false.
    return p.pdfPage()->charPositionForPoint(textPointForPagePoint(p, point), kCharPositionTolerance) != KVPDFNotFound;
}

KVPDFRange JXFolivoTextSelection::expandRangeInPage(int32_t page, int64_t index) const
{
    // Answers before the page is prepared, so the index is not checked against the text length
    // here. The empty range acts as a place between characters, which is what the arithmetic in
    // press, grow and dragTo expects.
    if (m_mechanism == kByCharacter)
        return {uint64_t(std::max<int64_t>(index, 0)), 0};
    if (m_mechanism != kByWord && m_mechanism != kByLine)
        return {0, 0};
    const int64_t length = preparedLength(page);
    if (length == 0)
        return {0, 0};
    const int64_t i = std::clamp<int64_t>(index, 0, length - 1);
    const std::shared_ptr<KVPDFPage> &pdf = pageAt(page)->pdfPage();

    if (m_mechanism == kByWord) {
        // A copy to be edited: the replacements below are for the finder alone. Each swaps one
        // character for one, so indices into it still fit the page string.
        QString text = pdf->pageString();
        // A glyph the page gives no text for reads U+FFFD, which the finder takes for a word of
        // its own: it stands for a letter of the word around it, as its glyph does on the page.
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (text[k] != QChar::ReplacementCharacter)
                continue;
            const bool after = k + 1 < text.size() && text[k + 1].isLetterOrNumber();
            // The left neighbour comes first, and because the loop runs left to right a run of
            // such glyphs takes on the letter before it: "a", two unknown glyphs, "b" reads
            // "aaab", one word. With no letter or digit on either side the glyph becomes "x".
            text[k] = k > 0 && text[k - 1].isLetterOrNumber() ? text[k - 1] : after ? text[k + 1] : QLatin1Char('x');
        }
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
        words.setPosition(qsizetype(i));
        // Steps back only from inside a word. In "one two", index 5 goes back to 4 and the next
        // boundary is 7, giving {4, 3}; index 4 is already a boundary, and stepping back from it
        // would take in the space at 3.
        qsizetype start = words.isAtBoundary() ? qsizetype(i) : words.toPreviousBoundary();
        words.setPosition(qsizetype(i));
        qsizetype end = words.toNextBoundary();
        // The finder answers -1 past either end of the text.
        start = std::max<qsizetype>(start, 0);
        if (end < 0 || end > text.size())
            end = text.size();
        if (end <= start)
            return {uint64_t(i), 1};
        return {uint64_t(start), uint64_t(end - start)};
    }
    for (const std::shared_ptr<KVPDFBaseline> &line : pdf->baselines()) {
        const KVPDFRange range = line->rangeInPageString();
        if (uint64_t(i) >= range.location && uint64_t(i) < range.location + range.length)
            return range;
    }
    // No line holds the character, so the unit is the empty range at it.
    return {uint64_t(i), 0};
}

// ---- The gesture -----------------------------------------------------------------------------

void JXFolivoTextSelection::grow(int32_t page, KVPDFRange unit)
{
    // Distances in pages, and on one page in shares of its text; an empty page counts as one
    // character long, so nothing divides by zero.
    const double length = double(std::max<int64_t>(preparedLength(page), 1));
    // Signed distances of the unit from the two ends: toStart is negative for a unit before the
    // start, toEnd is positive for one reaching past the end. A unit on another page than an end
    // counts whole pages, so with ends on pages 2 and 5 a unit on page 4 has toStart 2 and toEnd
    // -1 and moves the end.
    const double toStart =
        page != m_chars.startPage ? double(page - m_chars.startPage) : (double(unit.location) - m_chars.startChar) / length;
    const double toEnd = page != m_chars.endPage ? double(page - m_chars.endPage)
                                                 : (double(unit.location + unit.length) - m_chars.endChar) / length;
    // The end moves to the last character of the unit and the start to its first, so the unit
    // itself stays selected. Inside a selection the nearer end moves: with 10 to 19 chosen on a
    // page of 100 characters, the word {15, 3} has toStart 0.05 and toEnd -0.01 and sets the end
    // to 17, while {12, 3} has 0.02 and -0.04 and sets the start to 12.
    const auto moveEnd = [&] {
        m_chars.endPage = page;
        m_chars.endChar = int32_t(std::max<int64_t>(0, lastOf(unit)));
    };
    const auto moveStart = [&] {
        m_chars.startPage = page;
        m_chars.startChar = int32_t(unit.location);
    };
    // A unit reaching past the end moves the end: measured from the start instead, a word longer
    // than the selection just after it would count as nearer the start and flip the selection.
    if (toEnd >= 1)
        moveEnd();
    else if (toStart < 0)
        moveStart();
    else if (toEnd > 0)
        moveEnd();
    else if (std::fabs(toEnd) < toStart)
        moveEnd();
    else
        moveStart();
}

void JXFolivoTextSelection::press(int32_t page, QPointF point, int clickCount, bool shift, bool alt)
{
    const auto held = qScopeGuard([this] { holdPages(); });
    m_shiftDown = shift;
    // A press with Shift keeps the unit of the gesture before it, so a selection begun by words is
    // also extended by words.
    if (!shift)
        m_mechanism = clickCount == 2 ? kByWord : clickCount >= 3 ? kByLine : kByCharacter;
    m_gesturePage = page;
    m_pressPoint = point;
    m_rectGesture = alt;
    if (alt) {
        m_chars = {};
        m_rect = {page, QRectF(point, QSizeF(0, 0))};
        return;
    }
    const KVPDFRange unit = expandRangeInPage(page, charPositionInPage(page, point));
    const CharSelection now = m_chars.ordered();
    // Compares against the end as the last lines of this method would store it, where an empty
    // unit still ends at its own location. A press on exactly what is selected leaves the
    // selection alone.
    if (now.startPage == page && now.endPage == page && now.startChar == int64_t(unit.location)
        && now.endChar == std::max(lastOf(unit), int64_t(unit.location)))
        return;
    m_rect.pageNo = -1;
    const bool hasChars = m_chars.startPage != -1 && m_chars.startChar != -1 && m_chars.endPage != -1 && m_chars.endChar != -1;
    // Without a complete character selection there is nothing to extend: the press goes on as a
    // plain one, and m_shiftDown is cleared at the end so that the drag grows from the initial
    // unit and not through grow.
    if (shift && hasChars) {
        grow(page, unit);
        return;
    }
    if (clickCount <= 1)
        m_stackedSelectionHighlight = false;
    const int32_t start = int32_t(unit.location);
    // A unit {7, 0} from a press by character is stored as 7 to 7. release recognises a click by
    // these equal ends.
    m_chars = {page, start, page, int32_t(std::max<int64_t>(lastOf(unit), start))};
    if (!pageAt(page))
        m_chars = {};
    m_initialUnit = unit;
    m_shiftDown = false;
}

// Does not refresh the held pages; drag and release do so once it has returned.
void JXFolivoTextSelection::dragTo(int32_t page, QPointF point)
{
    if (m_rectGesture) {
        if (page != m_rect.pageNo)
            return;
        // Rebuilt from the press point on every step, so dragging left or down of it still gives a
        // rectangle of positive size.
        m_rect.rect = QRectF(QPointF(std::min(m_pressPoint.x(), point.x()), std::min(m_pressPoint.y(), point.y())),
                             QSizeF(std::fabs(point.x() - m_pressPoint.x()), std::fabs(point.y() - m_pressPoint.y())));
        return;
    }
    // Nothing to grow when no gesture runs, when the point is on no page, or when the press found
    // no page and left the start unset.
    if (m_gesturePage < 0 || !pageAt(page) || m_chars.startPage == -1)
        return;
    const KVPDFRange unit = expandRangeInPage(page, charPositionInPage(page, point));
    if (m_shiftDown) {
        grow(page, unit);
        return;
    }
    if (page == m_gesturePage && unit == m_initialUnit)
        return;
    const int64_t unitLast = std::max<int64_t>(lastOf(unit), 0);
    const int64_t initialLast = std::max<int64_t>(lastOf(m_initialUnit), 0);
    if (page == m_gesturePage) {
        const int64_t start = std::min(unit.location, m_initialUnit.location);
        // Spans both units whichever comes first. By character, a drag from 7 to 12 has units {7,
        // 0} and {12, 0} and selects 7 to 11; a drag from 7 back to 4 selects 4 to 6. By word, {4,
        // 3} and {10, 5} give 4 to 14.
        m_chars = {page, int32_t(start), page, int32_t(std::max(std::max(unitLast, initialLast), start))};
    } else if (page > m_gesturePage) {
        // Across pages the order follows from the page numbers: the initial unit gives the start
        // when the drag went to a later page, and the end when it went to an earlier one.
        m_chars = {m_gesturePage, int32_t(m_initialUnit.location), page, int32_t(unitLast)};
    } else {
        m_chars = {page, int32_t(unit.location), m_gesturePage, int32_t(initialLast)};
    }
}

void JXFolivoTextSelection::drag(int32_t page, QPointF point)
{
    const auto held = qScopeGuard([this] { holdPages(); });
    dragTo(page, point);
}

QUrl JXFolivoTextSelection::release(int32_t page, QPointF point)
{
    const auto held = qScopeGuard([this] { holdPages(); });
    // Has to come before the gesture state is cleared, because dragTo reads m_rectGesture and
    // m_gesturePage. Once these are reset, a stray drag changes nothing and followPages no longer
    // tracks a gesture page.
    dragTo(page, point);
    const bool rectGesture = m_rectGesture;
    m_rectGesture = false;
    m_gesturePage = -1;
    if (rectGesture || !m_chars.anySet())
        return {};
    m_chars = m_chars.ordered();
    if (m_chars.startPage != m_chars.endPage || m_chars.startChar != m_chars.endChar)
        return {};
    // A click selected one point. A double or triple click on a one-letter word also selects one
    // character, and keeps it: the user asked for that unit. On a page without text it is none.
    const int64_t length = preparedLength(m_chars.startPage);
    if (m_mechanism != kByCharacter && length > 0)
        return {};
    // Copied before the clearing, as the link lookup still needs the page and the character.
    const CharSelection click = m_chars;
    m_chars = {};
    if (length == 0)
        return {};
    return pageAt(click.startPage)->pdfPage()->clickableURLForCharPosition(click.startChar);
}

// ---- The selected text -----------------------------------------------------------------------

JXFolivoTextSelection::TextJob JXFolivoTextSelection::textJob() const
{
    TextJob job;
    const CharSelection o = m_chars.ordered();
    if (!m_document || o.startPage < 0 || o.endPage < 0 || o.startChar < 0 || o.endChar < 0)
        return job;
    // Indices can be stale after the page list shrank, so pages past the end are left out here. If
    // the start itself lies past it, the loop does not run and the job has no parts.
    const int32_t last = std::min<int32_t>(o.endPage, int32_t(m_document->pageCount()) - 1);
    for (int32_t p = o.startPage; p <= last; ++p) {
        std::shared_ptr<KVPDFPage> pdfPage = pageAt(p)->pdfPage();
        // A page listed by its document relies on it raw; the window may drop it mid-gather.
        if (KVPDFDocument *owner = pdfPage ? pdfPage->document() : nullptr)
            if (std::shared_ptr<KVPDFDocument> held = owner->weak_from_this().lock();
                held && std::find(job.documents.begin(), job.documents.end(), held) == job.documents.end())
                job.documents.push_back(std::move(held));
        // INT64_MAX stands for the end of the page so that the length need not be known, and the
        // page not prepared, on the main thread. For pages 2 to 4, page 2 runs from the start
        // character on, page 3 is taken whole and page 4 up to the end character.
        job.parts.push_back(
            {p, std::move(pdfPage), p == o.startPage ? o.startChar : 0, p == o.endPage ? int64_t(o.endChar) : INT64_MAX});
    }
    return job;
}

KVPDFPageString JXFolivoTextSelection::gatherText(const TextJob &job, int threads, std::vector<TakenRange> *ranges)
{
    prepareAll(job, std::max(threads, 1));
    const JobReading reading(job);
    KVPDFPageString text;
    // Collected apart and handed over only at the end, so that a cancel between pages leaves the
    // caller's list as it was.
    std::vector<TakenRange> taken;
    for (const TextJob::Part &part : job.parts) {
        if (job.isCancelled())
            return {};
        if (!part.pdfPage)
            continue;
        const std::shared_ptr<const KVPDFPageString> page = part.pdfPage->richPageString();
        const int64_t length = page ? page->size() : 0;
        if (length == 0)
            continue;
        const int64_t from = std::clamp<int64_t>(part.first, 0, length - 1);
        // INT64_MAX becomes length - 1 here: on a page of 300 characters, 120 to INT64_MAX takes
        // 180 characters from 120 on.
        const int64_t to = std::clamp<int64_t>(part.last, 0, length - 1);
        if (from > to)
            continue;
        // The break belongs to no page, so the taken ranges do not cover it, and their lengths can
        // add up to less than the text returned.
        if (!text.isEmpty() && !text.text.back().isSpace())
            text.appendPlain(QStringLiteral("\n"));
        text.append(page->substring(qsizetype(from), qsizetype(to - from + 1)));
        taken.push_back({part.page, {uint64_t(from), uint64_t(to - from + 1)}});
    }
    if (ranges)
        ranges->insert(ranges->end(), taken.begin(), taken.end());
    return text;
}

std::unique_ptr<QTextDocument> JXFolivoTextSelection::textStorageFor(const KVPDFPageString &text)
{
    auto storage = std::make_unique<QTextDocument>();
    QTextCursor cursor(storage.get());
    cursor.beginEditBlock();
    // The first character not yet written. Text between stretches goes in unformatted: with ten
    // characters and one stretch at 2 of length 3, the pieces are 0 to 1 plain, 2 to 4 styled and
    // 5 to 9 plain. This needs the stretches sorted by start and not overlapping.
    qsizetype at = 0;
    for (const KVPDFPageString::Attributes &stretch : text.attributes) {
        // The empty format is passed on purpose; without one the cursor would carry on the format
        // of the text before it.
        if (stretch.start > at)
            cursor.insertText(text.text.mid(at, stretch.start - at), QTextCharFormat());
        // Sets only what the stretch really has. A font sized in pixels, for one, reports a point
        // size of -1, and the storage's default size then applies.
        QTextCharFormat format;
        if (!stretch.font.family().isEmpty())
            format.setFontFamilies(QStringList{stretch.font.family()});
        if (stretch.font.pointSizeF() > 0)
            format.setFontPointSize(stretch.font.pointSizeF());
        if (stretch.font.weight() >= QFont::Bold)
            format.setFontWeight(QFont::Bold);
        if (stretch.font.italic())
            format.setFontItalic(true);
        if (stretch.colour.isValid())
            format.setForeground(stretch.colour);
        cursor.insertText(text.text.mid(stretch.start, stretch.length), format);
        at = stretch.start + stretch.length;
    }
    if (at < text.size())
        cursor.insertText(text.text.mid(at), QTextCharFormat());
    cursor.endEditBlock();
    return storage;
}

KVPDFPageString JXFolivoTextSelection::selectedText(std::vector<TakenRange> *ranges) const
{
    if (m_chars.startPage != -1 && m_chars.startChar != -1 && m_chars.endChar != -1)
        return gatherText(textJob(), 1, ranges);
    if (m_rect.pageNo < 0 || !pageAt(m_rect.pageNo))
        return {};

    KVPDFPageString text;
    const std::vector<RectEntry> entries = sortedBaselinesInRectCharSelection(ranges != nullptr);
    const RectEntry *previous = nullptr;
    for (const RectEntry &entry : entries) {
        if (entry.text.isEmpty())
            continue;
        if (previous) {
            // The end of the former line may hold its own space or line break; cutting it first
            // leaves exactly one separator. The ranges handed out still include the characters cut
            // here.
            trimTrailingWhiteSpace(text);
            if (entry.row == previous->row) {
                const double gap = entry.lineBounds.left() - previous->lineBounds.right();
                text.appendPlain(gap < kSpaceGapFraction * previous->lineBounds.height() ? QStringLiteral(" ")
                                                                                         : QStringLiteral("\t"));
            } else {
                text.appendPlain(QStringLiteral("\n"));
            }
        }
        text.append(entry.text);
        if (ranges)
            ranges->push_back({m_rect.pageNo, entry.range});
        previous = &entry;
    }
    return text;
}

std::vector<JXFolivoTextSelection::RectEntry> JXFolivoTextSelection::sortedBaselinesInRectCharSelection(bool withRanges) const
{
    if (m_rect.pageNo < 0 || preparedLength(m_rect.pageNo) == 0)
        return {};
    const JXFolivoPage &page = *pageAt(m_rect.pageNo);
    const QRectF within = textRectOnPage(page, m_rect.rect);
    const std::shared_ptr<const KVPDFPageString> text = page.pdfPage()->richPageString();
    std::vector<RectEntry> found;
    for (const std::shared_ptr<KVPDFBaseline> &line : page.pdfPage()->baselines()) {
        const QRectF bounds = line->bounds();
        // A cheap test on the whole line first. A line can pass it and still have no character
        // inside the rectangle, which the range test below sorts out.
        if (!bounds.intersects(within))
            continue;
        const KVPDFRange range = line->charRangeWithinRect(within);
        if (isNotFound(range))
            continue;
        RectEntry entry;
        entry.lineBounds = bounds;
        entry.text = text->substring(qsizetype(range.location), qsizetype(range.length));
        if (withRanges) {
            entry.range = range;
            entry.line = line;
        }
        found.push_back(std::move(entry));
    }
    // Built in the order of found, so that the indices readingOrder answers fit both lists.
    std::vector<QRectF> bounds;
    for (const RectEntry &entry : found)
        bounds.push_back(entry.lineBounds);
    std::vector<size_t> rows;
    const std::vector<size_t> order = JXFolivoTextRows::readingOrder(bounds, &rows);
    std::vector<RectEntry> sorted;
    sorted.reserve(found.size());
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(std::move(found[order[k]]));
        // rows runs along the sorted order, not along found, hence rows[k] and not rows[order[k]].
        // Each entry is moved out of found, which relies on order naming it once.
        sorted.back().row = rows[k];
    }
    return sorted;
}

// ---- Quads and outlines ----------------------------------------------------------------------

std::vector<QPointF> JXFolivoTextSelection::quadPointsForCharSelectionInPage(int32_t page) const
{
    // The rectangle is already in page points and is answered as it is, with no text looked up, so
    // it has corners even on a page without text.
    if (m_rect.pageNo >= 0) {
        if (page != m_rect.pageNo)
            return {};
        const QRectF r = m_rect.rect;
        return {QPointF(r.left(), r.top() + r.height()), QPointF(r.right(), r.top() + r.height()), QPointF(r.left(), r.top()),
                QPointF(r.right(), r.top())};
    }
    const CharSelection o = m_chars.ordered();
    if (o.startPage < 0 || o.startChar < 0 || o.endChar < 0 || page < o.startPage || page > o.endPage)
        return {};
    const int64_t length = preparedLength(page);
    if (length == 0)
        return {};
    const int64_t from = std::clamp<int64_t>(page == o.startPage ? o.startChar : 0, 0, length - 1);
    const int64_t to = std::clamp<int64_t>(page == o.endPage ? o.endChar : length - 1, 0, length - 1);
    if (from > to)
        return {};
    const JXFolivoPage &p = *pageAt(page);
    std::vector<QPointF> quads;
    for (const std::shared_ptr<KVPDFBaseline> &line : p.pdfPage()->baselines()) {
        const KVPDFRange range = line->rangeInPageString();
        // Cuts each line to the selection, both ends inclusive: a line {40, 20} covers 40 to 59,
        // and a selection of 50 to 70 leaves 50 to 59, ten characters. A line with an empty range
        // ends before it starts and is skipped.
        const int64_t first = std::max<int64_t>(int64_t(range.location), from);
        const int64_t last = std::min<int64_t>(lastOf(range), to);
        if (first > last)
            continue;
        const QRectF rect = line->rectForRangeInPageString({uint64_t(first), uint64_t(last - first + 1)});
        if (rect.isNull())
            continue;
        for (const QPointF &point : pagePointsForTextRect(p, rect))
            quads.push_back(point);
    }
    return quads;
}

QPainterPath JXFolivoTextSelection::pathForCharSelectionInPage(int32_t page) const
{
    QPainterPath path;
    // Rectangles of neighbouring lines may overlap; the default odd-even rule would leave holes
    // where they do.
    path.setFillRule(Qt::WindingFill);
    if (m_rect.pageNo >= 0) {
        if (page != m_rect.pageNo || preparedLength(page) == 0)
            return path;
        const JXFolivoPage &p = *pageAt(page);
        const QRectF within = textRectOnPage(p, m_rect.rect);
        for (const std::shared_ptr<KVPDFBaseline> &line : p.pdfPage()->baselines()) {
            if (!line->bounds().intersects(within))
                continue;
            const KVPDFRange range = line->charRangeWithinRect(within);
            if (isNotFound(range))
                continue;
            const QRectF rect = line->rectForRangeInPageString(range);
            if (rect.isNull())
                continue;
            const std::vector<QPointF> corners = pagePointsForTextRect(p, rect);
            // Corners 2 and 1 are lower-left and upper-right, a diagonal that stays one when the
            // page is turned. Normalizing puts the sides in order again after the turn.
            path.addRect(QRectF(corners[2], corners[1]).normalized());
        }
        return path;
    }
    const std::vector<QPointF> quads = quadPointsForCharSelectionInPage(page);
    // Four points make one quad. They are joined 0, 1, 3, 2, since the stored order goes along the
    // upper edge and then the lower one from the left, and following it directly would cross the
    // figure over itself.
    for (size_t k = 0; k + 3 < quads.size(); k += 4) {
        path.moveTo(quads[k]);
        path.lineTo(quads[k + 1]);
        path.lineTo(quads[k + 3]);
        path.lineTo(quads[k + 2]);
        path.closeSubpath();
    }
    return path;
}
