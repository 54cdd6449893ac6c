/*
 * Builds a window around one document and carries control between its parts. The split holds the
 * scroll view and the sidebar; the toolbar sends its clicks to performToolbarItem and its enabling
 * questions to validateToolbarItem, and both work on the display that docDisplay finds in the
 * scroll view. The constructor hands the display callbacks and pointers into this window, and the
 * destructor takes back those that must not outlast it. Refit requests come in as posted events,
 * while focus changes and closing go out as notifications.
 */
#include "JXFolivoDocumentWindow.h"

#include "DBSourceSplitView.h"
#include "DBSourceView.h"
#include "JXFolivoApplicationEvent.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoThumbDisplay.h"
#include "JXFolivoMenuRules.h"
#include "JXFolivoToolbar.h"
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "JXHighlightChoiceView.h"
#include "JXOCRPanel.h"
#include "JXSearchDrawer.h"
#include "JXViewChoiceView.h"
#include "KVDefaults.h"
#include "KVNotificationCenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QToolBar>

#include <algorithm>

JXFolivoDocumentWindow::JXFolivoDocumentWindow(std::shared_ptr<JXFolivoDocument> document, QWidget *parent)
    : QMainWindow(parent), m_document(std::move(document))
{
    // The document must not be null here. From now on postRefitEvent can find this window through
    // it.
    m_document->setWindow(this);
    m_splitView = new DBSourceSplitView(this);
    m_scrollView = new JXFolivoDocScrollingView(m_document, m_splitView);
    // The scroll view has to exist by now, since docDisplay reads the display from it.
    m_sidebar = new JXSearchDrawer(m_document, docDisplay(), m_splitView);
    m_thumbDisplay = m_sidebar->thumbDisplay();
    m_thumbSlider = m_sidebar->zoomSlider();
    if (JXFolivoDocDisplay *display = docDisplay()) {
        display->setSidebarCommands(m_sidebar);
        // The panel is asked for through a callback, so none is made until the display needs it.
        display->setOCRPanelSource([this] { return ocrPanel(); });
        // A press of the text tools on a scan without text offers to recognise the page instead.
        display->setTextSelectionOCRPresenter([display](long pageNo) {
            // pageNo counts from 0, so a document of three pages takes 0 to 2. The range is
            // checked before the page is looked up, and false means that nothing was offered.
            JXFolivoDocument *document = display->document();
            if (!document || pageNo < 0 || size_t(pageNo) >= document->pageCount() || display->isRunningOCR()
                || !display->isPageOCRCandidate(*document->pages()[size_t(pageNo)]))
                return false;
            return display->presentOCRInterface(pageNo, 1);
        });
    }
    // The order of adding sets the sides: the first widget is the left pane, the second the right
    // one.
    m_splitView->addWidget(m_scrollView);
    m_splitView->addWidget(m_sidebar);
    setCentralWidget(m_splitView);
    makeToolbar();
    // A document closed by its password request (three wrong answers, or cancel) takes its
    // window with it.
    connect(m_document.get(), &JXFolivoDocument::closed, this, &QWidget::close);
    // The title is the file's name (Qt's "[*]" after it) and marks unsaved changes. A save
    // under another name (a copy with a password too) reads the new file back as the document's
    // engine document and takes its name once the save has ended: the title and the window's
    // file follow it then.
    // A document without a file (a scan, a new page) is titled by its name, "Untitled", until
    // its first save gives it the file's.
    const auto followFile = [this] {
        if (!m_document)
            return;
        if (m_document->filePath().isEmpty()) {
            if (windowFilePath().isEmpty())
                setWindowTitle(m_document->displayName() + QStringLiteral("[*]"));
        } else if (m_document->filePath() != windowFilePath()) {
            // Qt derives the title from the file path only while no title is set, so an earlier
            // display name has to be cleared first.
            setWindowTitle(QString());
            setWindowFilePath(m_document->filePath());
        }
    };
    followFile();
    setWindowModified(m_document->isDocumentEdited());
    // Queued, so followFile runs from the event loop after the emitting code has returned, and not
    // in the middle of a save.
    connect(m_document.get(), &JXFolivoDocument::pdfDocumentDidChange, this, followFile, Qt::QueuedConnection);
    connect(m_document.get(), &JXFolivoDocument::documentEditedChanged, this, &QWidget::setWindowModified);
    if (qApp)
        m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &JXFolivoDocumentWindow::focusChanged);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(1024, 768);
    // At most 900 x 1000: an available area of 1440 x 900 gives 900 x 900, and without a screen
    // the assumed area gives 900 x 768.
    resize(std::min(available.width(), 900), std::min(available.height(), 1000));
}

JXFolivoDocumentWindow::~JXFolivoDocumentWindow()
{
    // The children go in QWidget's destructor, and focus moves as they do: this part of the
    // window must not hear of it by then.
    disconnect(m_focusConnection);
    if (JXFolivoDocDisplay *display = docDisplay()) {
        // A recognition run ends before the sheet it reports to goes.
        display->stopOCRForClosing();
        // This callback captures the window. The display is still alive here, as the children go
        // after this body, so it has to drop the callback now.
        display->setOCRPanelSource({});
        display->setToolStrip(nullptr);
        if (display->sidebarCommands() == m_sidebar)
            display->setSidebarCommands(nullptr);
    }
    // A document that has since been given to another window keeps that one.
    if (m_document && m_document->window() == this)
        m_document->setWindow(nullptr);
}

// Fills the toolbar in steps: first the initial controls and their cloners, then the window,
// performer and validator, then the signal that follows replaced controls. The configuration is
// loaded last, when all of these are in place.
void JXFolivoDocumentWindow::makeToolbar()
{
    m_toolbar = new JXFolivoToolbar(KVDefaults::standardUserDefaults(), this);
    addToolBar(m_toolbar);
    m_toolsStrip = JXFunctionButtonView::makeToolsStrip(m_toolbar);
    m_toolsStrip->setAllowsLocking(true, 2);
    m_toolbar->setInitialControl(JXFolivoToolbar::Tools, m_toolsStrip);
    for (JXFolivoToolbar::Control control : {JXFolivoToolbar::Navigation, JXFolivoToolbar::UpDown, JXFolivoToolbar::Zoom})
        m_toolbar->setInitialControl(control, JXFolivoToolbar::makeSegmentedView(control, m_toolbar));
    auto *viewChoice = new JXViewChoiceView(m_toolbar);
    viewChoice->setWindow(this);
    viewChoice->setAction("toolbarPageDocView");
    m_toolbar->setInitialControl(JXFolivoToolbar::Function, viewChoice);
    // The cloner makes another control of the same kind under the given parent through the
    // control's own clone; an original of another type gives null.
    m_toolbar->setCloner(JXFolivoToolbar::Function, [](QWidget *original, QWidget *parent) -> QWidget * {
        auto *choice = qobject_cast<JXViewChoiceView *>(original);
        return choice ? choice->clone(parent) : nullptr;
    });
    m_toolbar->setInitialControl(JXFolivoToolbar::Highlight, new JXHighlightChoiceView(m_toolbar));
    m_toolbar->setCloner(JXFolivoToolbar::Highlight, [](QWidget *original, QWidget *parent) -> QWidget * {
        auto *choice = qobject_cast<JXHighlightChoiceView *>(original);
        return choice ? choice->clone(parent) : nullptr;
    });
    m_toolbar->setWindow(this);
    m_toolbar->setPerformer([this](const QByteArray &selector, int segment) { performToolbarItem(selector, segment); });
    m_toolbar->setValidator([this](const QString &identifier, QWidget *control) -> std::optional<bool> {
        JXFolivoDocDisplay *display = docDisplay();
        if (!display)
            return std::nullopt;
        return validateToolbarItem(*display, identifier, control);
    });
    // The strip the view reads its tool from is the toolbar's, whichever item shows it.
    connect(m_toolbar, &JXFolivoToolbar::controlChanged, this, [this](JXFolivoToolbar::Control control) {
        if (control == JXFolivoToolbar::Highlight)
            followHighlightControl();
        if (control != JXFolivoToolbar::Tools)
            return;
        m_toolsStrip = m_toolbar->toolsView();
        if (JXFolivoDocDisplay *display = docDisplay())
            display->setToolStrip(m_toolsStrip);
    });
    // The first controls were set before the signal was connected, so the strip is handed over
    // directly here, and the highlight choice likewise below.
    if (JXFolivoDocDisplay *display = docDisplay())
        display->setToolStrip(m_toolsStrip);
    m_toolsStrip->awake();
    followHighlightControl();
    m_toolbar->reloadConfiguration();
}

void JXFolivoDocumentWindow::followHighlightControl()
{
    // The highlight tool marks with the choice of the control the toolbar holds now.
    JXFolivoDocDisplay *display = docDisplay();
    if (!display)
        return;
    // The callback holds a guarded pointer: once the control is destroyed, or if the toolbar's
    // view is of another type, the display gets a default choice. It stays tied to this one
    // control, so a replacement needs another call.
    QPointer<JXHighlightChoiceView> control = qobject_cast<JXHighlightChoiceView *>(m_toolbar->highlightView());
    display->setHighlightChoiceSource([control] { return control ? control->currentChoice() : JXHighlightChoice{}; });
}

// Answers whether the whole item is enabled. For the segmented items and the tools the answer is
// true, and the real state is set on the single segments, cells and menu items as a side effect.
bool JXFolivoDocumentWindow::validateToolbarItem(JXFolivoDocDisplay &display, const QString &identifier, QWidget *control)
{
    using namespace JXFolivoMenuRules;
    const auto setSegments = [control](Segments segments) {
        if (JXSegmentedControl *strip = JXFolivoToolbar::segmentsOf(control)) {
            strip->setSegmentEnabled(0, segments.first);
            strip->setSegmentEnabled(1, segments.second);
            strip->update();
        }
        return true;
    };
    if (identifier == u"toolbarPageUpDown")
        return setSegments(pageUpDownSegments(display));
    if (identifier == u"toolbarZoom")
        return setSegments(zoomSegments(display));
    if (identifier == u"toolbarNavigation")
        return setSegments({display.canNavigateBack(), display.canNavigateForward()});
    if (identifier == u"toolbarTools") {
        if (auto *strip = qobject_cast<JXFunctionButtonView *>(control)) {
            const ToolStripState state = toolStripState(display);
            // Two numberings meet here. The data values 2 and 4 belong to items in the menu of
            // cell 0, while the tags 2, 3 and 4 below are cells of the strip itself. Menu items
            // with other data keep their state.
            if (auto *cell = qobject_cast<JXFunctionButtonMenuCell *>(strip->cellWithTag(0)))
                for (QAction *item : cell->menu()->actions()) {
                    if (item->data().toInt() == 2)
                        item->setEnabled(state.scrollItem);
                    else if (item->data().toInt() == 4)
                        item->setEnabled(state.rectSelectItem);
                }
            for (int tag : {2, 3, 4})
                if (JXFunctionButtonCell *cell = strip->cellWithTag(tag))
                    cell->setEnabled(state.creationCells);
            strip->matrix()->update();
            strip->update();
        }
        return true;
    }
    return toolbarItemEnabled(display, identifier);
}

// Runs a toolbar click on the display. For the two-part controls segment 0 means out, up or back,
// and any other value the opposite; the remaining commands ignore the segment.
void JXFolivoDocumentWindow::performToolbarItem(const QByteArray &selector, int segment)
{
    JXFolivoDocDisplay *display = docDisplay();
    if (!display)
        return;
    if (selector == "toolbarZoom")
        segment == 0 ? display->zoomOut() : display->zoomIn();
    else if (selector == "toolbarPageUpDown")
        segment == 0 ? display->pageUp(true) : display->pageDown(true);
    else if (selector == "toolbarNavigation")
        segment == 0 ? display->navigateBack(true) : display->navigateForward(true);
    else if (selector == "toolbarTools")
        display->toolbarTools();
    else if (selector == "toolbarRotateLeft")
        display->toolbarRotateLeft();
    else if (selector == "toolbarRotateRight")
        display->toolbarRotateRight();
    else if (selector == "toolbarCorrectText")
        display->toolbarCorrectText();
    else if (selector == "toolbarPrint")
        display->printDocument(QString());
    else
        // The others are the view's invokable commands of the same name ("toolbarInfo" shows or
        // hides the inspector, "toolbarLibrary" the library).
        QMetaObject::invokeMethod(display, selector.constData());
    // The command may have changed the page, the zoom or the navigation history, so the enabled
    // states are worked out again at once.
    m_toolbar->validateVisibleItems();
}

QString JXFolivoDocumentWindow::firstResponderChangedNotification()
{
    return QStringLiteral("JXFolivoDocDisplayFirstResponderChanged");
}

JXOCRPanel *JXFolivoDocumentWindow::ocrPanel()
{
    // Made on the first call and reused afterwards; the window is its parent.
    if (!m_ocrPanel)
        m_ocrPanel = new JXOCRPanel(this);
    return m_ocrPanel;
}

JXFolivoDocDisplay *JXFolivoDocumentWindow::docDisplay() const { return m_scrollView ? m_scrollView->docDisplay() : nullptr; }

QWidget *JXFolivoDocumentWindow::viewWithTag(int tag) const
{
    // The tags are the classes' own constants. As case labels they must all differ, or this does
    // not compile.
    switch (tag) {
    case JXFolivoDocDisplay::kTag: return docDisplay();
    case JXFolivoDocScrollingView::kTag: return m_scrollView;
    case DBSourceView::kTag: return m_sidebar;
    case JXFolivoThumbDisplay::kTag: return m_thumbDisplay;
    default: return nullptr;
    }
}

// Follows the imprint to its page, document and window, and returns false with nothing posted if a
// link is missing. True means that the request is queued, not that the box has been refitted;
// event does that later.
bool JXFolivoDocumentWindow::postRefitEvent(std::shared_ptr<JXFolivoImprint> imprint)
{
    if (!imprint || !imprint->page() || !imprint->page()->document())
        return false;
    // Looked up before the imprint is moved into the event, which leaves the local pointer empty.
    // Once posted, the event belongs to Qt's queue, which deletes it.
    QObject *window = imprint->page()->document()->window();
    if (!window)
        return false;
    QCoreApplication::postEvent(window, new JXFolivoApplicationEvent(JXFolivoApplicationEvent::kRefitSubtype, std::move(imprint)),
                                Qt::HighEventPriority);
    return true;
}

bool JXFolivoDocumentWindow::event(QEvent *event)
{
    if (event->type() == JXFolivoApplicationEvent::eventType()) {
        // The cast rests on the type check: the registered number is the one this event class
        // passes to its base.
        auto *own = static_cast<JXFolivoApplicationEvent *>(event);
        if (own->subtype() == JXFolivoApplicationEvent::kRefitSubtype) {
            // Released here rather than with the event: the box is settled now.
            if (std::shared_ptr<JXFolivoImprint> imprint = own->takeImprint())
                imprint->fitSizeBox();
        }
    }
    return QMainWindow::event(event);
}

void JXFolivoDocumentWindow::focusChanged(QWidget *, QWidget *now)
{
    // The signal covers the whole application, so a loss of focus and widgets of other windows are
    // passed over. The last widget stays remembered: leaving the window and coming back to the
    // same field posts nothing.
    if (!now || now->window() != this || now == m_firstResponder)
        return;
    m_firstResponder = now;
    KVNotificationCenter::defaultCenter().post(firstResponderChangedNotification(), docDisplay());
}

// Takes a window into the list whose opacity follows this window's activation; null and duplicates
// are ignored. The opacity is set at once, because changeEvent acts only on the next change.
void JXFolivoDocumentWindow::addChildWindow(QWidget *window)
{
    if (!window || std::find(m_childWindows.begin(), m_childWindows.end(), window) != m_childWindows.end())
        return;
    m_childWindows.emplace_back(window);
    window->setWindowOpacity(isActiveWindow() ? 0.8 : 0.0);
}

void JXFolivoDocumentWindow::removeChildWindow(QWidget *window)
{
    // Entries whose widget has been destroyed are swept out along with the one asked for.
    std::erase_if(m_childWindows, [window](const QPointer<QWidget> &child) { return !child || child == window; });
}

void JXFolivoDocumentWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Each time the window becomes active the document checks its file, since another program may
    // have written it meanwhile.
    if (isActiveWindow() && m_document)
        m_document->tellIfFileChangedOnDisk();
    // The same two values as in addChildWindow, so keep them in step. At 0.0 a child window is
    // fully transparent but not hidden in Qt's sense.
    const double opacity = isActiveWindow() ? 0.8 : 0.0;
    for (const QPointer<QWidget> &child : m_childWindows)
        if (child)
            child->setWindowOpacity(opacity);
}

void JXFolivoDocumentWindow::closeEvent(QCloseEvent *event)
{
    // Qt may deliver a close more than once (the document closing a window already closed);
    // the view saves its memory and panels forget the document once.
    if (!m_closePosted) {
        // Set before posting, so a close that an observer sets off during the notification does
        // not post it a second time.
        m_closePosted = true;
        KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::documentClosedNotification(), docDisplay());
    }
    QMainWindow::closeEvent(event);
}
