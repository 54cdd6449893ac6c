#pragma once
// One line of page text: the text runs that share a baseline (and letters raised or lowered a
// little beside them, which keep their own: KVPDFPage_prepare_shared.h), left to right, and the line's
// characters in the page string (KVPDFPageString). Selection, search highlighting, link
// clicking and text correction ask a line for rectangles, for the character under a point and
// for the content-stream edits that blank part of it; column detection splits lines at
// gutters, looks for horizontal gaps through several lines and rebuilds the page string line
// by line in reading order.
//
// Positions are page-string indexes (int64_t): -1 means "left of every run", KVPDFNotFound
// means "none". A not-found range has location KVPDFNotFound and length 0.
//
// A line of text going up or down the page (turned a quarter) is measured in its line frame
// (KVPDFTextBlob::lineFrame: the page turned so its text goes along x): "x" below is the
// place along the line in that frame, "left" its start and "right" its end, while points and
// rectangles given and answered are the page's.
//
// Bounds are computed on first need and again after a split. Computing them changes the line:
// a run that starts at exactly the previous run's x is moved to that run's right edge (the run
// is shared with the page, which sees the move), and runs without text leave the line. A line
// without runs has the null rectangle as bounds and no hit test accepts a point.
//
// Bad input: nothing throws and nothing reads outside a run's widths. A run not yet measured
// (no widths) counts as having no characters for the position lookups. Ranges outside the line
// give empty answers (the null rectangle, no runs, no edits).
//
// Ownership: the line shares its runs with the page's run list. Threads: a line is changed
// (bounds(), splits, setters, addBaselineBlobsToPageString) by the one thread that prepares
// its page; call bounds() before handing lines to readers, after which the const members may
// be used from any number of threads.
#include "KVPDFObject.h"
#include "KVPDFPage.h"
#include "KVPDFPageString.h"
#include "KVPDFTextBlob.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVPDFObjectStream;
class KVPDFTextBlob;

// A stretch of the x axis: where it starts and how wide it is.
struct KVPDFGap {
    float location = 0;
    float width = 0;
    bool operator==(const KVPDFGap &) const = default;
};
inline constexpr KVPDFGap KVPDFEmptyGap{0, 0};
inline bool KVPDFIsEmptyGap(KVPDFGap gap) { return gap.width == 0; }
inline float KVPDFGapMax(KVPDFGap gap) { return gap.location + gap.width; }
// The stretch both gaps cover; the empty gap when they do not overlap.
KVPDFGap KVPDFIntersectGaps(KVPDFGap a, KVPDFGap b);

// One change to a content stream's decoded data: the bytes of `range` in `contentObject` are
// replaced by `replacement`, or blanked when there is none. For a form's stream, `placement`
// names the one placement the change is for (see KVPDFApplyContentEdits); without it the form
// itself changes, wherever it is drawn.
struct KVPDFEditRecord {
    std::shared_ptr<KVPDFObjectStream> contentObject;
    KVPDFRange range;
    std::optional<QByteArray> replacement;
    KVPDFFormPath placement = {};
};

class KVPDFBaseline {
public:
    using Blobs = std::vector<std::shared_ptr<KVPDFTextBlob>>;

    KVPDFBaseline(Blobs blobs, KVPDFRange rangeInPageString);
    static std::shared_ptr<KVPDFBaseline> baselineWithBlobs(Blobs blobs, KVPDFRange rangeInPageString);

    const Blobs &blobs() const { return m_blobs; }
    void setBlobs(Blobs blobs);
    KVPDFRange rangeInPageString() const { return m_rangeInPageString; }
    void setRangeInPageString(KVPDFRange range) { m_rangeInPageString = range; }
    bool isEmpty() const { return m_blobs.empty(); }
    // Set by a split: the line must end with a line break when the page string is rebuilt.
    bool needsNewline() const { return m_needsNewline; }
    void setNeedsNewline(bool needsNewline) { m_needsNewline = needsNewline; }
    // Set by text preparation for a line of right-to-left text put in reading order, and for a
    // line of text going right to left on the page (turned half round, mirrored): its runs
    // still stand left to right, but their ranges fall where the text reads from right to
    // left, and a run's characters may be read in another order than they stand
    // (KVPDFTextBlob::visualOrder). The lookups below answer by the characters' places, and
    // rebuilding copies the runs in the order they are read.
    bool readingOrder() const { return m_readingOrder; }
    void setReadingOrder(bool readingOrder) { m_readingOrder = readingOrder; }

    // From the first run's x to the last run's right edge, from the first run's y plus the
    // lowest descent (at most 0), as high as the highest run: in the line frame, turned back
    // onto the page. A line with runs on other baselines reaches down and up to cover them too.
    QRectF bounds();
    // The bounds as last computed (or set), without computing them.
    QRectF cachedBounds() const { return m_bounds; }
    bool boundsCalculated() const { return m_boundsCalculated; }
    void setBounds(const QRectF &bounds);
    double minX() { return bounds().left(); }
    double maxX() { return bounds().right(); }

    bool hitTest(QPointF point);
    // The bounds grown by `tolerance` on every side.
    bool hitTest(QPointF point, double tolerance);

    // Only x is used. The character whose right edge first reaches x in the last run that
    // starts left of x (its last character when none does); -1 when no run starts left of x.
    int64_t charPositionForPoint(QPointF point) const;
    // The first character whose left edge is at or right of x.
    int64_t charPositionRightOfX(double x) const;
    // The last character whose left edge lies left of x.
    int64_t charPositionLeftOfX(double x) const;
    // From charPositionRightOfX(left edge) to charPositionLeftOfX(right edge), both included,
    // grown to whole glyphs (every letter of a ligature either end takes part of, both halves
    // of a surrogate pair); not-found when the second is not found or lies before the first.
    KVPDFRange charRangeWithinRect(const QRectF &rect) const;
    // Every character whose box meets `rect` (a glyph only partly inside counts): what redaction
    // removes, so that no glyph half under the box stays whole in the file. A character's box
    // runs along its advance width and from its run's descent up to its ascent; touching the
    // box's edge is not meeting it, and a character without width meets it when it stands at or
    // right of the left edge and left of the right one. The range runs from the first such
    // character to the last (in page-string order). Not-found when none does, and for a rectangle
    // without area (or not finite).
    KVPDFRange charRangeMeetingRect(const QRectF &rect) const;
    // The runs from the one holding `from` to the one holding min(`to`, the line's last
    // position), both included; none when either lies in no run.
    Blobs blobsFromCharPosition(int64_t from, int64_t to) const;
    // The union of each run's rectangle for `range`; the null rectangle for an empty range.
    QRectF rectForRangeInPageString(KVPDFRange range) const;
    // The union of the rectangles of the parts of `range` that fall in each run.
    QRectF rectForClearingRange(KVPDFRange range);
    QRectF rectForClearing();

    // The edits that blank the runs sharing one of their own characters with `range` (the space
    // or line break the page string put after a run is not the run's): a run with an entry in
    // `replacements` is replaced by that entry, any other by its own clearing record
    // (KVPDFTextBlob::contentForClearing). Runs of one show (one operand of one stream, drawn
    // by one placement: the pieces text preparation cuts a run of a right-to-left line into)
    // are cleared as that show: one edit when any of them meets the range, replaced by the
    // entry in `replacements` of any of them. Without replacements, the last edit also advances
    // by the width of every run it blanks, the parts outside `range` included ("[n]TJ" after
    // what the run's own record puts in), with the advance of glyphs cut at the crop box from
    // those runs, so text shown after it in the same text object keeps its place.
    std::vector<KVPDFEditRecord> contentForClearingRange(KVPDFRange range, const KVPDFTextRewrites *replacements) const;
    std::vector<KVPDFEditRecord> contentForClearingRange(KVPDFRange range) const { return contentForClearingRange(range, nullptr); }
    std::vector<KVPDFEditRecord> contentForClearing() const { return contentForClearingRange(m_rangeInPageString, nullptr); }

    // The runs right of x move to a new line (answered), from the first run after the last
    // run that ends left of x; nothing when no run lies right of it. This line then ends
    // where the new one starts and needs a line break.
    // A line in reading order splits the same way when each part's characters are read one
    // after another (a column of right-to-left text beside another): each part keeps its
    // reading and its own stretch of the line's characters, and the part read first needs the
    // line break. It is not split (nothing answered) where the two parts' characters are read
    // in turns, or where runs of one show (one operand of one stream, drawn by one placement:
    // the pieces text preparation cuts a run into) would fall on both sides, since clearing
    // either part would take the other's glyphs with it.
    std::shared_ptr<KVPDFBaseline> splitBaselineAtXPos(double x);
    // The runs after `blob` move to a new line; nothing when `blob` is the last run or is not
    // on the line.
    std::shared_ptr<KVPDFBaseline> splitBaselineAtBlob(const KVPDFTextBlob *blob);

    // Appends the line's runs to `newString`, each run's text and attributes taken from
    // `oldString` by its range (a run that repeats the one before adds nothing and takes its
    // range), with a space between runs far enough apart in a page string
    // nearly without spaces (unless the text there is blank already), and a line break when
    // the line needs one; the runs and the line take their new ranges.
    void addBaselineBlobsToPageString(KVPDFPageString &newString, const KVPDFPageString &oldString);

    // Whether the pen moved far enough between `left` and `right`, consecutive runs of one
    // line in the order they are read, to part two words where no space character was shown:
    // the gap from where `left`'s glyphs end to where `right`'s start, measured along the
    // text's own direction (in the line frame for text going up or down the page), is wider
    // than kWordBreakSpaceFraction of `left`'s space (the width of its code 32 when that code
    // shows a space), or than kWordBreakEm em when its font has no space; the em is `left`'s
    // font size along the line. Text going right to left on the page (facesLeft, its runs put
    // where their glyphs stand) is read from the right, so there the gap runs from `left`'s
    // left end back to `right`'s right end. Runs going two ways (wayOf), and slanted runs,
    // always part: they stand on lines of their own. A run that starts more than
    // kWordBreakOverlapEm em back inside `left` on the same baseline parts too (runs set over
    // one another are separate words); on another baseline (a raised or lowered letter read with
    // the line, kerned under its neighbour) it does not. Never a break when either run has no text or the text on either side
    // of the gap is blank already, nor when `left` has no measured width (a gap that cannot
    // be judged).
    // Between two of the same mark of a leader (kvpdf::leader) the gap must be wider than
    // kLeaderBreakSpaceFraction of the space, or than kLeaderBreakEm em.
    static bool isWordBreak(const KVPDFTextBlob &left, const KVPDFTextBlob &right);
    static constexpr double kWordBreakSpaceFraction = 0.5;
    static constexpr double kWordBreakEm = 0.12;
    static constexpr double kWordBreakOverlapEm = 0.2;
    static constexpr double kLeaderBreakSpaceFraction = kvpdf::leader::kBreakSpaceFraction;
    static constexpr double kLeaderBreakEm = kvpdf::leader::kBreakEm;
    static bool isLeaderPair(QChar before, QChar after);
    // The gap after a glyph of `run` (page units along the line) wider than which the next
    // glyph starts a word: the share of its space or the em isWordBreak uses; 0 when the run
    // has no size along the line.
    static double wordBreakGap(const KVPDFTextBlob &run);
    // The same between two marks of a leader (isLeaderPair).
    static double leaderBreakGap(const KVPDFTextBlob &run);
    // The run's em along the line: its font size scaled by its horizontal scaling, text matrix
    // and CTM; 0 when that is not a positive number.
    static double emAlongLine(const KVPDFTextBlob &run);

    // Which way a run's text goes on the page: along x to the right (upright) or to the left
    // (facesLeft), up or down the page (turned a quarter: KVPDFTextBlob::isQuarterTurned), or
    // none of those (slanted). Text preparation puts runs going left, up or down on lines of
    // their own way; upright and slanted runs may share one.
    enum class Way { Right, Left, Up, Down, Slanted };
    static Way wayOf(const KVPDFTextBlob &run);

    // Whether the run's text goes left to right along the page's x axis (not turned or
    // mirrored).
    static bool isUpright(const KVPDFTextBlob &run);
    // Whether the run's text goes right to left along the page's x axis: turned half round,
    // or mirrored. Text preparation puts such a run where its glyphs stand (its location at
    // its left end, its characters read from the right: KVPDFTextBlob::visualOrder) on a line
    // of its own direction, read from the right.
    static bool facesLeft(const KVPDFTextBlob &run);

    // Whether `run` draws `previous` (the run before it on its line) again, as a fake bold
    // does: the same text, going the same way along an axis (wayOf), starting and ending
    // within kRepeatShiftEm em of it along the line (the em of `previous` along the line).
    // Both must be measured.
    static bool repeatsRun(const KVPDFTextBlob &previous, const KVPDFTextBlob &run);
    static constexpr double kRepeatShiftEm = 0.1;

    // The first gap between consecutive runs at least `width` wide; the empty gap when none.
    KVPDFGap findFirstGapOfWidth(float width);
    // `gap` unchanged when the line does not reach into it; else its intersection with the
    // line's first gap of `width` (the empty gap when the line has none).
    KVPDFGap findGapInGap(KVPDFGap gap, float width);

    // "KVPDFBaseline {location, length} {{x, y}, {w, h}}" for debugging.
    QString description() const;

private:
    void calculateBounds();
    std::shared_ptr<KVPDFBaseline> splitAtIndex(size_t index);

    bool m_boundsCalculated = false;
    QRectF m_bounds;
    Blobs m_blobs;
    KVPDFRange m_rangeInPageString;
    bool m_needsNewline = false;
    bool m_readingOrder = false;
};
