// The line's clearing: the content-stream edits that blank part of it, and the advance that keeps
// the text after it in place.
#include "KVPDFBaseline.h"
#include "KVPDFBaseline_shared.h"

#include "KVNumbers.h"
#include "KVPDFTextBlob.h"

#include <algorithm>
#include <cmath>

namespace {

// How much of the line the stretches [from, to) cover together, each place once.
double coveredLength(std::vector<std::pair<double, double>> stretches)
{
    std::sort(stretches.begin(), stretches.end());
    double covered = 0, end = -INFINITY;
    for (const auto &[from, to] : stretches) {
        if (to <= end)
            continue;
        covered += to - std::max(from, end);
        end = to;
    }
    return covered;
}

// The first run of `blobs` from the same show as `blob`: the one that stands for the show.
const KVPDFTextBlob *showOf(const KVPDFBaseline::Blobs &blobs, const KVPDFTextBlob &blob)
{
    for (const std::shared_ptr<KVPDFTextBlob> &other : blobs)
        if (other.get() == &blob || kvpdf::baseline::sameShow(*other, blob))
            return other.get();
    return &blob;
}

} // namespace

std::vector<KVPDFEditRecord> KVPDFBaseline::contentForClearingRange(KVPDFRange range, const KVPDFTextRewrites *replacements) const
{
    std::vector<KVPDFEditRecord> edits;
    // A range that reaches only the space or line break after a run leaves the run; one that
    // reaches a piece of a show takes the whole show, once.
    std::vector<const KVPDFTextBlob *> shows;
    for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
        const KVPDFTextBlob *show = showOf(m_blobs, *blob);
        if (kvpdf::baseline::intersection(range, kvpdf::baseline::textRange(*blob)).length > 0
            && std::find(shows.begin(), shows.end(), show) == shows.end())
            shows.push_back(show);
    }
    std::vector<const KVPDFTextBlob *> cleared;
    const KVPDFTextBlob *lastCleared = nullptr;
    double clipped = 0;
    for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
        const KVPDFTextBlob *show = showOf(m_blobs, *blob);
        if (std::find(shows.begin(), shows.end(), show) == shows.end())
            continue;
        // A run drawn again over itself (a fake bold) took the pen no further.
        if (!blob->repeatsPrevious)
            clipped += double(blob->clippedAdvance);
        if (std::find(cleared.begin(), cleared.end(), show) != cleared.end())
            continue;
        std::optional<KVPDFTextBlob::Clearing> clearing = blob->contentForClearing();
        if (!clearing)
            continue;
        cleared.push_back(show);
        KVPDFEditRecord edit{clearing->contentObject, clearing->range, std::move(clearing->replacement),
                             std::move(clearing->placement)};
        // The show's rewrite is entered under the run that was read from it, which is one of
        // its pieces.
        if (replacements)
            for (const std::shared_ptr<KVPDFTextBlob> &piece : m_blobs) {
                const auto entry = showOf(m_blobs, *piece) == show ? replacements->find(piece.get()) : replacements->end();
                if (entry != replacements->end()) {
                    edit.replacement = entry->second;
                    break;
                }
            }
        edits.push_back(std::move(edit));
        lastCleared = blob.get();
    }
    if (replacements || !lastCleared)
        return edits;

    // The advance the cleared text had, in thousandths of the last run's text space unit:
    // a TJ number moves by n / 1000 x Tfs x Th in text space, which the text matrix and the CTM
    // scale onto the page. The cleared runs' boxes span it along the line, in the line frame
    // (a run without height has no box: its span is taken from where it starts and its
    // widths).
    // Where the runs overlap, or a run's pen went back (letters each set left of the one
    // before), the pen went as far as their widths add up to, not as far as they span: what
    // their widths add up to beyond the stretches they cover counts too.
    QRectF boxes;
    double from = INFINITY, to = -INFINITY;
    double widths = 0;
    std::vector<std::pair<double, double>> onPage, alongRuns;
    // Every run of a cleared show is blanked whole, whatever part of it the range reached, so the
    // pen moves past all of it: text after it in the same text object keeps its place.
    for (const std::shared_ptr<KVPDFTextBlob> &blob : m_blobs) {
        const KVPDFRange part = kvpdf::baseline::textRange(*blob);
        if (blob->repeatsPrevious || part.length == 0 ||
            std::find(shows.begin(), shows.end(), showOf(m_blobs, *blob)) == shows.end())
            continue;
        const QRectF box = blob->rectInLineFrame(part);
        kvpdf::baseline::unite(boxes, box);
        widths += box.width();
        if (box.width() <= 0)
            continue;
        const double start = box.left();
        from = std::min(from, start);
        to = std::max(to, start + box.width());
        if (box.height() > 0)
            onPage.emplace_back(box.left(), box.right());
        alongRuns.emplace_back(start, start + box.width());
    }
    const double extent = !boxes.isNull() ? boxes.width() : (to > from ? to - from : 0);
    const double spanned = extent + widths - coveredLength(!boxes.isNull() ? onPage : alongRuns);
    const double width = spanned + clipped;
    const double scale = double(lastCleared->TfontSize) * double(lastCleared->ThorizontalScaling) *
                         kvpdf::baseline::xScale(lastCleared->textMatrix) * kvpdf::baseline::xScale(lastCleared->CTM);
    if (width == 0 || !std::isfinite(scale) || scale == 0)
        return edits;
    const double advance = -1000.0 * width / scale;
    if (!std::isfinite(advance))
        return edits;
    KVPDFEditRecord &last = edits.back();
    const QByteArray move = "[" + kvFormatReal(advance) + "]TJ";
    // A quote operator's own record keeps the line move; the advance comes after it.
    last.replacement = last.replacement ? *last.replacement + " " + move : move;
    return edits;
}
