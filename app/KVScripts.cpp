/*
 * Mirrors a shipped scripts tree into the user's data folder and turns a scripts folder into a
 * tree of menu entries. The copy takes the whole tree when the user has no folder yet; otherwise
 * it adds what is missing and replaces certain top-level entries once per flag kept in KVDefaults.
 * The listing is separate and only reads the disk, recursing through subfolders and links.
 */
#include "KVScripts.h"

#include "KVDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString kAppFolder = QStringLiteral("FolivoPro");

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator walk(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString source = walk.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (QFileInfo(source).isDir())
            QDir().mkpath(target);
        else if (!QFileInfo::exists(target))
            QFile::copy(source, target);
    }
}

// Replaces the user's copy of `relative` with the shipped one; a folder is replaced whole.
void replaceWithShipped(const QString &source, const QString &target)
{
    if (QFileInfo(source).isDir()) {
        QDir(target).removeRecursively();
        copyTree(source, target);
    } else {
        // The copy is finished beside the old file first, so a failed copy leaves the user's file
        // in place. QFile::copy and QFile::rename refuse an existing target, hence both removals.
        const QString fresh = target + QStringLiteral(".new");
        QFile::remove(fresh);
        if (QFile::copy(source, fresh)) {
            QFile::remove(target);
            QFile::rename(fresh, target);
        }
    }
}

// `visiting` is a stack of the canonical paths open above this call, popped on the way out. A
// folder may therefore appear twice among siblings, but never inside itself.
void collect(const QString &folder, std::vector<KVScriptEntry> &into, QStringList &visiting)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visiting.contains(canonical))
        return;
    visiting.append(canonical);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        const QFileInfo target(entry.isSymLink() ? entry.canonicalFilePath() : entry.absoluteFilePath());
        if (!target.exists())
            continue;
        KVScriptEntry item;
        item.path = entry.absoluteFilePath();
        // The target's suffix decides, not the link's: a link "Tool" to Tool.app is a script.
        if (target.isDir() && target.suffix() != QLatin1String("app")) {
            item.title = entry.fileName();
            item.isFolder = true;
            collect(target.absoluteFilePath(), item.children, visiting);
        } else {
            item.title = kvScriptTitle(entry);
        }
        into.push_back(std::move(item));
    }
    visiting.removeLast();
}
} // namespace

QString kvScriptTitle(const QFileInfo &script)
{
    // Only the last suffix goes: "Merge v1.2.sh" gives "Merge v1.2".
    return script.completeBaseName().isEmpty() ? script.fileName() : script.completeBaseName();
}

QString kvUserScriptsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + kAppFolder + QStringLiteral("/Scripts");
}

QStringList kvScriptsFolders()
{
    QStringList folders{kvUserScriptsFolder()};
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Index 0 is the writable location, already listed through kvUserScriptsFolder() whether or
    // not it exists.
    for (qsizetype i = 1; i < data.size(); ++i) {
        const QString folder = data.at(i) + u'/' + kAppFolder + QStringLiteral("/Scripts");
        if (QFileInfo(folder).isDir() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void kvCopyScripts(const QString &shipped, const QString &user, KVDefaults &defaults)
{
    if (shipped.isEmpty() || !QFileInfo(shipped).isDir())
        return;
    if (!QFileInfo(user).isDir()) {
        copyTree(shipped, user);
        return;
    }
    struct Fix {
        const char *flag;
        const char *prefix;
    };
    // Two flags share one prefix, so a user whose first flag is set still gets the second
    // replacement.
    static const Fix fixes[] = {
        {"fixedCombinePDFs", "Combine PDFs"}, {"makeCombineFat", "Combine PDFs"}, {"makeSplitFat", "Split PDF"}};
    const QDir from(shipped);
    QDirIterator walk(shipped, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString source = walk.next();
        const QString relative = from.relativeFilePath(source);
        const QString target = QDir(user).filePath(relative);
        if (!QFileInfo::exists(target)) {
            if (QFileInfo(source).isDir())
                QDir().mkpath(target);
            else
                QFile::copy(source, target);
        }
        // Only a top-level entry is replaced whole; what lies below it came with it.
        if (relative.contains(u'/'))
            continue;
        for (const Fix &fix : fixes) {
            if (!defaults.contains(QLatin1String(fix.flag)) && relative.startsWith(QLatin1String(fix.prefix))) {
                replaceWithShipped(source, target);
                defaults.setBool(QLatin1String(fix.flag), true);
            }
        }
    }
}

std::vector<KVScriptEntry> kvScriptEntries(const QString &folder)
{
    std::vector<KVScriptEntry> entries;
    QStringList visiting;
    collect(folder, entries, visiting);
    return entries;
}
