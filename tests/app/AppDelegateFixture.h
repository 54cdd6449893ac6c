#pragma once
// The program's delegate over settings of the test's own, as the app tests start it, and a menu
// item of a window found by its selector.
#include "JXFolivoApplication.h"
#include "JXNSMenuExtensions.h"
#include "KVAppDelegate.h"
#include "KVDefaults.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>

#include <memory>

struct DelegateFixture {
    QTemporaryDir dir;
    KVDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<KVAppDelegate> delegate = std::make_unique<KVAppDelegate>(defaults);
    DelegateFixture() { jxFolivoStartApplication(); }
    ~DelegateFixture() { delegate.reset(); }
};

inline QAction *item(QMainWindow *window, const QByteArray &selector) { return jxmenu::itemWithSelector(window->menuBar(), selector); }
