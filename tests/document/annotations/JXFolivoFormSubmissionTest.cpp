/*
 * Exercises form submission from end to end: how field values are encoded, which road a URL and
 * its flags lead to, how a reply is judged, and what the user is asked or shown. The tests with
 * the fixture build a small PDF form in memory, open it as a document and, in most cases, run the
 * submitter on its "send" button. A scripted presenter stands in for the dialogs and records what
 * it was told, while a loopback HTTP server or a fake xdg-email on PATH receives the data. A run
 * is asynchronous, so the tests spin the event loop until the submitter has deleted itself, and
 * only then read the records. Defaults and written files live in a temporary directory that
 * belongs to each test.
 */
#include "JXFolivoFormSubmission.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "KVDefaults.h"
#include "KVHTTPTransfer.h"
#include "KVNotificationCenter.h"
#include "KVPDFDocument.h"
#include "KVProcess.h"
#include "support/LoopbackHTTPServer.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace JXFormSubmit;

// What the submit button of a fixture does.
struct Action {
    // Pasted unescaped into a PDF literal string, so a backslash or an unbalanced parenthesis in
    // it would break the form.
    QByteArray url;
    // Becomes /Flags of the submit action. With the default 4 an http URL gets a URL-encoded POST;
    // the rows of the HTTP test show what 0x8 and 0x20 change.
    int flags = 4;
    // Written as /FolivoFlags on the button widget itself, beside the action and not inside it.
    int folivoFlags = 0;
    bool emptyRequiredText = false;
};

// Two pages. Page 1: text fields a "x y+1", b "1&2", c "50%", d "%41", a list e with p and q
// chosen, a radio group g on y, a password pw read with V "s3cret", and the submit button
// "send". Page 2: a required list "need" with two chosen and, when asked, a required empty text
// field "must".
QByteArray submissionForm(const Action &action)
{
    const QByteArray states = "/AP << /N << /%1 30 0 R /Off 31 0 R >> >>";
    // Each call works on a fresh copy of the template, so the marker is still there for the next
    // one. ap("x") gives /N << /x 30 0 R /Off 31 0 R >>, and both radio buttons share the same two
    // appearance streams.
    auto ap = [&](const char *on) { return QByteArray(states).replace("%1", on); };
    const QByteArray da = " /DA (/Helv 12 Tf 0 g)";
    // The catalog below points to 2 0 R as its page tree, yet no call here adds object 2. It
    // therefore has to come from withPages, with objects 3 and 4 as its two pages; the numbers
    // used below depend on that.
    PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 400 400]");
    // The top-level fields. The radio group appears through its parent 15, so its kids 16 and 17
    // are left out here but are listed in the page's /Annots, where 15 in turn has no place
    // because it has no rectangle.
    QByteArray fields = "10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 18 0 R 19 0 R 20 0 R";
    QByteArray page2 = "20 0 R";
    if (action.emptyRequiredText) {
        fields += " 21 0 R";
        page2 += " 21 0 R";
    }
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields
                 + "] /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
             " /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 16 0 R 17 0 R 18 0 R 19 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + page2 + "] >>");
    // The value goes into a PDF literal string as it is, so it must hold no backslash and no
    // unbalanced parenthesis. The box is 20 units high and hangs down from top: 390 gives a /Rect
    // from 370 to 390.
    auto text = [&](int number, const char *name, const QByteArray &value, int top) {
        b.add(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + QByteArray(name) + ") /V (" + value + ")" + da
                          + " /P 3 0 R /Rect [20 " + QByteArray::number(top - 20) + " 200 " + QByteArray::number(top) + "] >>");
    };
    text(10, "a", "x y+1", 390);
    text(11, "b", "1&2", 365);
    text(12, "c", "50%", 340);
    text(13, "d", "%41", 315);
    b.add(14, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (e) /Ff 2097152 /Opt [(p) (q) (r)] /V [(p) (q)]" + da
                  + " /P 3 0 R /Rect [220 320 380 390] >>");
    // Name, type, flags and value sit on the parent, and the kids inherit them. /V /y agrees with
    // /AS /y on object 17 and /AS /Off on object 16, which is why the group is sent as g=y.
    b.add(15, "<< /FT /Btn /Ff 49152 /T (g) /V /y /Kids [16 0 R 17 0 R] >>");
    b.add(16, "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /AS /Off /P 3 0 R /Rect [20 260 44 284] " + ap("x") + " >>");
    b.add(17, "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /AS /y /P 3 0 R /Rect [60 260 84 284] " + ap("y") + " >>");
    b.add(18,
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pw) /Ff 8192 /V (s3cret)" + da + " /P 3 0 R /Rect [20 200 200 230] >>");
    b.add(19, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /P 3 0 R /Rect [20 40 140 80] /FolivoFlags "
                  + QByteArray::number(action.folivoFlags) + " /A << /S /SubmitForm /F << /FS /URL /F (" + action.url
                  + ") >> /Flags " + QByteArray::number(action.flags) + " >> >>");
    // The flags are the 2097152 of list e plus the 2 that the field "must" carries too: several
    // choices allowed, and required. Both options are chosen, so the field counts as filled.
    b.add(20, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (need) /Ff 2097154 /Opt [(u) (v)] /V [(u) (v)]" + da
                  + " /P 4 0 R /Rect [20 300 200 380] >>");
    // Added for every form, but /Fields and page 2 refer to it only when emptyRequiredText is set.
    // Otherwise nothing points to the object and the form has no such field. It has no /V, which
    // makes it empty.
    b.add(21, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (must) /Ff 2" + da + " /P 4 0 R /Rect [20 200 200 230] >>");
    b.add(30, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "0 g 4 4 16 16 re f"));
    b.add(31, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "0 G 1 1 22 22 re S"));
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The XFDF test expects the first of these two IDs, as hex digits, in the "original"
    // attribute.
    b.trailerExtra = "/ID [<00112233445566778899AABBCCDDEEFF> <FFEEDDCCBBAA99887766554433221100>]";
    return b.build();
}

// Answers from a script and records what the road asked and showed.
class ScriptedPresenter : public JXFolivoSubmitPresenter {
public:
    // Alternate means something different for each question: "go to page" when a required field is
    // empty, "always allow" when the URL is asked about.
    std::deque<int> answers; // for the two questions, in order; Cancel once they run out
    QStringList asked;       // "required:<name>" or "url:<url>"
    std::vector<JXAlert> alerts;
    int statusBegun = 0;
    QString statusURL;
    int statusEnded = 0;
    // Kept so that a test can cancel a running request at a moment of its choosing, as the button
    // on the status sheet would.
    std::function<void()> cancelStatus;
    QStringList html;
    // Counted from zero: a field on the second page is reported as 1.
    std::vector<long> pagesShown;
    QStringList pdfs;

    void askRequiredFields(JXFolivoDocument &, const QString &name, std::function<void(int)> done) override
    {
        asked.append(QStringLiteral("required:") + name);
        answer(std::move(done));
    }
    void askSubmitURL(JXFolivoDocument &, const QString &url, std::function<void(int)> done) override
    {
        asked.append(QStringLiteral("url:") + url);
        answer(std::move(done));
    }
    void alert(JXFolivoDocument &, const JXAlert &alert) override { alerts.push_back(alert); }
    void beginStatus(JXFolivoDocument &, const QString &url, std::function<void()> cancelled) override
    {
        statusURL = url;
        ++statusBegun;
        cancelStatus = std::move(cancelled);
    }
    void endStatus(JXFolivoDocument &) override { ++statusEnded; }
    void showHTML(JXFolivoDocument &, const QString &text, const QUrl &) override { html.append(text); }
    void goToPage(JXFolivoDocument &, long pageNo) override { pagesShown.push_back(pageNo); }
    void openPDF(const QString &path) override { pdfs.append(path); }

private:
    void answer(std::function<void(int)> done)
    {
        // An empty script answers Cancel, so a question that a test did not expect stops the
        // submission and does not let it go through unnoticed. The code is taken when the question
        // is put, which keeps the answers in the order of the questions even though they are
        // delivered later.
        int code = Cancel;
        if (!answers.empty()) {
            code = answers.front();
            answers.pop_front();
        }
        // As a dialog does: later, from the event loop.
        QTimer::singleShot(0, [code, done = std::move(done)] { done(code); });
    }
};

// Gives each test its own temporary directory, defaults file, document and presenter. The
// directory is declared first and so destroyed last, after the objects that use paths inside it.
class JXFolivoFormSubmissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<KVDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
    }
    // The handlers and the default presenter are static, so they would outlive the test that set
    // them. Some handlers capture that test's local variables by reference, and a later submission
    // would then call into variables that are gone.
    void TearDown() override
    {
        JXFolivoFormSubmitter::setMailFileHandler({});
        JXFolivoFormSubmitter::setMailDocumentHandler({});
        JXFolivoFormSubmitter::setDefaultPresenter({});
    }

    // May be called several times in one test: the new document replaces the old one, while
    // defaults and presenter stay as they are. A failed ASSERT in here leaves this helper only,
    // not the calling test.
    void open(const Action &action)
    {
        m_document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(submissionForm(action), JXFolivoDocument::pdfTypeName()));
        // Nothing is written at this path. It gives the document a display name, from which the
        // mail test expects "Tax Form_data.xfdf".
        m_document->setFilePath(m_dir.filePath(QStringLiteral("Tax Form.pdf")));
    }
    std::shared_ptr<JXFolivoAnnotationWidgetButton> sendButton() const
    {
        for (const auto &imprint : m_document->widgetsNamed(QStringLiteral("send")))
            if (auto button = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(imprint))
                return button;
        return nullptr;
    }
    // Runs the road and waits until it ended (the submitter is gone).
    void submit()
    {
        // QPointer becomes null when the submitter is destroyed, which is the sign that the run
        // has ended. The submitter must still exist when the call returns, even for a form that
        // can only be refused; one that finished at once would fail the next check.
        QPointer<JXFolivoFormSubmitter> running = JXFolivoFormSubmitter::submit(sendButton(), &m_presenter, m_defaults.get());
        ASSERT_TRUE(running);
        ASSERT_TRUE(waitLoopUntil([&] { return running.isNull(); }, 15000));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<KVDefaults> m_defaults;
    std::unique_ptr<JXFolivoDocument> m_document;
    ScriptedPresenter m_presenter;
};

// ---- Encoding -------------------------------------------------------------------------------------

TEST(JXFormSubmitEncodingTest, EveryByteOutsideTheUnreservedSetIsEscapedAndNothingIsDecoded)
{
    struct Row {
        QString text;
        QByteArray sent;
    };
    // A space becomes %20 and a typed plus %2B, so a receiver that reads a plus as a space still
    // gets "x y+1". In "%41" the percent sign itself is escaped, giving %2541; decoded once, that
    // is "%41" again and not "A". Text outside ASCII goes byte by byte as UTF-8: "ü" is C3 BC,
    // hence %C3%BC.
    const Row rows[] = {
        {QStringLiteral("x y+1"), "x%20y%2B1"},
        {QStringLiteral("1&2"), "1%262"},
        {QStringLiteral("50%"), "50%25"},
        {QStringLiteral("%41"), "%2541"},
        {QStringLiteral("a=b?c/d#e"), "a%3Db%3Fc%2Fd%23e"},
        {QStringLiteral("Az09-._~"), "Az09-._~"},
        {QStringLiteral("Grüße €"), "Gr%C3%BC%C3%9Fe%20%E2%82%AC"},
        {QStringLiteral("%E2%82"), "%25E2%2582"}, // escapes that are no UTF-8 stay as typed too
        {QStringLiteral("line\r\nnext"), "line%0D%0Anext"},
        {QString(), ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(escape(row.text), row.sent) << row.text.toStdString();
}

TEST(JXFormSubmitEncodingTest, PairsAreJoinedWithOneAmpersandAndAListGivesOnePairPerItem)
{
    // Outer keys are widget class names, inner keys are field names. A null string still gives a
    // pair, "c=", while an empty list gives none: one, one, two, none and one make the five pairs
    // expected below.
    Contents contents;
    contents.insert(QStringLiteral("JXFolivoAnnotationWidgetText"),
                    QVariantMap{{QStringLiteral("a b"), QStringLiteral("1")}, {QStringLiteral("c"), QString()}});
    contents.insert(QStringLiteral("JXFolivoAnnotationWidgetChoice"),
                    QVariantMap{{QStringLiteral("e"), QStringList{QStringLiteral("p"), QStringLiteral("q")}},
                                {QStringLiteral("none"), QStringList{}}});
    contents.insert(QStringLiteral("JXFolivoAnnotationWidgetButtonCheckbox"),
                    QVariantMap{{QStringLiteral("box"), QStringLiteral("Off")}});
    // Compared as a set because the order of the pairs is not fixed here. A set would hide a pair
    // sent twice, so the count is checked as well; a doubled or trailing ampersand would show up
    // as an empty piece.
    const QList<QByteArray> pairs = makeHTMLSubmitData(contents).split('&');
    EXPECT_EQ(QSet<QByteArray>(pairs.begin(), pairs.end()), (QSet<QByteArray>{"a%20b=1", "c=", "e=p", "e=q", "box=Off"}));
    EXPECT_EQ(pairs.size(), 5);
    EXPECT_EQ(makeHTMLSubmitData({}), QByteArray());
}

TEST(JXFormSubmitEncodingTest, RoadsFollowTheFlagsThenTheSchemeExactly)
{
    struct Row {
        const char *url;
        uint64_t flags;
        uint64_t folivoFlags;
        Road road;
    };
    // For https, 0x8 alone is no supported method: it needs a format such as 0x4 or 0x20 beside
    // it. For mailto, either 0x100 or the private 0x1 selects the whole document, even when 0x20
    // asks for XFDF too. Schemes are compared with case, so "HTTP:" is refused.
    const Row rows[] = {
        {"http://example.org/f", 0x4, 0, Road::HTTP},
        {"https://example.org/f", 0x20, 0, Road::HTTP},
        {"https://example.org/f", 0x8, 0, Road::UnsupportedMethod},
        {"https://example.org/f", 0, 0, Road::UnsupportedMethod},
        {"mailto:ada@example.org", 0x20, 0, Road::MailData},
        {"mailto:ada@example.org", 0x4, 0, Road::MailData},
        {"mailto:ada@example.org", 0x20, 0x1, Road::MailDocument},
        {"mailto:ada@example.org", 0x100, 0, Road::MailDocument},
        {"HTTP://example.org/f", 0x4, 0, Road::UnsupportedScheme},
        {"ftp://example.org/f", 0x4, 0, Road::UnsupportedScheme},
        {"file:///etc/passwd", 0x20, 0, Road::UnsupportedScheme},
    };
    for (const Row &row : rows)
        EXPECT_EQ(roadFor(QString::fromLatin1(row.url), row.flags, row.folivoFlags), row.road) << row.url;
}

TEST(JXFormSubmitEncodingTest, RepliesAreJudgedByStatusThenByAnExplicitTypeTable)
{
    struct Row {
        KVHTTPReply::Outcome outcome;
        int status;
        QByteArray type;
        QByteArray body;
        ReplyKind kind;
    };
    using O = KVHTTPReply::Outcome;
    // Status goes before type: a 404 with an HTML body is an error, not a page to show. Types are
    // matched without regard to case and without their parameters, so
    // "TEXT/HTML;charset=ISO-8859-1" counts as HTML. Cancelled gives Nothing and not Failed, since
    // the user already knows and needs no alert.
    const Row rows[] = {
        {O::Completed, 200, "text/plain; charset=utf-8", "thanks", ReplyKind::Text},
        {O::Completed, 200, "TEXT/HTML;charset=ISO-8859-1", "<p>x</p>", ReplyKind::HTML},
        {O::Completed, 201, "application/xhtml+xml", "<p/>", ReplyKind::HTML},
        {O::Completed, 200, "application/pdf", "%PDF-", ReplyKind::PDF},
        {O::Completed, 200, "text/csv", "a,b", ReplyKind::Unexpected},
        {O::Completed, 200, "", "??", ReplyKind::Unexpected},
        {O::Completed, 204, "text/plain", "", ReplyKind::Nothing},
        {O::Completed, 202, "text/plain", "", ReplyKind::Nothing},
        {O::Completed, 404, "text/html", "<p>gone</p>", ReplyKind::HTTPError},
        {O::Completed, 301, "", "", ReplyKind::HTTPError},
        {O::Completed, 500, "text/plain", "boom", ReplyKind::HTTPError},
        {O::Failed, 0, "", "", ReplyKind::Failed},
        {O::TooLarge, 0, "", "", ReplyKind::Failed},
        {O::Cancelled, 0, "", "", ReplyKind::Nothing},
    };
    for (const Row &row : rows) {
        KVHTTPReply reply;
        reply.outcome = row.outcome;
        reply.status = row.status;
        reply.contentType = row.type;
        reply.body = row.body;
        EXPECT_EQ(replyKind(reply), row.kind) << row.status << " " << row.type.constData();
    }
    // Inserted texts are shown as they are, never read as a format.
    KVHTTPReply notFound;
    notFound.outcome = O::Completed;
    notFound.status = 404;
    // Holds the markers of three format styles, among them the %1 that QString::arg replaces. If
    // the message were built by formatting a text that already contains the status line, these
    // characters would change.
    notFound.statusLine = "HTTP/1.1 404 %@ %1 %s";
    const JXAlert failed = replyAlert(notFound);
    EXPECT_EQ(failed.title, QStringLiteral("Form Submit Failed"));
    EXPECT_EQ(failed.message, QStringLiteral("Received response of:\r\rHTTP/1.1 404 %@ %1 %s\r"));
    KVHTTPReply odd;
    odd.outcome = O::Completed;
    odd.status = 200;
    // The message below is expected to name 'text/%@': lower-cased and cut at the semicolon, with
    // the marker left alone.
    odd.contentType = "Text/%@; x=1";
    odd.body = "x";
    EXPECT_EQ(replyAlert(odd).title, QStringLiteral("Unexepected Response"));
    KVHTTPReply longText;
    longText.outcome = O::Completed;
    longText.status = 200;
    longText.contentType = "text/plain";
    // Far above the display limit, so the text must be cut to kMaxShownReplyCharacters and an
    // ellipsis added. The message is then one character longer than the limit.
    longText.body = QByteArray(100000, 'z');
    EXPECT_EQ(replyAlert(longText).message, QString(kMaxShownReplyCharacters, u'z') + QChar(0x2026));
    EXPECT_TRUE(replyAlert(odd).message.startsWith(QStringLiteral("Received content of type 'text/%@'.")));
}

TEST_F(JXFolivoFormSubmissionTest, ContentsHoldListsRadioChoicesAndTheTypedPassword)
{
    open({"https://example.org/f"});
    // The password is typed (the imprint keeps it; the widget's V goes).
    std::shared_ptr<JXFolivoAnnotationWidgetText> pw;
    for (const auto &imprint : m_document->widgetsNamed(QStringLiteral("pw")))
        pw = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint);
    ASSERT_TRUE(pw);
    QTextCursor cursor(&pw->textStorage());
    // Selecting everything first makes the insertion replace the field's old text; without it the
    // typed words would be added to that text.
    cursor.select(QTextCursor::Document);
    cursor.insertText(QStringLiteral("hunter 2"));
    pw->rerenderImprint();

    const QByteArray data = makeHTMLSubmitData(filledFormContents(*m_document));
    const QList<QByteArray> pairs = data.split('&');
    const QSet<QByteArray> sent(pairs.begin(), pairs.end());
    // The two "need" pairs come from page 2, though the button is on page 1: the contents cover
    // the whole document.
    for (const QByteArray &expected :
         {QByteArray("a=x%20y%2B1"), QByteArray("b=1%262"), QByteArray("c=50%25"), QByteArray("d=%2541"), QByteArray("e=p"),
          QByteArray("e=q"), QByteArray("g=y"), QByteArray("pw=hunter%202"), QByteArray("need=u"), QByteArray("need=v")})
        EXPECT_TRUE(sent.contains(expected)) << expected.constData() << " in " << data.constData();
    // The whole data is searched, not just the pw pair. "s3cret" consists of unreserved
    // characters, so escaping could not disguise it.
    EXPECT_FALSE(data.contains("s3cret"));

    // A written copy holds no V for the password, yet the form still sends what was typed.
    const QString path = m_dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_FALSE(bytes.contains("hunter"));
    EXPECT_FALSE(bytes.contains("s3cret"));
    // Read again after the write, because leaving the password out of the file must not clear it
    // in the open document.
    EXPECT_TRUE(makeHTMLSubmitData(filledFormContents(*m_document)).split('&').contains("pw=hunter%202"));
}

TEST_F(JXFolivoFormSubmissionTest, XfdfIsWellFormedWithOneFieldPerNameAndOneValuePerItem)
{
    open({"https://example.org/f", 0x20});
    const QByteArray xfdf = makeXFDFSubmitData(filledFormContents(*m_document), m_document->pdfDocument()->docID(0),
                                               m_document->pdfDocument()->docID(1));
    const QString path = m_dir.filePath(QStringLiteral("form.xfdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xfdf);
    // Closing flushes the buffered bytes; xmllint is another process and would otherwise read a
    // short or empty file.
    file.close();
    // With --noout xmllint just parses, and its exit code is zero if the XML is well formed. A
    // machine without the tool fails the next check and does not skip the test.
    const ToolResult lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    ASSERT_TRUE(lint.started) << "xmllint missing (libxml2-utils)";
    EXPECT_EQ(lint.exitCode, 0) << lint.err.constData();

    QXmlStreamReader reader(xfdf);
    QMap<QString, QStringList> fields;
    QString current;
    QString original;
    QString href;
    int fieldElements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        EXPECT_EQ(reader.namespaceUri(), QStringLiteral("http://ns.adobe.com/xfdf/"));
        if (reader.name() == u"f")
            href = reader.attributes().value(QStringLiteral("href")).toString();
        else if (reader.name() == u"ids")
            original = reader.attributes().value(QStringLiteral("original")).toString();
        else if (reader.name() == u"field") {
            ++fieldElements;
            current = reader.attributes().value(QStringLiteral("name")).toString();
            // Creates the entry even if no value element follows, so a field without a value is
            // counted in the map as well.
            fields[current];
        } else if (reader.name() == u"value")
            fields[current].append(reader.readElementText());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(href, QStringLiteral("Test.pdf"));
    EXPECT_EQ(original, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    // A name used by two field elements would raise the counter twice but fill one map entry, so
    // equal numbers prove that each name occurs once.
    EXPECT_EQ(fieldElements, fields.size());
    EXPECT_EQ(fields.value(QStringLiteral("a")), QStringList{QStringLiteral("x y+1")});
    // XFDF carries the text itself, without URL escapes: "%41" here, where the URL-encoded form
    // has "%2541".
    EXPECT_EQ(fields.value(QStringLiteral("d")), QStringList{QStringLiteral("%41")});
    EXPECT_EQ(fields.value(QStringLiteral("e")), (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
    EXPECT_EQ(fields.value(QStringLiteral("g")), QStringList{QStringLiteral("y")});
}

// ---- The HTTP road --------------------------------------------------------------------------------

TEST_F(JXFolivoFormSubmissionTest, UrlEncodedPostGetAndXfdfReachTheServerAsSent)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    });
    struct Row {
        int flags;
        QByteArray method;
        QByteArray type;
        QByteArray path = "/form";
        QByteArray getPrefix = "/form?"; // where a GET's data starts in the request target
    };
    const Row rows[] = {
        {0x4, "POST", "application/x-www-form-urlencoded"},
        {0x4 | 0x8, "GET", ""},
        {0x20, "POST", "application/vnd.adobe.xfdf"},
        {0x20 | 0x8, "POST", "application/vnd.adobe.xfdf"}, // XFDF goes by POST even with GetMethod
        // The data belongs in the query, never after the fragment (which is not sent at all).
        {0x4 | 0x8, "GET", "", "/form#top", "/form?"},
        {0x4 | 0x8, "GET", "", "/form?k=v#top", "/form?k=v&"},
        {0x4 | 0x8, "GET", "", "/form#a?b", "/form?"}, // a '?' inside the fragment starts no query
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        SCOPED_TRACE(row.path.constData());
        open({server.url(row.path), row.flags});
        m_presenter = ScriptedPresenter();
        m_presenter.answers = {JXFolivoSubmitPresenter::Submit};
        // One server serves all the rows and keeps their requests, so each row checks that exactly
        // one was added and then looks at the last.
        const size_t before = server.requests().size();
        submit();
        ASSERT_EQ(server.requests().size(), before + 1);
        const LoopbackRequest &request = server.requests().back();
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.header("Content-Type"), row.type);
        // 204 is success and shows nothing.
        EXPECT_TRUE(m_presenter.alerts.empty());
        EXPECT_EQ(m_presenter.statusBegun, 1);
        EXPECT_EQ(m_presenter.statusURL, QString::fromLatin1(server.url(row.path)));
        EXPECT_EQ(m_presenter.statusEnded, 1);
        QByteArray data = request.body;
        if (row.method == "GET") {
            EXPECT_TRUE(request.body.isEmpty());
            EXPECT_FALSE(request.hasHeader("Content-Length"));
            ASSERT_TRUE(request.target.startsWith(row.getPrefix)) << request.target.constData();
            // Cuts off the part that belongs to the URL and leaves the form's pairs. For
            // "/form?k=v#top" the target must start with "/form?k=v&": the existing query stays in
            // front, the pairs follow, and the fragment is dropped.
            data = request.target.mid(row.getPrefix.size());
        } else {
            EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
            // Holds because the POST rows all use the default path.
            EXPECT_EQ(request.target, "/form");
        }
        // Covers the row with 0x20 and 0x8 together too, where the XFDF is still expected in the
        // body.
        if (row.flags & 0x20) {
            EXPECT_TRUE(data.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << data.left(60).constData();
            // Finding each value exactly once shows that the two chosen items are separate
            // elements and not joined into one.
            EXPECT_EQ(data.count("<value>p</value>"), 1);
            EXPECT_EQ(data.count("<value>q</value>"), 1);
        } else {
            const QList<QByteArray> pairs = data.split('&');
            const QSet<QByteArray> sent(pairs.begin(), pairs.end());
            for (const QByteArray &expected : {QByteArray("a=x%20y%2B1"), QByteArray("b=1%262"), QByteArray("c=50%25"),
                                               QByteArray("d=%2541"), QByteArray("e=p"), QByteArray("e=q")})
                EXPECT_TRUE(sent.contains(expected)) << expected.constData() << " in " << data.constData();
        }
    }
}

TEST_F(JXFolivoFormSubmissionTest, RepliesBecomeAlertsPanelsOrFilesAndFailuresSaySo)
{
    // The server's handler captures both variables by reference, so a row sets them before it
    // submits. They are declared before the server and therefore outlive it.
    QByteArray nextReply;
    bool drop = false;
    LoopbackHTTPServer server([&](QTcpSocket &socket, const LoopbackRequest &) {
        if (drop)
            socket.abort();
        else
            LoopbackHTTPServer::send(socket, nextReply);
    });
    quint16 closedPort = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of this block, so
        // nothing listens there any more and a connection to that port is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    using R = LoopbackHTTPServer;
    struct Row {
        const char *name;
        QByteArray reply;
        bool drop;
        bool refused;
        QString title;   // of the one alert expected, empty for none
        QString message; // its message, when given
        int html;
        int pdfs;
    };
    const Row rows[] = {
        {"404", R::reply("HTTP/1.1 404 Not Found", "text/html", "<p>no</p>"), false, false, QStringLiteral("Form Submit Failed"),
         QStringLiteral("Received response of:\r\rHTTP/1.1 404 Not Found\r"), 0, 0},
        {"text", R::reply("HTTP/1.1 200 OK", "text/plain; charset=utf-8", "Danke schön"), false, false,
         QStringLiteral("Response to Form Submission"), QStringLiteral("Danke schön"), 0, 0},
        {"html", R::reply("HTTP/1.1 200 OK", "text/html", "<h1>Thanks</h1><script>alert(1)</script>"), false, false, QString(),
         QString(), 1, 0},
        {"pdf", R::reply("HTTP/1.1 200 OK", "application/pdf", "%PDF-1.4 receipt"), false, false, QString(), QString(), 0, 1},
        {"other type", R::reply("HTTP/1.1 200 OK", "image/png", "png"), false, false, QStringLiteral("Unexepected Response"),
         QString(), 0, 0},
        {"dropped", QByteArray(), true, false, QStringLiteral("Form Submit Failed"), QString(), 0, 0},
        {"refused", QByteArray(), false, true, QStringLiteral("Form Submit Failed"), QString(), 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        nextReply = row.reply;
        drop = row.drop;
        const QByteArray url = row.refused ? "http://127.0.0.1:" + QByteArray::number(closedPort) + "/f" : server.url("/f");
        open({url});
        m_presenter = ScriptedPresenter();
        m_presenter.answers = {JXFolivoSubmitPresenter::Submit};
        submit();
        // Checked for every row, failures included: a status sheet that was opened must be closed
        // exactly once, or it would stay on the screen.
        EXPECT_EQ(m_presenter.statusBegun, 1);
        EXPECT_EQ(m_presenter.statusEnded, 1);
        if (row.title.isEmpty()) {
            EXPECT_TRUE(m_presenter.alerts.empty());
        } else {
            ASSERT_EQ(m_presenter.alerts.size(), 1u);
            EXPECT_EQ(m_presenter.alerts[0].title, row.title);
            if (!row.message.isEmpty())
                EXPECT_EQ(m_presenter.alerts[0].message, row.message);
            else
                EXPECT_FALSE(m_presenter.alerts[0].message.isEmpty());
        }
        EXPECT_EQ(m_presenter.html.size(), row.html);
        // An ASSERT, since the block below reads the first entry.
        ASSERT_EQ(m_presenter.pdfs.size(), row.pdfs);
        if (row.pdfs) {
            const QFileInfo saved(m_presenter.pdfs[0]);
            EXPECT_EQ(saved.absolutePath(), QFileInfo(kvTemporaryFolder()).absoluteFilePath());
            EXPECT_TRUE(saved.fileName().startsWith(QStringLiteral("Folivo")));
            EXPECT_EQ(saved.suffix(), QStringLiteral("pdf"));
            QFile file(saved.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "%PDF-1.4 receipt");
            // The reply can hold personal data, so neither the group nor other users may read the
            // saved file.
            EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        }
    }
}

TEST_F(JXFolivoFormSubmissionTest, CancellingTheStatusSheetStopsTheRequestAndShowsNothing)
{
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    open({silent.url("/slow")});
    m_presenter.answers = {JXFolivoSubmitPresenter::Submit};
    QPointer<JXFolivoFormSubmitter> running = JXFolivoFormSubmitter::submit(sendButton(), &m_presenter, m_defaults.get());
    // Waits for the request to arrive, so that the cancel hits a request under way and not the
    // question before it.
    ASSERT_TRUE(waitLoopUntil([&] { return !silent.requests().empty(); }));
    ASSERT_TRUE(running && running->isRequesting());
    ASSERT_TRUE(m_presenter.cancelStatus);
    // The server never answers: only the cancel can end the request.
    m_presenter.cancelStatus();
    ASSERT_TRUE(waitLoopUntil([&] { return running.isNull(); }, 30000));
    // The sheet must be closed after a cancel too; a cancelled reply counts as ReplyKind::Nothing,
    // hence no alert.
    EXPECT_EQ(m_presenter.statusEnded, 1);
    EXPECT_TRUE(m_presenter.alerts.empty());
}

TEST_F(JXFolivoFormSubmissionTest, AlwaysAllowStoresTheUrlAndTheNextSubmitDoesNotAsk)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    });
    const QByteArray url = server.url("/allowed");
    open({url});
    // Cancel sends nothing and stores nothing.
    submit();
    EXPECT_EQ(m_presenter.asked, QStringList{QStringLiteral("url:") + QString::fromLatin1(url)});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(isAllowedURL(*m_defaults, QString::fromLatin1(url)));

    m_presenter = ScriptedPresenter();
    // For the URL question Alternate means "always allow": it sends the form and stores the URL as
    // well.
    m_presenter.answers = {JXFolivoSubmitPresenter::Alternate};
    submit();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(isAllowedURL(*m_defaults, QString::fromLatin1(url)));
    // Stored at once, for another reader of the same file.
    KVDefaults reread(m_defaults->filePath());
    EXPECT_EQ(reread.arrayForKey(QStringLiteral("allowedSubmitURLs")), QVariantList{QString::fromLatin1(url)});

    m_presenter = ScriptedPresenter();
    // No answer is scripted, so a question would be answered with Cancel. An empty list of
    // questions and a second request together show that the stored URL was enough.
    submit();
    EXPECT_TRUE(m_presenter.asked.isEmpty());
    EXPECT_EQ(server.requests().size(), 2u);
    // Compared exactly: another path asks again.
    open({server.url("/allowed/")});
    m_presenter = ScriptedPresenter();
    submit();
    EXPECT_EQ(m_presenter.asked.size(), 1);
}

TEST_F(JXFolivoFormSubmissionTest, RequiredFieldsAskOnlyForTheEmptyOneAndGoToPageShowsIt)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    });
    // A required list with two chosen is filled: nothing to ask beyond the URL.
    open({server.url("/f")});
    m_presenter.answers = {JXFolivoSubmitPresenter::Submit};
    submit();
    EXPECT_EQ(m_presenter.asked.size(), 1);
    EXPECT_TRUE(m_presenter.asked.value(0).startsWith(QStringLiteral("url:")));

    Action withEmpty{server.url("/f")};
    withEmpty.emptyRequiredText = true;
    open(withEmpty);
    m_presenter = ScriptedPresenter();
    // For a required field Alternate means "go to page". It ends the run: no URL question follows,
    // and the request count below stays at the one from the first part.
    m_presenter.answers = {JXFolivoSubmitPresenter::Alternate};
    submit();
    EXPECT_EQ(m_presenter.asked, QStringList{QStringLiteral("required:must")});
    // The field "must" is on the second page, which is number 1 when counted from zero.
    EXPECT_EQ(m_presenter.pagesShown, std::vector<long>{1});
    EXPECT_EQ(server.requests().size(), 1u);

    // Submit goes on regardless.
    m_presenter = ScriptedPresenter();
    // The first answer is for the empty required field, the second for the URL question that now
    // follows.
    m_presenter.answers = {JXFolivoSubmitPresenter::Submit, JXFolivoSubmitPresenter::Submit};
    submit();
    EXPECT_EQ(m_presenter.asked.size(), 2);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(JXFolivoFormSubmissionTest, UnsupportedMethodsAndSchemesAreTold)
{
    struct Row {
        QByteArray url;
        int flags;
        QString message;
    };
    const Row rows[] = {
        {"https://example.org/f", 0x8,
         QStringLiteral("FolivoPro does not support this submission method. Please contact "
                        "FolivoPro support.")},
        {"ftp://example.org/f", 0x4, QStringLiteral("URL scheme of 'ftp' is not supported.")},
    };
    for (const Row &row : rows) {
        open({row.url, row.flags});
        m_presenter = ScriptedPresenter();
        // Refused before anything is asked or sent: the alert is all that happens, so neither
        // example host is contacted.
        submit();
        ASSERT_EQ(m_presenter.alerts.size(), 1u);
        EXPECT_EQ(m_presenter.alerts[0].title, QStringLiteral("Unable To Submit Form"));
        EXPECT_EQ(m_presenter.alerts[0].message, row.message);
        EXPECT_TRUE(m_presenter.asked.isEmpty());
        EXPECT_EQ(m_presenter.statusBegun, 0);
    }
}

// ---- The mail road --------------------------------------------------------------------------------

TEST_F(JXFolivoFormSubmissionTest, MailtoHandsAPrivateXfdfFileToXdgEmailOrMailsTheDocument)
{
    // A fake xdg-email first on PATH records its arguments and what it was handed.
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString log = m_dir.filePath(QStringLiteral("xdg-email.log"));
    QFile script(bin + QStringLiteral("/xdg-email"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script logs its arguments one per line, then the access modes of the file's folder and
    // of the file, then the file's content. It writes to a .part file and renames it at the end,
    // because the test waits for the log to exist and must not find it half written.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.toUtf8()
                 + ".part'\n"
                   "stat -c '%a' \"$(dirname \"$2\")\" \"$2\" >> '"
                 + log.toUtf8()
                 + ".part'\n"
                   "cat \"$2\" >> '"
                 + log.toUtf8()
                 + ".part'\n"
                   "mv '"
                 + log.toUtf8() + ".part' '" + log.toUtf8() + "'\n");
    // Must be closed before it is run: the text has to reach the disk, and Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The test's folder goes first, so the fake wins over an installed xdg-email. The old entries
    // stay behind it because the script needs stat, dirname, cat and mv.
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    // The mail folder goes under a TMPDIR of the test's own; this run's private folder was made
    // before, where it was.
    ASSERT_FALSE(kvTemporaryFolder().isEmpty());
    const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    // Keeps "not set" apart from "set but empty", so that the variable can be removed again or
    // restored exactly.
    const std::optional<QByteArray> oldTmp =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional<QByteArray>(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", QFile::encodeName(tmp));

    open({"mailto:ada@example.org", 0x20});
    // No answers are scripted, so a URL question on this road would get Cancel and no mail would
    // go out.
    submit();
    // Restored before the first ASSERT after the submission, since a failing one would leave the
    // test and pass the changed environment on to later tests. The script has its own copy of the
    // environment from the moment it starts.
    qputenv("PATH", oldPath);
    if (oldTmp)
        qputenv("TMPDIR", *oldTmp);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(waitLoopUntil([&] { return QFile::exists(log); }, 10000));
    QFile seen(log);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = seen.readAll().split('\n');
    // Two arguments, two access modes and at least one line of content.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "--attach");
    const QFileInfo mailed(QString::fromUtf8(lines[1]));
    EXPECT_EQ(mailed.fileName(), QStringLiteral("Tax Form_data.xfdf"));
    EXPECT_EQ(mailed.absoluteDir().absolutePath(), QFileInfo(JXFolivoFormSubmitter::lastMailFile()).absolutePath());
    // Left behind in the temporary folder for the mail program, not in this run's private
    // folder, which goes at exit.
    EXPECT_EQ(QFileInfo(mailed.absolutePath()).absolutePath(), QFileInfo(tmp).absoluteFilePath());
    // Following directly after the path, this line also proves that xdg-email got exactly two
    // arguments. Mode 700 on the folder and 600 on the file keep the form data from other users.
    EXPECT_EQ(lines[2], "700");
    EXPECT_EQ(lines[3], "600");
    EXPECT_TRUE(lines[4].startsWith("<?xml"));
    EXPECT_TRUE(m_presenter.alerts.empty());

    // Private flag 0x1: the whole document goes through the mail-document seam.
    int mailedDocuments = 0;
    JXFolivoFormSubmitter::setMailDocumentHandler([&](JXFolivoDocument &document) {
        EXPECT_EQ(&document, m_document.get());
        ++mailedDocuments;
        return true;
    });
    open({"mailto:ada@example.org", 0x20, 0x1});
    m_presenter = ScriptedPresenter();
    submit();
    EXPECT_EQ(mailedDocuments, 1);
    EXPECT_TRUE(m_presenter.alerts.empty());
}

TEST_F(JXFolivoFormSubmissionTest, AMailFileThatCannotBeWrittenMailsNothing)
{
    int handed = 0;
    JXFolivoFormSubmitter::setMailFileHandler([&](const QString &, QString *) {
        ++handed;
        return true;
    });
    // A display name too long for any file system.
    open({"mailto:ada@example.org", 0x20});
    // Set after open, which would put its own name back. The 300 letters exceed the 255 bytes that
    // common Linux file systems allow for a name, so creating the data file fails.
    m_document->setFilePath(m_dir.filePath(QString(300, QLatin1Char('n')) + QStringLiteral(".pdf")));
    submit();
    // The error must come before the hand-over: a mail program must not be given a file that was
    // not written.
    EXPECT_EQ(handed, 0);
    ASSERT_EQ(m_presenter.alerts.size(), 1u);
    EXPECT_TRUE(m_presenter.alerts[0].message.startsWith(QStringLiteral("Error generating HTML temp file: ")));
}

TEST_F(JXFolivoFormSubmissionTest, ReleasingTheSubmitButtonStartsTheRoadThroughTheInstalledPresenter)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    // A mouse click has no way to pass a presenter along, so the road started by the button takes
    // the installed one.
    JXFolivoFormSubmitter::setDefaultPresenter(presenter);
    open({"https://example.org/never", 0x4});
    auto button = sendButton();
    ASSERT_TRUE(button);
    const QPointF centre = button->bounds().center();
    button->assignViews(nullptr, &centre, 1, 0);
    EXPECT_TRUE(presenter->asked.isEmpty()); // the press does not submit
    // The question is recorded during this call, before the event loop runs; its answer waits in a
    // timer. The first submission is therefore still open when the button is activated again
    // below.
    button->mouseUp(nullptr, centre, 1);
    EXPECT_EQ(presenter->asked, QStringList{QStringLiteral("url:https://example.org/never")});
    // Pressed again while the question is up: no second submission.
    button->activateButton();
    button->deactivateButton();
    EXPECT_EQ(presenter->asked.size(), 1);
    // The condition is never true, so the loop simply runs for its 100 milliseconds and the result
    // is ignored. In that time the pending Cancel arrives and the submission can end while the
    // document and the presenter still exist.
    waitLoopUntil([] { return false; }, 100);
}

} // namespace
