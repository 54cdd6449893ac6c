/*
 * Lays a white strip of controls over the foot of a document view's scroll view and runs a picture
 * edit over one page or a whole document. showFor() binds the strip to a view and filters its
 * resize events, which lead back to resizedParent(). Both runs collect their image objects first
 * and pass them through applyToObject(), which calls the virtual applyToImprint(); a run that
 * changed a picture ends in closeAfterApplying(). A null m_docDisplay marks the strip as closed,
 * and m_applying keeps cancelIfActive() from closing it during a run.
 */
#include "JXImageOverlayStrip.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVUndoManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

JXImageOverlayStrip::JXImageOverlayStrip(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    hide();
}

JXImageOverlayStrip::~JXImageOverlayStrip() = default;

// An 800 by 600 scroll view with a strip height of 40 and both bars at 15 gives y = 600 - 40 - 15
// = 545 and width 785. In a view only 30 high, y stops at 0 and the strip keeps its full height,
// running past the lower edge.
QRect JXImageOverlayStrip::stripGeometry(QSize scrollSize, int stripHeight, int horizontalBarHeight, int verticalBarWidth)
{
    const int width = std::max(0, scrollSize.width() - std::max(0, verticalBarWidth));
    const int y = std::max(0, scrollSize.height() - stripHeight - std::max(0, horizontalBarHeight));
    return QRect(0, y, width, stripHeight);
}

void JXImageOverlayStrip::showFor(JXFolivoDocDisplay *view)
{
    JXFolivoDocScrollingView *scroll = view ? view->scrollView() : nullptr;
    if (!scroll)
        return;
    // The old filters have to go while the pointers still name the old pair, so this comes before
    // the assignments below.
    if (m_scrollView && m_scrollView != scroll)
        detach();
    m_docDisplay = view;
    m_scrollView = scroll;
    // setParent() hides a widget even if it was visible, which is why show() comes later; raise()
    // then lifts the strip above its siblings.
    if (parentWidget() != scroll)
        setParent(scroll);
    resizedParent();
    // Qt keeps one entry per filter object, so showing the strip again for the same view does not
    // deliver each resize twice.
    scroll->installEventFilter(this);
    view->installEventFilter(this);
    show();
    raise();
}

void JXImageOverlayStrip::resizedParent()
{
    if (!m_scrollView)
        return;
    const QScrollBar *horizontal = m_scrollView->horizontalScrollBar();
    const QScrollBar *vertical = m_scrollView->verticalScrollBar();
    // isVisibleTo() answers as if the scroll view itself were shown, so the width comes out right
    // before the window is on screen.
    const int verticalWidth = vertical->isVisibleTo(m_scrollView) ? vertical->sizeHint().width() : 0;
    const int height = std::max(sizeHint().height(), minimumSizeHint().height());
    setGeometry(stripGeometry(m_scrollView->size(), height, horizontal->sizeHint().height(), verticalWidth));
}

// isHidden() reads the strip's own flag, so the strip still counts as active while its window is
// off screen.
bool JXImageOverlayStrip::isActive() const { return parentWidget() && !isHidden() && m_docDisplay; }

// Only m_docDisplay is cleared. The strip stays a child of its scroll view and m_scrollView stays
// set, ready for the next showFor(). A second call returns null, which the callers take as nothing
// left to close.
JXFolivoDocDisplay *JXImageOverlayStrip::detach()
{
    if (m_scrollView)
        m_scrollView->removeEventFilter(this);
    JXFolivoDocDisplay *view = m_docDisplay;
    if (view)
        view->removeEventFilter(this);
    hide();
    m_docDisplay = nullptr;
    return view;
}

void JXImageOverlayStrip::cancel()
{
    // Detaching clears m_docDisplay first, so a cancelIfActive() reached through the tool change
    // below finds the strip inactive and does not recurse.
    JXFolivoDocDisplay *view = detach();
    if (!view)
        return;
    view->setPaletteItemSelects();
    view->update();
    view->setFocus(Qt::OtherFocusReason);
}

void JXImageOverlayStrip::cancelIfActive()
{
    if (isActive() && !m_applying)
        cancel();
}

QPushButton *JXImageOverlayStrip::stripButton(const QString &title, const QString &name, std::function<void()> action)
{
    auto *button = new QPushButton(KVLocalizedString(title), this);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, std::move(action));
    return button;
}

JXImageOverlayStrip::ApplyButtons JXImageOverlayStrip::makeApplyButtons()
{
    ApplyButtons buttons;
    buttons.cancel = stripButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), [this] { cancel(); });
    buttons.applyToDocument =
        stripButton(QStringLiteral("Apply to Document"), QStringLiteral("applyToDocument"), [this] { applyToDocument(); });
    buttons.apply = stripButton(QStringLiteral("Apply"), QStringLiteral("apply"), [this] { apply(); });
    buttons.apply->setDefault(true);
    return buttons;
}

void JXImageOverlayStrip::closeAfterApplying(bool focusView)
{
    JXFolivoDocDisplay *view = detach();
    if (!view)
        return;
    view->setPaletteItemSelects();
    view->update();
    if (focusView)
        view->setFocus(Qt::OtherFocusReason);
}

bool JXImageOverlayStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (watched == m_scrollView || watched == m_docDisplay))
        resizedParent();
    // The resize is only observed: the base returns false, so the watched widget still handles its
    // event.
    return QWidget::eventFilter(watched, event);
}

void JXImageOverlayStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Auto fill is off, so this fill is what covers the document in the gaps between the controls.
    painter.fillRect(rect(), Qt::white);
}

// ---- Applying ----------------------------------------------------------------------------------------

bool JXImageOverlayStrip::isImageObject(const JXFolivoImprint *imprint) { return imprint && imprint->isImageObject(); }

// The shared pointers are copied out, so a run can replace imprints in the page's list without
// upsetting an iteration over it.
std::vector<std::shared_ptr<JXFolivoImprint>> JXImageOverlayStrip::imageObjectsOf(JXFolivoPage &page)
{
    std::vector<std::shared_ptr<JXFolivoImprint>> found;
    const JXImprintList &imprints = page.imprints();
    for (auto at = imprints.rbegin(); at != imprints.rend(); ++at)
        if (isImageObject(at->get()))
            found.push_back(*at);
    return found;
}

std::shared_ptr<JXFolivoImprint> JXImageOverlayStrip::selectedImprint() const
{
    if (!m_docDisplay)
        return nullptr;
    const auto &selection = m_docDisplay->selection();
    if (selection.size() == 1)
        return selection.front();
    // This walk goes forwards, unlike imageObjectsOf(): on a page listing pictures A and B it
    // returns A, while apply() changes B and then A.
    JXFolivoPage *page = m_docDisplay->editingPage();
    if (!page)
        return nullptr;
    for (const auto &imprint : page->imprints())
        if (isImageObject(imprint.get()))
            return imprint;
    return nullptr;
}

bool JXImageOverlayStrip::applyToImprint(const std::shared_ptr<JXFolivoImprint> &, QString *error)
{
    if (error)
        *error = QStringLiteral("This strip changes no picture");
    return false;
}

bool JXImageOverlayStrip::applyToObject(const std::shared_ptr<JXFolivoImprint> &imprint, QString *error)
{
    std::shared_ptr<JXFolivoImprint> picture = imprint;
    if (picture->className() == QLatin1String("JXFolivoProxyImageImprint")) {
        // From here the replacement is edited; `imprint` still names the proxy.
        picture = m_docDisplay->replaceImageProxyWithImageImprint(picture);
        if (!picture) {
            if (error)
                *error = QStringLiteral("The image could not be read from the page");
            return false;
        }
    }
    const bool changed = applyToImprint(picture, error);
    // A document run must not keep every picture's pixels until it ends.
    picture->clearCaches();
    return changed;
}

bool JXImageOverlayStrip::apply()
{
    JXFolivoDocDisplay *view = m_docDisplay;
    JXFolivoPage *page = view ? view->editingPage() : nullptr;
    if (!page || !view->mayModify(KVLocalizedString(QStringLiteral("FolivoMenuEditImage"))))
        return false;
    std::vector<std::shared_ptr<JXFolivoImprint>> targets;
    // A single selected object that is no image leaves the targets empty and ends in the beep; it
    // does not fall back to the whole page.
    if (view->selection().size() == 1) {
        if (isImageObject(view->selection().front().get()))
            targets.push_back(view->selection().front());
    } else {
        targets = imageObjectsOf(*page);
    }
    int changed = 0;
    KVUndoManager &undo = view->undoManager();
    // One group around the loop lets a single undo take back all the pictures. The begin and end
    // calls must pair, so the loop has no early return.
    undo.beginUndoGrouping();
    m_applying = true;
    for (const auto &imprint : targets) {
        QString error;
        if (applyToObject(imprint, &error))
            ++changed;
        else
            kvLog(QStringLiteral("An image was left as it was: %1").arg(error));
    }
    m_applying = false;
    undo.endUndoGrouping();
    if (changed == 0) {
        view->beep();
        return false;
    }
    undo.setActionName(KVLocalizedString(QStringLiteral("FolivoMenuEditImage")));
    closeAfterApplying(true);
    return true;
}

JXImageOverlayStrip::DocumentRun JXImageOverlayStrip::applyToDocument()
{
    DocumentRun run;
    JXFolivoDocDisplay *view = m_docDisplay;
    JXFolivoDocument *document = view ? view->document() : nullptr;
    if (!document || !view->mayModify(KVLocalizedString(QStringLiteral("FolivoMenuEditImage"))))
        return run;

    // Counted first, so the progress shows a true share; pages only list their objects here.
    struct Target {
        std::shared_ptr<JXFolivoImprint> imprint;
        size_t pageNo;
    };
    std::vector<Target> targets;
    for (size_t pageNo = 0; pageNo < document->pageCount(); ++pageNo)
        for (auto &imprint : imageObjectsOf(*document->pages()[pageNo]))
            targets.push_back({std::move(imprint), pageNo});
    const int total = int(targets.size());

    std::unique_ptr<QProgressDialog> dialog;
    if (!m_progressHandler && total > 0) {
        dialog = std::make_unique<QProgressDialog>(KVLocalizedString(QStringLiteral("Changing the document's images…")),
                                                   KVLocalizedString(QStringLiteral("Cancel")), 0, total, view->window());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
    }
    // Asked before each picture and once at the end: three pictures give done = 0, 1, 2 and then
    // 3. processEvents() lets a click on Cancel arrive, since the loop does not return to the
    // event loop by itself.
    auto goOn = [&](int done) {
        if (m_progressHandler)
            return m_progressHandler(done, total);
        if (!dialog)
            return true;
        dialog->setValue(done);
        QCoreApplication::processEvents();
        return !dialog->wasCanceled();
    };

    KVUndoManager &undo = view->undoManager();
    // Must be matched by enableUndoRegistration() below; a cancelled run leaves the loop by break,
    // not return, so that it still gets there.
    undo.disableUndoRegistration();
    m_applying = true;
    for (int done = 0; done < total; ++done) {
        if (!goOn(done)) {
            run.cancelled = true;
            break;
        }
        QString error;
        if (applyToObject(targets[size_t(done)].imprint, &error)) {
            ++run.changed;
        } else {
            kvLog(QStringLiteral("An image of page %1 was left as it was: %2").arg(targets[size_t(done)].pageNo + 1).arg(error));
            // One entry per picture, so a page with two refused pictures is named twice. Page
            // numbers count from 0 inside, so index 0 reads as page 1.
            run.skipped.push_back(KVLocalizedString(QStringLiteral("page %1")).arg(targets[size_t(done)].pageNo + 1));
        }
    }
    // Every picture has been handled by now, so the answer is ignored and cannot mark the run as
    // cancelled.
    if (!run.cancelled)
        goOn(total);
    m_applying = false;
    // Destroys the progress dialog, so it is gone before the message below can appear.
    dialog.reset();
    undo.enableUndoRegistration();
    // Older steps would put back placed images this run replaced, or pictures it changed
    // without a record.
    if (run.changed > 0)
        undo.removeAllActions();

    // Closes even when the run was cancelled or changed nothing, unlike apply().
    closeAfterApplying(true);
    if (!run.skipped.isEmpty()) {
        view->warnUser(
            KVLocalizedString(QStringLiteral("Some images were left as they were (too large to edit, or unreadable): %1."))
                .arg(run.skipped.join(QStringLiteral(", "))));
    }
    return run;
}
