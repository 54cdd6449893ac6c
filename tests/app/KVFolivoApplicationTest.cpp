// The open command's password: read from a file, held only while the command opens.
#include "KVFolivoApplication.h"

#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVPasswordLine.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

TEST(KVFolivoApplicationTest, ThePasswordIsTheFilesFirstLineWithoutItsLineBreak)
{
    QTemporaryDir dir;
    struct Row {
        const char *what;
        QByteArray contents;
        QString password;
    };
    const Row rows[] = {
        {"a line", "s3cret\n", QStringLiteral("s3cret")},
        {"no line break", "s3cret", QStringLiteral("s3cret")},
        {"a DOS line", "s3cret\r\nignored\n", QStringLiteral("s3cret")},
        {"spaces are part of it", " two words \n", QStringLiteral(" two words ")},
        {"UTF-8", "p\xc3\xa4ss\n", QStringLiteral(u"p\u00e4ss")},
        {"empty", "", QString()},
        // The script client reads to the same limit: a byte kept by one and not the other is a
        // password that opens from the menu and not from a script.
        {"a line past the limit, cut at it", QByteArray(qsizetype(kvPasswordLineLimit), 'a') + "b\n",
         QString(qsizetype(kvPasswordLineLimit), u'a')},
        {"a line that fills the limit", QByteArray(qsizetype(kvPasswordLineLimit) - 1, 'a') + "\n",
         QString(qsizetype(kvPasswordLineLimit) - 1, u'a')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = writeFile(dir, QStringLiteral("password"), row.contents);
        QString password = QStringLiteral("before"), error;
        ASSERT_TRUE(KVFolivoApplication::readPasswordFile(path, &password, &error));
        EXPECT_EQ(password, row.password);
    }
    QString password, error;
    EXPECT_FALSE(KVFolivoApplication::readPasswordFile(dir.filePath(QStringLiteral("missing")), &password, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KVFolivoApplicationTest, TheCommandsPasswordIsSeenWhileItOpensAndGoneAfterwards)
{
    QString seen;
    KVFolivoApplication::handleOpenScriptCommand(QStringLiteral("pw"),
                                                 [&seen] { seen = JXFolivoDocument::passwordFromOpenScriptCommand(); });
    EXPECT_EQ(seen, QStringLiteral("pw"));
    EXPECT_TRUE(KVFolivoApplication::passwordFromOpenScriptCommand().isEmpty());
    // Also when the opening throws.
    EXPECT_THROW(
        KVFolivoApplication::handleOpenScriptCommand(QStringLiteral("pw"), [] { throw std::runtime_error("open failed"); }),
        std::runtime_error);
    EXPECT_TRUE(KVFolivoApplication::passwordFromOpenScriptCommand().isEmpty());
}

// The product has one name wherever the program names itself to a user: window titles and alert
// titles take the shown name, which is the name of the program's own texts; the application name
// underneath stays what it was, since the settings' place derives from it.
TEST(KVFolivoApplicationNameTest, UsersSeeTheNameOfTheProgramsOwnTexts)
{
    const QString before = QCoreApplication::applicationName();
    jxFolivoStartApplication();
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), KVBundleName);
    EXPECT_EQ(JXFolivoDocDisplay::applicationTitle(), KVBundleName);
    EXPECT_EQ(KVAppDelegateAppName, KVBundleName);
    EXPECT_EQ(perhapsProString(QStringLiteral("Quit Folivo")), QStringLiteral("Quit ") + KVBundleName);
    EXPECT_EQ(QCoreApplication::applicationName(), before);
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull()) << "the program's icon is not among its resources";
}
