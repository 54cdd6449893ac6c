// The scripting server inside a program of the test's own, for what needs the program's windows
// at hand: calls that arrive while a real dialog or a print holds the document, and the new
// document a script makes against the one File > New makes. The calls come through gdbus on a
// private session bus while this thread's event loop serves them, as the program's does.
#include "AppDelegateFixture.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "KVScriptServer.h"
#include "PrintPanelAnswers.h"
#include "support/FolivoScriptSession.h"
#include "support/JXTestSessionBus.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Session = FolivoScriptSession;

// What a call answered: its error's name after the prefix ("Busy"), or "" and its reply.
struct Answer {
    QString error;
    QByteArray reply;
};

class KVScriptServerWindowsTest : public ::testing::Test {
protected:
    // One bus for the whole suite: the process connects to the session bus once.
    static void SetUpTestSuite()
    {
        if (JXTestSessionBus::installed())
            s_bus = new JXTestSessionBus;
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }
    void SetUp() override
    {
        if (!JXTestSessionBus::installed())
            GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
        ASSERT_TRUE(s_bus->running()) << s_bus->failure().toStdString();
        server = std::make_unique<KVScriptServer>(*f.delegate);
        ASSERT_TRUE(server->serving());
    }
    void TearDown() override
    {
        // Closed without the question whether to save what the calls changed.
        for (JXFolivoDocumentWindow *window : f.delegate->documentWindows()) {
            window->document()->updateChangeCount(JXDocumentChange::Cleared);
            window->close();
        }
        server.reset();
    }

    // Calls `method` ("Document.SetTitle") on this process's server, serving it meanwhile in a
    // loop of its own, as any loop the program is in (a dialog's, a progress sheet's) serves it.
    Answer call(const QString &path, const QString &method, const QStringList &arguments = {})
    {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                                         server->uniqueName(), QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                                                         QStringLiteral("com.quorvane.Folivo.") + method, QStringLiteral("--timeout"),
                                                         QStringLiteral("60")}
                                                 + arguments);
        QEventLoop loop;
        QObject::connect(&gdbus, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(70000, &loop, &QEventLoop::quit);
        if (gdbus.state() != QProcess::NotRunning)
            loop.exec();
        static const QRegularExpression name(QStringLiteral(R"(Error\.(\w+):)"));
        const QString err = QString::fromUtf8(gdbus.readAllStandardError());
        if (gdbus.exitCode() == 0 && gdbus.exitStatus() == QProcess::NormalExit)
            return {QString(), gdbus.readAllStandardOutput()};
        const QRegularExpressionMatch match = name.match(err);
        return {match.hasMatch() ? match.captured(1) : err, {}};
    }
    QString documentPath(JXFolivoDocumentWindow *window) { return server->pathOf(window->document()).path(); }
    JXFolivoDocumentWindow *open(const QString &name, int pages = 1)
    {
        return f.delegate->openDocument(writeFile(f.dir, name, PdfBuilder::withPages(pages).build()), true);
    }

    static inline JXTestSessionBus *s_bus = nullptr;
    DelegateFixture f;
    std::unique_ptr<KVScriptServer> server;
};

} // namespace

TEST_F(KVScriptServerWindowsTest, ADialogHoldingTheWindowOrTheProgramMakesChangesWaitAndReadingGoesOn)
{
    JXFolivoDocumentWindow *first = open(QStringLiteral("first.pdf"));
    JXFolivoDocumentWindow *second = open(QStringLiteral("second.pdf"));
    ASSERT_TRUE(first && second);
    const QString document = documentPath(first);
    const QString root = KVScriptRootPath;
    const QString title = Session::quote(QStringLiteral("t"));
    struct Row {
        const char *name;
        QWidget *parent;
        Qt::WindowModality modality;
        QString path, method;
        QStringList arguments;
        QString error;
    };
    const Row rows[] = {
        {"a sheet on its window: a change waits", first, Qt::WindowModal, document, QStringLiteral("Document.SetTitle"), {title}, QStringLiteral("Busy")},
        {"a sheet on its window: reading goes on", first, Qt::WindowModal, document, QStringLiteral("Document.Pages"), {}, QString()},
        {"a sheet on its window: closing it waits", first, Qt::WindowModal, document, QStringLiteral("Document.Close"), {QStringLiteral("false")},
         QStringLiteral("Busy")},
        {"a sheet on another window: no wait", second, Qt::WindowModal, document, QStringLiteral("Document.SetTitle"), {title}, QString()},
        {"a dialog of the program: a new document waits", nullptr, Qt::ApplicationModal, root, QStringLiteral("Application.NewDocument"), {},
         QStringLiteral("Busy")},
        {"a dialog of the program: a change waits", nullptr, Qt::ApplicationModal, document, QStringLiteral("Document.SetTitle"), {title},
         QStringLiteral("Busy")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDialog dialog(row.parent);
        dialog.setWindowTitle(QStringLiteral("Held"));
        dialog.setWindowModality(row.modality);
        Answer answer{QStringLiteral("(not called)"), {}};
        // Called from inside the dialog's own loop, then the dialog is dismissed.
        QTimer::singleShot(0, &dialog, [&] {
            answer = call(row.path, row.method, row.arguments);
            dialog.reject();
        });
        dialog.exec();
        EXPECT_EQ(answer.error, row.error);
    }
    // Once the dialog is gone the change is made.
    EXPECT_EQ(call(document, QStringLiteral("Document.SetTitle"), {title}).error, QString());
    EXPECT_EQ(f.delegate->documentWindows().size(), 2);
}

TEST_F(KVScriptServerWindowsTest, WhileTheDocumentPrintsChangesWaitAndReadingGoesOn)
{
    // No scheduler answers: the dialog offers the file alone.
    const QByteArray oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", "/nonexistent/folivo-cups.sock");
    JXFolivoDocumentWindow *window = open(QStringLiteral("printed.pdf"), 3);
    ASSERT_NE(window, nullptr);
    const QString document = documentPath(window);
    const QString out = f.dir.filePath(QStringLiteral("out.pdf"));
    Shown shown;
    std::shared_ptr<JXFolivoPrintPanelDialog> panel = answeringPanel(QString(), out, &shown);
    Answer change{QStringLiteral("(not called)"), {}}, reading{QStringLiteral("(not called)"), {}};
    bool printingThen = false;
    // Between the pages, while the progress sheet runs the event loop.
    panel->setProgressHook([&](size_t done, size_t) {
        if (done == 1) {
            printingThen = window->document()->isPrinting();
            change = call(document, QStringLiteral("Document.RemovePage"), {QStringLiteral("0")});
            reading = call(document, QStringLiteral("Document.Pages"));
        }
        return true;
    });
    window->document()->setPrintPanel(panel);
    item(window, "printDocument")->trigger();
    qputenv("CUPS_SERVER", oldServer);

    EXPECT_TRUE(printingThen);
    EXPECT_EQ(change.error, QStringLiteral("Busy"));
    EXPECT_EQ(reading.error, QString());
    EXPECT_EQ(Session::strings(reading.reply).size(), 3);
    EXPECT_EQ(window->document()->pageCount(), 3u);
    EXPECT_EQ(runTool(QStringLiteral("pdfinfo"), {out}).out.contains("Pages:           3"), true);
    // Printed, the document changes again.
    EXPECT_EQ(call(document, QStringLiteral("Document.RemovePage"), {QStringLiteral("0")}).error, QString());
}

TEST_F(KVScriptServerWindowsTest, ANewDocumentIsTheOnePageFileNewMakesInAWindow)
{
    const std::shared_ptr<JXFolivoDocument> byMenu = JXFolivoDocDisplay::doNewOnePager();
    ASSERT_TRUE(byMenu);
    const Answer made = call(KVScriptRootPath, QStringLiteral("Application.NewDocument"));
    ASSERT_EQ(made.error, QString());
    const QString path = Session::firstValue(made.reply);
    JXFolivoDocument *byScript = server->documentAt(path);
    ASSERT_NE(byScript, nullptr);
    ASSERT_NE(server->windowOf(byScript), nullptr);
    ASSERT_EQ(byScript->pageCount(), 1u);
    const std::shared_ptr<JXFolivoPage> page = byScript->pages().front();
    const std::shared_ptr<JXFolivoPage> expected = byMenu->pages().front();
    EXPECT_EQ(page->bounds(), expected->bounds());
    EXPECT_EQ(page->rotation(), expected->rotation());
    EXPECT_EQ(byScript->filePath(), QString());
    EXPECT_EQ(byScript->changeCount() != 0, byMenu->changeCount() != 0);
    EXPECT_EQ(Session::firstValue(call(path, QStringLiteral("Document.Edited")).reply), QStringLiteral("true"));
}
