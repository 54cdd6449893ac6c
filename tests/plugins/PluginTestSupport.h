#pragma once
// What the plug-ins' tests share: the program's one settings store, its file as written, and the
// program's own plug-ins, loaded from the build's plugins/ folder as the program loads them and
// kept loaded for the binary's life.
#include "KVDefaults.h"
#include "KVPreferencePane.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPluginLoader>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace plugintest {

inline KVDefaults &store() { return KVDefaults::standardUserDefaults(); }

inline QByteArray settingsFile()
{
    store().synchronize();
    QFile file(store().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The root object of the plug-in `name` ("GeneralPrefsPane"), as interface T; null when it does
// not load.
template <class T> T *programPlugin(const QString &name)
{
    // As the program loads them: the loader goes, the plug-in stays loaded with its root object.
    QPluginLoader loader(QDir(FolivoTestPaths::programPlugins()).filePath(name + QStringLiteral(".so")));
    return qobject_cast<T *>(loader.instance());
}

// A preference pane of the program's plug-in, driven as the preferences window drives it.
class PaneTest : public testing::Test {
protected:
    // Makes the pane of the plug-in `name` (which fills settings its making fills), then loads its
    // view and shows it. `beforeView` runs between the two, so a test starts from the settings
    // it wants.
    void showPane(const QString &name, const std::function<void()> &beforeView = {})
    {
        auto *plugin = programPlugin<KVPreferencePanePlugin>(name);
        ASSERT_NE(plugin, nullptr) << name.toStdString();
        pane.reset(plugin->makePane(FolivoTestPaths::programPlugins()));
        ASSERT_NE(pane, nullptr);
        if (beforeView)
            beforeView();
        view.reset(pane->loadMainView());
        ASSERT_NE(view, nullptr);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The view goes before its pane, and a test's locale with them.
    void TearDown() override
    {
        view.reset();
        pane.reset();
        QLocale::setDefault(QLocale::c());
    }
    // The pane shown again, as the window does when it comes back to it.
    void reshow()
    {
        pane->willSelect();
        pane->didSelect();
    }
    template <class T> T *control(const QString &name)
    {
        T *found = view->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    std::unique_ptr<KVPreferencePane> pane;
    std::unique_ptr<QWidget> view;
};

} // namespace plugintest
