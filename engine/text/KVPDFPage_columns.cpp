// The page's column order: the page drawn small with its runs as boxes, cut into sections at white
// gaps, and its lines put in the order of the sections holding them.
#include "KVPDFPage.h"
#include "KVPDFPage_prepare_shared.h"

#include "KVBitmap.h"
#include "KVPDFBaseline.h"
#include "KVPDFColumns.h"
#include "KVPDFDocument.h"
#include "KVPDFImager.h"
#include "KVPDFLog.h"
#include "KVPDFMarkPainter.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPageString.h"
#include "KVPDFServices.h"
#include "KVPDFTextBlob.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>

namespace {

bool isBlankRun(const QString &text)
{
    if (text.isEmpty())
        return true;
    return text.size() <= 4 && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' '); });
}

// The turn a page is cut into columns at: none for a page of upright text (and of mirrored or
// slanted text, which no reader turns the page for); a quarter or a half turn clockwise of its
// picture where more than half of its characters go up the page, down it, or stand upside
// down. A line splits at a column's edge only when its text goes the way the page was turned
// for.
struct PageTurn {
    int degrees = 0;

    static int degreesFor(const KVPDFTextBlob &run)
    {
        switch (KVPDFBaseline::wayOf(run)) {
        case KVPDFBaseline::Way::Up:
            return 90;
        case KVPDFBaseline::Way::Down:
            return 270;
        case KVPDFBaseline::Way::Left:
            return kvpdf::pagetext::hangsBelow(run) ? 180 : -1;
        default:
            return 0;
        }
    }
    bool splits(const KVPDFTextBlob &run) const { return degreesFor(run) == degrees; }
};

PageTurn pageTurn(const std::vector<std::shared_ptr<KVPDFBaseline>> &lines)
{
    std::map<int, qsizetype> characters;
    qsizetype all = 0;
    for (const std::shared_ptr<KVPDFBaseline> &line : lines)
        for (const std::shared_ptr<KVPDFTextBlob> &run : line->blobs()) {
            characters[PageTurn::degreesFor(*run)] += run->string.size();
            all += run->string.size();
        }
    for (const auto &[degrees, count] : characters)
        if (degrees > 0 && 2 * count > all)
            return {degrees};
    return {};
}

// The sections of `bitmap` (thresholded, as KVPDFColumns reads it) cut from its picture turned
// clockwise by `degrees`, in the order they are read there, turned back onto the bitmap: pixels,
// bottom-up, as KVPDFColumns::sectionsInRect answers.
std::vector<QRect> sectionsTurned(const KVBitmap &bitmap, int degrees)
{
    const int width = bitmap.width(), height = bitmap.height();
    const QImage upright(reinterpret_cast<const uchar *>(bitmap.bits().constData()), width, height, bitmap.bytesPerRow(),
                         QImage::Format_Grayscale8);
    const QTransform rotation = QTransform().rotate(degrees);
    const QImage turned = upright.transformed(rotation).convertToFormat(QImage::Format_Grayscale8);
    const int turnedWidth = turned.width(), turnedHeight = turned.height();
    const qsizetype rowBytes = (qsizetype(turnedWidth) + 3) & ~qsizetype(3);
    QByteArray rows(rowBytes * turnedHeight, char(255));
    for (int y = 0; y < turnedHeight; ++y)
        std::copy_n(turned.constScanLine(y), turnedWidth, rows.data() + rowBytes * y);
    const KVBitmap turnedBitmap = KVBitmap::fromData(rows, turnedWidth, turnedHeight, rowBytes, KVBitmap::ColorModel::Gray, false);
    if (turnedBitmap.isNull())
        return {};
    const QTransform back = QImage::trueMatrix(rotation, width, height).inverted();
    std::vector<QRect> sections;
    for (const QRect &p : KVPDFColumns::sectionsInRect(turnedBitmap, QRect(0, 0, turnedWidth, turnedHeight))) {
        // Bottom-up to rows, turned back, then bottom-up again.
        const QRectF rows(p.x(), turnedHeight - p.y() - p.height(), p.width(), p.height());
        const QRect onBitmap = back.mapRect(rows).toAlignedRect();
        sections.emplace_back(onBitmap.x(), height - onBitmap.y() - onBitmap.height(), onBitmap.width(), onBitmap.height());
    }
    return sections;
}

constexpr double kAnalysisScale = 0.5;
// The picture of a page of 14400 points square, PDF's largest, at that scale, with room to spare.
constexpr qint64 kAnalysisMaxPixels = qint64(1) << 28;

} // namespace

bool KVPDFPage::paintMarksForColumns(QPainter &painter)
{
    try {
        // The same start as the content's own reading: the crop box's corner at the origin.
        KVPDFGraphicsState initial;
        const QPointF origin = cropBox().value_or(mediaBox()).topLeft();
        initial.CTM = QTransform::fromTranslate(-origin.x(), -origin.y());
        const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = contentStreams();
        const QByteArray data = streams.empty() ? QByteArray() : streams.front()->decodedData();
        KVPDFGraphicsStateKeeper keeper(initial);
        KVPDFMarkPainter marks(keeper, painter);
        KVPDFContentSinkList sinks({&keeper, &marks});
        KVPDFContentInterpreter interpreter(sinks, m_document);
        interpreter.interpret(data, resources());
        return !marks.gaveUp();
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page %1 paths unreadable for column order: %2").arg(m_pageNumber + 1).arg(QString::fromUtf8(failure.what())));
        return false;
    }
}

std::vector<QRectF> KVPDFPage::prepareColumns(const std::function<bool()> &shouldStop, bool *stopped)
{
    if (stopped)
        *stopped = false;
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    // Without lines there is nothing to order, and a scan's page is not drawn for nothing; a
    // page that once ran past the budget would only run past it again.
    if (m_baselines.empty() || columnAnalysisAbandoned())
        return {};
    // The runs lie in the unrotated page with the crop box's corner as origin, so the page is
    // analysed unrotated: turned back by its own rotation when drawn.
    const QRectF media = mediaBox();
    const QRectF crop = cropBox().value_or(media);
    QRectF visible = media.intersected(crop);
    if (!visible.isValid())
        visible = media;
    const int width = int(visible.width() * kAnalysisScale + 0.5);
    const int height = int(visible.height() * kAnalysisScale + 0.5);

    // The analysis reads the bitmap the page is painted into, in place: rows a QImage can take,
    // white to start with.
    KVBitmap bitmap;
    QImage picture;
    // A page past any viewer's size gets no picture rather than an allocation that fails.
    if (width > 0 && height > 0 && qint64(width) * height <= kAnalysisMaxPixels) {
        const qsizetype rowBytes = (qsizetype(width) + 3) & ~qsizetype(3);
        bitmap = KVBitmap::fromData(QByteArray(rowBytes * height, char(255)), width, height, rowBytes, KVBitmap::ColorModel::Gray,
                                    false);
        if (!bitmap.isNull())
            picture = QImage(bitmap.mutableBits(), width, height, rowBytes, QImage::Format_Grayscale8);
    }
    if (picture.isNull()) {
        kvLog(QStringLiteral("graphics or image creation problem: %1, %2").arg(width).arg(height));
        return {};
    }
    // The budget covers reading the file as well as drawing the page: a file the renderer never
    // finishes reading is given up on as a page it never finishes drawing.
    const auto deadline =
        std::chrono::steady_clock::now() + KVPDFServices::installed()->columnAnalysisBudget.value_or(kColumnAnalysisBudget);
    const auto pastDeadline = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    const auto stopAsked = [&shouldStop] { return shouldStop && shouldStop(); };
    const auto giveUp = [&] { return stopAsked() || pastDeadline(); };
    // A stop is the reader's, not the page's: the page keeps its tries.
    const auto stop = [stopped] {
        if (stopped)
            *stopped = true;
    };
    const auto overrun = [this] {
        m_columnAnalysisOverruns.fetch_add(1, std::memory_order_acq_rel);
        kvLog(QStringLiteral("Page %1 drew too slowly for column order; its text keeps the order of its lines")
                  .arg(m_pageNumber + 1));
    };
    const std::shared_ptr<const KVPDFServices> services = KVPDFServices::installed();
    // Without a pool there is no drawing to stand in for either: the page keeps its order.
    if (!services->imagerPool || !m_document)
        return {};
    // Run coordinates to pixels: y upwards from the crop box's corner.
    const QTransform runsToPixels(kAnalysisScale, 0, 0, -kAnalysisScale, kAnalysisScale * (crop.left() - visible.left()),
                                  kAnalysisScale * (visible.bottom() - crop.top()));
    bool painted = false;
    if (services->columnAnalysisPaintsPaths) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(runsToPixels);
        painted = paintMarksForColumns(painter);
        if (!painted)
            picture.fill(255);
    }
    if (!painted) {
        bool refused = false;
        std::shared_ptr<KVPDFImager> imager = KVPDFImager::pooledPDFImagerForDataAsking(m_document->docData(), giveUp, refused);
        if (!imager) {
            if (refused && stopAsked())
                stop();
            else if (refused)
                overrun();
            return {};
        }
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The imager puts the visible box's top-left corner at the painter's origin, as the
        // picture does: no shift, even where the crop box reaches past the media box.
        painter.setTransform(QTransform::fromScale(kAnalysisScale, kAnalysisScale));
        const bool whole = imager->drawPageUnlessAborted(int(m_pageNumber), -double(rotate().value_or(0)), painter, giveUp);
        imager->returnToPool();
        imager.reset();
        if (!whole && stopAsked()) {
            stop();
            return {};
        }
        // An imager that cannot stop may still end late: its picture is dropped all the same, so
        // the page's order is the same at every preparation.
        if (!whole || pastDeadline()) {
            overrun();
            return {};
        }
    }
    {
        QPainter painter(&picture);
        // A drawn page's capitals and ascenders reach up to the run's ascent, past the box, and
        // the grey of their smoothed edges counts as dark: a row they barely touch closes the
        // gap between two lines set close. Without the glyphs (paths painted alone) the box
        // stands in for them, reaching up to the ascent and smoothed at its edges, or those
        // lines would stand a row further apart than on the drawn page, and a cut across there
        // would take two columns' first lines together.
        painter.setRenderHint(QPainter::Antialiasing, painted);
        painter.setTransform(runsToPixels);
        const double lower = painted ? 0 : 1;
        for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
            for (const std::shared_ptr<KVPDFTextBlob> &run : line->blobs()) {
                if (isBlankRun(run->string))
                    continue;
                // One point less each way (but up, where nothing else draws the glyphs) keeps
                // boxes of neighbouring lines and words apart. A turned run's box is made
                // along its line and turned back onto the page.
                const QPointF place = run->placeInLine();
                const QRectF box(place.x(), place.y() + run->descent, std::max(0.0, double(run->width) - 1),
                                 std::max(0.0, double(run->height()) - lower));
                const QTransform toPage = run->lineFrame().inverted();
                if (painted && toPage.isIdentity()) {
                    // Smoothed only at its top, where ascenders reach: its sides and foot cover
                    // the pixels a drawn box does, as glyphs' ink stops short of their advance.
                    const QRectF pixels = runsToPixels.mapRect(box);
                    const double left = std::ceil(pixels.left() - 0.5), right = std::ceil(pixels.right() - 0.5);
                    const double foot = std::ceil(pixels.bottom() - 0.5);
                    if (right > left && foot > pixels.top()) {
                        painter.save();
                        painter.resetTransform();
                        painter.fillRect(QRectF(left, pixels.top(), right - left, foot - pixels.top()), Qt::black);
                        painter.restore();
                    }
                    continue;
                }
                painter.fillRect(toPage.mapRect(box), Qt::black);
            }
    }
    picture = QImage();
    bitmap.forceAdjustContrastGrayscale();
    // A page whose text mostly goes another way is cut as a reader turning it sees it: its
    // columns then follow one another as its text reads.
    const PageTurn turn = pageTurn(m_baselines);
    const std::vector<QRect> pixels = turn.degrees == 0 ? KVPDFColumns::sectionsInRect(bitmap, QRect(0, 0, width, height))
                                                        : sectionsTurned(bitmap, turn.degrees);

    // Back to page units, a pixel of margin around each, then to run coordinates.
    std::vector<QRectF> sections;
    sections.reserve(pixels.size());
    const QPointF shift = visible.topLeft() - crop.topLeft();
    for (const QRect &p : pixels)
        sections.emplace_back(2.0 * p.x() - 1 + shift.x(), 2.0 * p.y() - 1 + shift.y(), 2.0 * p.width() + 2, 2.0 * p.height() + 2);

    const auto sectionOf = [&](const KVPDFTextBlob &run) -> int {
        const QPointF place = run.placeInLine();
        const QPointF centre = run.lineFrame().inverted().map(QPointF(place.x() + run.width / 2, place.y()));
        for (size_t k = 0; k < sections.size(); ++k)
            if (sections[k].contains(centre))
                return int(k);
        return -1;
    };
    std::vector<std::vector<std::shared_ptr<KVPDFBaseline>>> buckets(sections.size() + 1);
    for (const std::shared_ptr<KVPDFBaseline> &whole : m_baselines) {
        // A line split off is walked from its start like any other.
        std::shared_ptr<KVPDFBaseline> line = whole;
        while (line) {
            std::shared_ptr<KVPDFBaseline> rest;
            int section = -1;
            const KVPDFBaseline::Blobs runs = line->blobs();
            for (size_t k = 0; k < runs.size(); ++k) {
                const int found = sectionOf(*runs[k]);
                if (found < 0)
                    continue;
                if (section < 0) {
                    section = found;
                    buckets[size_t(section)].push_back(line);
                } else if (found != section && turn.splits(*runs[k])) {
                    // A line splits after the run it is given, so the run in the other section
                    // starts the new line. A line of text going another way than the page was
                    // cut for stays whole: on an upright page the sections go left to right
                    // and down it, so the part of a line going right to left read last would
                    // come first, and a line going up or down the page would be cut at a gap
                    // between lines of upright text.
                    rest = line->splitBaselineAtBlob(runs[k - 1].get());
                    if (rest)
                        break;
                }
            }
            if (section < 0)
                buckets.back().push_back(line);
            line = rest;
        }
    }
    m_baselines.clear();
    for (auto &bucket : buckets)
        m_baselines.insert(m_baselines.end(), bucket.begin(), bucket.end());

    auto rebuilt = std::make_shared<KVPDFPageString>();
    const std::shared_ptr<const KVPDFPageString> old = m_pageString ? m_pageString : std::make_shared<KVPDFPageString>();
    for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
        line->addBaselineBlobsToPageString(*rebuilt, *old);
    m_pageString = std::move(rebuilt);
    return sections;
}
