// The Help menu's ways out: the "Open with" desktop entry, the support mail through the
// desktop's mail program, and the addresses the menu opens.
#include "AppDelegateFixture.h"
#include "KVHelpActions.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a check for expected text fails in the caller,
// with the caller's own message.
QByteArray readHelpTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(KVHelpActionsTest, TheOpenWithEntryValidatesQuotesItsProgramAndIsKeptUnlessReplaced)
{
    // The desktop's own validator judges the entry, so without it the test is skipped before
    // anything is removed or installed.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    QTemporaryDir dir;
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    // The path holds a space, a double quote and a dollar sign, which all need quoting or escaping
    // in an Exec line.
    const QString program = dir.filePath(QStringLiteral("Folivo Pro/bin/fol\"ivo$1"));
    // The entry's place is given by kvhelp and not by the temporary folder. One left from an
    // earlier run would be kept by the first install, so it is removed beforehand.
    QFile::remove(kvhelp::openWithEntryPath());
    ASSERT_TRUE(kvhelp::installOpenWithEntry(defaults, program, false));
    const QString entry = kvhelp::openWithEntryPath();
    const QByteArray text = readHelpTestFile(entry);
    EXPECT_TRUE(text.contains("Name=Open with FolivoPro\n")) << text.constData();
    EXPECT_TRUE(text.contains("MimeType=application/pdf;\n"));
    // Shown in the desktop's menus, with the program's icon where the entry's name finds it.
    EXPECT_FALSE(text.contains("NoDisplay")) << text.constData();
    EXPECT_TRUE(text.contains("Icon=folivo\n")) << text.constData();
    EXPECT_TRUE(readHelpTestFile(kvhelp::openWithIconPath()).contains("<svg"));
    // Two rounds of escaping apply. Inside the quoted argument the quote and the dollar sign get a
    // backslash, and as a string value of the entry each backslash is doubled, so the file reads
    // fol\\"ivo\\$1. The C++ literal doubles every backslash once more. %F lets the desktop pass
    // several files at once.
    EXPECT_TRUE(text.contains("Exec=\"" + dir.path().toUtf8() + "/Folivo Pro/bin/fol\\\\\"ivo\\\\$1\" %F\n")) << text.constData();
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validate.waitForFinished(120000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData() << validate.readAllStandardError().constData();
    EXPECT_TRUE(defaults.boolForKey(KVHelpFixedWorkflowPref));
    EXPECT_TRUE(defaults.boolForKey(KVHelpUnixWorkflowPref));

    // From the menu again: the entry there stays, and the flags are set all the same.
    {
        // The added line marks this very file: it survives if the entry is kept and vanishes if it
        // is rewritten. Leaving the block closes the file, so the line is on disk before the next
        // read.
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("X-Kept=yes\n");
    }
    // Both flags are cleared so that the second install has to set them itself; those left by the
    // first would satisfy the checks below.
    defaults.removeObject(KVHelpFixedWorkflowPref);
    defaults.removeObject(KVHelpUnixWorkflowPref);
    ASSERT_TRUE(kvhelp::installOpenWithEntry(defaults, program, false));
    EXPECT_TRUE(readHelpTestFile(entry).contains("X-Kept=yes"));
    EXPECT_TRUE(defaults.boolForKey(KVHelpFixedWorkflowPref));
    EXPECT_TRUE(defaults.boolForKey(KVHelpUnixWorkflowPref));
    // With true as the last argument the entry is written anew. It equals the first text byte for
    // byte, so the added line is gone.
    ASSERT_TRUE(kvhelp::installOpenWithEntry(defaults, program, true));
    EXPECT_EQ(readHelpTestFile(entry), text);
    QFile::remove(entry);
}

TEST(KVHelpActionsTest, SupportMailGoesToTheMailProgramAsAMailtoAddress)
{
    EXPECT_EQ(kvhelp::supportMailAddress(), "mailto:support@quorvane.com?subject=Folivo");
    QTemporaryDir bin;
    const QString received = bin.filePath(QStringLiteral("received"));
    {
        QFile fake(bin.filePath(QStringLiteral("xdg-email")));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        // The fake program writes its arguments to a .part file and then renames it. The wait
        // below looks for existence alone, and the rename makes the file appear with its whole
        // content, so a half-written one is not read.
        fake.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + received.toUtf8() + ".part\" && mv \"" + received.toUtf8() + ".part\" \""
                   + received.toUtf8() + "\"\n");
        fake.close();
        // Without the execute permission the script could not be started as a program.
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front of the old PATH, so the fake is found before an installed
    // xdg-email, while sh and mv are still found behind it.
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    DelegateFixture fixture;
    fixture.delegate->doEmailSupport();
    // PATH is put back before the assertion that may leave the test early, so a failure does not
    // pass the changed PATH on to later tests.
    qputenv("PATH", path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(received); }, 10000));
    // The script prints one line for each argument, so a single line means that the address
    // arrived whole and alone.
    EXPECT_EQ(readHelpTestFile(received), "mailto:support@quorvane.com?subject=Folivo\n");
}

// A desktop without a program for web pages: xdg-open is there but ends with status 3. The user
// is told, with the address to take elsewhere; a desktop that shows the page says nothing.
TEST(KVHelpActionsTest, APageTheDesktopCannotShowIsToldWithItsAddress)
{
    // status is what the fake launcher exits with, and told says whether an alert is expected: any
    // of the failing codes used here brings one, 0 does not.
    struct Case {
        const char *name;
        int status;
        bool told;
    } cases[] = {{"no program for the page", 3, true}, {"the program failed", 4, true}, {"shown", 0, false}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir bin;
        const QString received = bin.filePath(QStringLiteral("received"));
        {
            QFile fake(bin.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
            // The arguments are recorded before the script exits with the case's status, so the
            // file shows that the launcher ran even when it then reports failure.
            fake.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + received.toUtf8() + "\"\nexit " + QByteArray::number(each.status)
                       + "\n");
            fake.close();
            fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        // A new delegate for each case, so the search for QProcess children below sees this case's
        // launcher and no earlier one.
        DelegateFixture fixture;
        fixture.delegate->doVideoTutorials();
        qputenv("PATH", path);
        const QString address = kvhelp::videoTutorialsURL().toString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(received); }, 10000));
        // Looks for the alert by object name among the top-level windows and counts it only while
        // visible. Null means that the user was told nothing.
        auto alert = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == u"desktopOpenFailure" && widget->isVisible())
                    return qobject_cast<QMessageBox *>(widget);
            return static_cast<QMessageBox *>(nullptr);
        };
        // The launcher's end is handled once its process object is gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.delegate->findChildren<QProcess *>().isEmpty(); }, 10000));
        if (!each.told) {
            EXPECT_FALSE(alert());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return alert() != nullptr; }, 10000));
        QMessageBox *box = alert();
        EXPECT_TRUE(box->text().contains(QStringLiteral("video tutorials"))) << box->text().toStdString();
        EXPECT_TRUE(box->informativeText().contains(address)) << box->informativeText().toStdString();
        // Deleting the box keeps the next case from finding it, which matters most for the last
        // one, where no alert may be there.
        delete box;
    }
}

TEST(KVHelpActionsTest, TheVideoTutorialsAddressCarriesTheLanguage)
{
    // With the server passed in, the whole address is fixed and is compared as one string, the
    // order of the query items included.
    EXPECT_EQ(kvhelp::videoTutorialsURL(QStringLiteral("https://help.example")).toString(),
              "https://help.example/cgi-bin/redirect.pl?product=folivo&cmd=videos&lang=en");
}

} // namespace
