// The export controller: the note it builds, the texts it gives the user, and whole uploads
// against the loopback services, driven in process and through folivo-evernote-cli as the window
// drives it.
#include "EDAMLimits.h"
#include "EDAMLoopback.h"
#include "JXFolivoDocument.h"
#include "KVCrypto.h"
#include "KVDefaults.h"
#include "KVEvernoteController.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVProcess.h"
#include "KVSecretStore.h"
#include "THTTPClient.h"

#include "support/FolivoTestPaths.h"
#include "support/PdfBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

namespace {

struct ToolRun {
    // The value for a program that did not start or did not end normally; a real exit status on
    // Unix lies between 0 and 255, so the two cannot be mixed up.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end, feeding it the input and collecting both outputs. A program that does
// not start within ten seconds gives the default result, exit code -1 and no output, so a tool
// that is not installed shows up as a failed check and not as a crash.
ToolRun runProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    // Programs told to read "-" read until end of input; without closing the channel they would
    // wait until the time limit below.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// A one-page PDF that says `text`, carrying `padding` bytes of noise in an image, so that its size
// (and the time a slow upload takes) can be chosen.
QByteArray notePdf(const QByteArray &text, int padding = 0)
{
    // The text goes into a PDF string literal as it is, so it must not hold backslashes or
    // unbalanced parentheses. The image is drawn under the same condition that names it in the
    // resources and adds object 6; the three have to change together.
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET" + (padding ? " q 100 0 0 100 72 400 cm /Im1 Do Q" : "");
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >>"
               + QByteArray(padding ? " /XObject << /Im1 6 0 R >>" : "") + " >>");
    builder.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    builder.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (padding) {
        // The noise is a square image of one byte a pixel, rounded up to a whole side. For 1500000
        // the root is about 1224.7, so the side is 1225 and the image 1500625 bytes: the file is
        // at least as large as asked, never smaller.
        const int side = int(std::ceil(std::sqrt(double(padding))));
        // Widened before the product: as a plain int it would overflow once the side passed 46340.
        QByteArray noise(qsizetype(side) * side, '\0');
        // A fixed seed gives the same bytes on each run, so sizes and hashes do not change from
        // one run to the next.
        QRandomGenerator random(7);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        // The stream has no filter, so the noise stands in the file byte for byte and the padding
        // sets the size directly.
        builder.add(6, "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height "
                           + QByteArray::number(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length "
                           + QByteArray::number(noise.size()) + " >>\nstream\n" + noise + "\nendstream");
    }
    return builder.build();
}

TEST(KVEvernoteControllerNote, TheNoteCarriesThePdfItsHashAndTheNamesAsTheServiceExpects)
{
    const QByteArray pdf = notePdf("Quarterly");
    const auto note = KVEvernoteController::makeNote(pdf, QString(), "Q3", "report", "FolivoPro");
    // The content names its resource by the MD5 in upper-case hexadecimal, 32 digits, while the
    // resource's own hash below is compared as the raw digest. Both come from the same bytes; if
    // they differed, the note would refer to a resource it does not carry.
    const QString hex = QString::fromLatin1(kvcrypto::md5(pdf).toHex().toUpper());
    ASSERT_EQ(hex.size(), 32);
    EXPECT_EQ(note->content(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
                                              "\"http://xml.evernote.com/pub/enml.dtd\"><en-note><en-media "
                                              "type=\"application/pdf\" hash=\"")
                                  + hex + QStringLiteral("\"/></en-note>"));
    EXPECT_EQ(note->title(), QStringLiteral("Q3"));
    // No notebook given: the field is not written at all.
    EXPECT_FALSE(note->notebookGuidIsSet());
    EXPECT_EQ(note->attributes()->sourceApplication(), QStringLiteral("FolivoPro"));
    ASSERT_EQ(note->resources()->size(), 1);
    const auto resource = note->resources()->at(0);
    EXPECT_EQ(resource->mime(), QStringLiteral("application/pdf"));
    EXPECT_EQ(resource->data()->body()->toByteArray(), pdf);
    EXPECT_EQ(resource->data()->bodyHash()->toByteArray(), kvcrypto::md5(pdf));
    // The size is left unset on purpose; the upload test further down expects the service to see
    // it unset as well.
    EXPECT_FALSE(resource->data()->sizeIsSet());
    EXPECT_EQ(resource->attributes()->fileName(), QStringLiteral("report.pdf"));
    // The extension is appended without looking at the name, so "report" becomes "report.pdf" and
    // "report.pdf" becomes "report.pdf.pdf".
    EXPECT_EQ(KVEvernoteController::makeNote(pdf, "nb", "T", "report.pdf", "X")->resources()->at(0)->attributes()->fileName(),
              QStringLiteral("report.pdf.pdf"));
    EXPECT_EQ(KVEvernoteController::makeNote(pdf, "nb", "T", "r", "X")->notebookGuid(), QStringLiteral("nb"));

    // Well-formed, and not fetching its document type to say so.
    const ToolRun lint = runProgram("xmllint", {"--noout", "--nonet", "-"}, note->content()->toUtf8());
    EXPECT_EQ(lint.exitCode, 0) << lint.err.constData();
}

// The shard id comes from the service's answer and is put into an address, so it is handled as
// data: slashes, question marks, hashes, spaces and percent signs are percent-encoded. "a/b?c#d"
// stays one segment, a%2Fb%3Fc%23d. A base path of the service is kept, a closing slash is not
// doubled and a query is dropped.
TEST(KVEvernoteControllerNote, TheShardIdIsOnePathSegmentWhateverItHolds)
{
    const struct {
        const char *service;
        const char *shard;
        const char *address; // empty: no usable address
    } cases[] = {
        {"https://notes.example", "s7", "https://notes.example/edam/note/s7"},
        {"https://notes.example/", "s7", "https://notes.example/edam/note/s7"},
        {"https://notes.example/base/", "s7", "https://notes.example/base/edam/note/s7"},
        {"https://notes.example", "a/b?c#d", "https://notes.example/edam/note/a%2Fb%3Fc%23d"},
        {"https://notes.example", "x y%", "https://notes.example/edam/note/x%20y%25"},
        {"https://notes.example?q=1", "s1", "https://notes.example/edam/note/s1"},
        {"https://notes.example", "..", ""},
        {"https://notes.example", ".", ""},
        {"https://notes.example", "", ""},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.shard);
        // An empty id, "." and ".." are expected to give an empty address: encoding does not help
        // with the dots, because a path segment made of them means a folder step and would change
        // the path.
        const QUrl address = KVEvernoteController::noteStoreURL(QUrl(each.service), QString::fromUtf8(each.shard));
        EXPECT_EQ(address.toString(QUrl::FullyEncoded), QString::fromLatin1(each.address));
    }
}

TEST(KVEvernoteControllerNote, EveryRefusalAndFailureGivesTheUserAReason)
{
    const QString loginFailed =
        QStringLiteral("Login failed because of an error communicating with the Evernote servers.  Please try again later.");
    // Codes are written as numbers here, as they arrive on the wire. Codes 2, 3 and 7 have a text
    // of their own, code 6 is told by its parameter, 8, 9 and 12 share the failed-login text, and
    // the remaining rows give the parameter with the code in brackets.
    const struct {
        int code;
        const char *parameter;
        QString message;
    } rows[] = {
        {2, "", "The content is invalid."},
        {3, "", "Its notebook is not yours."},
        {6, "", "Too many notes."},
        // A limit is told by what its parameter names, the note count only by "Note".
        {6, "Note", "Too many notes."},
        {6, "Resource.data.size", "The document is larger than your Evernote account allows for one note."},
        {6, "Note.size", "The document is larger than your Evernote account allows for one note."},
        {6, "Note.tagGuids", "The note goes beyond a limit of your Evernote account: Note.tagGuids."},
        {7, "", "Operation would exceed monthly upload allowance."},
        {8, "", loginFailed},
        {9, "authenticationToken", loginFailed},
        {12, "", loginFailed},
        {4, "Note.title", "An unknown error occurred: Note.title (4)."},
        {11, "Resource.mime", "An unknown error occurred: Resource.mime (11)."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        EDAMUserException failure;
        failure.setErrorCode(row.code);
        failure.setParameter(QString::fromLatin1(row.parameter));
        EXPECT_EQ(KVEvernoteController::userFailureMessage(failure), row.message);
        // The general entry point takes any exception and has to arrive at the same text as the
        // one for user failures.
        EXPECT_EQ(KVEvernoteController::uploadFailureMessage(failure), row.message);
    }
    using apache::thrift::transport::TTransportException;
    // An interrupted transfer is the user's own cancel, so it gives no text at all; the upload
    // tests rely on this when they expect an empty message after a cancel.
    EXPECT_EQ(KVEvernoteController::uploadFailureMessage(TTransportException(TTransportException::INTERRUPTED, "x")), QString());
    EXPECT_EQ(KVEvernoteController::uploadFailureMessage(apache::thrift::protocol::TProtocolException(
                  apache::thrift::protocol::TProtocolException::INVALID_DATA, "x")),
              QStringLiteral("The note service's answer could not be read."));
    // Checked by its beginning, since what follows is the transport's own wording.
    EXPECT_TRUE(KVEvernoteController::uploadFailureMessage(TTransportException(TTransportException::NOT_OPEN, "refused"))
                    .startsWith(QStringLiteral("The note service could not be reached: ")));
    EXPECT_FALSE(KVEvernoteController::uploadFailureMessage(EDAMSystemException()).isEmpty());

    // The size a size limit refused is told with it.
    EDAMUserException tooLarge;
    tooLarge.setErrorCode(EDAMErrorCode::LIMIT_REACHED);
    tooLarge.setParameter(QStringLiteral("Resource.data.size"));
    // 30 << 20 is 31457280 bytes and is told as 30.0 MB, so a megabyte counts as 1048576 bytes
    // here. Without the size argument, as in the table above, the brackets are left out.
    EXPECT_EQ(KVEvernoteController::userFailureMessage(tooLarge, 30 << 20),
              QStringLiteral("The document (30.0 MB) is larger than your Evernote account allows for one note."));
}

TEST(KVEvernoteControllerNote, EachSignInFailureIsToldByItsCause)
{
    using apache::thrift::TApplicationException;
    using apache::thrift::transport::TTransportException;
    using Kind = KVEvernoteController::FailureKind;
    // A null parameter leaves the field unset, which is not the same as setting it to an empty
    // text.
    const auto user = [](int code, const char *parameter) {
        EDAMUserException failure;
        failure.setErrorCode(code);
        if (parameter)
            failure.setParameter(QString::fromLatin1(parameter));
        return failure;
    };
    // The wait is optional so that a rate limit without a duration can be told from one with it:
    // 30 gives "in 30 seconds", none gives "later".
    const auto system = [](int code, std::optional<int> wait) {
        EDAMSystemException failure;
        failure.setErrorCode(code);
        failure.setMessage(QStringLiteral("slow down"));
        if (wait)
            failure.setRateLimitDuration(*wait);
        return failure;
    };
    const QString refused = QStringLiteral("The user name or password was not accepted. Please try again.");
    const QString barred = QStringLiteral("This Evernote account may not sign in from this program.");
    const struct {
        const char *what;
        // A function that throws, not a stored exception: the rows raise unrelated types, and
        // keeping them as std::exception would cut off the part the sorting depends on. Some of
        // these functions hold references to the two makers above, which live as long as the
        // table.
        std::function<void()> raise;
        Kind kind;
        QString message;
    } rows[] = {
        {"the user's cancel", [] { throw TTransportException(TTransportException::INTERRUPTED, "cancelled"); }, Kind::Cancelled,
         "Nothing was saved to Evernote."},
        {"nothing listening",
         [] { throw THTTPTransferException(TTransportException::NOT_OPEN, "x", QStringLiteral("Couldn't connect to server")); },
         Kind::Unreachable, "Evernote could not be reached: Couldn't connect to server."},
        {"a name that does not resolve",
         [] { throw THTTPTransferException(TTransportException::NOT_OPEN, "x", QStringLiteral("Could not resolve host: nowhere.invalid")); },
         Kind::Unreachable, "Evernote could not be reached: Could not resolve host: nowhere.invalid."},
        {"a status other than 200", [] { throw THTTPStatusException(503, "The server answered HTTP/1.1 503 Busy"); },
         Kind::Unreachable, "Evernote could not be reached: The server answered HTTP/1.1 503 Busy."},
        {"the rate limit with its wait", [&] { throw system(EDAMErrorCode::RATE_LIMIT_REACHED, 30); }, Kind::Busy,
         "Evernote is busy. Please try again in 30 seconds."},
        {"the rate limit without one", [&] { throw system(EDAMErrorCode::RATE_LIMIT_REACHED, std::nullopt); }, Kind::Busy,
         "Evernote is busy. Please try again later."},
        {"another system failure", [&] { throw system(EDAMErrorCode::INTERNAL_ERROR, std::nullopt); }, Kind::Other,
         "Evernote failed: slow down (4)."},
        {"a wrong password", [&] { throw user(EDAMErrorCode::INVALID_AUTH, "password"); }, Kind::Refused, refused},
        {"an unknown user", [&] { throw user(EDAMErrorCode::INVALID_AUTH, "username"); }, Kind::Refused, refused},
        {"a malformed password", [&] { throw user(EDAMErrorCode::BAD_DATA_FORMAT, "password"); }, Kind::Refused, refused},
        {"no user name", [&] { throw user(EDAMErrorCode::DATA_REQUIRED, "username"); }, Kind::Refused, refused},
        {"an expired password", [&] { throw user(EDAMErrorCode::AUTH_EXPIRED, "password"); }, Kind::Refused, refused},
        {"a closed account", [&] { throw user(EDAMErrorCode::PERMISSION_DENIED, "User.active"); }, Kind::NotAllowed, barred},
        {"the program's key refused", [&] { throw user(EDAMErrorCode::INVALID_AUTH, "consumerKey"); }, Kind::NotAllowed, barred},
        {"a user failure that is neither", [&] { throw user(EDAMErrorCode::DATA_CONFLICT, "username"); }, Kind::Other,
         "Evernote refused the sign-in: username (10)."},
        {"a reply to another call",
         [] { throw EDAMWrongReplyException("The service answered \"authenticate\" to the call \"checkVersion\""); },
         Kind::AnsweredWrongly, "Evernote answered wrongly: The service answered \"authenticate\" to the call \"checkVersion\"."},
        {"bytes that are no reply",
         [] { throw apache::thrift::protocol::TProtocolException(apache::thrift::protocol::TProtocolException::INVALID_DATA, "x"); },
         Kind::AnsweredWrongly, "Evernote's answer could not be read."},
        {"an exception the service sent", [] { throw TApplicationException(TApplicationException::INTERNAL_ERROR, "boom"); },
         Kind::Other, "Evernote failed: boom."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The exception is caught by reference to its base, as a caller would do it, so its real
        // type is still there for signInFailure to find out. The same code can lead to different
        // kinds: INVALID_AUTH is Refused when it names the password or user name, but NotAllowed
        // when it names the consumer key.
        try {
            row.raise();
            FAIL() << "nothing thrown";
        } catch (const std::exception &failure) {
            const KVEvernoteController::Failure told = KVEvernoteController::signInFailure(failure);
            // Compared as int so that a mismatch prints the two numbers.
            EXPECT_EQ(int(told.kind), int(row.kind));
            EXPECT_EQ(told.message, row.message);
        }
    }
    // With the sign-in's token, the two refusals of a token are a lapse, not a refused password.
    for (const int code : {EDAMErrorCode::INVALID_AUTH, EDAMErrorCode::AUTH_EXPIRED}) {
        SCOPED_TRACE(code);
        // The same codes mean something else once signed in: INVALID_AUTH about the password asks
        // for another password, INVALID_AUTH about the token asks for a new sign-in. Hence a
        // function of its own for calls made with a token.
        const KVEvernoteController::Failure told = KVEvernoteController::signedInCallFailure(user(code, "authenticationToken"));
        EXPECT_EQ(int(told.kind), int(Kind::Lapsed));
        EXPECT_EQ(told.message, QStringLiteral("Your sign-in to Evernote has lapsed. Please sign in again."));
    }
    // A failure that is not about the token stays Other, so an unavailable shard is not told as a
    // lapsed sign-in.
    EXPECT_EQ(int(KVEvernoteController::signedInCallFailure(user(EDAMErrorCode::SHARD_UNAVAILABLE, nullptr)).kind), int(Kind::Other));
}

// The limit of 255 counts UTF-16 units, and the cut falls between whole characters. 254 letters
// and an emoji make 256 units, so the emoji goes as a whole and 254 remain; with 253 letters the
// emoji ends exactly at 255 and stays. A letter with a combining accent goes together with its
// accent.
TEST(KVEvernoteControllerNote, TitlesAreMadeOnesTheServiceTakes)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84"); // one character, a surrogate pair
    const QString accented = QStringLiteral("e\u0301");             // one character, two code points
    const struct {
        const char *what;
        QString typed;
        QString sent;
    } rows[] = {
        {"a plain title", QStringLiteral("Report"), QStringLiteral("Report")},
        {"spaces at both ends", QStringLiteral("  Report \u00a0"), QStringLiteral("Report")},
        {"a line break", QStringLiteral("Q3\nReport"), QStringLiteral("Q3 Report")},
        {"a CR LF pair and a tab", QStringLiteral("Q3\r\nReport\tfinal"), QStringLiteral("Q3 Report final")},
        {"a line separator", QStringLiteral("Q3\u2028Report"), QStringLiteral("Q3 Report")},
        {"a break at the end", QStringLiteral("Report\n"), QStringLiteral("Report")},
        {"the longest taken", QString(255, u'x'), QString(255, u'x')},
        {"one too long", QString(256, u'x'), QString(255, u'x')},
        {"a surrogate pair across the limit", QString(254, u'x') + emoji, QString(254, u'x')},
        {"a surrogate pair just inside", QString(253, u'x') + emoji + QStringLiteral("y"), QString(253, u'x') + emoji},
        {"an accent across the limit", QString(254, u'x') + accented, QString(254, u'x')},
        {"a space left at the cut", QString(254, u'x') + QStringLiteral(" yz"), QString(254, u'x')},
        {"empty", QString(), QString()},
        {"only spaces and breaks", QStringLiteral(" \n\t "), QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Trimming has to follow the cut as well: 254 letters, a space and "yz" are cut to 255
        // units, which leaves the space at the end, and the result is the 254 letters alone.
        const QString sent = KVEvernoteController::sendableTitle(row.typed);
        EXPECT_EQ(sent, row.sent);
        // An empty title is no valid title; it is handed back empty so that the caller can refuse
        // it with titleRefusal.
        if (!sent.isEmpty()) {
            EXPECT_TRUE(EDAMLimitsConstants::EDAM_NOTE_TITLE_REGEX().match(sent).hasMatch()) << sent.toStdString();
        }
        // Whole characters only: the UTF-8 sent reads back as the same text.
        EXPECT_EQ(QString::fromUtf8(sent.toUtf8()), sent);
    }
    EXPECT_EQ(KVEvernoteController::titleRefusal(), QStringLiteral("The note needs a title."));
}

// The loopback services with a folder of kept calls and bodies; a document on disk.
class KVEvernoteControllerLoopbackTest : public ::testing::Test {
protected:
    // Fatal checks, since a test body does not run after a fatal failure in SetUp: no test goes on
    // without its folder or its services. The calls folder has to exist before the store is given
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_calls = m_dir.filePath("calls");
        ASSERT_TRUE(QDir().mkpath(m_calls));
        m_store = std::make_unique<EDAMLoopbackStore>(m_calls);
        ASSERT_TRUE(m_store->started()) << m_store->errors().toStdString();
    }
    // Ends the services before the temporary folder they write to is removed.
    void TearDown() override { m_store.reset(); }

    // Writes the bytes under the test's folder and gives back the path. Opening for writing
    // truncates, so a second call with the same name replaces the first document. The file is
    // closed, and its bytes written out, when the local object goes at the return.
    QString writeDocument(const QByteArray &pdf, const QString &name = QStringLiteral("doc.pdf"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        return path;
    }

    // Runs the command-line uploader once, in a process of its own, so each call signs in anew.
    // Further options go before the document, which stands last. Exit code 0 is expected for a
    // saved note, 1 for one that was not saved and 2 for bad arguments.
    ToolRun cli(const QString &document, const QString &title, const QString &fileName = QStringLiteral("report"),
                const QStringList &more = {}, const QString &user = QStringLiteral("alice"))
    {
        return runProgram(FolivoTestPaths::evernoteCli(),
                          QStringList{"--service", m_store->service(), "--user", user, "--password", "secret", "--title", title,
                                      "--file-name", fileName}
                              + more + QStringList{document});
    }

    // An empty service means the loopback one. The secret store and the preferences are shared
    // between the controllers of one test, so a second controller finds what the first one stored,
    // as after a restart of the program; neither touches the user's own.
    std::unique_ptr<KVEvernoteController> controller(const QString &service = QString())
    {
        auto made = std::make_unique<KVEvernoteController>(QStringLiteral("FolivoPro"));
        made->setServiceURL(QUrl(service.isEmpty() ? m_store->service() : service));
        made->setSecretStore(m_secrets);
        made->setEvernotePreferences(m_preferences);
        return made;
    }

    // Declared first because the path of the preferences below is made from it; members are
    // initialised in the order of their declaration.
    QTemporaryDir m_dir;
    QString m_calls;
    std::unique_ptr<EDAMLoopbackStore> m_store;
    std::shared_ptr<KVMemorySecretStore> m_secrets = std::make_shared<KVMemorySecretStore>();
    std::shared_ptr<KVDefaults> m_preferences = std::make_shared<KVDefaults>(m_dir.filePath("evernote.json"));
};

TEST_F(KVEvernoteControllerLoopbackTest, ADocumentIsSentAsANoteWhoseBodyIsTheDocument)
{
    const QString path = writeDocument(notePdf("Hello note service"));
    // Read before the upload, to be compared at the end: sending must leave the user's file alone.
    const QByteArray before = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const ToolRun run = cli(path, "Q3 report", "report", {"--notebook", "nb-work"});
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_TRUE(run.out.contains("saved=1\nmessage=\n")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("default=nb-default\n"));
    EXPECT_TRUE(run.out.contains("notebook=nb-work\tWork\n"));

    const QList<QJsonObject> calls = edamLoggedCalls(m_calls);
    EXPECT_EQ(edamOperations(calls),
              QStringList({"checkVersion", "authenticate", "getDefaultNotebook", "listNotebooks", "createNote"}));
    // Fatal, because the calls are picked by their index from here on.
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[0].value("path").toString(), "/edam/user");
    EXPECT_EQ(calls[1].value("path").toString(), "/edam/user");
    EXPECT_EQ(calls[1].value("consumerKey").toString(), "folivo");
    // The user store is asked at a fixed path, the note store at one that ends in the shard id
    // from the sign-in's answer.
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(calls[i].value("path").toString(), "/edam/note/s7");
    const QJsonObject note = calls[4];
    EXPECT_EQ(note.value("token").toString(), "S=s7:U=2a:E=1");
    EXPECT_EQ(note.value("title").toString(), "Q3 report");
    EXPECT_EQ(note.value("notebook").toString(), "nb-work");
    EXPECT_EQ(note.value("fileName").toString(), "report.pdf");
    EXPECT_EQ(note.value("mime").toString(), "application/pdf");
    EXPECT_EQ(note.value("sourceApplication").toString(), "FolivoPro");
    EXPECT_FALSE(note.value("sizeSet").toBool());

    const QString body = QDir(m_calls).filePath(note.value("body").toString());
    // The hash is worked out by an outside tool over the body the service kept, so a mistake in
    // the program's own MD5 cannot hide behind itself. The first 32 characters are the digest; the
    // file name follows them.
    const ToolRun sum = runProgram("md5sum", {body});
    const QString hash = note.value("bodyHash").toString();
    EXPECT_EQ(QString::fromLatin1(sum.out.left(32)), hash);
    // The log holds the digest in lower case, as md5sum prints it, the note's content in upper
    // case.
    EXPECT_TRUE(note.value("content").toString().contains(QStringLiteral("hash=\"%1\"").arg(hash.toUpper())));
    EXPECT_EQ(runProgram("xmllint", {"--noout", "--nonet", "-"}, note.value("content").toString().toUtf8()).exitCode, 0);
    const ToolRun check = runProgram("qpdf", {"--check", body});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData();
    EXPECT_TRUE(runProgram("pdftotext", {body, "-"}).out.contains("Hello note service"));

    // The document's own file is as it was.
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(KVEvernoteControllerLoopbackTest, ADocumentOfFiftyMegabytesIsStoredWhole)
{
    // Just inside the largest note the service stores, the document being its one resource.
    const QString path = writeDocument(notePdf("Large note", 50000000));
    // The noise alone is 7072 by 7072, that is 50013184 bytes, so the body kept by the service has
    // to be larger than the 50000000 asked for; a body cut short would fail that check or the
    // hash.
    const ToolRun run = cli(path, "Large", "large", {"--notebook", "nb-work"});
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_TRUE(run.out.contains("saved=1\n")) << run.out.constData();
    const QList<QJsonObject> calls = edamLoggedCalls(m_calls);
    ASSERT_FALSE(calls.isEmpty());
    const QJsonObject note = calls.last();
    EXPECT_EQ(note.value("operation").toString(), "createNote");
    const QString body = QDir(m_calls).filePath(note.value("body").toString());
    EXPECT_GT(QFileInfo(body).size(), 50000000);
    EXPECT_EQ(QString::fromLatin1(runProgram("md5sum", {body}).out.left(32)), note.value("bodyHash").toString());
    EXPECT_TRUE(runProgram("pdftotext", {"-l", "1", body, "-"}).out.contains("Large note"));
}

TEST_F(KVEvernoteControllerLoopbackTest, NoNotebookGoesToTheDefaultOneAndANameEndingInPdfGetsAnother)
{
    const QString path = writeDocument(notePdf("Default"));
    // No notebook option is given, so the guid expected below can only have come from the
    // service's answer about its default.
    ASSERT_EQ(cli(path, "Plain", "report.pdf").exitCode, 0);
    const QList<QJsonObject> calls = edamLoggedCalls(m_calls);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().value("notebook").toString(), "nb-default");
    EXPECT_EQ(calls.last().value("fileName").toString(), "report.pdf.pdf");

    // A user without a default notebook: the note goes without one, the service's choice.
    const ToolRun run = cli(path, "Homeless", "r", {}, "nodefault");
    EXPECT_EQ(run.exitCode, 0) << run.out.constData();
    const QList<QJsonObject> more = edamLoggedCalls(m_calls);
    ASSERT_FALSE(more.isEmpty());
    EXPECT_EQ(more.last().value("operation").toString(), "createNote");
    // Null in the log, not an empty text: the field was left out, which leaves the choice of the
    // notebook to the service.
    EXPECT_TRUE(more.last().value("notebook").isNull());
}

TEST_F(KVEvernoteControllerLoopbackTest, EveryFailureOfTheServiceEndsUnsavedWithAReason)
{
    const QString path = writeDocument(notePdf("Refused"));
    const QString loginFailed =
        QStringLiteral("Login failed because of an error communicating with the Evernote servers.  Please try again later.");
    const QString lapsed = QStringLiteral("Your sign-in to Evernote has lapsed. Please sign in again.");
    // The title tells the loopback service how to fail: "user-error 6 Note" makes it answer with
    // code 6 and the parameter Note. Codes 8 and 9 give the lapsed text here, not the failed login
    // of the plain table, because this call is made with a token.
    const struct {
        const char *title;
        QString message; // a prefix of it
    } rows[] = {
        {"user-error 2", "The content is invalid."},
        {"user-error 3", "Its notebook is not yours."},
        {"user-error 6", "Too many notes."},
        {"user-error 6 Note", "Too many notes."},
        {"user-error 6 Resource.data.size", "The document ("},
        {"user-error 7", "Operation would exceed monthly upload allowance."},
        {"user-error 8", lapsed},
        {"user-error 9 authenticationToken", lapsed},
        {"user-error 12", loginFailed},
        {"user-error 4 Note.title", "An unknown error occurred: Note.title (4)."},
        {"system-error", "The note service failed: the shard is read-only (3)."},
        {"not-found", "The note service could not find Note.notebookGuid."},
        {"no-result", "The note service did not say whether it stored the note."},
        // Bytes that are no reply read as a header of another call's.
        {"garbage", "Evernote answered wrongly: The service answered \"<html\" to the call \"createNote\"."},
        {"close", "The note service could not be reached: "},
        {"http-500", "The note service could not be reached: "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title);
        const ToolRun run = cli(path, QString::fromLatin1(row.title), "r", {"--notebook", "nb-work"});
        EXPECT_EQ(run.exitCode, 1) << run.out.constData();
        // The message is matched by its beginning, as some endings vary, such as the document's
        // size after "The document (". The text in front of it pins the verdict and the message to
        // neighbouring lines.
        EXPECT_TRUE(run.out.contains("saved=0\nmessage=" + row.message.toUtf8())) << run.out.constData();
    }
}

TEST_F(KVEvernoteControllerLoopbackTest, SignInFailsWithoutAuthenticatingWhenTheVersionIsRefused)
{
    auto refused = controller(m_store->service() + "/refuse-version");
    KVPDFLogCapture log;
    EXPECT_FALSE(refused->loginWithUsername("alice", "secret", true));
    EXPECT_FALSE(refused->isLoggedIn());
    EXPECT_TRUE(log.contains("Incompatible EDAM client protocol version"));
    // The list is exact: after the refused version the password is not sent at all.
    EXPECT_EQ(edamOperations(edamLoggedCalls(m_calls)), QStringList({"checkVersion"}));
    // The third argument of the sign-in asks for the credentials to be kept; a sign-in that failed
    // must keep nothing even so.
    EXPECT_EQ(m_secrets->writes(), 0);

    // Plain http to another machine is refused before anything is sent.
    auto remote = controller("http://192.0.2.1:9");
    EXPECT_FALSE(remote->loginWithUsername("alice", "secret", false));
    EXPECT_TRUE(log.contains("is not encrypted (https)"));
    // Still the one call of the first controller. The log alone would not show a call to another
    // machine; the message checked above tells that the refusal came from the address.
    EXPECT_EQ(edamLoggedCalls(m_calls).size(), 1);
}

TEST_F(KVEvernoteControllerLoopbackTest, StoredCredentialsFollowTheLastSignInAndSignInAgainAfterARefusedToken)
{
    auto first = controller();
    {
        KVPDFLogCapture log;
        // Nothing is stored yet, but the version is asked first, so this failed attempt leaves one
        // call in the log; the count further down depends on it.
        EXPECT_FALSE(first->loginImmediately());
        EXPECT_EQ(log.messages, QStringList({"Evernote app not installed and/or username not set"}));
        EXPECT_EQ(edamOperations(edamLoggedCalls(m_calls)), QStringList({"checkVersion"}));
    }
    {
        KVPDFLogCapture log;
        ASSERT_TRUE(first->loginWithUsername("alice", "secret", true));
        // Both messages come from the one sign-in. The exact list also pins that nothing else is
        // logged.
        EXPECT_EQ(log.messages, QStringList({"Stored Evernote password on Keychain", "Updated Evernote password on Keychain"}));
        // The refusal leaves the controller signed in and makes no call, which is why the calls
        // counted below still add up; to change users, one has to log out first.
        EXPECT_FALSE(first->loginWithUsername("alice", "secret", true)) << "a second sign-in while signed in";
    }
    EXPECT_EQ(first->evernoteUsername(), QStringLiteral("alice"));
    first->logoutIfLoggedIn();
    ASSERT_TRUE(first->loginWithUsername("slow", "secret", true));
    // The cache follows the name written, so stored sign-in is the last user's.
    EXPECT_EQ(first->evernoteUsername(), QStringLiteral("slow"));
    EXPECT_EQ(m_preferences->stringForKey("username"), QStringLiteral("slow"));
    EXPECT_EQ(m_secrets->find("Evernote", "Evernote").secret, QByteArray("secret"));

    // A new controller signs in with what was stored: the version is checked twice on this road.
    auto second = controller();
    // The second controller is given no name or password; it can only take them from the shared
    // stores.
    ASSERT_TRUE(second->loginImmediately());
    // The five calls skipped are one version check from the failed attempt and a version check
    // with an authentication for each of the two sign-ins: 1 + 2 + 2.
    EXPECT_EQ(edamOperations(edamLoggedCalls(m_calls)).mid(5),
              QStringList({"checkVersion", "checkVersion", "authenticate"}));

    // A token the service no longer takes is forgotten; the next save signs in again.
    const QString path = writeDocument(notePdf("Expired"));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    std::atomic<int> finished{0};
    QString message;
    const KVObservation observed = KVNotificationCenter::defaultCenter().observe(
        KVEvernoteControllerDocumentFinished, &document, [&](const KVNotification &note) {
            // The message is written before the counter goes up. The waiting loop looks at the
            // atomic counter alone, so the other order could let it read the message while it is
            // being written.
            message = note.userInfo.value("errorMessage").toString();
            ++finished;
        });
    // True means that the upload has started, not that the note was stored. The refusal asked for
    // by the title arrives later, through the notification.
    ASSERT_TRUE(second->saveDocument(document, "nb-work", "user-error 9 authenticationToken", "r"));
    QElapsedTimer clock;
    clock.start();
    // This loop sleeps and runs no event loop, so the notification has to be delivered from
    // another thread. The limit of 20 seconds turns a lost one into a failed check instead of a
    // hang.
    while (!finished.load() && clock.elapsed() < 20000)
        QThread::msleep(10);
    EXPECT_EQ(finished.load(), 1);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(second->isLoggedIn());
    // The refusal dropped the session but not the stored name and password, so a new sign-in needs
    // nothing from the user.
    EXPECT_TRUE(second->loginImmediately());
}

TEST_F(KVEvernoteControllerLoopbackTest, ACancelledUploadEndsAtOnceAndAFinishedOneReachesTheEnd)
{
    // About 1.5 MB: the slow shard takes some 1.2 s to read it.
    const QString path = writeDocument(notePdf("Slow", 1500000));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    const QString temporary = kvTemporaryFolder();
    // Taken before the first upload and compared by names at the end, so a copy left behind by
    // either round is found. Anything else that adds to this folder meanwhile would be found too.
    const QStringList temporaryBefore = QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // The cancelled round has to come first: both rounds share one log of calls, and the finished
    // one puts a createNote into it that the cancelled one must not find.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        auto uploader = controller();
        ASSERT_TRUE(uploader->loginWithUsername("slow", "secret", false));
        // Guards the plain variables that the handlers and this loop share. The handlers run on
        // another thread than the loop, which does nothing but sleep and look.
        std::mutex lock;
        std::vector<float> progress;
        std::shared_ptr<THTTPClient> connection;
        std::atomic<bool> cancelled{false};
        int progressAfterCancel = 0;
        std::atomic<int> finished{0};
        bool saved = true;
        QString message;
        QElapsedTimer sinceCancel;
        qint64 finishedAfter = -1;
        KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
        // The progress notification also hands out the connection, and that is how the test gets
        // hold of something to cancel. Progress counted after the cancel is kept apart, since none
        // may come then.
        const KVObservation moving = center.observe(KVEvernoteControllerDocumentProgress, &document, [&](const KVNotification &note) {
            std::lock_guard guard(lock);
            progress.push_back(note.userInfo.value("progress").toFloat());
            connection = note.userInfo.value("connection").value<std::shared_ptr<THTTPClient>>();
            if (cancelled.load())
                ++progressAfterCancel;
        });
        const KVObservation ended = center.observe(KVEvernoteControllerDocumentFinished, &document, [&](const KVNotification &note) {
            std::lock_guard guard(lock);
            saved = note.userInfo.value("saved").toBool();
            message = note.userInfo.value("errorMessage").toString();
            if (cancelled.load())
                finishedAfter = sinceCancel.elapsed();
            ++finished;
        });
        ASSERT_TRUE(uploader->saveDocument(document, "nb-work", "Slow", "slow"));
        QElapsedTimer clock;
        clock.start();
        while (!finished.load() && clock.elapsed() < 30000) {
            QThread::msleep(5);
            // Held through the cancel below, so the handlers see the clock, the flag and the
            // cancel as one step. The handlers lock the same mutex, which is not recursive, so
            // cancel() must not deliver a notification on this thread.
            std::lock_guard guard(lock);
            // Waits until more than a fifth has been sent, so that the cancel hits an upload in
            // full course and not one that has yet to connect. The flag keeps it from being
            // cancelled twice.
            if (cancel && !cancelled.load() && connection && !progress.empty() && progress.back() > 0.2f) {
                // The clock starts before the flag is set, because the handler reads the clock as
                // soon as it finds the flag.
                sinceCancel.start();
                cancelled.store(true);
                connection->cancel();
            }
        }
        std::lock_guard guard(lock);
        EXPECT_EQ(finished.load(), 1);
        EXPECT_EQ(saved, !cancel) << message.toStdString();
        ASSERT_FALSE(progress.empty());
        // Equal neighbours are allowed; only a step back fails.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress fell";
        if (cancel) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            // It starts at -1 and is set only if the end was announced after the cancel, so a
            // value below zero would mean that the upload had ended by itself.
            EXPECT_GE(finishedAfter, 0);
            // Ended at the cancel, not at the end of the upload: the service never took the note.
            EXPECT_FALSE(edamOperations(edamLoggedCalls(m_calls)).contains(QStringLiteral("createNote")));
            EXPECT_EQ(progressAfterCancel, 0);
        } else {
            // Near one and not exactly one, as the progress is a rounded fraction.
            EXPECT_GE(progress.back(), 0.99f);
        }
    }
    // The temporary copies and their folders are gone.
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), temporaryBefore);
}

} // namespace

namespace {

// Counts the finished notifications of `document` and keeps the last one's values.
struct KVFinishedWatch {
    // The handler keeps a pointer to this object, so the object must stay where it was made; the
    // mutex and the atomic counter already rule out copying it. The count is raised last, after
    // the values it announces.
    explicit KVFinishedWatch(const JXFolivoDocument &document)
        : observation(KVNotificationCenter::defaultCenter().observe(
              KVEvernoteControllerDocumentFinished, &document, [this](const KVNotification &note) {
                  std::lock_guard guard(lock);
                  saved = note.userInfo.value("saved").toBool();
                  message = note.userInfo.value("errorMessage").toString();
                  ++count;
              }))
    {
    }
    // Until the upload finished (or 20 s passed).
    void wait()
    {
        // Comes back at the time limit too, without saying so. A caller has to look at the count
        // or at the verdict, which stays false if nothing arrived.
        QElapsedTimer clock;
        clock.start();
        while (!count.load() && clock.elapsed() < 20000)
            QThread::msleep(5);
    }
    std::mutex lock;
    std::atomic<int> count{0};
    bool saved = false;
    QString message;
    // Declared last, so the mutex, the counter and the values exist before the handler can be
    // called and are destroyed after the observation.
    KVObservation observation;
};

TEST_F(KVEvernoteControllerLoopbackTest, AnUploadThatCannotStartSaysWhyAndPostsNothing)
{
    auto uploader = controller();
    ASSERT_TRUE(uploader->loginWithUsername("alice", "secret", false));
    // A file where a folder is expected: no temporary file can be made inside it, whatever rights
    // the test runs with. It has its own name, so the document written below does not replace it.
    const QString plainFile = writeDocument("not a folder", "plain-file");
    const struct {
        const char *fault;
        bool opened;         // the document read from a file
        QString temporary;   // TMPDIR for the copy, null to leave it
        const char *because; // the start of the reason after "The document could not be written: "
    } cases[] = {
        {"a document with nothing to write", false, QString(), "There is no document to save."},
        {"no temporary file can be made (the folder is a file)", true, plainFile, "No temporary file could be made in "},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.fault);
        JXFolivoDocument document;
        if (each.opened)
            ASSERT_TRUE(document.readFromFile(writeDocument(notePdf("Unwritable")), JXFolivoDocument::pdfTypeName()));
        KVFinishedWatch watch(document);
        // A variable that is not set gives a null array, one set to nothing an empty one; the
        // restoring below needs the difference to put back exactly what was there.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        if (!each.temporary.isNull())
            qputenv("TMPDIR", QFile::encodeName(each.temporary));
        QString error;
        KVPDFLogCapture log;
        // False means that nothing was started: the reason comes back through the argument at
        // once, and no finished notification follows.
        const bool started = uploader->saveDocument(document, "nb-work", "Never sent", "r", &error);
        // Restored before the first check, so a failing case cannot leave the changed folder to
        // the next case or to later tests.
        if (oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
        EXPECT_FALSE(started);
        EXPECT_TRUE(error.startsWith(QStringLiteral("The document could not be written: ") + QLatin1String(each.because)))
            << error.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot save note: ")));
        // Gives a notification posted from another thread time to arrive; checked at once, a stray
        // one could be missed.
        QThread::msleep(200);
        EXPECT_EQ(watch.count.load(), 0);
    }
    EXPECT_FALSE(edamOperations(edamLoggedCalls(m_calls)).contains("createNote"));
}

TEST_F(KVEvernoteControllerLoopbackTest, DestroyingTheControllerEndsItsUploadAtOnce)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(writeDocument(notePdf("Abandoned", 1500000)), JXFolivoDocument::pdfTypeName()));
    KVFinishedWatch watch(document);
    std::atomic<int> progress{0};
    const KVObservation moving = KVNotificationCenter::defaultCenter().observe(
        KVEvernoteControllerDocumentProgress, &document, [&](const KVNotification &) { ++progress; });
    auto uploader = controller();
    ASSERT_TRUE(uploader->loginWithUsername("slow", "secret", false));
    ASSERT_TRUE(uploader->saveDocument(document, "nb-work", "Abandoned", "a"));
    QElapsedTimer clock;
    clock.start();
    // Destroying the controller is only of interest while bytes are moving, so the first progress
    // is waited for and then required.
    while (!progress.load() && clock.elapsed() < 30000)
        QThread::msleep(5);
    ASSERT_GT(progress.load(), 0);
    uploader.reset();
    // The service takes the note only once it has read it whole: a controller that saw its
    // upload through before it went would have had it logged.
    EXPECT_FALSE(edamOperations(edamLoggedCalls(m_calls)).contains(QStringLiteral("createNote"))) << "the upload went on to its end";
    // Read without waiting: the destructor has to have announced the end before it returned. This
    // count is what gives the next line its meaning, since the verdict is false from the start.
    EXPECT_EQ(watch.count.load(), 1);
    EXPECT_FALSE(watch.saved);
    // An upload ended this way is told like a cancel, unsaved and without a message, and not as a
    // fault of the connection.
    EXPECT_TRUE(watch.message.isEmpty()) << watch.message.toStdString();
}

TEST_F(KVEvernoteControllerLoopbackTest, TheNotebooksAreAskedOncePerSignInAndTheDefaultIsNotAskedAgainAtSave)
{
    auto uploader = controller();
    QVariantList notebooks;
    QString defaultGuid;
    // Signed out, the question is refused without a call, as the exact list of calls below
    // confirms.
    EXPECT_FALSE(uploader->signedInNotebooks(&notebooks, &defaultGuid)) << "signed out";
    ASSERT_TRUE(uploader->loginWithUsername("alice", "secret", false));
    // The second round must be answered from what the first one brought: the list of calls below
    // has each notebook question once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(uploader->signedInNotebooks(&notebooks, &defaultGuid));
        EXPECT_EQ(notebooks.size(), 3);
        EXPECT_EQ(defaultGuid, QStringLiteral("nb-default"));
    }
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(writeDocument(notePdf("Default")), JXFolivoDocument::pdfTypeName()));
    KVFinishedWatch watch(document);
    // The empty notebook means the default one, whose guid is already known from the rounds above,
    // so the save adds createNote and nothing else.
    ASSERT_TRUE(uploader->saveDocument(document, QString(), "To the default", "d"));
    watch.wait();
    EXPECT_TRUE(watch.saved);
    EXPECT_EQ(edamOperations(edamLoggedCalls(m_calls)),
              QStringList({"checkVersion", "authenticate", "getDefaultNotebook", "listNotebooks", "createNote"}));
    EXPECT_EQ(edamLoggedCalls(m_calls).last().value("notebook").toString(), QStringLiteral("nb-default"));

    // A new sign-in asks again.
    uploader->logoutIfLoggedIn();
    ASSERT_TRUE(uploader->loginWithUsername("alice", "secret", false));
    ASSERT_TRUE(uploader->signedInNotebooks(&notebooks, &defaultGuid));
    // The first five calls belong to the sign-in before. What was remembered about the notebooks
    // ends with the logout, so another user is not shown the list of the last one.
    EXPECT_EQ(edamOperations(edamLoggedCalls(m_calls)).mid(5),
              QStringList({"checkVersion", "authenticate", "getDefaultNotebook", "listNotebooks"}));
}

TEST_F(KVEvernoteControllerLoopbackTest, TheHarnessSendsTitlesAsTheServiceTakesThemAndRefusesAnEmptyOne)
{
    const QString path = writeDocument(notePdf("Titled"));
    // The outer spaces go and the line break becomes one space, the same mending that
    // sendableTitle does in the table above, here seen from the service's side.
    const ToolRun mended = cli(path, QStringLiteral("  Q3\nReport "));
    EXPECT_EQ(mended.exitCode, 0) << mended.out.constData();
    EXPECT_EQ(edamLoggedCalls(m_calls).last().value("title").toString(), QStringLiteral("Q3 Report"));
    const qsizetype callsBefore = edamLoggedCalls(m_calls).size();

    // Nothing is left of this title after the mending, so it is refused before the sign-in; the
    // unchanged number of calls shows that not even the version was asked.
    const ToolRun empty = cli(path, QStringLiteral(" \n "));
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.out, QByteArray("saved=0\nmessage=The note needs a title.\n"));
    EXPECT_EQ(edamLoggedCalls(m_calls).size(), callsBefore) << "nothing asked of the service";
}

TEST_F(KVEvernoteControllerLoopbackTest, WithoutAKeyringTheSignInStillSucceedsAndSaysTheStoreFailed)
{
    auto signIn = controller();
    // Takes the place of the store in memory that controller() has set, before the sign-in asks
    // for the password to be kept.
    signIn->setSecretStore(std::make_shared<KVNoSecretStore>());
    KVPDFLogCapture log;
    EXPECT_TRUE(signIn->loginWithUsername("alice", "secret", true));
    EXPECT_EQ(log.messages, QStringList({"Failed to store Evernote password on Keychain: -25291"}));
    // The two parts are kept apart: the password is gone with the store that failed, while the
    // name is still remembered.
    EXPECT_TRUE(signIn->evernotePassword().isNull());
    EXPECT_EQ(signIn->evernoteUsername(), QStringLiteral("alice"));
}

TEST_F(KVEvernoteControllerLoopbackTest, TheSessionKeyringKeepsThePasswordForTheNextSignInAndNoKeyringKeepsNothing)
{
    const QString document = writeDocument(notePdf("Keyring"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString kept = m_dir.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(kept));
    // The keychain folder is the same for both runs inside the session, and neither user nor
    // password is among the common arguments, so the second run has to find them by itself.
    const QStringList common{"--service", m_store->service(), "--keychain", kept, "--file-name", "report"};
    // A private session bus with its own keyring daemon, unlocked, and HOME a folder of this test:
    // the user's own keyring is never reached.
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
        environment.remove(QString::fromLatin1(name));
    session.setProcessEnvironment(environment);
    // With sh -c the first argument after the script becomes $0, here the uploader, and the next
    // one $1, the document. The shift drops the document, which leaves the common options in "$@".
    // The marker lines cut the output into its three parts, and the bare echo ends the line of the
    // looked-up secret.
    const QString script = QStringLiteral(
        "echo -n test-login | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "cli=\"$0\"; doc=\"$1\"; shift\n"
        "echo '--- first'; \"$cli\" \"$@\" --user alice --password secret --title First \"$doc\"\n"
        "echo '--- lookup'; secret-tool lookup service Evernote account Evernote; echo\n"
        "echo '--- second'; \"$cli\" \"$@\" --title Second \"$doc\"\n");
    session.start(QStringLiteral("dbus-run-session"),
                  QStringList{"--", "sh", "-c", script, FolivoTestPaths::evernoteCli(), document} + common);
    // Covers the whole script, daemon and both uploads. It fails as well if the session could not
    // be started.
    ASSERT_TRUE(session.waitForFinished(60000));
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    // The first section takes what follows the marker, the second cuts it off at the next marker,
    // so a line from one run cannot satisfy a check meant for another.
    const QString first = out.section(QStringLiteral("--- first"), 1).section(QStringLiteral("--- lookup"), 0, 0);
    const QString lookup = out.section(QStringLiteral("--- lookup"), 1).section(QStringLiteral("--- second"), 0, 0);
    const QString second = out.section(QStringLiteral("--- second"), 1);
    EXPECT_TRUE(first.contains(QStringLiteral("keychain=available\n"))) << out.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("saved=1"))) << out.toStdString();
    EXPECT_EQ(lookup.trimmed(), QStringLiteral("secret"));
    // Signed in from the stored name and password alone.
    EXPECT_TRUE(second.contains(QStringLiteral("saved=1"))) << out.toStdString();
    QStringList titles;
    for (const QJsonObject &call : edamLoggedCalls(m_calls))
        if (call.value("operation").toString() == QLatin1String("createNote"))
            titles.append(call.value("title").toString());
    // Both uploads reached the service, in this order and once each, whatever the runs printed
    // about themselves.
    EXPECT_EQ(titles, QStringList({"First", "Second"}));

    // No bus at all: the box's reason, the sign-in works, nothing is kept for the next one.
    const QString bare = m_dir.filePath(QStringLiteral("bare"));
    // A fresh folder, so nothing kept by the runs in the session can help the ones without a bus.
    ASSERT_TRUE(QDir().mkpath(bare));
    QProcess noBus;
    // The same environment, from which the bus address was removed; started directly and not
    // through a session, the uploader finds no bus.
    noBus.setProcessEnvironment(environment);
    noBus.start(FolivoTestPaths::evernoteCli(), QStringList{"--service", m_store->service(), "--keychain", bare, "--user", "alice",
                                                            "--password", "secret", "--title", "Third", "--file-name", "r", document});
    ASSERT_TRUE(noBus.waitForFinished(60000));
    const QString alone = QString::fromUtf8(noBus.readAllStandardOutput());
    EXPECT_TRUE(alone.startsWith(QStringLiteral("keychain=unavailable "))) << alone.toStdString();
    EXPECT_TRUE(alone.contains(QStringLiteral("saved=1"))) << alone.toStdString();
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(FolivoTestPaths::evernoteCli(), QStringList{"--service", m_store->service(), "--keychain", bare, "--title", "Fourth",
                                                            "--file-name", "r", document});
    ASSERT_TRUE(again.waitForFinished(60000));
    // Neither name nor password is given and none could be kept, so the run ends with 1, the
    // status of a failed save, and not with the 2 of bad arguments.
    EXPECT_EQ(again.exitCode(), 1) << "no password was kept";
}

TEST_F(KVEvernoteControllerLoopbackTest, TheHarnessRefusesBadArgumentsWithStatusTwo)
{
    const QString document = writeDocument(notePdf("Args"));
    // A full set of valid options without the document, so that each row below can spoil one thing
    // and leave the rest right. The row without a title takes the first six entries, the three
    // pairs up to the password, and adds the file name again.
    const QStringList full{"--service", m_store->service(), "--user", "alice", "--password", "secret", "--title", "T",
                           "--file-name", "f"};
    const struct {
        const char *fault;
        QStringList arguments;
    } rows[] = {
        {"no title", QStringList(full.mid(0, 6)) << "--file-name" << "f" << document},
        {"an option without its value", QStringList(full) << document << "--notebook"},
        {"an unknown option", QStringList(full) << "--colour" << "red" << document},
        {"no document", full},
        {"a document that is no PDF", QStringList(full) << writeDocument("plain text", "notes.txt")},
        {"a service that is no address", QStringList{"--service", "::", "--user", "a", "--password", "p", "--title", "T",
                                                     "--file-name", "f", document}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.fault);
        // Status 2 is kept for a call that was wrong in itself; a note that could not be saved
        // ends with 1, so the window can tell the two apart.
        EXPECT_EQ(runProgram(FolivoTestPaths::evernoteCli(), row.arguments).exitCode, 2);
    }
    // One check after all the rows: bad arguments are refused before the service is asked
    // anything, even where user and password were given.
    EXPECT_TRUE(edamLoggedCalls(m_calls).isEmpty());
}

} // namespace
