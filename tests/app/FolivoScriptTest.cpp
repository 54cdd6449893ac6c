// folivo-script driving the real program as a shell user does: the program on a private session
// bus, the client run as its own process, what it prints and exits with, and the files the
// program saves read back by the peer tools.
#include "display/JXOCRScanFixture.h"
#include "support/FolivoScriptSession.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The lines a client printed.
QStringList clientLines(const ToolResult &result) { return QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts); }

std::string clientSaid(const ToolResult &result)
{
    return "status " + std::to_string(result.exitCode) + ", out: " + result.out.toStdString() + ", err: " + result.err.toStdString();
}

// "Key: value" lines, as `info` and pdfinfo print them, by key.
QMap<QString, QString> keyedLines(const QByteArray &text)
{
    QMap<QString, QString> values;
    static const QRegularExpression line(QStringLiteral(R"(^(\w+):\s*(.*)$)"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        values.insert(match.captured(1), match.captured(2).trimmed());
    }
    return values;
}

class FolivoScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JXTestSessionBus::installed())
            GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
    }
    // Starts the program on `file`; false when it did not come up.
    bool start(const QString &file)
    {
        session = std::make_unique<FolivoScriptSession>(QStringList{file});
        return session->running();
    }
    ToolResult client(const QStringList &arguments, const QByteArray &input = {}) { return session->script(arguments, input); }

    QTemporaryDir dir;
    std::unique_ptr<FolivoScriptSession> session;
};

} // namespace

TEST_F(FolivoScriptTest, PasswordsComeFromStandardInputOrAFileAndNeverOpenAWindowWhenWrong)
{
    // As the program names it: the corpus folder's path may hold "..".
    const QString encrypted = QFileInfo(corpusDir() + QStringLiteral("/qpdf/encrypted-40-bit-R3.pdf")).canonicalFilePath();
    if (encrypted.isEmpty())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(2).build());
    ASSERT_TRUE(start(plain)) << session->failure().toStdString();

    const ToolResult wrong = client({QStringLiteral("open"), encrypted, QStringLiteral("-")}, "nope\n");
    EXPECT_EQ(wrong.exitCode, 1) << clientSaid(wrong);
    EXPECT_EQ(wrong.err, "folivo-script: The password does not open the document.\n");
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})), QStringList{plain});

    // The first line of standard input, its line break left out; no sheet holds the window.
    const ToolResult opened = client({QStringLiteral("open"), QStringLiteral("-"), encrypted}, "623\r\nmore\n");
    ASSERT_EQ(opened.exitCode, 0) << clientSaid(opened);
    EXPECT_EQ(clientLines(opened), QStringList{encrypted});
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})), (QStringList{plain, encrypted}));
    EXPECT_EQ(clientLines(client({QStringLiteral("pages"), QStringLiteral("2")})), QStringList{QStringLiteral("1")});

    // The save is protected by the password of the file given.
    const QString saved = dir.filePath(QStringLiteral("protected.pdf"));
    const QString passwordFile = writeFile(dir, QStringLiteral("password"), "pw\n");
    const ToolResult save = client({QStringLiteral("save"), plain, saved, QStringLiteral("--password-file"), passwordFile});
    ASSERT_EQ(save.exitCode, 0) << clientSaid(save);
    EXPECT_TRUE(save.out.isEmpty());
    const ToolResult shown = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=pw"), saved});
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains("User password = pw")) << shown.out.toStdString();
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), saved}).exitCode, 0);
    // The saved file is the document's file from now on.
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})).value(0), saved);
}

TEST_F(FolivoScriptTest, FieldsInformationAndNewObjectsReachTheSavedFile)
{
    const QString file = dir.filePath(QStringLiteral("namesakes.pdf"));
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"), file));
    ASSERT_TRUE(start(file)) << session->failure().toStdString();

    ASSERT_EQ(client({QStringLiteral("field"), QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("x")}).exitCode, 0);
    EXPECT_EQ(clientLines(client({QStringLiteral("field"), file, QStringLiteral("a")})), QStringList{QStringLiteral("x")});
    for (const char *key : {"Title", "author", "Subject", "Keywords"}) {
        const ToolResult set = client({QStringLiteral("info"), QStringLiteral("1"), QLatin1String(key), QStringLiteral("Set %1").arg(QLatin1String(key))});
        EXPECT_EQ(set.exitCode, 0) << key << ": " << clientSaid(set);
    }
    const QString saved = dir.filePath(QStringLiteral("filled.pdf"));
    ASSERT_EQ(client({QStringLiteral("save"), QStringLiteral("1"), saved}).exitCode, 0);

    // Every field named "a" holds the value, as many as before.
    int named = 0;
    const QJsonArray fields = QJsonDocument::fromJson(runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), saved}).out)
                                  .object()
                                  .value("fields")
                                  .toArray();
    for (const QJsonValue &field : fields) {
        if (field.toObject().value("fullname").toString() != u"a")
            continue;
        ++named;
        EXPECT_EQ(field.toObject().value("value").toString(), QStringLiteral("u:x"));
    }
    EXPECT_GE(named, 2);

    // The information's lines say what pdfinfo reads from the saved file.
    const QMap<QString, QString> ours = keyedLines(client({QStringLiteral("info"), saved}).out);
    const QMap<QString, QString> peer = keyedLines(runTool(QStringLiteral("pdfinfo"), {saved}).out);
    for (const char *key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ours.value(QLatin1String(key)), peer.value(QLatin1String(key)));
    }
    EXPECT_EQ(ours.value(QStringLiteral("Title")), QStringLiteral("Set Title"));
    EXPECT_EQ(ours.value(QStringLiteral("File")), saved);

    // A text box at x 72 on a blank page: its number on the page, listed there, drawn there.
    const QString blank = writeFile(dir, QStringLiteral("blank.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_EQ(client({QStringLiteral("open"), blank}).exitCode, 0);
    const ToolResult inserted = client({QStringLiteral("insert"), blank, QStringLiteral("1"), QStringLiteral("text"), QStringLiteral("x=72")});
    ASSERT_EQ(inserted.exitCode, 0) << clientSaid(inserted);
    EXPECT_EQ(clientLines(inserted), QStringList{QStringLiteral("1")});
    const QStringList objects = clientLines(client({QStringLiteral("imprints"), blank, QStringLiteral("1")}));
    ASSERT_EQ(objects.size(), 1);
    EXPECT_TRUE(objects[0].startsWith(QStringLiteral("JXFolivoTextImprint 72 "))) << objects[0].toStdString();
    ASSERT_EQ(client({QStringLiteral("save"), blank}).exitCode, 0);
    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), blank, QStringLiteral("-")});
    static const QRegularExpression firstWord(QStringLiteral(R"re(<word xMin="([\d.]+)")re"));
    const QRegularExpressionMatch word = firstWord.match(QString::fromUtf8(words.out));
    ASSERT_TRUE(word.hasMatch()) << words.out.toStdString();
    EXPECT_GE(word.captured(1).toDouble(), 72);
    EXPECT_LT(word.captured(1).toDouble(), 78);
}

TEST_F(FolivoScriptTest, PagesCountFromOneAndCopiesGoWhereAsked)
{
    const QString file = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    ASSERT_TRUE(start(file)) << session->failure().toStdString();
    const ToolResult made = client({QStringLiteral("new")});
    ASSERT_EQ(made.exitCode, 0) << clientSaid(made);
    const QString fresh = clientLines(made).value(0);
    ASSERT_TRUE(fresh.startsWith(QStringLiteral("/com/quorvane/Folivo/document/"))) << fresh.toStdString();
    // Listed in window order: the file, then the untitled document by its object path.
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})), (QStringList{file, fresh}));

    const auto pages = [&](const QString &document) { return clientLines(client({QStringLiteral("pages"), document})).value(0).toInt(); };
    EXPECT_EQ(pages(fresh), 1);
    // A page that exists but may not go is the program's word, not "no page".
    const ToolResult last = client({QStringLiteral("remove-page"), fresh, QStringLiteral("1")});
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_EQ(last.err, "folivo-script: The last page of a document cannot be removed.\n");
    ASSERT_EQ(client({QStringLiteral("insert-pages"), fresh, file}).exitCode, 0);
    EXPECT_EQ(pages(QStringLiteral("2")), 3);
    // Page 2 of the file put before page 1: four pages, the first of them the copy.
    const ToolResult before = client({QStringLiteral("insert-pages"), fresh, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"),
                                      QStringLiteral("--at"), QStringLiteral("1")});
    ASSERT_EQ(before.exitCode, 0) << clientSaid(before);
    EXPECT_EQ(pages(fresh), 4);
    ASSERT_EQ(client({QStringLiteral("remove-page"), fresh, QStringLiteral("2")}).exitCode, 0);
    EXPECT_EQ(pages(fresh), 3);
    EXPECT_EQ(pages(file), 2);

    // Unsaved changes are never dropped unasked.
    const ToolResult refused = client({QStringLiteral("close"), fresh});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "folivo-script: The document has unsaved changes: close it with --save or --discard.\n");
    ASSERT_EQ(client({QStringLiteral("close"), fresh, QStringLiteral("--discard")}).exitCode, 0);
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})), QStringList{file});
}

TEST_F(FolivoScriptTest, FailuresGiveTheirStatusAndSentenceAndTheProgramRunsOn)
{
    const QString file = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    ASSERT_TRUE(start(file)) << session->failure().toStdString();
    // A document that was open once.
    const QString gone = clientLines(client({QStringLiteral("new")})).value(0);
    ASSERT_EQ(client({QStringLiteral("close"), gone, QStringLiteral("--discard")}).exitCode, 0);
    // A bus on which no program runs. Made after the program's: the program keeps its own.
    const JXTestSessionBus empty;
    ASSERT_TRUE(empty.running()) << empty.failure().toStdString();
    QTemporaryDir elsewhere;
    writeFile(elsewhere, QStringLiteral("other.pdf"), PdfBuilder::withPages(1).build());

    const QByteArray notRunning = "folivo-script: no Folivo is running\n";
    struct Case {
        const char *fault;
        QStringList arguments;
        QMap<QString, QString> environment;
        int status;
        QByteArray err; // the whole of standard error, or its start when it ends with "..."
        QString out = {};
        QString workingFolder = {};
    };
    const std::vector<Case> cases{
        // Without an X display no bus is launched for it either.
        {"no session bus",
         {QStringLiteral("documents")},
         {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}, {QStringLiteral("DISPLAY"), QString()}},
         1,
         notRunning},
        {"a bus address where none listens",
         {QStringLiteral("documents")},
         {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus"))}},
         1,
         notRunning},
        {"a bus without the program", {QStringLiteral("documents")}, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), empty.address()}}, 1, notRunning},
        {"the instance named has ended", {QStringLiteral("documents")}, {{QStringLiteral("FOLIVO_BUS_NAME"), QStringLiteral(":1.9999")}}, 1, notRunning},
        // The bus library stops a process that hands it a malformed name or path.
        {"a bus name that is none", {QStringLiteral("documents")}, {{QStringLiteral("FOLIVO_BUS_NAME"), QStringLiteral("no name!")}}, 1, notRunning},
        {"a document's path that is no object path",
         {QStringLiteral("insert-pages"), file, QStringLiteral("/com/quorvane/Folivo/document/a b")},
         {},
         1,
         "folivo-script: The object /com/quorvane/Folivo/document/a b no longer exists..."},
        {"a closed document", {QStringLiteral("pages"), gone}, {}, 1, "folivo-script: The object " + gone.toUtf8() + " no longer exists..."},
        {"page 9 of 2", {QStringLiteral("remove-page"), file, QStringLiteral("9")}, {}, 1, "folivo-script: The document has no page 9.\n"},
        {"pages past the source's end",
         {QStringLiteral("insert-pages"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5")},
         {},
         1,
         "folivo-script: The document has no page 6.\n"},
        {"a document number past the list", {QStringLiteral("pages"), QStringLiteral("4")}, {}, 1, "folivo-script: There is no document 4: 1 is open.\n"},
        {"a file that is not open", {QStringLiteral("pages"), elsewhere.filePath(QStringLiteral("other.pdf"))}, {}, 1,
         "folivo-script: No open document has the file \"" + elsewhere.filePath(QStringLiteral("other.pdf")).toUtf8() + "\".\n"},
        {"an unknown verb", {QStringLiteral("frob")}, {}, 2, "folivo-script: unknown verb \"frob\"..."},
        {"a password on the command line", {QStringLiteral("open"), file, QStringLiteral("--password"), QStringLiteral("pw")}, {}, 2,
         "folivo-script: a password is never given on the command line..."},
        {"a password as an option's value", {QStringLiteral("open"), file, QStringLiteral("--password=pw")}, {}, 2,
         "folivo-script: a password is never given on the command line..."},
        {"a password for a verb that takes none", {QStringLiteral("pages"), file, QStringLiteral("-")}, {}, 2,
         "folivo-script: only open and save take a password..."},
        {"page 0", {QStringLiteral("remove-page"), file, QStringLiteral("0")}, {}, 2, "folivo-script: I must be a number from 1, not \"0\"..."},
        {"a missing operand", {QStringLiteral("pages")}, {}, 2, "folivo-script: usage: folivo-script pages DOC\n"},
        {"a relative path, taken from the working folder",
         {QStringLiteral("open"), QStringLiteral("other.pdf")},
         {},
         0,
         "",
         elsewhere.filePath(QStringLiteral("other.pdf")) + u'\n',
         elsewhere.path()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const ToolResult result = session->script(c.arguments, {}, c.workingFolder, c.environment);
        EXPECT_EQ(result.exitCode, c.status) << clientSaid(result);
        if (c.err.endsWith("..."))
            EXPECT_TRUE(result.err.startsWith(c.err.chopped(3))) << result.err.toStdString();
        else
            EXPECT_EQ(result.err.toStdString(), c.err.toStdString());
        EXPECT_EQ(QString::fromUtf8(result.out), c.out);
        EXPECT_TRUE(session->programRunning());
    }
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})), (QStringList{file, elsewhere.filePath(QStringLiteral("other.pdf"))}));

    // A list that never reached its file is no success: a caller would take it for the whole.
    QProcess full;
    full.setProcessEnvironment(session->environment());
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(FOLIVO_SCRIPT_CLIENT, {QStringLiteral("documents")});
    ASSERT_TRUE(full.waitForFinished(60000));
    EXPECT_EQ(full.exitCode(), 1);
    EXPECT_EQ(full.readAllStandardError().toStdString(), "folivo-script: the output could not be written: No space left on device\n");
}

TEST_F(FolivoScriptTest, TheSessionBusIsFoundWhereOtherClientsFindItAndTextCrossesItWhole)
{
    const QString file = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    ASSERT_TRUE(start(file)) << session->failure().toStdString();
    const QString address = session->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    static const QRegularExpression pathKey(QStringLiteral("path=([^,;]+)"));
    const QString socket = pathKey.match(address).captured(1);
    ASSERT_FALSE(socket.isEmpty()) << address.toStdString();
    // A runtime folder with the bus's socket as "bus", and one without. The socket itself is
    // there (a second name of it, on its own file system): a link of that name is not the bus.
    QTemporaryDir runtime(QFileInfo(socket).dir().filePath(QStringLiteral("runtime-XXXXXX"))), bare;
    ASSERT_EQ(::link(QFile::encodeName(socket).constData(), QFile::encodeName(runtime.filePath(QStringLiteral("bus"))).constData()), 0)
        << std::strerror(errno);
    QString escaped;
    for (const QChar c : socket)
        escaped += c == u'/' ? QStringLiteral("%2f") : QString(c);

    struct Case {
        const char *fault;
        QMap<QString, QString> environment;
        int status;
    };
    const std::vector<Case> cases{
        {"only the first of a list of addresses tried",
         {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")) + u';' + address}},
         0},
        {"an escaped address taken as written", {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + escaped}}, 0},
        {"without an address, the runtime folder's bus missed",
         {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}, {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}},
         0},
        {"without an address or a runtime bus, something else reached",
         {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}, {QStringLiteral("XDG_RUNTIME_DIR"), bare.path()}, {QStringLiteral("DISPLAY"), QString()}},
         1},
        {"an address of a kind it cannot reach taken for a bus", {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("nonce-tcp:host=localhost")}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const ToolResult result = session->script({QStringLiteral("documents")}, {}, {}, c.environment);
        EXPECT_EQ(result.exitCode, c.status) << clientSaid(result);
        EXPECT_EQ(QString::fromUtf8(result.out), c.status == 0 ? file + u'\n' : QString());
        EXPECT_EQ(result.err.toStdString(), c.status == 0 ? "" : "folivo-script: no Folivo is running\n");
    }

    // Characters of two, three and four bytes in a file's name and in the information go and come
    // back unchanged: the bus drops a client whose text is not UTF-8.
    const QString named = writeFile(dir, QStringLiteral("R\u00e9sum\u00e9 \u20ac \U0001D11E.pdf"), PdfBuilder::withPages(1).build());
    const ToolResult opened = client({QStringLiteral("open"), named});
    ASSERT_EQ(opened.exitCode, 0) << clientSaid(opened);
    EXPECT_EQ(clientLines(opened), QStringList{named});
    EXPECT_EQ(clientLines(client({QStringLiteral("documents")})), (QStringList{file, named}));
    const QString title = QStringLiteral("\u00c9t\u00e9 \u2013 \U0001F600");
    ASSERT_EQ(client({QStringLiteral("info"), named, QStringLiteral("Title"), title}).exitCode, 0);
    EXPECT_EQ(clientLines(client({QStringLiteral("info"), QStringLiteral("2"), QStringLiteral("Title")})), QStringList{title});
}

// A scan a script opens puts no question up (the window's own open still asks): the script
// decides with ocr, which recognises it with the program's own helper, and the save that follows
// is not held by a sheet nobody sees.
TEST_F(FolivoScriptTest, AScanOpenedByAScriptIsRecognisedWhenTheScriptSaysSo)
{
    const QString first = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    const QString scan = writeFile(dir, QStringLiteral("scan.pdf"), ocrscan::scanPages(1));
    ASSERT_TRUE(start(first)) << session->failure().toStdString();
    const ToolResult opened = client({QStringLiteral("open"), scan});
    ASSERT_EQ(opened.exitCode, 0) << clientSaid(opened);
    const ToolResult pages = client({QStringLiteral("pages"), scan});
    ASSERT_EQ(pages.exitCode, 0) << clientSaid(pages);
    EXPECT_EQ(clientLines(pages), QStringList{QStringLiteral("1")});
    const ToolResult recognised = client({QStringLiteral("ocr"), scan});
    ASSERT_EQ(recognised.exitCode, 0) << clientSaid(recognised) << session->programErrors().toStdString();
    const QString saved = dir.filePath(QStringLiteral("recognised.pdf"));
    const ToolResult save = client({QStringLiteral("save"), scan, saved});
    ASSERT_EQ(save.exitCode, 0) << clientSaid(save);
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {saved, QStringLiteral("-")}).out).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Quarterly Report"))) << text.toStdString();
}
