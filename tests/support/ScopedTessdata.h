#pragma once
// A recognition engine folder holding the given language packs alone, so that a test knows which
// packs are missing whatever the machine has installed: each pack links to the installed one, or
// is an empty file where none is installed (enough for the lists, which only look at the names;
// the engine cannot start with such a pack). It is TESSDATA_PREFIX while the object lives, for
// the test and the helpers it starts; the earlier value comes back after.
#include "KVOCRLanguages.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class ScopedTessdata {
public:
    explicit ScopedTessdata(const QStringList &packs)
        : m_had(qEnvironmentVariableIsSet("TESSDATA_PREFIX")), m_before(qgetenv("TESSDATA_PREFIX"))
    {
        const QStringList installed = kvocrlanguages::installedPacks();
        const QString folder = kvocrlanguages::tessdataFolder();
        valid = m_dir.isValid();
        for (const QString &pack : packs) {
            const QString file = m_dir.filePath(pack + QStringLiteral(".traineddata"));
            if (installed.contains(pack))
                valid = QFile::link(folder + QLatin1Char('/') + pack + QStringLiteral(".traineddata"), file) && valid;
            else
                valid = QFile(file).open(QIODevice::WriteOnly) && valid;
        }
        qputenv("TESSDATA_PREFIX", QFile::encodeName(m_dir.path()));
    }
    ~ScopedTessdata() { m_had ? qputenv("TESSDATA_PREFIX", m_before) : qunsetenv("TESSDATA_PREFIX"); }
    ScopedTessdata(const ScopedTessdata &) = delete;
    ScopedTessdata &operator=(const ScopedTessdata &) = delete;

    // The table's twelve packs.
    static QStringList allPacks()
    {
        QStringList packs;
        for (const kvocrlanguages::Language &language : kvocrlanguages::table())
            packs.push_back(QString::fromLatin1(language.engineCode));
        return packs;
    }

    bool valid = false;

private:
    bool m_had;
    QByteArray m_before;
    QTemporaryDir m_dir;
};
