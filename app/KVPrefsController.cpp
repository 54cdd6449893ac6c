/*
 * Builds the preferences window, loads the panes into its toolbar and switches between them by
 * changing the window's height. The constructor makes only the window; the first request to show a
 * pane loads the plug-ins, and preferences(), a toolbar click and a lookup by name all lead to
 * showPreferencePaneWithIndex(). Panes, their sizes and their toolbar items are added together, so
 * one index serves them all. At quit applicationWillTerminate() stores the frame and the index,
 * which awake() and the first show of the next run read back.
 */
#include "KVPrefsController.h"

#include "KVDefaults.h"
#include "KVDefaultsFrame.h"
#include "KVLog.h"
#include "KVPreferencePane.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QPluginLoader>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kResizeMilliseconds = 150;
constexpr int kDefaultWindowWidth = 560;

// The size a pane's view asks for: the size it was given when it was built, else its hint.
QSize paneViewSize(const QWidget &view)
{
    // Qt sets WA_Resized once a widget is given an explicit size. A view without a layout may hint
    // (-1, -1), which is raised to (0, 0) so that the height sums stay right.
    return view.testAttribute(Qt::WA_Resized) ? view.size() : view.sizeHint().expandedTo(QSize(0, 0));
}

} // namespace

KVPrefsController::KVPrefsController(KVDefaults &defaults, QStringList paneNames, QString pluginsFolder, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_paneNames(std::move(paneNames)), m_pluginsFolder(std::move(pluginsFolder))
{
    awake();
}

KVPrefsController::~KVPrefsController()
{
    // The panes' views die with the window, before the panes that built them. The window being
    // taken down is no QMainWindow any more: it must not reach eventFilter.
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_window;
    // Cleared here, while the loaders, which are members, still exist.
    m_ownedPanes.clear();
}

QString KVPrefsController::defaultPluginsFolder()
{
    // absoluteFilePath() does not resolve the "..": for a program in /x/bin the result reads
    // "/x/bin/../plugins".
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../plugins"));
}

void KVPrefsController::awake()
{
    m_window = new QMainWindow;
    m_window->setWindowTitle(tr("Preferences"));
    m_window->setObjectName(QStringLiteral("KVPrefsWindow"));
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(KVPrefsToolbarIdentifier);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Without this, the toolbar's own menu action could hide the only control that switches panes.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_window->addToolBar(m_toolbar);
    m_window->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbarGroup = new QActionGroup(m_window);
    m_toolbarGroup->setExclusive(true);
    auto *content = new QWidget(m_window);
    auto *layout = new QVBoxLayout(content);
    // The frame sums count the toolbar and the pane only; a margin here would take its room from
    // the pane.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_window->setCentralWidget(content);

    for (const QKeySequence &key : {QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(Qt::Key_Escape)}) {
        auto *shortcut = new QShortcut(key, m_window);
        connect(shortcut, &QShortcut::activated, m_window, &QWidget::close);
    }
    m_window->installEventFilter(this);
    m_windowObject = m_window.data();

    // Until a pane is shown the window is its toolbar only: each pane adds its own height.
    m_emptyHeight = m_toolbar->sizeHint().height();
    QRect frame(0, 0, kDefaultWindowWidth, m_emptyHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Centred across and a sixth of the way down: a 1920 by 1080 area at (0, 0) puts the
        // window at x = (1920 - 560) / 2 = 680, y = 180.
        frame.moveTopLeft(QPoint(available.x() + (available.width() - frame.width()) / 2, available.y() + available.height() / 6));
    }
    if (const std::optional<QRect> stored = KVDefaultsFrame::frameForText(m_defaults.stringForKey(KVPrefsWindowFrame)))
        frame = *stored;
    m_window->setGeometry(frame);
    // Kept so that loadPreferences() can tell whether the window still stands where it was first
    // put.
    m_originalFrame = frame;

    m_animation = new QPropertyAnimation(m_window, "geometry", this);
    m_animation->setDuration(kResizeMilliseconds);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_currentPreference)
            m_currentPreference->willSelect();
    });
}

void KVPrefsController::loadPreferences()
{
    // Set before the loop, so the plug-ins are tried once only, even when none of them loads.
    m_loaded = true;
    const QDir folder(m_pluginsFolder);
    for (const QString &name : std::as_const(m_paneNames)) {
        auto loader = std::make_unique<QPluginLoader>(folder.absoluteFilePath(name + QStringLiteral(".so")));
        QObject *root = loader->instance();
        auto *plugin = qobject_cast<KVPreferencePanePlugin *>(root);
        // A null root means the library did not load, and the loader knows why; any other root
        // loaded but is of another type.
        if (!plugin) {
            kvLog(QStringLiteral("The preference pane %1 was left out: %2")
                      .arg(name, root ? QStringLiteral("it is no preference pane") : loader->errorString()));
            continue;
        }
        std::unique_ptr<KVPreferencePane> pane(plugin->makePane(m_pluginsFolder));
        if (!pane) {
            kvLog(QStringLiteral("The preference pane %1 was left out: it made no pane").arg(name));
            continue;
        }
        QWidget *view = pane->loadMainView();
        if (view) {
            view->setParent(m_window->centralWidget());
            view->hide();
            m_window->centralWidget()->layout()->addWidget(view);
        }
        // The count before the pane is added is its index. If the second of three plug-ins is
        // skipped, the other two get the tags 0 and 1.
        const int tag = int(m_panes.size());
        auto *item = new QAction(pane->icon(), pane->label(), m_toolbarGroup);
        item->setObjectName(pane->toolbarItemIdentifier());
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { changePreference(tag); });
        m_toolbar->addAction(item);
        // A pane without a view still gets an entry, an invalid size, so that sizes and panes keep
        // the same indexes.
        m_paneSizes.push_back(view ? paneViewSize(*view) : QSize());
        m_panes.push_back(pane.get());
        m_ownedPanes.push_back(std::move(pane));
        m_loaders.push_back(std::move(loader));
    }
    // The window's width holds the widest pane: panes differ in height only as they switch.
    int width = m_window->width();
    for (const QSize &size : m_paneSizes)
        width = std::max(width, size.width());
    // Widens only a window that nobody has moved or resized since awake(). From 560 and a widest
    // pane of 640 it becomes 640; a wider stored frame keeps its width.
    if (width != m_window->width() && m_originalFrame == m_window->geometry()) {
        m_window->resize(width, m_window->height());
        m_originalFrame = m_window->geometry();
    }
}

QMainWindow *KVPrefsController::prefsWindow() const { return m_window; }

QAction *KVPrefsController::toolbarItem(int index) const
{
    const QList<QAction *> items = m_toolbarGroup->actions();
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

bool KVPrefsController::isResizing() const { return m_animation->state() == QAbstractAnimation::Running; }

QRect KVPrefsController::resizedFrame(const QRect &frame, int oldHeight, int newHeight)
{
    // A frame 300 high that goes from a pane of 200 to one of 350 becomes 450 high. y is the top
    // edge, so the window grows or shrinks at the bottom.
    return QRect(frame.x(), frame.y(), frame.width(), frame.height() + (newHeight - oldHeight));
}

int KVPrefsController::validPaneIndex(int index, int count) { return index >= 0 && index < count ? index : 0; }

void KVPrefsController::preferences() { showPreferencePaneWithIndex(m_currentIndex); }

void KVPrefsController::showPreferencePaneWithIndex(int index)
{
    if (!m_loaded)
        loadPreferences();
    if (m_panes.empty()) {
        kvLog(QStringLiteral("No preference pane could be loaded from %1").arg(m_pluginsFolder));
        return;
    }
    // A switch during the last one's resize first finishes it.
    if (isResizing()) {
        // stop() leaves the window at the size reached so far and does not emit finished, so the
        // end frame is set by hand. The new height is worked out from it.
        m_animation->stop();
        m_window->setGeometry(m_animation->endValue().toRect());
    }
    // The frame stored at the last quit holds the pane shown then: the first pane of this run
    // takes its place.
    int oldHeight = std::max(0, m_window->height() - m_emptyHeight);
    // On the first show the old height is what the window holds beyond its toolbar: 460 less 60
    // counts as a pane of 400, and a first pane of 300 makes the window 360. Later the size noted
    // for the current pane is used. That pane is unselected even when it is shown again, so it
    // writes its settings before willSelect() reads them.
    if (m_currentIndex != -1) {
        oldHeight = m_paneSizes[m_currentIndex].height();
        m_currentPreference->didUnselect();
    }
    if (index == -1) {
        // Clamped before the cast, so a huge stored number stays a large index and falls back to
        // pane 0 below instead of wrapping round. Anything under -1 counts as -1.
        index = m_defaults.contains(KVPrefsLastPane) ? int(std::clamp<qint64>(m_defaults.integerForKey(KVPrefsLastPane), -1, INT_MAX)) : -1;
        if (index == -1)
            index = 0;
    }
    const int stored = index;
    index = validPaneIndex(index, int(m_panes.size()));
    if (stored != index)
        kvLog(QStringLiteral("There is no preference pane %1: showing the first").arg(stored));
    KVPreferencePane *pane = m_panes[index];
    // A pane without a view cannot be shown: the current pane stays and is selected again, as it
    // was unselected above. With no current pane, pane 0 is tried instead; the call cannot repeat,
    // since index 0 does not take that branch.
    if (QWidget *view = pane->mainView()) {
        pane->willSelect();
        const QRect frame = resizedFrame(m_window->geometry(), oldHeight, m_paneSizes[index].height());
        for (KVPreferencePane *each : m_panes)
            if (each->mainView())
                each->mainView()->hide();
        m_currentPreference = pane;
        m_currentIndex = index;
        // setChecked() does not emit triggered, so this does not come back through
        // changePreference().
        if (QAction *item = toolbarItem(index))
            item->setChecked(true);
        if (m_window->isVisible() && frame != m_window->geometry()) {
            m_animation->setStartValue(m_window->geometry());
            m_animation->setEndValue(frame);
            // Drops the connection of an earlier switch, which would otherwise show that pane's
            // view as well when this animation ends.
            disconnect(m_animation, &QPropertyAnimation::finished, nullptr, nullptr);
            connect(m_animation, &QPropertyAnimation::finished, view, [view] { view->show(); });
            m_animation->start();
        } else {
            m_window->setGeometry(frame);
            view->show();
        }
        // While the window is animating, the view is still hidden at this point.
        pane->didSelect();
    } else if (m_currentIndex != -1) {
        m_currentPreference = m_panes[m_currentIndex];
        // A click has already checked the item of the pane without a view; this moves the mark
        // back.
        if (QAction *item = toolbarItem(m_currentIndex))
            item->setChecked(true);
        m_currentPreference->willSelect();
        m_currentPreference->didSelect();
    } else if (index != 0) {
        showPreferencePaneWithIndex(0);
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KVPrefsController::showPreferencePaneWithName(const QString &name)
{
    if (!m_loaded)
        loadPreferences();
    // A pane whose item has no label is never found by name, and the others keep their own
    // index: counting labelled panes only would show the pane before the one asked for.
    for (int index = 0; index < int(m_panes.size()); ++index) {
        const QString label = m_panes[size_t(index)]->label();
        if (!label.isEmpty() && label == name) {
            showPreferencePaneWithIndex(index);
            return;
        }
    }
}

void KVPrefsController::changePreference(int tag) { showPreferencePaneWithIndex(tag); }

void KVPrefsController::updatePreferences()
{
    if (m_currentPreference)
        m_currentPreference->didUnselect();
}

void KVPrefsController::applicationWillTerminate()
{
    // Asked before hide(), because a hidden window is no longer the active one.
    const bool wasKey = m_window->isActiveWindow();
    if (isResizing()) {
        m_animation->stop();
        m_window->setGeometry(m_animation->endValue().toRect());
    }
    // Read after the animation was brought to its end, so the stored frame fits the stored pane
    // and not a size halfway between two.
    const QRect frame = m_window->geometry();
    m_window->hide();
    m_defaults.setString(KVPrefsWindowFrame, KVDefaultsFrame::textForFrame(frame));
    m_defaults.setInteger(KVPrefsLastPane, m_currentIndex);
    if (wasKey)
        updatePreferences();
}

bool KVPrefsController::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as plain objects: a window being destroyed is no QMainWindow any more.
    if (watched && watched == m_windowObject) {
        if (event->type() == QEvent::WindowDeactivate)
            updatePreferences();
        else if (event->type() == QEvent::Close)
            QTimer::singleShot(0, this, [this] {
                // Runs on the next turn of the event loop, because the filter sees the close event
                // before the window handles it. A window that is still visible by then was not
                // closed, and no signal is sent.
                if (m_window && !m_window->isVisible())
                    emit windowClosed();
            });
    }
    return QObject::eventFilter(watched, event);
}
