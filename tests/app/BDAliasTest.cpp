// Durable file references and the file manager's name order.
#include "BDAlias.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(BDAliasTest, AFileIsFoundWhereItIsAndAfterARenameInItsFolderButNotAfterAMoveOrAReplacement)
{
    QTemporaryDir dir;
    const QString original = writeFile(dir, QStringLiteral("report.pdf"), "%PDF-1.4\n");
    QDir(dir.path()).mkdir(QStringLiteral("elsewhere"));
    // The same alias object is asked again after each rename below, so fullPath() has to look for
    // the file at every call and not repeat the path it was made with.
    std::optional<BDAlias> alias = BDAlias::aliasWithPath(original);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->fullPath(), original);

    const QString renamed = dir.filePath(QStringLiteral("report (final).pdf"));
    ASSERT_TRUE(QFile::rename(original, renamed));
    EXPECT_EQ(alias->fullPath(), renamed);

    // Kept as bytes and read back, it finds the same file.
    EXPECT_EQ(BDAlias::aliasWithData(alias->aliasData()).fullPath(), renamed);

    const QString moved = dir.filePath(QStringLiteral("elsewhere/report.pdf"));
    ASSERT_TRUE(QFile::rename(renamed, moved));
    EXPECT_TRUE(alias->fullPath().isEmpty()) << "a move to another folder is not followed";

    // Another file under the recorded name is not the file the alias was made of.
    std::optional<BDAlias> second = BDAlias::aliasWithPath(moved);
    ASSERT_TRUE(second);
    // The path is right again but the file behind it is a new one. A lookup by name alone would
    // return the path here.
    QFile::remove(moved);
    writeFile(dir, QStringLiteral("elsewhere/report.pdf"), "%PDF-1.7\n");
    EXPECT_TRUE(second->fullPath().isEmpty());
}

TEST(BDAliasTest, MissingFilesAndBadRecordsGiveNoAlias)
{
    QTemporaryDir dir;
    // Three ways to fail at creation: a file that does not exist, an empty path, and a relative
    // path whose base folder does not exist.
    EXPECT_FALSE(BDAlias::aliasWithPath(dir.filePath(QStringLiteral("missing.pdf"))));
    EXPECT_FALSE(BDAlias::aliasWithPath(QString()));
    EXPECT_FALSE(BDAlias::aliasWithPath(QStringLiteral("a.pdf"), dir.filePath(QStringLiteral("no-folder"))));
    // No bytes, text that is not JSON, a record without the device and inode numbers, and one
    // whose device is not a number. aliasWithData() returns no optional, so a bad record shows as
    // an empty alias.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not json"), QByteArray(R"({"path": "/x"})"),
                                    QByteArray(R"({"path": "/x", "dev": "a", "ino": "1"})")}) {
        SCOPED_TRACE(bytes.constData());
        const BDAlias alias = BDAlias::aliasWithData(bytes);
        EXPECT_TRUE(alias.isEmpty());
        EXPECT_TRUE(alias.aliasData().isEmpty());
        EXPECT_TRUE(alias.fullPath().isEmpty());
    }
}

TEST(BDAliasTest, AnAliasMadeRelativeToAFolderResolvesAgainstThatFolderWhereverItNowIs)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("docs/sub"));
    writeFile(dir, QStringLiteral("docs/sub/a.pdf"), "x");
    // The relative path is resolved against the folder in the second argument, not against the
    // current directory.
    std::optional<BDAlias> alias = BDAlias::aliasWithPath(QStringLiteral("sub/a.pdf"), dir.filePath(QStringLiteral("docs")));
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->fullPathRelativeToPath(dir.filePath(QStringLiteral("docs"))),
              dir.filePath(QStringLiteral("docs/sub/a.pdf")));
    // The base moved with its contents (a rename keeps the inodes).
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("docs"), QStringLiteral("moved")));
    // The base is passed in anew at each lookup, so "sub/a.pdf" is found under the renamed folder,
    // while the old folder, which is gone, gives an empty path and not a stale one.
    EXPECT_EQ(alias->fullPathRelativeToPath(dir.filePath(QStringLiteral("moved"))),
              dir.filePath(QStringLiteral("moved/sub/a.pdf")));
    EXPECT_TRUE(alias->fullPathRelativeToPath(dir.filePath(QStringLiteral("docs"))).isEmpty());
}

TEST(BDAliasTest, NamesCompareAsTheFileManagerOrdersThem)
{
    struct Case {
        const char *name;
        QString a, b;
        // The exact result, not just its sign: -1, 0 or 1.
        int expected;
    };
    // The two names are 2,001 units long and differ in the last one, so a comparison that stopped
    // at 1,024 would call them equal.
    const QString longA = QString(2000, u'x') + QStringLiteral("1");
    const QString longB = QString(2000, u'x') + QStringLiteral("2");
    const Case cases[] = {
        {"numbers by value", QStringLiteral("page2"), QStringLiteral("page10"), -1},
        {"numbers by value, reversed", QStringLiteral("page10"), QStringLiteral("page2"), 1},
        {"letter case ignored", QStringLiteral("Page2"), QStringLiteral("page2"), 0},
        {"full-width digits are digits", QStringLiteral("page\uFF12"), QStringLiteral("page10"), -1},
        {"full-width equals ASCII", QStringLiteral("page\uFF11\uFF10"), QStringLiteral("page10"), 0},
        {"past 1,024 units the tail still counts", longA, longB, -1},
        {"past 1,024 units, equal", longB, longB, 0},
        {"punctuation counts", QStringLiteral("a-b"), QStringLiteral("ab"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int order = CompareLikeTheFinder(c.a, c.b);
        if (c.expected == 0)
            EXPECT_EQ(order, 0);
        else
            EXPECT_EQ(order, c.expected);
        // Swapping the names must flip the sign: page2 against page10 gives -1, the reverse 1, and
        // equal names stay at 0.
        EXPECT_EQ(CompareLikeTheFinder(c.b, c.a), -c.expected) << "the order is symmetric";
    }
    QStringList names{QStringLiteral("scan10.png"), QStringLiteral("Scan1.png"), QStringLiteral("scan2.png")};
    SortLikeTheFinder(names);
    // A plain character order would put scan10.png before scan2.png, since "1" sorts before "2";
    // here 2 comes before 10, and the capital S makes no difference.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Scan1.png"), QStringLiteral("scan2.png"), QStringLiteral("scan10.png")}));
}
