// The Scripts menu's scripts run as a click on their item runs them: what a script learns of the
// program and the window it came from, and how a failure is told.
#include "AppDelegateFixture.h"
#include "JXFolivoDocumentWindow.h"
#include "KVScriptRunner.h"
#include "KVScriptServer.h"
#include "support/JXTestSessionBus.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A script of the test's own in the shipped folder the delegate copies for the user.
void writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body, bool executable = true)
{
    QDir().mkpath(dir.filePath(QStringLiteral("shipped")));
    QFile file(dir.filePath(QStringLiteral("shipped/") + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// The Scripts menu's item of that title in `window`'s menus.
QAction *scriptItem(QMainWindow *window, const QString &title)
{
    for (QAction *candidate : window->menuBar()->findChildren<QAction *>())
        if (jxmenu::selector(candidate) == "doScript" && candidate->text() == title)
            return candidate;
    return nullptr;
}

QMessageBox *scriptFailureBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible() && box->objectName() == u"scriptFailure")
            return box;
    return nullptr;
}

// The environment a script wrote with `env`, by name.
QMap<QString, QString> writtenEnvironment(const QString &path)
{
    QFile file(path);
    QMap<QString, QString> values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    return values;
}

// The delegate with the scripts of `dir`'s shipped folder in its menus, the user's copy of them
// in a data folder of the test's own.
struct ScriptsFixture {
    QTemporaryDir data;
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<DelegateFixture> app;
    std::vector<KVScriptRunner::Outcome> ended;

    ScriptsFixture() { qputenv("XDG_DATA_HOME", data.path().toUtf8()); }
    ~ScriptsFixture()
    {
        app.reset();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }
    KVAppDelegate &start(const QTemporaryDir &dir)
    {
        app = std::make_unique<DelegateFixture>();
        app->delegate->awakeFromNib(dir.filePath(QStringLiteral("shipped")));
        QObject::connect(&app->delegate->scriptRunner(), &KVScriptRunner::finished,
                         [this](const KVScriptRunner::Outcome &outcome) { ended.push_back(outcome); });
        return *app->delegate;
    }
    // Runs the item as a click does and waits for the script to end.
    bool click(QMainWindow *window, const QString &title)
    {
        QAction *item = scriptItem(window, title);
        if (!item)
            return false;
        const size_t before = ended.size();
        app->delegate->dispatch(item, window);
        return QTest::qWaitFor([&] { return ended.size() > before; }, 120000);
    }
};

} // namespace

TEST(KVScriptRunnerTest, AScriptLearnsItsProgramAndItsWindowsDocumentAndFindsTheClientFirst)
{
    if (!JXTestSessionBus::installed())
        GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
    const JXTestSessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure().toStdString();
    QTemporaryDir dir;
    writeScript(dir, QStringLiteral("Environment.sh"), "env > \"$FOLIVO_TEST_ENVIRONMENT\"");
    // What the program itself was started with must not reach the script as its own.
    qputenv("FOLIVO_DOCUMENT", "/com/quorvane/Folivo/document/999");
    qputenv("FOLIVO_BUS_NAME", ":1.999");
    ScriptsFixture scripts;
    KVAppDelegate &delegate = scripts.start(dir);
    KVScriptServer server(delegate);
    ASSERT_TRUE(server.serving());
    // The server's threads are running: it leaves the process's environment as it found it.
    EXPECT_EQ(qgetenv("FOLIVO_BUS_NAME"), QByteArray(":1.999"));
    delegate.setScriptServer(&server);

    const QString written = dir.filePath(QStringLiteral("environment.txt"));
    qputenv("FOLIVO_TEST_ENVIRONMENT", written.toUtf8());
    JXFolivoDocumentWindow *window = delegate.openDocument(writeFile(dir, QStringLiteral("a.pdf"), PdfBuilder::withPages(2).build()), true);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(scripts.click(window, QStringLiteral("Environment")));
    ASSERT_EQ(scripts.ended.size(), 1u);
    EXPECT_FALSE(scripts.ended[0].failed()) << scripts.ended[0].errors.toStdString();
    QMap<QString, QString> environment = writtenEnvironment(written);
    EXPECT_EQ(environment.value(QStringLiteral("FOLIVO_BUS_NAME")), server.uniqueName());
    EXPECT_EQ(environment.value(QStringLiteral("FOLIVO_DOCUMENT")), server.pathOf(window->document()).path());
    EXPECT_TRUE(server.documentAt(environment.value(QStringLiteral("FOLIVO_DOCUMENT"))) == window->document());
    EXPECT_EQ(environment.value(QStringLiteral("PATH")).section(u':', 0, 0), QCoreApplication::applicationDirPath());
    EXPECT_EQ(environment.value(QStringLiteral("PATH")).section(u':', 1), qEnvironmentVariable("PATH"));
    EXPECT_EQ(scriptFailureBox(), nullptr);

    // From the welcome window the script gets no document at all.
    QFile::remove(written);
    delegate.openWelcomeWindow();
    ASSERT_TRUE(scripts.click(delegate.welcomeWindow(), QStringLiteral("Environment")));
    environment = writtenEnvironment(written);
    EXPECT_EQ(environment.value(QStringLiteral("FOLIVO_BUS_NAME")), server.uniqueName());
    EXPECT_FALSE(environment.contains(QStringLiteral("FOLIVO_DOCUMENT"))) << environment.value(QStringLiteral("FOLIVO_DOCUMENT")).toStdString();
    qunsetenv("FOLIVO_DOCUMENT");
    qunsetenv("FOLIVO_BUS_NAME");
    qunsetenv("FOLIVO_TEST_ENVIRONMENT");
}

TEST(KVScriptRunnerTest, AFailedScriptIsToldWithItsNameAndTheEndOfWhatItSaidAndSuccessShowsNothing)
{
    QTemporaryDir dir;
    writeScript(dir, QStringLiteral("Fail Loudly.sh"), "echo 'working on it' >&2\necho boom >&2\nexit 1");
    writeScript(dir, QStringLiteral("Not Executable.sh"), "exit 0", false);
    // Far more than is kept, then the line that says why.
    writeScript(dir, QStringLiteral("Chatty.sh"), "i=0\nwhile [ $i -lt 2000 ]; do echo \"line $i of a long story told to nobody\" >&2; i=$((i+1)); done\n"
                                                  "echo 'the last word' >&2\nexit 3");
    writeScript(dir, QStringLiteral("Killed.sh"), "kill -9 $$");
    writeScript(dir, QStringLiteral("Quiet.sh"), "echo 'a note, not a failure' >&2\nexit 0");
    ScriptsFixture scripts;
    KVAppDelegate &delegate = scripts.start(dir);
    delegate.openWelcomeWindow();
    QMainWindow *window = delegate.welcomeWindow();
    ASSERT_NE(window, nullptr);

    struct Case {
        const char *fault;
        QString title;
        QString text; // empty: no alert
        QString detailEnd;
    };
    const std::vector<Case> cases{
        {"exit status 1", QStringLiteral("Fail Loudly"), QStringLiteral("The script “Fail Loudly” failed (exit status 1)."),
         QStringLiteral("working on it\nboom")},
        {"not executable", QStringLiteral("Not Executable"), QStringLiteral("The script “Not Executable” could not be started."), QString()},
        {"a long standard error", QStringLiteral("Chatty"), QStringLiteral("The script “Chatty” failed (exit status 3)."),
         QStringLiteral("line 1999 of a long story told to nobody\nthe last word")},
        {"ended by a signal", QStringLiteral("Killed"), QStringLiteral("The script “Killed” was stopped before it ended."), QString()},
        {"success", QStringLiteral("Quiet"), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(scripts.click(window, c.title));
        const KVScriptRunner::Outcome &outcome = scripts.ended.back();
        EXPECT_LE(outcome.errors.size(), KVScriptRunner::kErrorsKept);
        QMessageBox *box = scriptFailureBox();
        if (c.text.isEmpty()) {
            EXPECT_EQ(box, nullptr);
            continue;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.text);
        // The reason it could not start, or the last lines it wrote.
        EXPECT_FALSE(box->informativeText().isEmpty());
        EXPECT_LE(box->informativeText().count(u'\n'), KVScriptRunner::kLinesShown - 1);
        if (!c.detailEnd.isEmpty()) {
            EXPECT_TRUE(box->informativeText().endsWith(c.detailEnd)) << box->informativeText().toStdString();
        }
        box->close();
        EXPECT_TRUE(QTest::qWaitFor([] { return scriptFailureBox() == nullptr; }, 2000));
    }
    EXPECT_EQ(delegate.scriptRunner().running(), 0);
}
