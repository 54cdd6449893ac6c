#pragma once
// A preference pane: a plug-in's page of settings in the preferences window. The plug-in's root
// object implements KVPreferencePanePlugin; the window asks it for its pane once, on its first
// show, and keeps the pane for the life of the program.
//
// The pane reads and writes the program's settings itself (KVDefaults::standardUserDefaults(),
// which plug-ins share with the program) and talks to the update controller only through the
// notifications of KVSparkleNotifications.h.
//
// Order of calls: loadMainView() once, right after the pane is made; then, each time the pane is
// shown, willSelect() (read the settings into the controls), the window resizes to the view,
// didSelect(); when another pane is shown, when the window loses the keyboard and at quit,
// didUnselect() (write the controls' values to the settings). willSelect() also comes again when
// the program becomes active, so the pane shows settings changed meanwhile.
//
// Ownership: the window takes the main view over (it is reparented into the window and deleted
// with it); the pane must not delete it. Threads: main thread only.
#include <QIcon>
#include <QString>
#include <QtPlugin>

class QWidget;

class KVPreferencePane {
public:
    virtual ~KVPreferencePane() = default;

    // Builds the main view and answers it; null when the pane has nothing to show (the window
    // then stays on the pane it showed).
    virtual QWidget *loadMainView() = 0;
    // The view loadMainView() built, null before or when it built none.
    virtual QWidget *mainView() const = 0;

    virtual void willSelect() { }
    virtual void didSelect() { }
    virtual void didUnselect() { }

    // The pane's toolbar item: an identifier unique among the panes, the label shown under the
    // icon (an empty label leaves the item out of lookups by name) and the icon.
    virtual QString toolbarItemIdentifier() const = 0;
    virtual QString label() const = 0;
    virtual QIcon icon() const { return {}; }
};

class KVPreferencePanePlugin {
public:
    virtual ~KVPreferencePanePlugin() = default;
    // A new pane; `folder` is the plug-ins folder the plug-in was loaded from, where it finds
    // resources of its own. The caller owns the pane.
    virtual KVPreferencePane *makePane(const QString &folder) = 0;
};

#define KVPreferencePanePlugin_iid "com.quorvane.folivo.KVPreferencePanePlugin/1"
Q_DECLARE_INTERFACE(KVPreferencePanePlugin, KVPreferencePanePlugin_iid)
