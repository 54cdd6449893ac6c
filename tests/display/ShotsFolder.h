#pragma once
// Where a display test leaves the pictures it took for a person to look at.
#include <QDir>
#include <QString>

// The folder `shots` under the working folder (or `name` inside it), made if missing.
inline QString shotsDir(const QString &name = QString())
{
    const QString dir = QDir::current().filePath(name.isEmpty() ? QStringLiteral("shots") : QStringLiteral("shots/") + name);
    QDir().mkpath(dir);
    return dir;
}
