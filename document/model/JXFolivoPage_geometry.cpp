// The page's geometry and rotation: its rectangles from the engine page's boxes, quarter turns
// that carry the imprints along, and the transforms between the turned view and the page.
#include "JXFolivoPage.h"

#include "JXFolivoDocument.h"
#include "JXFolivoGeometry.h"
#include "JXFolivoImprint.h"
#include "KVPDFPage.h"

#include <QPainter>
#include <QScopedValueRollback>

#include <optional>

namespace {

// Without an engine page the result is a default PageBoxes, so the rectangle and offset getters
// below call this without a null check of their own.
JXFolivoGeometry::PageBoxes boxesOf(const std::shared_ptr<KVPDFPage> &page)
{
    return page ? JXFolivoGeometry::pageBoxes(*page) : JXFolivoGeometry::PageBoxes{};
}

} // namespace

QRectF JXFolivoPage::croppedMediaBox() const { return m_pdfPage ? m_pdfPage->croppedMediaBox() : QRectF(); }

QRectF JXFolivoPage::boundsWithoutRotation() const { return JXFolivoGeometry::boundsWithoutRotation(boxesOf(m_pdfPage)); }

QRectF JXFolivoPage::bounds() const { return JXFolivoGeometry::bounds(boxesOf(m_pdfPage)); }

QPointF JXFolivoPage::pageOriginOffset() const { return JXFolivoGeometry::pageOriginOffset(boxesOf(m_pdfPage)); }

QPointF JXFolivoPage::quadPointsOriginOffset() const { return JXFolivoGeometry::quadPointsOriginOffset(boxesOf(m_pdfPage)); }

uint32_t JXFolivoPage::rotation() const { return m_pdfPage ? uint32_t(JXFolivoGeometry::pageRotation(m_pdfPage->rotate())) : 0; }

void JXFolivoPage::setRotation(uint32_t degrees)
{
    // Checked while still unsigned: a very large value could turn negative in the int cast below
    // and slip past an upper limit.
    if (degrees > 270)
        return;
    // With no turn to make, neither the page nor the document's change count is touched.
    const std::optional<int> turn = JXFolivoGeometry::turnForRotation(int(rotation()), int(degrees));
    if (!turn)
        return;
    rotatePage(*turn);
    if (m_document)
        m_document->updateChangeCount(JXDocumentChange::Done);
}

void JXFolivoPage::rotatePage(int degrees)
{
    // Negative and larger multiples pass as well: -90 % 90 and 450 % 90 are both 0.
    if (!m_pdfPage || degrees % 90 != 0)
        return;
    // bounds() reads the engine page's boxes on each call, so the old rectangle has to be taken
    // before setRotate; the turn's transform needs both sizes.
    const QRectF before = bounds();
    m_pageCache = QImage();
    dropBaseDrawing();
    // Walked on a copy: whatever an imprint does while it settles cannot upset the walk. Read
    // before the turn: an imprint read from the file after it would be laid out turned already,
    // and then turned once more.
    const JXImprintList list = imprints();

    m_pdfPage->setRotate(JXFolivoGeometry::rotationAfterTurn(int(rotation()), degrees));
    // A running sum, not reduced to one circle here: four turns of 90 add 360.
    m_appliedRotation += degrees;

    const QRectF after = bounds();
    const QTransform turn = JXFolivoGeometry::turnTransform(before.size(), after.size(), degrees);
    {
        // The flag covers only the imprints' turn. It returns to its former value at the end of
        // this block, before pageChanged runs, and also if an imprint throws.
        const QScopedValueRollback<bool> turning(m_turnInProgress, true);
        for (const auto &imprint : list) {
            imprint->transform(turn);
            imprint->resized();
        }
    }
    pageChanged(nullptr, &after, &before);
}

std::optional<QTransform> JXFolivoPage::pageTransform() const
{
    return JXFolivoGeometry::pageTransform(int(rotation()), bounds().size());
}

bool JXFolivoPage::setupPageRotation(QPainter &painter) const
{
    const std::optional<QTransform> transform = pageTransform();
    if (!transform)
        return false;
    // On true the painter is left with this saved state, and the caller must restore it; on false
    // it was not touched.
    painter.save();
    // Combined with the painter's present transform, so a zoom or offset set by the caller still
    // applies.
    painter.setTransform(*transform, true);
    return true;
}

QPointF JXFolivoPage::reverseTransformPointForRotatedPage(QPointF point) const
{
    return JXFolivoGeometry::turnedViewToPage(int(rotation()), bounds().size()).map(point);
}

std::vector<QPointF> JXFolivoPage::quadPointsWithPageRotation(const std::vector<QPointF> &points) const
{
    const int turned = int(rotation());
    if (turned == 0)
        return points;
    const QTransform forward = JXFolivoGeometry::pageToTurnedView(turned, bounds().size());
    std::vector<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &point : points)
        out.push_back(forward.map(point));
    return out;
}

QPainterPath JXFolivoPage::bezierPathWithPageRotation(const QPainterPath &path) const
{
    const int turned = int(rotation());
    if (turned == 0)
        return path;
    return JXFolivoGeometry::pageToTurnedView(turned, bounds().size()).map(path);
}

QPointF JXFolivoPage::textSpaceOffset() const
{
    if (!m_pdfPage)
        return {};
    const QRectF media = m_pdfPage->mediaBox();
    const std::optional<QRectF> crop = m_pdfPage->cropBox();
    // Holds the media box unless the crop box overlaps it. With media (0, 0, 612, 792) and a crop
    // of 300 by 400 at (-10, 20), the overlap starts at (0, 20) and the offset is (10, 0). A crop
    // inside the media box, or none, gives (0, 0).
    QRectF visible = media;
    if (crop) {
        const QRectF cut = media.intersected(*crop);
        if (cut.isValid())
            visible = cut;
    }
    return visible.topLeft() - (crop ? crop->topLeft() : media.topLeft());
}

QPointF JXFolivoPage::textPointForPagePoint(QPointF point) const
{
    // The offset is measured along the unturned page's axes, so the point is turned back first;
    // added earlier, the offset would be turned too.
    return reverseTransformPointForRotatedPage(point) + textSpaceOffset();
}

int64_t JXFolivoPage::charPositionInPageAtPoint(QPointF point) const
{
    // This 0 does not mean a hit: without an engine page hasCharPositionInPageAtPoint answers
    // false.
    if (!m_pdfPage)
        return 0;
    return JXFolivoGeometry::charPositionInPage(*m_pdfPage, textPointForPagePoint(point));
}

bool JXFolivoPage::hasCharPositionInPageAtPoint(QPointF point, float tolerance) const
{
    if (!m_pdfPage)
        return false;
    return JXFolivoGeometry::hasCharPositionInPage(*m_pdfPage, textPointForPagePoint(point), tolerance);
}
