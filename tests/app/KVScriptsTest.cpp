// The Scripts menu's folders: the shipped tree copied for the user, and what each folder offers.
#include "KVScripts.h"

#include "KVDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// writeFile with the folders on the way made.
QString put(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    // absolutePath() drops the last component, so for "shipped/Tools/Count Pages.sh" it is
    // "shipped/Tools" that gets made, missing parents included, and writeFile finds its folder
    // there.
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    return writeFile(dir, name, data);
}

// Turns the tree into one list, depth first: a folder's own line comes with a trailing slash, then
// its children under its path, as in "Batch/" followed by "Batch/Stamp". The order of the entries
// is kept, so comparing two lists checks the sorting too.
QStringList flatten(const std::vector<KVScriptEntry> &entries, const QString &prefix = {})
{
    QStringList out;
    for (const KVScriptEntry &entry : entries) {
        out << prefix + entry.title + (entry.isFolder ? QStringLiteral("/") : QString());
        if (entry.isFolder)
            out << flatten(entry.children, prefix + entry.title + u'/');
    }
    return out;
}

// A file that cannot be opened gives "<missing>" and not empty bytes, so a failed comparison tells
// an absent file from an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(KVScriptsTest, AFirstCopyEqualsTheShippedTreeAndLaterCopiesKeepTheUsersFiles)
{
    QTemporaryDir dir;
    put(dir, QStringLiteral("shipped/Combine PDFs.sh"), "new combine");
    put(dir, QStringLiteral("shipped/Tools/Count Pages.sh"), "count");
    put(dir, QStringLiteral("shipped/.README"), "hidden");
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    const QString user = dir.filePath(QStringLiteral("data/FolivoPro/Scripts"));
    kvCopyScripts(shipped, user, defaults);
    // diff -r exits with 0 only when both trees hold the same names and the same bytes. It looks
    // at dot files too, so the hidden .README must have been copied.
    const ToolResult diff = runTool(QStringLiteral("diff"), {QStringLiteral("-r"), shipped, user});
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString();
    EXPECT_FALSE(defaults.contains(QStringLiteral("fixedCombinePDFs"))) << "a fresh copy needs no fix";

    // The user changed a script and removed another; the shipped tree gained one.
    put(dir, QStringLiteral("data/FolivoPro/Scripts/Tools/Count Pages.sh"), "mine");
    // This has to be in place while the flag is still unset. Both user files now differ from the
    // shipped ones, yet the next copy may replace only this one and must leave "Count Pages.sh"
    // alone.
    put(dir, QStringLiteral("data/FolivoPro/Scripts/Combine PDFs.sh"), "old combine");
    // A shipped file that is absent from the user's folder is copied again, even one the user
    // deleted.
    QFile::remove(QDir(user).filePath(QStringLiteral(".README")));
    put(dir, QStringLiteral("shipped/Split PDF.sh"), "split");
    kvCopyScripts(shipped, user, defaults);
    EXPECT_EQ(contents(QDir(user).filePath(QStringLiteral("Tools/Count Pages.sh"))), "mine");
    EXPECT_EQ(contents(QDir(user).filePath(QStringLiteral(".README"))), "hidden");
    EXPECT_EQ(contents(QDir(user).filePath(QStringLiteral("Split PDF.sh"))), "split");
    // The faulty earlier copy of Combine PDFs is replaced once, and the flag remembers it.
    EXPECT_EQ(contents(QDir(user).filePath(QStringLiteral("Combine PDFs.sh"))), "new combine");
    EXPECT_TRUE(defaults.contains(QStringLiteral("fixedCombinePDFs")));
    // With the flag set, this script is now kept like any other the user has edited, however many
    // copies follow.
    put(dir, QStringLiteral("data/FolivoPro/Scripts/Combine PDFs.sh"), "edited again");
    kvCopyScripts(shipped, user, defaults);
    kvCopyScripts(shipped, user, defaults);
    EXPECT_EQ(contents(QDir(user).filePath(QStringLiteral("Combine PDFs.sh"))), "edited again");

    // Nothing shipped: nothing happens.
    kvCopyScripts(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("other")), defaults);
    // A missing source must not leave even an empty destination folder behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("other"))));
}

TEST(KVScriptsTest, AFolderOffersItsScriptsWithLinkedFoldersAsSubmenusAndHiddenNamesSkipped)
{
    QTemporaryDir dir;
    put(dir, QStringLiteral("Scripts/Rotate All.sh"), "x");
    put(dir, QStringLiteral("Scripts/.hidden.sh"), "x");
    put(dir, QStringLiteral("Scripts/Export/To Text.py"), "x");
    // A directory whose name ends in .app counts as one script: the list below shows "Viewer"
    // without a slash, and its "run" does not appear.
    put(dir, QStringLiteral("Scripts/Viewer.app/run"), "x");
    // This folder lies outside Scripts, so "Batch/Stamp" can be listed only by following the link
    // made below.
    put(dir, QStringLiteral("Elsewhere/Batch/Stamp.sh"), "x");
    const QDir scripts(dir.filePath(QStringLiteral("Scripts")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Elsewhere/Batch")), scripts.filePath(QStringLiteral("Batch"))));
    // A link may be made to a target that does not exist; the entry is then expected to be left
    // out of the list.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), scripts.filePath(QStringLiteral("Dangling"))));
    // A link back to the folder itself is listed once, not followed again.
    ASSERT_TRUE(QFile::link(scripts.path(), scripts.filePath(QStringLiteral("Loop"))));
    const std::vector<KVScriptEntry> entries = kvScriptEntries(scripts.path());
    // Folders and scripts are sorted together by title, not folders first, and the extension is
    // dropped: "To Text.py" is offered as "To Text". "Loop/" stands without children because it
    // leads back to the folder being read.
    EXPECT_EQ(flatten(entries),
              (QStringList{"Batch/", "Batch/Stamp", "Export/", "Export/To Text", "Loop/", "Rotate All", "Viewer"}));
    EXPECT_TRUE(kvScriptEntries(dir.filePath(QStringLiteral("nowhere"))).empty());
}
