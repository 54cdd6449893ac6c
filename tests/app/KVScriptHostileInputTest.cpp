// Hostile input on the scripting interface, as any process of the user's session can send it:
// numbers that are no places or sizes on a page, counts that would wrap, pages of a document
// whose permissions forbid copying, arguments far too long to repeat, text holding control
// characters, a bus that lets the client in no further than its door, and documents closing
// while another client lists them. Each case runs against the real program on a private session
// bus and ends in the named error (or prints what is described); after each the program still
// answers, has changed nothing, and can save.
#include "support/FolivoScriptSession.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Session = FolivoScriptSession;

// The sentence of the program's error, as gdbus prints it after the error's name.
QString sentenceOf(const ToolResult &result)
{
    static const QRegularExpression sentence(QStringLiteral(R"(GDBus\.Error:[\w.]+: (.*)$)"), QRegularExpression::DotMatchesEverythingOption);
    return sentence.match(QString::fromUtf8(result.err).trimmed()).captured(1);
}

std::string statusAndStreams(const ToolResult &result)
{
    return "status " + std::to_string(result.exitCode) + ", out: " + result.out.toStdString() + ", err: " + result.err.toStdString();
}

int pagesOfFile(const QString &path)
{
    static const QRegularExpression pages(QStringLiteral(R"(Pages:\s+(\d+))"));
    return pages.match(QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {path}).out)).captured(1).toInt();
}

// Far longer than any sentence should quote: a caller's whole argument must not come back.
const QString kLong(100000, u'a');
// An error sentence quoting input quotes a short part of it.
constexpr qsizetype kLongestSentence = 400;

class KVScriptHostileInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!JXTestSessionBus::installed())
            GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
    }
    // Starts the program on `file` and answers its one document's path.
    QString start(const QString &file)
    {
        session = std::make_unique<Session>(QStringList{file});
        if (!session->running())
            return {};
        const QStringList paths = Session::strings(session->call(root, QStringLiteral("Application.Documents")).out);
        return paths.size() == 1 ? paths.front() : QString();
    }
    QString open(const QString &file)
    {
        return Session::firstValue(session->call(root, QStringLiteral("Application.Open"), {Session::quote(file), Session::quote(QString())}).out);
    }
    QString pageOf(const QString &document, int index = 0)
    {
        return Session::firstValue(session->call(document, QStringLiteral("Document.PageAt"), {QString::number(index)}).out);
    }
    double number(const QString &imprint, const QString &name)
    {
        const ToolResult got = session->call(imprint, QStringLiteral("Imprint.Get"), {Session::quote(name)});
        static const QRegularExpression value(QStringLiteral(R"(<([-\d.e]+)>)"));
        const QRegularExpressionMatch match = value.match(QString::fromUtf8(got.out));
        return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
    }
    ToolResult client(const QStringList &arguments, const QMap<QString, QString> &environment = {})
    {
        return session->script(arguments, {}, {}, environment);
    }

    const QString root = QString::fromLatin1(Session::kRoot);
    QTemporaryDir dir;
    std::unique_ptr<Session> session;
};

} // namespace

TEST_F(KVScriptHostileInputTest, RefusedArgumentsAnswerTheirErrorChangeNothingAndTheProgramSavesOn)
{
    const QString file = writeFile(dir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build());
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    const QString restricted = open(testDataDir() + QStringLiteral("/script/restricted.pdf"));
    ASSERT_TRUE(restricted.startsWith(QStringLiteral("/com/quorvane/Folivo/document/"))) << restricted.toStdString();
    const QString restrictedPage = pageOf(restricted);
    const QString page = pageOf(document);
    const QString square = Session::firstValue(session->call(page, QStringLiteral("Page.Insert"),
                                                             {Session::quote(QStringLiteral("square")),
                                                              QStringLiteral("{'x': <100.0>, 'y': <200.0>, 'width': <50.0>, 'height': <40.0>}"),
                                                              QStringLiteral("99")})
                                                   .out);
    ASSERT_TRUE(square.startsWith(QStringLiteral("/com/quorvane/Folivo/imprint/"))) << square.toStdString();

    const QString refused = QStringLiteral("Document permissions do not allow this action.");
    const auto place = [](const char *key) { return QStringLiteral("The property \"%1\" must be a number from -14400 to 14400.").arg(QLatin1String(key)); };
    const auto size = [](const char *key) { return QStringLiteral("The property \"%1\" must be a number from 0 to 14400.").arg(QLatin1String(key)); };
    const auto insertWith = [&](const QString &properties) {
        return std::pair{QStringLiteral("Page.Insert"), QStringList{Session::quote(QStringLiteral("square")), properties, QStringLiteral("99")}};
    };
    struct Case {
        const char *fault;
        QString object;
        std::pair<QString, QStringList> call;
        QString error;
        QString sentence; // the whole sentence, or its start when it ends with "..."
    };
    const std::vector<Case> cases{
        // Numbers: each would be drawn off any page, mirrored, or not written at all.
        {"a place that is no number", page, insertWith(QStringLiteral("{'x': <nan>}")), QStringLiteral("Range"), place("x")},
        {"an infinite place", page, insertWith(QStringLiteral("{'x': <inf>}")), QStringLiteral("Range"), place("x")},
        {"a place beyond the format's limit", page, insertWith(QStringLiteral("{'x': <1e30>}")), QStringLiteral("Range"), place("x")},
        {"a place just past the limit below", page, insertWith(QStringLiteral("{'y': <-14400.5>}")), QStringLiteral("Range"), place("y")},
        {"a negative size", page, insertWith(QStringLiteral("{'width': <-50.0>}")), QStringLiteral("Range"), size("width")},
        {"an infinite size", page, insertWith(QStringLiteral("{'height': <-inf>}")), QStringLiteral("Range"), size("height")},
        {"a size as text", page, insertWith(QStringLiteral("{'height': <'tall'>}")), QStringLiteral("Range"), size("height")},
        {"a place set to no number", square, {QStringLiteral("Imprint.Set"), {Session::quote(QStringLiteral("xPosition")), QStringLiteral("<nan>")}},
         QStringLiteral("Range"), place("xPosition")},
        {"a place set far off", square, {QStringLiteral("Imprint.Set"), {Session::quote(QStringLiteral("yPosition")), QStringLiteral("<1e30>")}},
         QStringLiteral("Range"), place("yPosition")},
        {"a size set negative", square, {QStringLiteral("Imprint.Set"), {Session::quote(QStringLiteral("width")), QStringLiteral("<-50.0>")}},
         QStringLiteral("Range"), size("width")},
        {"a size set as text", square, {QStringLiteral("Imprint.Set"), {Session::quote(QStringLiteral("height")), QStringLiteral("<'tall'>")}},
         QStringLiteral("Range"), size("height")},
        // Counts: none may wrap in the sentence or in the arithmetic behind it.
        {"no pages asked for", document,
         {QStringLiteral("Document.InsertPages"), {Session::quote(document), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}},
         QStringLiteral("Range"), QStringLiteral("At least one page must be asked for.")},
        {"the largest first page and count", document,
         {QStringLiteral("Document.InsertPages"), {Session::quote(document), QStringLiteral("4294967295"), QStringLiteral("4294967295"), QStringLiteral("0")}},
         QStringLiteral("Range"), QStringLiteral("Pages 4294967295 to 8589934589 are not in a document of 2 pages.")},
        {"the largest object index to replace", page,
         {QStringLiteral("Page.Replace"), {Session::quote(QStringLiteral("square")), QStringLiteral("@a{sv} {}"), QStringLiteral("4294967295")}},
         QStringLiteral("Range"), QStringLiteral("There is no object 4294967295 to replace.")},
        // Permissions: pages of a document that forbids copying stay in it.
        {"pages copied out of a document that forbids it", document,
         {QStringLiteral("Document.InsertPages"), {Session::quote(restricted), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")}},
         QStringLiteral("Permission"), refused},
        {"a page added out of a document that forbids it", document, {QStringLiteral("Document.AddPage"), {Session::quote(restrictedPage)}},
         QStringLiteral("Permission"), refused},
        {"a page put in place of another out of a document that forbids it", document,
         {QStringLiteral("Document.ReplacePage"), {Session::quote(restrictedPage), QStringLiteral("1")}}, QStringLiteral("Permission"), refused},
        // Input quoted in a sentence: a short part of it.
        {"a long field name", document, {QStringLiteral("Document.FieldValue"), {Session::quote(kLong)}}, QStringLiteral("Range"),
         QStringLiteral("No field is named \"aaaa...")},
        {"a long kind", page, {QStringLiteral("Page.Insert"), {Session::quote(kLong), QStringLiteral("@a{sv} {}"), QStringLiteral("0")}},
         QStringLiteral("Kind"), QStringLiteral("\"aaaa...")},
        {"a long property name", square, {QStringLiteral("Imprint.Get"), {Session::quote(kLong)}}, QStringLiteral("Range"),
         QStringLiteral("A JXFolivoAnnotationShape has no property \"aaaa...")},
        {"a long relative path", root, {QStringLiteral("Application.Open"), {Session::quote(kLong), Session::quote(QString())}}, QStringLiteral("Path"),
         QStringLiteral("The path \"aaaa...")},
        {"a long page path", document, {QStringLiteral("Document.AddPage"), {Session::quote(QStringLiteral("/") + kLong)}},
         QStringLiteral("NoObject"), QStringLiteral("/aaaa...")},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        const ToolResult result = session->call(c.object, c.call.first, c.call.second);
        EXPECT_EQ(Session::errorName(result), c.error);
        const QString sentence = sentenceOf(result);
        if (c.sentence.endsWith(QStringLiteral("...")))
            EXPECT_TRUE(sentence.startsWith(c.sentence.chopped(3))) << sentence.left(200).toStdString();
        else
            EXPECT_EQ(sentence, c.sentence);
        EXPECT_LT(sentence.size(), kLongestSentence) << sentence.left(200).toStdString() << "…";

        // Nothing changed, and the program answers and saves.
        ASSERT_EQ(Session::strings(session->call(root, QStringLiteral("Application.Documents")).out), (QStringList{document, restricted}));
        EXPECT_EQ(Session::strings(session->call(page, QStringLiteral("Page.Imprints")).out), QStringList{square});
        EXPECT_EQ(number(square, QStringLiteral("xPosition")), 100);
        EXPECT_EQ(number(square, QStringLiteral("width")), 50);
        const QString saved = dir.filePath(QStringLiteral("saved-%1.pdf").arg(++round));
        ASSERT_EQ(Session::errorName(session->call(document, QStringLiteral("Document.Save"), {Session::quote(saved), Session::quote(QString())})), QString());
        EXPECT_EQ(pagesOfFile(saved), 2);
    }

    // The same refusals through the client, in the sentences it prints.
    const JXTestSessionBus closed(QStringLiteral("<deny user=\"*\"/>"));
    ASSERT_TRUE(closed.running()) << closed.failure().toStdString();
    struct ClientCase {
        const char *fault;
        QStringList arguments;
        QByteArray err; // the whole of standard error, or its start when it ends with "..."
        QMap<QString, QString> environment = {};
    };
    const std::vector<ClientCase> clientCases{
        {"a place that is no number", {QStringLiteral("insert"), document, QStringLiteral("1"), QStringLiteral("square"), QStringLiteral("x=nan")},
         "folivo-script: " + place("x").toUtf8() + '\n'},
        {"an infinite place", {QStringLiteral("insert"), document, QStringLiteral("1"), QStringLiteral("square"), QStringLiteral("x=inf")},
         "folivo-script: " + place("x").toUtf8() + '\n'},
        {"a place beyond the limit", {QStringLiteral("insert"), document, QStringLiteral("1"), QStringLiteral("square"), QStringLiteral("x=1e30")},
         "folivo-script: " + place("x").toUtf8() + '\n'},
        {"a negative width", {QStringLiteral("insert"), document, QStringLiteral("1"), QStringLiteral("square"), QStringLiteral("width=-50")},
         "folivo-script: " + size("width").toUtf8() + '\n'},
        {"pages of a document that forbids copying", {QStringLiteral("insert-pages"), document, restricted, QStringLiteral("1"), QStringLiteral("1")},
         "folivo-script: " + refused.toUtf8() + '\n'},
        {"a bus that refuses the client", {QStringLiteral("documents")},
         "folivo-script: the session bus refused the connection...",
         {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), closed.address()}}},
    };
    for (const ClientCase &c : clientCases) {
        SCOPED_TRACE(c.fault);
        const ToolResult result = client(c.arguments, c.environment);
        EXPECT_EQ(result.exitCode, 1) << statusAndStreams(result);
        if (c.err.endsWith("..."))
            EXPECT_TRUE(result.err.startsWith(c.err.chopped(3))) << result.err.toStdString();
        else
            EXPECT_EQ(result.err.toStdString(), c.err.toStdString());
        EXPECT_EQ(result.out, QByteArray());
        EXPECT_EQ(Session::strings(session->call(page, QStringLiteral("Page.Imprints")).out), QStringList{square});
        EXPECT_EQ(Session::firstValue(session->call(document, QStringLiteral("Document.PageCount")).out), QStringLiteral("2"));
    }
    const QString saved = dir.filePath(QStringLiteral("saved-last.pdf"));
    ASSERT_EQ(client({QStringLiteral("save"), document, saved}).exitCode, 0);
    EXPECT_EQ(pagesOfFile(saved), 2);
    // A document that allows copying still gives its pages.
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_FALSE(open(plain).isEmpty());
    const ToolResult copied = client({QStringLiteral("insert-pages"), document, plain});
    ASSERT_EQ(copied.exitCode, 0) << statusAndStreams(copied);
    EXPECT_EQ(Session::firstValue(session->call(document, QStringLiteral("Document.PageCount")).out), QStringLiteral("3"));
}

TEST_F(KVScriptHostileInputTest, ControlCharactersPrintEscapedOnTheirOneLine)
{
    // Titles may hold any byte in the file: NUL, a line break, a bell.
    PdfBuilder built = PdfBuilder::withPages(1);
    built.add(9, "<< /Title (One\\000Two\\nThree\\007) >>");
    built.trailerExtra = "/Info 9 0 R";
    const QString file = writeFile(dir, QStringLiteral("titled.pdf"), built.build());
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    // A file whose name breaks the line.
    const QString broken = writeFile(dir, QStringLiteral("two\nlines.pdf"), PdfBuilder::withPages(3).build());
    ASSERT_FALSE(open(broken).isEmpty());

    // The bus cannot carry the NUL: it comes as U+FFFD, and what follows it comes too.
    const ToolResult title = client({QStringLiteral("info"), document, QStringLiteral("Title")});
    ASSERT_EQ(title.exitCode, 0) << statusAndStreams(title);
    EXPECT_EQ(title.out, "One\uFFFDTwo\\nThree\\x07\n");
    const ToolResult info = client({QStringLiteral("info"), document});
    ASSERT_EQ(info.exitCode, 0) << statusAndStreams(info);
    EXPECT_TRUE(info.out.contains("Title: One\uFFFDTwo\\nThree\\x07\n")) << info.out.toStdString();

    // Set by a script: tabs and the other controls too.
    ASSERT_EQ(client({QStringLiteral("info"), document, QStringLiteral("Author"), QStringLiteral("a\tb\rc\x1b")}).exitCode, 0);
    EXPECT_EQ(client({QStringLiteral("info"), document, QStringLiteral("Author")}).out, "a\\tb\\rc\\x1b\n");

    // One line a document, and the line printed names the document again.
    const ToolResult documents = client({QStringLiteral("documents")});
    ASSERT_EQ(documents.exitCode, 0) << statusAndStreams(documents);
    const QByteArray escaped = dir.filePath(QStringLiteral("two\\nlines.pdf")).toUtf8();
    EXPECT_EQ(documents.out, file.toUtf8() + '\n' + escaped + '\n');
    const ToolResult pages = client({QStringLiteral("pages"), QString::fromUtf8(escaped)});
    EXPECT_EQ(pages.out, "3\n") << statusAndStreams(pages);
    // A sentence on standard error stays one line too.
    const ToolResult missing = client({QStringLiteral("field"), document, QStringLiteral("no\nsuch")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "folivo-script: No field is named \"no\\nsuch\".\n");
}

TEST_F(KVScriptHostileInputTest, ListingWhileAnotherClientOpensAndClosesDocumentsNeverFails)
{
    const QString file = writeFile(dir, QStringLiteral("one.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_FALSE(start(file).isEmpty()) << session->failure().toStdString();
    // Another client makes documents and closes them, as fast as it can, until it is stopped.
    QProcessEnvironment environment = session->environment();
    environment.insert(QStringLiteral("PATH"), QFileInfo(FOLIVO_SCRIPT_CLIENT).absolutePath() + u':' + environment.value(QStringLiteral("PATH")));
    QProcess churn;
    churn.setProcessEnvironment(environment);
    churn.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do d=$(folivo-script new) && folivo-script close \"$d\" --discard; done")});
    ASSERT_TRUE(churn.waitForStarted(10000));

    int listed = 0, failed = 0;
    for (int round = 0; round < 200; ++round) {
        const ToolResult documents = client({QStringLiteral("documents")});
        if (documents.exitCode != 0) {
            ++failed;
            ADD_FAILURE() << "round " << round << ": " << statusAndStreams(documents);
            continue;
        }
        const QStringList lines = QString::fromUtf8(documents.out).split(u'\n', Qt::SkipEmptyParts);
        // The file first; behind it any of the other client's documents, by their paths.
        EXPECT_EQ(lines.value(0), file);
        for (const QString &line : lines.mid(1))
            EXPECT_TRUE(line.startsWith(QStringLiteral("/com/quorvane/Folivo/document/"))) << line.toStdString();
        listed += int(lines.size() > 1);
    }
    // Combine lists the documents and copies each: one that closes in between is left out.
    const QString combine = QDir(testDataDir()).filePath(QStringLiteral("../../resources/Scripts/Combine PDFs.sh"));
    for (int round = 0; round < 10; ++round) {
        const ToolResult combined = runTool(QStringLiteral("sh"), {combine}, 120000, &environment);
        EXPECT_EQ(combined.exitCode, 0) << "round " << round << ": " << statusAndStreams(combined);
    }
    churn.kill();
    churn.waitForFinished(10000);
    EXPECT_EQ(failed, 0);
    // The other client's documents were seen at all: the listing raced them.
    EXPECT_GT(listed, 0);
    EXPECT_TRUE(session->programRunning());
    EXPECT_EQ(Session::errorName(session->call(root, QStringLiteral("Application.Documents"))), QString());
}
