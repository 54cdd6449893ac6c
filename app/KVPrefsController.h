#pragma once
// The preferences window: the preference panes (KVPreferencePane.h) of the plug-ins named at
// construction, loaded from the plug-ins folder on the first show and kept for the life of the
// program, one toolbar item a pane, and the window resized to each pane with its top edge
// fixed.
//
// Panes and tags: the toolbar holds the panes that loaded, in the order named; an item's tag is
// its pane's index in that list. A plug-in that does not load, or loads but is no pane, is
// skipped (logged), so tags and indexes always match the panes shown.
//
// Settings: "lastprefspane" (the index of the pane shown at quit, -1 when none was shown) and
// "NSWindow Frame Preferences" (the window's frame at quit in rectangle text, "{{x, y}, {w, h}}"
// with x and y the top-left corner: the frame the window had, pane and all). The next run's
// window takes that frame, and its first pane takes the place of the one it held, the top edge
// kept. A stored frame of height 0 or less, or that does not read, is ignored; a stored pane
// index outside the panes shows pane 0.
//
// Panes write their settings when another pane is shown, when the window loses the keyboard and
// at quit (while the window had it); they read them again when shown and when the program
// becomes active. Ctrl+W and Escape close the window.
//
// Threads: main thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class KVDefaults;
class KVPreferencePane;
class QAction;
class QActionGroup;
class QMainWindow;
class QPluginLoader;
class QPropertyAnimation;
class QToolBar;

// The preference panes the program ships, in toolbar order.
inline const QStringList KVPreferencePanes{QStringLiteral("GeneralPrefsPane"), QStringLiteral("OcrPrefsPane"),
                                           QStringLiteral("UpdatePrefsPane")};
inline const QString KVPrefsLastPane = QStringLiteral("lastprefspane");
inline const QString KVPrefsWindowFrame = QStringLiteral("NSWindow Frame Preferences");
inline const QString KVPrefsToolbarIdentifier = QStringLiteral("KVPrefsToolbar");

class KVPrefsController : public QObject {
    Q_OBJECT
public:
    // `paneNames` are plug-in file names without the ".so", looked up in `pluginsFolder`.
    // `defaults` must outlive the controller.
    KVPrefsController(KVDefaults &defaults, QStringList paneNames, QString pluginsFolder, QObject *parent = nullptr);
    ~KVPrefsController() override;

    // The program's plug-ins folder: "plugins" beside the folder of the running program.
    static QString defaultPluginsFolder();

    // Shows the pane shown last (the one of the previous run at first).
    void preferences();
    // Shows pane `index`; -1 means the pane stored at the last quit. An index outside the panes
    // shows pane 0. Nothing when no pane loaded.
    void showPreferencePaneWithIndex(int index);
    // Shows the first pane whose label is `name`; a pane without a label is never matched. No
    // match does nothing.
    void showPreferencePaneWithName(const QString &name);
    // Tells the pane shown that it is unselected, so it writes its settings.
    void updatePreferences();
    // Stores the window's frame and the pane shown; the program calls it as it ends.
    void applicationWillTerminate();

    QMainWindow *prefsWindow() const;
    QToolBar *toolbar() const { return m_toolbar; }
    int currentPreferenceIndex() const { return m_currentIndex; }
    KVPreferencePane *currentPreference() const { return m_currentPreference; }
    const std::vector<KVPreferencePane *> &preferencePanes() const { return m_panes; }
    // The toolbar item of pane `index`, null outside the panes.
    QAction *toolbarItem(int index) const;
    // While the window is animating to a pane's size.
    bool isResizing() const;

    // The rules of the window, apart from its widgets.
    // The frame after switching from a pane `oldHeight` high to one `newHeight` high: the top
    // edge and the width stay.
    static QRect resizedFrame(const QRect &frame, int oldHeight, int newHeight);
    // The pane to show for a requested index among `count` panes (-1 already resolved).
    static int validPaneIndex(int index, int count);

signals:
    // The window was closed by the user (Ctrl+W, Escape or its close button).
    void windowClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awake();
    void loadPreferences();
    void changePreference(int tag);

    KVDefaults &m_defaults;
    QStringList m_paneNames;
    QString m_pluginsFolder;
    QPointer<QMainWindow> m_window;
    QObject *m_windowObject = nullptr; // m_window as the event filter sees it; only compared
    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_toolbarGroup = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    std::vector<std::unique_ptr<QPluginLoader>> m_loaders;
    std::vector<KVPreferencePane *> m_panes;
    std::vector<std::unique_ptr<KVPreferencePane>> m_ownedPanes;
    std::vector<QSize> m_paneSizes;
    KVPreferencePane *m_currentPreference = nullptr;
    int m_currentIndex = -1;
    bool m_loaded = false;
    QRect m_originalFrame;
    // The window's height without a pane (its toolbar): what a frame holds beyond it is the pane
    // it showed.
    int m_emptyHeight = 0;
};
