#pragma once
// What the plug-ins' tests share: the program's one settings store, its file as written, and the
// program's own plug-ins, loaded from the build's plugins/ folder as the program loads them and
// kept loaded for the binary's life.
#include "KVDefaults.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>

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

} // namespace plugintest
