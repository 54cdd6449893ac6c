// Cropping pages to the selection rectangle, new documents from what the view shows, enlarging
// an image and the undoable image change the image edits end in.
#include "JXCropImageOverlay.h"
#include "JXFolivoCrop.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoFilter.h"
#include "JXFolivoImprint.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXFolivoPageRetargets.h"
#include "JXFolivoPrompter.h"
#include "JXImageEditHost.h"
#include "JXImageSheets.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"
#include "JXUndoFollowing.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One presenter for the whole process, empty until setNewDocumentPresenter assigns through the
// returned reference.
std::function<void(std::shared_ptr<JXFolivoDocument>)> &newDocumentPresenter()
{
    static std::function<void(std::shared_ptr<JXFolivoDocument>)> presenter;
    return presenter;
}

// A set presenter takes over the document entirely and no window is made.
void presentNewDocument(std::shared_ptr<JXFolivoDocument> document)
{
    if (newDocumentPresenter()) {
        newDocumentPresenter()(std::move(document));
        return;
    }
    auto *window = new JXFolivoDocumentWindow(std::move(document));
    // No pointer to the window is kept here, so it has to delete itself when it is closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// Packs points as bare pairs of native doubles, x before y, 16 bytes a point and no header: the
// four corners of a rectangle take 64 bytes. pointsOfData must stay its exact inverse, since the
// undo records carry control points in this form.
QByteArray pointsData(std::span<const QPointF> points)
{
    // Leaving the bytes uninitialized is fine only because the loop writes all 16 bytes of each
    // point.
    QByteArray blob(qsizetype(points.size() * 16), Qt::Uninitialized);
    for (size_t i = 0; i < points.size(); ++i) {
        const double xy[2] = {points[i].x(), points[i].y()};
        std::memcpy(blob.data() + i * 16, xy, 16);
    }
    return blob;
}

// The count comes from the size alone. The division rounds down, so 70 bytes would give 4 points
// with the odd 6 ignored, and an empty blob gives no points.
std::vector<QPointF> pointsOfData(const QByteArray &blob)
{
    std::vector<QPointF> points(size_t(blob.size()) / 16);
    for (size_t i = 0; i < points.size(); ++i) {
        double xy[2];
        // Copied rather than read through a double pointer, because an offset into a byte array
        // carries no promise of alignment for doubles.
        std::memcpy(xy, blob.constData() + i * 16, 16);
        points[i] = QPointF(xy[0], xy[1]);
    }
    return points;
}

// Takes the four values that changeImageRepFor later puts back into the same engine record to undo
// a picture change.
JXFolivoDocDisplay::StoredImage storedImageOf(const KVPDFImprint &record)
{
    return {record.document(), record.dictionary(), record.location(), record.size()};
}

// A filter named by its file's path, or by its title among the installed ones.
std::optional<JXFolivoFilterRecipe> filterNamed(const QString &filter, QString *error)
{
    // An existing path wins over a title. A relative name is looked up from the current directory,
    // so a title that matches a file there loads that file.
    if (QFileInfo::exists(filter))
        return JXFolivoFilter::load(filter, error);
    // With two filters of the same title, the first one listed is taken.
    for (const JXFolivoFilterItem &item : JXFolivoFilter::availableFilters())
        if (item.title == filter)
            return JXFolivoFilter::load(item.path, error);
    if (error)
        *error = QStringLiteral("no filter is named %1").arg(filter);
    return std::nullopt;
}

// The view's side of the image edits: its window's two image sheets (none for a view outside
// a window) and the undoable change; the information sheet stands in for the shared edit panel.
class ViewImageEdits : public JXImageEditHost {
public:
    // Keeps a plain reference to the view, so it must not be used after the view is gone; the view
    // holds it in m_imageEdits.
    explicit ViewImageEdits(JXFolivoDocDisplay &display) : m_display(display) { }
    JXBaseImagePanel *transparencyPanel() override
    {
        JXFolivoDocScrollingView *scroll = m_display.scrollView();
        return scroll ? scroll->transparencyPanel() : nullptr;
    }
    JXImageInfoPanel *imageInfoPanel() override
    {
        JXFolivoDocScrollingView *scroll = m_display.scrollView();
        return scroll ? scroll->imageInfoPanel() : nullptr;
    }
    JXImageEditPanel *imageEditPanel() override { return nullptr; }
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &bounds, const QString &filter) override
    {
        m_display.changeImageRepForImprint(imprint, rep, bounds, filter);
    }
    bool changeImageRepForImprintWithRecipe(const std::shared_ptr<JXFolivoImprint> &imprint,
                                            const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds,
                                            const JXFolivoFilterRecipe &recipe) override
    {
        m_display.changeImageRepForImprint(imprint, rep, bounds, recipe);
        return true;
    }

private:
    JXFolivoDocDisplay &m_display;
};

} // namespace

// ---- New documents -----------------------------------------------------------------------------------

void JXFolivoDocDisplay::setNewDocumentPresenter(std::function<void(std::shared_ptr<JXFolivoDocument>)> presenter)
{
    // Passing an empty function brings back the ordinary document window.
    newDocumentPresenter() = std::move(presenter);
}

// Copies the one page in view. It is limited to the selection rectangle only if there is a
// rectangle and the rectangle tool is active; otherwise the page is copied without an area.
void JXFolivoDocDisplay::newFromSelection(const QString &title)
{
    (void)title;
    if (!editingPage()) {
        beep();
        return;
    }
    const size_t start = size_t(startingPageInView());
    const bool rectangle = hasSelectionRect() && paletteItemSelectsRect();
    const QRectF area = m_selectionRect;
    std::unique_ptr<JXFolivoDocument> copy =
        rectangle ? m_document->documentCopyWithPageRange(start, 1, &area) : m_document->documentCopyWithPageRange(start, 1);
    if (!copy || copy->pageCount() == 0) {
        beep();
        return;
    }
    std::shared_ptr<JXFolivoDocument> made(copy.release());
    // Pages copied from this document may still lean on its engine documents.
    if (m_document->pdfDocument())
        made->extraDocuments().push_back(m_document->pdfDocument());
    // The source's own extra documents come along too, because its pages may in turn have been
    // copied from elsewhere.
    for (const auto &extra : m_document->extraDocuments())
        made->extraDocuments().push_back(extra);
    made->setPrintPaper(m_document->printPaper());
    made->updateChangeCount(JXDocumentChange::Done);
    presentNewDocument(std::move(made));
}

void JXFolivoDocDisplay::newOnePageDocument(const QString &title)
{
    (void)title;
    doNewOnePager();
}

// Returns the document as well as presenting it, so the presenter gets a second shared reference.
// When no blank page can be made it returns null and presents nothing.
std::shared_ptr<JXFolivoDocument> JXFolivoDocDisplay::doNewOnePager()
{
    auto document = std::make_shared<JXFolivoDocument>();
    std::shared_ptr<JXFolivoPage> page = JXFolivoPage::blankPageWithRect(document->defaultPageSizeForCreation(), document.get());
    if (!page) {
        kvLog(QStringLiteral("No blank page could be made for a new document"));
        return nullptr;
    }
    // setPages gives a document without engine data a blank one with its Info filled in.
    document->setPages({page});
    if (const int rotation = document->defaultPageRotationWhenNone(); rotation != 0)
        page->setRotation(uint32_t(rotation));
    document->updateChangeCount(JXDocumentChange::Done);
    presentNewDocument(document);
    return document;
}

// ---- Cropping ----------------------------------------------------------------------------------------

void JXFolivoDocDisplay::alertCropFailed(const QString &reason)
{
    // The detailed reason goes to the log only; the user gets the general sentence.
    kvLog(QStringLiteral("The crop changed nothing: %1").arg(reason));
    warnUser(KVLocalizedString(QStringLiteral("The pages could not be cropped; nothing was changed.")));
}

// Returns true only when the pages were really replaced. Both callers name the undo step on that
// result, so a crop that did nothing cannot rename the step before it.
bool JXFolivoDocDisplay::cropPageRangeToSelection(size_t location, size_t length)
{
    if (!hasSelectionRect() || !m_document->pdfDocument())
        return false;
    resignViews();
    QString error;
    std::vector<std::shared_ptr<JXFolivoPage>> pages =
        JXFolivoCrop::croppedPages(*m_document, location, length, m_selectionRect, &error);
    // An empty list is how croppedPages reports failure, with the reason in error.
    if (pages.empty()) {
        alertCropFailed(error);
        return false;
    }
    // This compares page pointers, not contents: the same page objects in the same order mean
    // there was nothing to crop. It ends quietly, without a warning or an undo step.
    if (pages == m_document->pages())
        return false;
    // A copy, because setPages replaces the document's list and the retargeting needs the old
    // pages beside the new ones.
    const std::vector<std::shared_ptr<JXFolivoPage>> before = m_document->pages();
    const long start = startingPageInView();
    setPages(pages, std::vector<long>{start});
    // In the same event as the page change: one undo step puts both back.
    JXFolivoPageRetargets::retarget(this, JXFolivoPageRetargets::retargetsFor(before, m_document->pages()), true);
    setFramingParameters();
    m_scrollView->update();
    return true;
}

void JXFolivoDocDisplay::cropPageToSelection(const QString &title)
{
    if (!mayModify(title) || !editingPage())
        return;
    if (cropPageRangeToSelection(size_t(startingPageInView()), 1))
        undoManager().setActionName(title);
}

// The same selection rectangle is applied to the range from page 0 through the last page, in one
// call and so under one action name.
void JXFolivoDocDisplay::cropDocumentToSelection(const QString &title)
{
    if (!mayModify(title))
        return;
    if (cropPageRangeToSelection(0, m_document->pageCount()))
        undoManager().setActionName(title);
}

// Crops nothing by itself: it makes the bounds of the last selected object the selection rectangle
// and puts the crop overlay on the page in view.
void JXFolivoDocDisplay::toolbarCrop()
{
    if (!editingPage() || m_selection.empty())
        return;
    // Held by its own shared reference, so the object stays valid below even if the tool change
    // alters m_selection.
    const std::shared_ptr<JXFolivoImprint> last = m_selection.back();
    setPaletteItemSelectsRect(false);
    setSelectionRect(last->bounds());
    resetCursorRects();
    m_scrollView->cropImageOverlay()->addTo(this, startingPageInView());
}

// ---- Enlarging an image ------------------------------------------------------------------------------

void JXFolivoDocDisplay::expandImage(const QString &title)
{
    JXFolivoPage *page = editingPage();
    if (!page || m_selection.empty())
        return;
    const std::shared_ptr<JXFolivoImprint> imprint = m_selection.back();
    const QRectF drawn = imprint->drawnBounds();
    // Imprints lie in the unturned page.
    const QRectF area = page->boundsWithoutRotation();
    // Written as "not greater than zero" so that NaN is refused along with zero and negative
    // sizes; the divisions below need positive numbers.
    if (!(drawn.width() > 0) || !(drawn.height() > 0) || !(area.width() > 0) || !(area.height() > 0))
        return;
    // Only the last selected object is enlarged, but the positions before and after cover the
    // whole selection, matching the list the undo step is registered with.
    const std::vector<QByteArray> before = positionsOfSelection();
    selectionNeedsDisplay();
    // The smaller ratio keeps the proportions and fits both sides. A 200 by 100 drawing on a 600
    // by 800 page gives min(3, 8) = 3 and becomes 600 by 300. A drawing larger than the page gets
    // a factor below 1 and shrinks.
    const float factor = std::min(float(area.width() / drawn.width()), float(area.height() / drawn.height()));
    const QPointF centre = drawn.center();
    // The first transform carries the drawing's centre to the origin, the one point that a scaling
    // leaves in place.
    imprint->scaleAroundTranslation(QTransform::fromTranslate(-centre.x(), -centre.y()), QTransform::fromScale(factor, factor));
    const QRectF scaled = imprint->drawnBounds();
    // Pushes the left edge in first, then pulls back by whatever sticks out on the right. On a
    // page from 0 to 600, a drawing 600 wide at x = 150 overhangs by 150 and ends at 0; one at -50
    // also ends at 0. The y lines do the same for the height.
    double x = std::max(scaled.x(), area.x());
    x -= std::max(0.0, x + scaled.width() - (area.x() + area.width()));
    double y = std::max(scaled.y(), area.y());
    y -= std::max(0.0, y + scaled.height() - (area.y() + area.height()));
    if (x != scaled.x() || y != scaled.y())
        imprint->transform(QTransform::fromTranslate(x - scaled.x(), y - scaled.y()));
    const std::vector<QByteArray> after = positionsOfSelection();
    const Imprints selection = m_selection;
    // The step carries both position lists, so its handler has the places to restore and the
    // places to return to.
    jxundo::registerFollowing(undoManager(), this, selection,
                              [this, before, after](const Imprints &moved) { repositionObjectsWith(moved, before, after); });
    undoManager().setActionName(title);
    noteChange();
    selectionNeedsDisplay();
    update();
}

// ---- The undoable image change -----------------------------------------------------------------------

JXImageEditHost *JXFolivoDocDisplay::imageEditHost()
{
    // Made at the first request and then kept. The caller gets a borrowed pointer that the view
    // owns.
    if (!m_imageEdits)
        m_imageEdits = std::make_shared<ViewImageEdits>(*this);
    return m_imageEdits.get();
}

void JXFolivoDocDisplay::changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint,
                                                  const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds,
                                                  const JXFolivoFilterRecipe &recipe)
{
    // The recipe is copied into shared storage, so the undo records can keep it after the caller's
    // own is gone. The filter name stays empty.
    changeImageRepForImprint(imprint, rep, bounds, QString(), std::make_shared<const JXFolivoFilterRecipe>(recipe));
}

void JXFolivoDocDisplay::changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint,
                                                  const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds,
                                                  const QString &filter)
{
    changeImageRepForImprint(imprint, rep, bounds, filter, nullptr);
}

// Where the two public forms meet. It only gathers the request into a record, and
// changeImageRepFor makes the change. A missing imprint or picture ends it without a trace.
void JXFolivoDocDisplay::changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint,
                                                  const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds,
                                                  const QString &filter, std::shared_ptr<const JXFolivoFilterRecipe> recipe)
{
    if (!imprint || !rep)
        return;
    QByteArray points = pointsData(std::as_const(*imprint).controlPoints());
    const QRectF current = imprint->bounds();
    // qFuzzyCompare is relative and fails next to zero: 0 against 1e-14 counts as different.
    // Adding 1 to both sides compares 1 with 1.00000000000001, which passes. When the bounds
    // agree, the existing control points are kept as they are instead of being rebuilt from two
    // corners.
    const bool sameBounds = qFuzzyCompare(bounds.x() + 1, current.x() + 1) && qFuzzyCompare(bounds.y() + 1, current.y() + 1)
                            && qFuzzyCompare(bounds.width() + 1, current.width() + 1)
                            && qFuzzyCompare(bounds.height() + 1, current.height() + 1);
    // Worked out without touching the imprint: setting its points would draw its record anew
    // before the change could keep the stored bytes.
    if (!sameBounds)
        points = pointsData(JXFolivoImprintGeometry::rectControlPoints(bounds.topLeft(), bounds.bottomRight()));
    ImageChangeRecord record;
    record.imprint = imprint;
    record.rep = rep;
    record.controlPoints = points;
    record.filter = filter;
    record.recipe = std::move(recipe);
    changeImageRepFor(record);
}

// Applies a record of either kind and registers its opposite. A record with rep sets a new picture
// and prepares a back record holding the stored bytes; running that one restores the bytes and
// registers the original record again. Undo and redo therefore alternate between the two through
// this one method.
void JXFolivoDocDisplay::changeImageRepFor(const ImageChangeRecord &record)
{
    const std::shared_ptr<JXFolivoImprint> &imprint = record.imprint;
    const std::shared_ptr<KVPDFImprint> engine = imprint ? imprint->pdfImprint() : nullptr;
    // Refused before noteChange, so an ignored record neither marks the document as changed nor
    // leaves an undo step.
    if (!engine || (!record.rep && !record.stored)) {
        kvLog(QStringLiteral("An image change without an image record or picture is ignored"));
        return;
    }
    noteChange();

    // The way back keeps the stored bytes themselves: a picture decoded from them would come
    // back as a new bitmap (a JPEG as pixels) without the file it came from.
    ImageChangeRecord back;
    back.imprint = imprint;
    // These points and the stored image below must be read before anything is changed, or the way
    // back would lead to the new state.
    back.controlPoints = pointsData(std::as_const(*imprint).controlPoints());
    if (record.rep) {
        back.stored = storedImageOf(*engine);
        back.filter = record.filter;
        back.recipe = record.recipe;
        // The complete forward record travels inside the back record, so a redo starts again from
        // the same picture, points and filter.
        back.redo = std::make_shared<const ImageChangeRecord>(record);
    } else {
        // Without a redo record, back has no imprint, and the check near the end then registers no
        // step.
        back = record.redo ? *record.redo : ImageChangeRecord();
    }

    // Taken before the points move, because the page is later told both the old and the new area.
    const QRectF before = imprint->bounds();
    std::vector<QPointF> points = pointsOfData(record.controlPoints);
    // This can only shorten the list: the imprint is never given more points than it has, and
    // eight stored points for an imprint of four become four.
    points.resize(std::min(points.size(), size_t(imprint->nControlPoints())));
    if (record.rep) {
        QString error;
        // A refused picture is logged and the rest still runs, including the registration of the
        // undo step.
        if (!imprint->setImageRep(*record.rep, &error))
            kvLog(QStringLiteral("The image change stored no picture: %1").arg(error));
        if (!points.empty())
            imprint->setControlPoints(points.data(), int(points.size()));
        // The filter works on the engine record, so it must follow setImageRep. A recipe takes
        // precedence over a filter name, and neither runs during an undo. A redo is not an undo,
        // so it filters the freshly set picture again.
        if (record.recipe && !undoManager().isUndoing()) {
            if (!JXFolivoFilter::filterPDFDataWithFilter(*engine, *record.recipe))
                kvLog(QStringLiteral("The image change's filter changed nothing"));
        } else if (!record.filter.isEmpty() && !undoManager().isUndoing()) {
            QString filterError;
            if (const std::optional<JXFolivoFilterRecipe> recipe = filterNamed(record.filter, &filterError)) {
                if (!JXFolivoFilter::filterPDFDataWithFilter(*engine, *recipe))
                    kvLog(QStringLiteral("The image change's filter changed nothing"));
            } else {
                kvLog(QStringLiteral("The image change's filter was not applied: %1").arg(filterError));
            }
        }
    } else {
        // The points first: setting them draws the record anew, and the stored bytes then go
        // back over that drawing.
        if (!points.empty())
            imprint->setControlPoints(points.data(), int(points.size()));
        const StoredImage &stored = *record.stored;
        engine->setDocument(stored.document);
        engine->removeFileName();
        engine->setDictionary(stored.dictionary);
        engine->setLocation(stored.location);
        engine->setSize(stored.size);
    }
    // Both branches have changed the engine record beneath the imprint. The imprint's own picture
    // and the page's cached drawing of it are out of date and have to go before the page is told
    // to redraw.
    imprint->releaseImageRep();
    // An imprint that is on no page has nothing to refresh, but its change is still registered
    // below.
    if (JXFolivoPage *page = imprint->page()) {
        page->releaseCachedImprint(imprint.get());
        const QRectF after = imprint->bounds();
        page->pageChanged(imprint.get(), &after, &before);
    }

    // Registered while an undo is running, this becomes the redo step. The name is set afterwards
    // so that it belongs to this step.
    if (back.imprint)
        jxundo::registerFollowing(undoManager(), this, back,
                                  [this](const ImageChangeRecord &again) { changeImageRepFor(again); });
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuEditImage")));
    selectionNeedsDisplay();
    update();
}
