// The program driven over its bus as a user's script drives it: the real program on a private
// session bus, called through gdbus, its saves read back by the peer tools.
#include "support/FolivoScriptSession.h"
#include "support/FolivoTestPaths.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Session = FolivoScriptSession;

// The tests compare this with an empty string for a call that went through, and with a short name
// such as "Range" or "Busy" for one the program refused.
QString errorName(const ToolResult &result) { return Session::errorName(result); }

// gdbus reads each argument as the text form of a bus value, so strings and paths go through here,
// while numbers, booleans and property dictionaries are passed as they are written.
QString quoted(const QString &text) { return Session::quote(text); }

// The whole name of the error a call answered ("org.freedesktop.DBus.Error.UnknownObject"),
// empty for a call that succeeded.
QString busError(const ToolResult &result)
{
    // The capture runs from after "GDBus.Error:" to the next colon:
    // "GDBus.Error:org.freedesktop.DBus.Error.UnknownObject: ..." gives
    // "org.freedesktop.DBus.Error.UnknownObject". Static, so the pattern is compiled once.
    static const QRegularExpression name(QStringLiteral(R"(GDBus\.Error:([\w.]+):)"));
    // A failed call whose error text lacks that prefix gives an empty string too, because a match
    // that failed captures nothing. Compare the result with the name you expect rather than take
    // an empty one for success.
    return result.exitCode == 0 ? QString() : name.match(QString::fromUtf8(result.err)).captured(1);
}

// The bus's standard answer for a path at which nothing is registered, which is how the tests tell
// that an object has left the bus.
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");

// A Letter page whose content draws two pictures.
QByteArray twoPictures()
{
    // The page dictionary refers to its content as object 4 and to its image as object 5, so the
    // two objects added below must keep those numbers.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >>");
    // One image object drawn twice, each time 60 by 40 points: at (10, 10) and at (150, 200). The
    // Q between them restores the matrix; without it the second cm would be applied on top of the
    // first.
    const QByteArray content = "q 60 0 0 40 10 10 cm /Im1 Do Q q 60 0 0 40 150 200 cm /Im1 Do Q";
    // The stream's length is taken from the string, so the content above can be edited without a
    // second number to keep in step.
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // Two by two pixels of three 8-bit components make 12 bytes, which is both the /Length given
    // here and the 24 hex digits below. A change of size has to change all of them together.
    b.add(5, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 12 >>\n"
             "stream\n" + QByteArray::fromHex("ff00000000ff000000ffffff") + "\nendstream");
    return b.build();
}

// The fields kvprobe reads from the file, each with "fullname" and "value" ("u:" and the text).
QJsonArray probedFields(const QString &path)
{
    // Output that is not the expected JSON ends as an empty array, not as an error. A loop over
    // the result then checks nothing, so a test needs a count beside its loop.
    return QJsonDocument::fromJson(runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), path}).out).object().value("fields").toArray();
}

// Each test gets a fresh fixture, hence its own directory, its own session and its own program.
// Control goes down by paths: start() answers the document's path, pageOf() a page's path,
// insert() the path of the object made, and later calls address those objects directly. A session
// must exist before the other helpers run, since they all call through it.
class KVScriptServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without the bus tools skips the tests instead of failing them. A skip in SetUp
        // also keeps the test body from running, so the bodies need no check of their own.
        if (!JXTestSessionBus::installed())
            GTEST_SKIP() << JXTestSessionBus::missing().toStdString();
    }

    // Starts the program on `file` and answers its one document's path.
    QString start(const QString &file, const QJsonObject &settings = {})
    {
        // A session made earlier in the same test is replaced here. The settings are handed over
        // at the launch, so they are in place before the file is opened.
        session = std::make_unique<Session>(QStringList{file}, settings);
        // The empty path stands for every failure to start; the tests assert that it is not empty
        // and print the session's own account of what went wrong.
        if (!session->running())
            return {};
        const ToolResult documents = session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.Documents"));
        const QStringList paths = Session::strings(documents.out);
        // Exactly one document is expected for the one file given. With none or several the answer
        // is empty as well, so a test never goes on with a path picked by chance.
        return paths.size() == 1 ? paths.front() : QString();
    }
    QString pageOf(const QString &document, int index = 0)
    {
        // The index, counted from 0, says where a page stands now, while the path answered names
        // the page itself. Tests keep the path, which goes on naming the same page after a save.
        return Session::firstValue(session->call(document, QStringLiteral("Document.PageAt"), {QString::number(index)}).out);
    }
    // The empty dictionary carries its type, a{sv}, because bare braces say nothing of what they
    // would hold. The default index 99 lies past the end of these short pages, so an object is
    // appended unless a test gives another place.
    ToolResult insert(const QString &page, const QString &kind, const QString &properties = QStringLiteral("@a{sv} {}"), int index = 99)
    {
        return session->call(page, QStringLiteral("Page.Insert"), {quoted(kind), properties, QString::number(index)});
    }
    double number(const QString &imprint, const QString &name)
    {
        const ToolResult got = session->call(imprint, QStringLiteral("Imprint.Get"), {quoted(name)});
        // gdbus prints a property wrapped as a variant, such as "(<72.0>,)", and the pattern takes
        // the number between the angle brackets. Text, booleans and numbers printed with a type
        // name do not match.
        static const QRegularExpression value(QStringLiteral(R"(<([-\d.e]+)>)"));
        const QRegularExpressionMatch match = value.match(QString::fromUtf8(got.out));
        // Not-a-number makes a missing value fail: EXPECT_NEAR does not hold when either side is
        // NaN, even if both are. A zero here would pass for an object that really stands at 0.
        return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
    }
    // An empty path asks for a save in place, to the file the document already has, and an empty
    // password for a file without protection.
    ToolResult save(const QString &document, const QString &path, const QString &password = {})
    {
        return session->call(document, QStringLiteral("Document.Save"), {quoted(path), quoted(password)});
    }

    // Starts a call that answers when a long job ends, as a script with a raised timeout makes it.
    void startCall(QProcess &process, const QString &path, const QString &method, const QStringList &arguments = {})
    {
        // The session's environment is what leads gdbus to the private bus; with the test's own
        // environment it would look for another one. The call only starts the process, so the
        // caller has to check that it started and wait for its end.
        process.setProcessEnvironment(session->environment());
        // gdbus counts its timeout in seconds, so the reply may take five minutes. The method's
        // own arguments have to come last, after the options.
        process.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                                           QString::fromLatin1(Session::kService), QStringLiteral("--object-path"), path,
                                                           QStringLiteral("--method"), QStringLiteral("com.quorvane.Folivo.") + method,
                                                           QStringLiteral("--timeout"), QStringLiteral("300")}
                                                   + arguments);
    }
    // Whether a harmless change on `document` answered Busy while `job` ran (the job's call may
    // reach the program after the first tries).
    // Whether a change to `document` was refused while `job` runs, for `because` when given. A
    // save's refusal for another reason (a progress dialog it puts up while pages are still drawn,
    // under the sanitizers) does not count: its write has not begun.
    bool busyWhile(QProcess &job, const QString &document, const char *because)
    {
        QElapsedTimer timer;
        timer.start();
        // The loop ends with the job or after 60 seconds, whichever is first, so a job that never
        // makes the document busy cannot hang the test.
        while (job.state() == QProcess::Running && timer.elapsed() < 60000) {
            // A try that comes before the job has begun goes through and sets the keywords, which
            // the callers do not look at afterwards.
            const ToolResult changed = session->call(document, QStringLiteral("Document.SetKeywords"), {quoted(QStringLiteral("k"))});
            if (errorName(changed) == QLatin1String("Busy") && (!because || changed.err.contains(because)))
                return true;
            // Spaces the tries by up to 20 ms and also lets QProcess take in the end of the job,
            // which the loop's condition reads through state().
            job.waitForFinished(20);
        }
        // Reached when the job ended, or the minute passed, without a refusal that counted.
        return false;
    }

    // Members are destroyed in reverse order, so the session goes before the directory and the
    // program's files are still there while it is taken down.
    QTemporaryDir dir;
    std::unique_ptr<Session> session;
};

} // namespace

// Follows the paths of one document through their life: the pictures its content draws are not
// listed as objects, inserted ones are numbered from 0, wrong requests get named errors, and
// removing or closing takes the paths off the bus.
TEST_F(KVScriptServerTest, ObjectsAreNumberedPastThePicturesAndBadPathsAnswerErrors)
{
    const QString file = writeFile(dir, QStringLiteral("pictures.pdf"), twoPictures());
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    const QString page = pageOf(document);
    ASSERT_TRUE(page.startsWith(QStringLiteral("/com/quorvane/Folivo/page/"))) << page.toStdString();

    EXPECT_EQ(Session::strings(session->call(page, QStringLiteral("Page.Imprints")).out), QStringList());
    // The elements of a braced list are evaluated from left to right, so the three objects are
    // made in this order and made[0] is the note, made[1] the check box and made[2] the text.
    const QStringList made{Session::firstValue(insert(page, QStringLiteral("note")).out),
                           Session::firstValue(insert(page, QStringLiteral("checkbox")).out),
                           Session::firstValue(insert(page, QStringLiteral("text")).out)};
    EXPECT_EQ(Session::strings(session->call(page, QStringLiteral("Page.Imprints")).out), made);
    // Script index 0 is the first added object, not a picture.
    EXPECT_EQ(Session::firstValue(session->call(page, QStringLiteral("Page.ImprintAt"), {QStringLiteral("0")}).out), made[0]);
    // Kind answers the name of the object's class, not the word "note" that was given to make it.
    EXPECT_EQ(Session::firstValue(session->call(made[0], QStringLiteral("Imprint.Kind")).out), QStringLiteral("JXFolivoAnnotationText"));
    // Inserting at 0 goes before the first added object; past the end appends.
    const QString first = Session::firstValue(insert(page, QStringLiteral("text"), QStringLiteral("@a{sv} {}"), 0).out);
    // The page now holds the new text, then the note, the check box and the older text, so made[2]
    // has moved from index 2 to index 3.
    EXPECT_EQ(Session::firstValue(session->call(page, QStringLiteral("Page.ImprintAt"), {QStringLiteral("0")}).out), first);
    EXPECT_EQ(Session::firstValue(session->call(page, QStringLiteral("Page.ImprintAt"), {QStringLiteral("3")}).out), made[2]);

    struct Case {
        const char *what;
        ToolResult result;
        const char *error;
    };
    // The calls are made while this list is built, one after another; the loop below only compares
    // their results. The page holds four objects and the document one page, so 9 and 3 are both
    // past the end, and a note has no "checked" to read.
    const std::vector<Case> cases{
        {"an object past the end", session->call(page, QStringLiteral("Page.ImprintAt"), {QStringLiteral("9")}), "Range"},
        {"a page past the end", session->call(document, QStringLiteral("Document.PageAt"), {QStringLiteral("3")}), "Range"},
        {"a relative path", session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.Open"),
                                          {quoted(QStringLiteral("x.pdf")), quoted(QString())}),
         "Path"},
        {"a missing file", session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.Open"),
                                         {quoted(dir.filePath(QStringLiteral("missing.pdf"))), quoted(QString())}),
         "Read"},
        {"a property of another kind", session->call(made[0], QStringLiteral("Imprint.Get"), {quoted(QStringLiteral("checked"))}), "Range"},
    };
    for (const Case &c : cases) {
        // Adds the case's description to a failure, since the same line serves every case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorName(c.result), QString::fromLatin1(c.error)) << c.result.err.toStdString();
    }

    // A removed object's path and a closed document's paths leave the bus; the program runs on.
    ASSERT_EQ(errorName(session->call(page, QStringLiteral("Page.Remove"), {QStringLiteral("1")})), QString());
    // Index 1 was the note, because the text inserted at 0 had pushed it up by one. Its path must
    // answer an unknown object, not pass to the check box that took its index.
    EXPECT_EQ(busError(session->call(made[0], QStringLiteral("Imprint.Kind"))), kUnknownObject);
    // A second document is open before the first is closed, so the checks below can tell a path
    // that must go from one that must stay.
    const QString other = Session::firstValue(session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.NewDocument")).out);
    ASSERT_TRUE(other.startsWith(QStringLiteral("/com/quorvane/Folivo/document/"))) << other.toStdString();
    // The argument false gives up the unsaved changes; the file's size is checked at the end for
    // that.
    ASSERT_EQ(errorName(session->call(document, QStringLiteral("Document.Close"), {QStringLiteral("false")})), QString());
    // One path from each level: the document, its page, and a check box that was never removed by
    // itself. Closing the document has to take all three off the bus.
    for (const auto &[path, method] : {std::pair{document, QStringLiteral("Document.Pages")}, std::pair{page, QStringLiteral("Page.Width")},
                                       std::pair{made[1], QStringLiteral("Imprint.Kind")}})
        EXPECT_EQ(busError(session->call(path, method)), kUnknownObject) << path.toStdString();
    // Gone from the tree a client walks, too.
    const QByteArray introspected = session->introspect(QStringLiteral("/com/quorvane/Folivo/imprint"));
    // Introspection lists children by the last part of their path, so ".../imprint/7" is looked
    // for as "7". The quotes belong to the search text, or 1 would also be found in 11.
    for (const QString &path : {made[0], made[1], made[2]})
        EXPECT_FALSE(introspected.contains("<node name=\"" + path.section(u'/', -1).toUtf8() + "\"/>")) << introspected.toStdString();
    // The living document is found by the same pattern, which shows that the checks above did not
    // pass merely because the pattern fits nothing.
    EXPECT_TRUE(session->introspect(QStringLiteral("/com/quorvane/Folivo/document")).contains(
        "<node name=\"" + other.section(u'/', -1).toUtf8() + "\"/>"));
    EXPECT_TRUE(session->programRunning());
    EXPECT_EQ(Session::strings(session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.Documents")).out),
              QStringList{other});
    EXPECT_EQ(QFile(file).size(), twoPictures().size()); // discarded, not saved
}

// A path must stay bound to its object even though the save changes the order in which the page
// lists its objects. Kind and position are noted before the save and asked for again through the
// same paths after it.
TEST_F(KVScriptServerTest, PathsHandedOutBeforeASaveNameTheSameObjectsAfterIt)
{
    const QString file = writeFile(dir, QStringLiteral("pictures.pdf"), twoPictures());
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    const QString page = pageOf(document);
    // A note and a check box are annotations, the text is drawn by the page: read back, the
    // page lists them in another order than they were put in.
    const QStringList made{Session::firstValue(insert(page, QStringLiteral("note"), QStringLiteral("{'x': <300>, 'y': <10>}")).out),
                           Session::firstValue(insert(page, QStringLiteral("text"), QStringLiteral("{'x': <72>, 'y': <400>}")).out),
                           Session::firstValue(insert(page, QStringLiteral("checkbox"), QStringLiteral("{'x': <10>, 'y': <600>}")).out),
                           Session::firstValue(insert(page, QStringLiteral("checkbox"), QStringLiteral("{'x': <200>, 'y': <600>}")).out)};
    // Taken before the save, as the reference for afterwards. The two check boxes share their kind
    // and their y, so only x, 10 against 200, tells one from the other.
    QStringList kinds;
    QList<double> xs;
    for (const QString &imprint : made) {
        kinds << Session::firstValue(session->call(imprint, QStringLiteral("Imprint.Kind")).out);
        xs << number(imprint, QStringLiteral("xPosition"));
    }
    ASSERT_EQ(errorName(save(document, dir.filePath(QStringLiteral("saved.pdf")))), QString());

    // The page's path is still served after the save, and the next line checks that it is the only
    // page listed.
    EXPECT_EQ(Session::firstValue(session->call(page, QStringLiteral("Page.Width")).out), QStringLiteral("612.0"));
    EXPECT_EQ(Session::strings(session->call(document, QStringLiteral("Document.Pages")).out), QStringList{page});
    for (qsizetype i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].toStdString());
        EXPECT_EQ(Session::firstValue(session->call(made[i], QStringLiteral("Imprint.Kind")).out), kinds[i]);
        // Half a point leaves room for rounding, while the two check boxes stand 190 points apart,
        // so paths that had been swapped would still show.
        EXPECT_NEAR(number(made[i], QStringLiteral("xPosition")), xs[i], 0.5);
    }
    QStringList listed = Session::strings(session->call(page, QStringLiteral("Page.Imprints")).out);
    // The order may differ after a save, so both lists are sorted first. The comparison still
    // catches a path that is lost, new or listed twice.
    listed.sort();
    QStringList sorted = made;
    sorted.sort();
    EXPECT_EQ(listed, sorted);
    // The script goes on: a change through an old path reaches the document and its next save.
    const ToolResult added = insert(page, QStringLiteral("note"), QStringLiteral("{'x': <500>, 'y': <700>}"));
    ASSERT_EQ(errorName(added), QString());
    // made[2] is the first of the two check boxes. The other one stays off, which is why exactly
    // one field is expected to be on below.
    ASSERT_EQ(errorName(session->call(made[2], QStringLiteral("Imprint.Set"), {quoted(QStringLiteral("checked")), QStringLiteral("<true>")})),
              QString());
    const QString again = dir.filePath(QStringLiteral("again.pdf"));
    ASSERT_EQ(errorName(save(document, again)), QString());
    const QByteArray annotations = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), again}).out;
    // A note is an annotation of the subtype Text in a PDF. The inserted text is drawn by the page
    // and does not count, so the two are the note made first and the one added after the save.
    int notes = 0;
    for (const QJsonValue &annotation : QJsonDocument::fromJson(annotations).object().value("pages").toArray().at(0).toArray())
        notes += annotation.toObject().value("subtype").toString() == QLatin1String("Text");
    EXPECT_EQ(notes, 2) << annotations.toStdString();
    const QJsonArray fields = probedFields(again);
    // A box that is on has a value ending in "TRUE". One change through an old path must give one
    // such field: 0 would mean that it missed the document, 2 that it reached both boxes.
    int on = 0;
    for (const QJsonValue &field : fields)
        on += field.toObject().value("value").toString().endsWith(QLatin1String("TRUE"));
    EXPECT_EQ(on, 1) << QJsonDocument(fields).toJson().toStdString();
}

TEST_F(KVScriptServerTest, MadeObjectsTakeTheirBoxesAndRefusedOnesChangeNothing)
{
    const QString file = writeFile(dir, QStringLiteral("pictures.pdf"), twoPictures());
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    const QString page = pageOf(document);
    // At 144 dots per inch, 288 by 144 pixels are 2 by 1 inches, that is 144 by 72 points, the
    // size expected in the last case. A program that took pixels for points would answer 288 by
    // 144.
    QImage image(288, 144, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // QImage keeps whole dots per metre: 144 / 0.0254 is 5669.29, stored as 5669. That makes the
    // picture 144.007 points wide, still within the 0.01 allowed below.
    image.setDotsPerMeterX(qRound(144 / 0.0254));
    image.setDotsPerMeterY(qRound(144 / 0.0254));
    const QString png = dir.filePath(QStringLiteral("at144.png"));
    ASSERT_TRUE(image.save(png));

    struct Case {
        const char *what;
        QString kind;
        QString properties;
        QRectF expected;
    };
    // A position that is not given is 0, and the last case gives only y to show that each
    // coordinate stands alone. All six objects stay on the page, so the saved file has two check
    // boxes.
    const std::vector<Case> cases{
        {"text, nothing given", QStringLiteral("text"), QStringLiteral("@a{sv} {}"), QRectF(0, 0, 100, 50)},
        {"text at x 72, y 0", QStringLiteral("text"), QStringLiteral("{'x': <72.0>, 'y': <0.0>}"), QRectF(72, 0, 100, 50)},
        {"check box", QStringLiteral("checkbox"), QStringLiteral("@a{sv} {}"), QRectF(0, 0, 24, 24)},
        {"check box moved", QStringLiteral("checkbox"), QStringLiteral("{'x': <300>, 'y': <400>}"), QRectF(300, 400, 24, 24)},
        {"note", QStringLiteral("note"), QStringLiteral("@a{sv} {}"), QRectF(0, 0, 24, 20)},
        {"a 144-dpi picture", QStringLiteral("image"), QStringLiteral("{'path': <%1>, 'y': <500>}").arg(quoted(png)), QRectF(0, 500, 144, 72)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ToolResult made = insert(page, c.kind, c.properties);
        ASSERT_EQ(errorName(made), QString());
        const QString imprint = Session::firstValue(made.out);
        // The box is read back from the live object, before any save, so these four checks concern
        // only what Insert made.
        EXPECT_NEAR(number(imprint, QStringLiteral("xPosition")), c.expected.x(), 0.01);
        EXPECT_NEAR(number(imprint, QStringLiteral("yPosition")), c.expected.y(), 0.01);
        EXPECT_NEAR(number(imprint, QStringLiteral("width")), c.expected.width(), 0.01);
        EXPECT_NEAR(number(imprint, QStringLiteral("height")), c.expected.height(), 0.01);
    }
    // After this save the document belongs to the new file, so the later save with an empty path
    // writes to this same file again.
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_EQ(errorName(save(document, saved)), QString());

    // The text at x 72 is drawn there; the check boxes are named in turn, "TRUE" when on and by default.
    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), saved, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)")re"));
    // pdftotext -bbox gives each word's left edge in points, the unit in which the script gave x.
    QList<double> xs;
    for (auto it = word.globalMatch(QString::fromUtf8(words.out)); it.hasNext();)
        xs << it.next().captured(1).toDouble();
    // One word starting between 72 and 78 is enough; the six points leave room for a margin inside
    // the text's box. The other text, at x 0, does not count.
    EXPECT_TRUE(std::any_of(xs.begin(), xs.end(), [](double x) { return x >= 72 && x < 78; })) << words.out.toStdString();
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), saved});
    const QJsonArray fields = QJsonDocument::fromJson(json.out).object().value("acroform").toObject().value("fields").toArray();
    QStringList names;
    for (const QJsonValue &field : fields) {
        // The names are collected in the order in which qpdf lists the fields, and each field is
        // checked on the way.
        names << field.toObject().value("fullname").toString();
        EXPECT_TRUE(field.toObject().value("ischeckbox").toBool());
        EXPECT_EQ(field.toObject().value("annotation").toObject().value("appearancestate").toString(), QStringLiteral("/Off"));
        // Off as made, on by default: a reset of the form turns it on.
        EXPECT_EQ(field.toObject().value("defaultvalue").toString(), QStringLiteral("/TRUE"));
    }
    // This also guards the loop above: had qpdf listed no fields, its checks would not have run at
    // all, and the comparison fails here.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Checkbox1"), QStringLiteral("Checkbox2")}));
    // The on state, the export value, is "TRUE" in both boxes' looks.
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), saved}).out.count("\"/TRUE\":"), 2);

    // An unknown kind and a missing picture are refused, and the page keeps what it had.
    const QString reread = pageOf(document);
    // Asked for again after the save, the page answers the path it had before.
    EXPECT_EQ(reread, page);
    // The file's objects as they are before the two refused insertions. The second save then
    // writes over the same file, and the probe has to print the same again; an object left behind
    // by a refusal would show as a difference.
    const ToolResult before = runTool(FOLIVO_KVPROBE, {QStringLiteral("imprints"), saved});
    EXPECT_EQ(errorName(insert(reread, QStringLiteral("scribble"))), QStringLiteral("Kind"));
    EXPECT_EQ(errorName(insert(reread, QStringLiteral("image"), QStringLiteral("{'path': <%1>}").arg(quoted(dir.filePath(QStringLiteral("no.png")))))),
              QStringLiteral("Image"));
    ASSERT_EQ(errorName(save(document, QString())), QString());
    EXPECT_EQ(runTool(FOLIVO_KVPROBE, {QStringLiteral("imprints"), saved}).out, before.out);
}

// Every answer here must come as a result or a named error, because a script has nobody to answer
// a panel or a password sheet.
TEST_F(KVScriptServerTest, OpeningAndSavingNeverAskAndTheScriptPasswordProtectsOneSave)
{
    const QString encrypted = corpusDir() + QStringLiteral("/qpdf/encrypted-40-bit-R3.pdf");
    // The encrypted file belongs to a collection of samples that may not be installed, so the test
    // is skipped without it.
    if (!QFile::exists(encrypted))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString file = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(2).build());
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    const QString root = QString::fromLatin1(Session::kRoot);

    // A wrong or missing password is an error and leaves no window.
    for (const QString &password : {QStringLiteral("nope"), QString()}) {
        SCOPED_TRACE(password.toStdString());
        EXPECT_EQ(errorName(session->call(root, QStringLiteral("Application.Open"), {quoted(encrypted), quoted(password)})),
                  QStringLiteral("Password"));
        // The list must still hold the first document alone, so a refused file leaves no half-open
        // document behind.
        EXPECT_EQ(Session::strings(session->call(root, QStringLiteral("Application.Documents")).out), QStringList{document});
    }
    // The right one opens it with no sheet: nothing keeps a changing call waiting.
    const ToolResult opened = session->call(root, QStringLiteral("Application.Open"), {quoted(encrypted), quoted(QStringLiteral("623"))});
    ASSERT_EQ(errorName(opened), QString());
    // The path is kept because opening the same file a second time, further down, has to answer it
    // again instead of making another document.
    const QString protectedDocument = Session::firstValue(opened.out);
    EXPECT_FALSE(Session::strings(session->call(protectedDocument, QStringLiteral("Document.Pages")).out).isEmpty());
    // Its permissions bar changes, but no sheet keeps its window busy.
    EXPECT_EQ(errorName(session->call(protectedDocument, QStringLiteral("Document.SetTitle"), {quoted(QStringLiteral("t"))})),
              QStringLiteral("Permission"));
    // The same file again is the same document.
    EXPECT_EQ(Session::firstValue(session->call(root, QStringLiteral("Application.Open"), {quoted(encrypted), quoted(QStringLiteral("623"))}).out),
              protectedDocument);

    const QString withPassword = dir.filePath(QStringLiteral("with-password.pdf"));
    const QString plain = dir.filePath(QStringLiteral("plain-again.pdf"));
    // The password goes with this one call. The next save of the same document gives none and has
    // to write an unprotected file.
    ASSERT_EQ(errorName(save(document, withPassword, QStringLiteral("pw"))), QString());
    const ToolResult shown = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=pw"), withPassword});
    // qpdf ends with 0 only if the password given opened the file.
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains("R = ")) << shown.out.toStdString();
    // With --requires-password qpdf answers by its exit code: 0 when the file needs a password
    // that was not given, 2 when the file is not encrypted at all. So 0 is right for this file and
    // 2 for the plain one below.
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), withPassword}).exitCode, 0);
    ASSERT_EQ(errorName(save(document, plain)), QString());
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), plain}).exitCode, 2);
    // The document follows its latest save, so its path is the plain file and no longer the
    // protected one.
    EXPECT_EQ(Session::firstValue(session->call(document, QStringLiteral("Document.Path")).out), plain);

    // A document without a file is not saved in place: no panel, an error.
    const QString fresh = Session::firstValue(session->call(root, QStringLiteral("Application.NewDocument")).out);
    // Three refusals with their own reasons: an empty path when there is no file to save to, a
    // path that is not absolute, and an absolute path in a directory that does not exist. Only the
    // second is an error of the path itself.
    EXPECT_EQ(errorName(save(fresh, QString())), QStringLiteral("Save"));
    EXPECT_EQ(errorName(save(fresh, QStringLiteral("relative.pdf"))), QStringLiteral("Path"));
    EXPECT_EQ(errorName(save(fresh, dir.filePath(QStringLiteral("missing/x.pdf")))), QStringLiteral("Save"));
    EXPECT_TRUE(session->programRunning());
}

// A page that needs an image the file has lost is never saved silently: the script's save
// fails naming the page and the image, and the file it names stays as it was.
TEST_F(KVScriptServerTest, ASaveThatWouldLoseAnImageFailsSayingSoAndWritesNothing)
{
    // The sample is read and written out again under the temporary directory, so the program never
    // works on the test data itself.
    QFile source(FOLIVO_TEST_DATA + QStringLiteral("/unreadable/image-missing.pdf"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString document = start(writeFile(dir, QStringLiteral("damaged.pdf"), source.readAll()));
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    // The target already holds a sound one-page PDF. A save that emptied or partly wrote the file
    // before failing would show in the comparison of bytes at the end.
    const QByteArray kept = PdfBuilder::withPages(1).build();
    const QString target = writeFile(dir, QStringLiteral("target.pdf"), kept);

    const ToolResult saved = save(document, target);
    EXPECT_EQ(errorName(saved), QStringLiteral("Save"));
    // The whole sentence is compared, so a change to the program's wording has to be made here as
    // well.
    EXPECT_TRUE(saved.err.contains("The document could not be saved. Page 2 loses the image or form Im1, which cannot be read."))
        << saved.err.toStdString();
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), kept);
    EXPECT_TRUE(session->programRunning());
}

// Sets one value by name and reads the result back twice: over the bus, from the open document,
// and from the saved file through other programs.
TEST_F(KVScriptServerTest, FieldsOfOneNameTakeTheValueAndTheInformationAgreesWithThePeer)
{
    const QString file = dir.filePath(QStringLiteral("namesakes.pdf"));
    // Worked on as a copy, since the original is probed again below for the number of fields it
    // had before.
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"), file));
    const QString document = start(file);
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();
    EXPECT_TRUE(Session::strings(session->call(document, QStringLiteral("Document.FieldNames")).out).contains(QStringLiteral("a")));
    // A name may belong to several fields, and the value has to reach each of them; the loop over
    // the saved file checks them one by one.
    ASSERT_EQ(errorName(session->call(document, QStringLiteral("Document.SetFieldValue"), {quoted(QStringLiteral("a")), quoted(QStringLiteral("x"))})),
              QString());
    EXPECT_EQ(Session::firstValue(session->call(document, QStringLiteral("Document.FieldValue"), {quoted(QStringLiteral("a"))}).out),
              QStringLiteral("x"));
    // A name that no field has is an error, not an empty value, so a script can tell it from a
    // field that is blank.
    EXPECT_EQ(errorName(session->call(document, QStringLiteral("Document.FieldValue"), {quoted(QStringLiteral("nobody"))})),
              QStringLiteral("Range"));
    ASSERT_EQ(errorName(session->call(document, QStringLiteral("Document.SetTitle"), {quoted(QStringLiteral("Set by a script"))})), QString());
    ASSERT_EQ(errorName(session->call(document, QStringLiteral("Document.SetAuthor"), {quoted(QStringLiteral("Ann Author"))})), QString());
    const QString saved = dir.filePath(QStringLiteral("filled.pdf"));
    ASSERT_EQ(errorName(save(document, saved)), QString());

    const QJsonArray fields = probedFields(saved);
    int named = 0;
    for (const QJsonValue &field : fields) {
        const QJsonObject object = field.toObject();
        if (object.value("fullname").toString() != QLatin1String("a"))
            continue;
        // Counted as well as checked, so that the test cannot pass with no field of that name in
        // the file.
        ++named;
        EXPECT_EQ(object.value("value").toString(), QStringLiteral("u:x")) << QJsonDocument(object).toJson().toStdString();
    }
    int namedBefore = 0;
    for (const QJsonValue &field : probedFields(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf")))
        namedBefore += field.toObject().value("fullname").toString() == QLatin1String("a");
    // The save must neither merge fields that share a name nor drop one. The next check then makes
    // sure that there are at least two, without which the test would say nothing about shared
    // names.
    EXPECT_EQ(named, namedBefore);
    EXPECT_GE(named, 2);
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {saved}).out);
    for (const auto &[method, key] : {std::pair{QStringLiteral("Title"), QStringLiteral("Title")},
                                      std::pair{QStringLiteral("Author"), QStringLiteral("Author")},
                                      std::pair{QStringLiteral("Creator"), QStringLiteral("Creator")},
                                      std::pair{QStringLiteral("Producer"), QStringLiteral("Producer")}}) {
        const QString value = Session::firstValue(session->call(document, QStringLiteral("Document.") + method).out);
        // With the multiline option ^ and $ match at every line of pdfinfo's output. A key that it
        // does not print captures nothing, which equals the empty value the bus should then
        // answer.
        const QRegularExpression line(QStringLiteral("^%1:\\s+(.*)$").arg(key), QRegularExpression::MultilineOption);
        EXPECT_EQ(line.match(info).captured(1).trimmed(), value) << info.toStdString();
    }
    // The loop shows only that the program and pdfinfo agree; this ties the title to the text that
    // was set.
    EXPECT_EQ(Session::firstValue(session->call(document, QStringLiteral("Document.Title")).out), QStringLiteral("Set by a script"));
}

// First one page between two documents with the same field names, then a whole paper into a new
// document.
TEST_F(KVScriptServerTest, PagesFromAnotherDocumentAreCopiesAndOneImportWritesEachFontOnce)
{
    const QString tracemonkey = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    if (!QFile::exists(tracemonkey))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString a = dir.filePath(QStringLiteral("a.pdf"));
    const QString b = dir.filePath(QStringLiteral("b.pdf"));
    // Both files are copies of one form, so every field on the page taken from the first meets a
    // field of the same name in the second.
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"), a));
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/namesakes-qdf.pdf"), b));
    const QString first = start(a);
    ASSERT_FALSE(first.isEmpty()) << session->failure().toStdString();
    const QString root = QString::fromLatin1(Session::kRoot);
    const QString second = Session::firstValue(session->call(root, QStringLiteral("Application.Open"), {quoted(b), quoted(QString())}).out);
    ASSERT_FALSE(second.isEmpty());
    const QStringList aPages = Session::strings(session->call(first, QStringLiteral("Document.Pages")).out);
    // The page at index 1 is the one added to the other document below, so there have to be two.
    ASSERT_EQ(aPages.size(), 2);
    // Probed before anything is done, because the same file is saved over further down.
    const QJsonArray aFieldsBefore = probedFields(a);

    const ToolResult added = session->call(second, QStringLiteral("Document.AddPage"), {quoted(aPages[1])});
    ASSERT_EQ(errorName(added), QString());
    // The page added has a path of its own, which with the next two checks shows a copy: the first
    // document keeps both its pages, and the old path still stands at index 1.
    EXPECT_NE(Session::firstValue(added.out), aPages[1]);
    EXPECT_EQ(Session::strings(session->call(first, QStringLiteral("Document.Pages")).out), aPages);
    EXPECT_EQ(Session::firstValue(session->call(aPages[1], QStringLiteral("Page.Index")).out), QStringLiteral("1"));
    ASSERT_EQ(errorName(save(first, a)), QString());
    ASSERT_EQ(errorName(save(second, b)), QString());
    const QJsonArray aFields = probedFields(a);
    const auto namesAndValues = [](const QJsonArray &fields) {
        QStringList out;
        for (const QJsonValue &field : fields)
            out << field.toObject().value("fullname").toString() + u'=' + field.toObject().value("value").toString();
        return out;
    };
    EXPECT_EQ(namesAndValues(aFields).size(), namesAndValues(aFieldsBefore).size());
    // Both sizes bound the loop, so a difference in number is reported by the check above instead
    // of reading past an end.
    for (qsizetype i = 0; i < aFields.size() && i < aFieldsBefore.size(); ++i)
        EXPECT_EQ(aFields[i].toObject().value("fullname"), aFieldsBefore[i].toObject().value("fullname"));
    // The spaces are pdfinfo's own padding between key and value and have to match exactly.
    EXPECT_EQ(runTool(QStringLiteral("pdfinfo"), {a}).out.contains("Pages:           2"), true);
    // B's copy of the page holds fields whose names B used already: renamed.
    QStringList bNames;
    for (const QJsonValue &field : probedFields(b))
        bNames << field.toObject().value("fullname").toString();
    // Copied fields that kept their names would raise the number of fields but not the number of
    // different names. The names are therefore also counted without repeats and compared with the
    // first document's.
    QStringList unique = bNames;
    unique.removeDuplicates();
    QStringList aNames;
    for (const QJsonValue &field : aFields)
        aNames << field.toObject().value("fullname").toString();
    aNames.removeDuplicates();
    EXPECT_GT(bNames.size(), aFields.size());
    EXPECT_GT(unique.size(), aNames.size()) << bNames.join(u' ').toStdString();

    // Fourteen pages in one import: every font written once.
    const QString source = Session::firstValue(session->call(root, QStringLiteral("Application.Open"), {quoted(tracemonkey), quoted(QString())}).out);
    // The new document already has one page, and the import goes in at position 1, behind it.
    const QString target = Session::firstValue(session->call(root, QStringLiteral("Application.NewDocument")).out);
    const ToolResult inserted = session->call(target, QStringLiteral("Document.InsertPages"),
                                              {quoted(source), QStringLiteral("0"), QStringLiteral("14"), QStringLiteral("1")});
    ASSERT_EQ(errorName(inserted), QString());
    EXPECT_EQ(Session::strings(inserted.out).size(), 14);
    // A range that does not fit is refused as a whole; the count of 15 pages at the end shows that
    // it added none.
    EXPECT_EQ(errorName(session->call(target, QStringLiteral("Document.InsertPages"),
                                      {quoted(source), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("0")})),
              QStringLiteral("Range"));
    const QString joined = dir.filePath(QStringLiteral("joined.pdf"));
    ASSERT_EQ(errorName(save(target, joined)), QString());
    const ToolResult fonts = runTool(QStringLiteral("pdffonts"), {joined});
    QStringList names;
    // The first two lines of pdffonts are its headings.
    for (const QString &line : QString::fromUtf8(fonts.out).split(u'\n').mid(2))
        if (!line.trimmed().isEmpty())
            names << line.section(u' ', 0, 0) + u' ' + line.section(u' ', -2, -2, QString::SectionSkipEmpty);
    QStringList once = names;
    once.removeDuplicates();
    // A list that came out empty would have no repeats either, so a fair number of fonts is asked
    // for first.
    EXPECT_GT(names.size(), 5);
    EXPECT_EQ(names, once) << fonts.out.toStdString();
    // The page the document started with and the fourteen imported ones.
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {joined}).out.contains("Pages:           15"));
}

// Recognition is one long call: its reply comes only at the end. Until then the document refuses
// changes as Busy but answers questions, and afterwards it accepts the change it had refused.
TEST_F(KVScriptServerTest, RecognitionRepliesWhenItEndsAndChangesWaitMeanwhile)
{
    const QString scan = dir.filePath(QStringLiteral("scan.pdf"));
    // The scan without the words its maker laid under it: text only recognition can bring.
    const ToolResult flattened = runTool(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-o"), scan, QStringLiteral("-sDEVICE=pdfimage8"),
                                                                 QStringLiteral("-r150"), testDataDir() + QStringLiteral("/ocr/tess-scan.pdf")});
    ASSERT_EQ(flattened.exitCode, 0) << flattened.err.toStdString();
    // The word must be absent at first; only then does finding it in the saved file prove that
    // recognition brought it.
    ASSERT_FALSE(runTool(QStringLiteral("pdftotext"), {scan, QStringLiteral("-")}).out.contains("Trace"));
    // A second page, so that removing one is a change the document could make.
    const QString twoPages = dir.filePath(QStringLiteral("two.pdf"));
    // The same one-page scan is named twice, which gives a file of two pages.
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), scan, scan, QStringLiteral("--"), twoPages}).exitCode, 0);
    // Not asked at the open whether to recognise it: that question would hold the window.
    const QString document = start(twoPages, QJsonObject{{QStringLiteral("ocrOnOpenDocument"), QStringLiteral("FALSE")}});
    ASSERT_FALSE(document.isEmpty()) << session->failure().toStdString();

    QProcess ocr;
    startCall(ocr, pageOf(document, 0), QStringLiteral("Page.Ocr"));
    ASSERT_TRUE(ocr.waitForStarted());
    // While it runs, changes wait and reading goes on.
    ASSERT_TRUE(busyWhile(ocr, document, nullptr));
    EXPECT_EQ(errorName(session->call(document, QStringLiteral("Document.RemovePage"), {QStringLiteral("1")})), QStringLiteral("Busy"));
    // Reading is answered during the job, and the number also shows that the refused removal took
    // nothing away.
    EXPECT_EQ(Session::strings(session->call(document, QStringLiteral("Document.Pages")).out).size(), 2);
    // waitForFinished answers false for a process that has already ended, so the state is asked
    // first.
    ASSERT_TRUE(ocr.state() == QProcess::NotRunning || ocr.waitForFinished(300000));
    EXPECT_EQ(ocr.exitCode(), 0) << ocr.readAllStandardError().toStdString() << session->programErrors().toStdString();
    const QString saved = dir.filePath(QStringLiteral("recognised.pdf"));
    // Sent after the reply, so it has to go through at once: the document must no longer be busy
    // when the reply is sent.
    ASSERT_EQ(errorName(save(document, saved)), QString());
    // Only page 1 was recognised, so only its text is read.
    const QByteArray text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                                    saved, QStringLiteral("-")}).out;
    EXPECT_TRUE(text.contains("Trace")) << text.toStdString();
    EXPECT_EQ(errorName(session->call(document, QStringLiteral("Document.RemovePage"), {QStringLiteral("1")})), QString());
}

// Calls are sent while a large document is being written. Changes have to be refused, questions
// answered from the document as it stands, and every path has to work on after the save.
TEST_F(KVScriptServerTest, ASaveAnswersReadingCallsWhileItWritesAndChangesWait)
{
    const QString tracemonkey = corpusDir() + QStringLiteral("/pdfjs/tracemonkey.pdf");
    if (!QFile::exists(tracemonkey))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString source = start(tracemonkey);
    ASSERT_FALSE(source.isEmpty()) << session->failure().toStdString();
    // A document long enough that its write takes a while: the paper sixty times over.
    const QString large = Session::firstValue(session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.NewDocument")).out);
    // Sixty imports of 14 pages give 840, and the page the new document began with makes 841.
    // Index 999 stays past the end throughout, so each import is appended.
    for (int copy = 0; copy < 60; ++copy)
        ASSERT_EQ(errorName(session->call(large, QStringLiteral("Document.InsertPages"),
                                          {quoted(source), QStringLiteral("0"), QStringLiteral("14"), QStringLiteral("999")})),
                  QString());
    ASSERT_EQ(Session::strings(session->call(large, QStringLiteral("Document.Pages")).out).size(), 841);

    // The calls race the write, and on a loaded machine five calls can outlast it: an attempt
    // counts only when a change sent after the reading calls still had to wait, so every call
    // before it came in mid-write. A change that went through in an attempt that did not count
    // came after the write; the next attempt reads the pages afresh.
    QStringList pages;
    bool spanned = false;
    for (int attempt = 0; attempt < 5 && !spanned; ++attempt) {
        pages = Session::strings(session->call(large, QStringLiteral("Document.Pages")).out);
        // Each attempt writes a file of its own, so the page count read at the end belongs to this
        // attempt's write.
        const QString saved = dir.filePath(QStringLiteral("large-%1.pdf").arg(attempt));
        QProcess saving;
        startCall(saving, large, QStringLiteral("Document.Save"), {quoted(saved), quoted(QString())});
        ASSERT_TRUE(saving.waitForStarted());
        ASSERT_TRUE(busyWhile(saving, large, "The document is being saved.")) << "the save ended before a call came in";
        // Reading goes on mid-write: answered between two changes that had to wait.
        const ToolResult removed = session->call(large, QStringLiteral("Document.RemovePage"), {QStringLiteral("3")});
        // This changes the source, not the document being saved, but it has to read pages from the
        // latter, and is refused for that.
        const ToolResult copied = session->call(source, QStringLiteral("Document.InsertPages"),
                                                {quoted(large), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")});
        const ToolResult listed = session->call(large, QStringLiteral("Document.Pages"));
        const ToolResult width = session->call(pages[70], QStringLiteral("Page.Width"));
        // Each call waits for its answer before the next is sent, so a refusal here places all the
        // calls above within the write.
        const ToolResult after = session->call(large, QStringLiteral("Document.SetKeywords"), {quoted(QStringLiteral("k"))});
        ASSERT_TRUE(saving.state() == QProcess::NotRunning || saving.waitForFinished(300000));
        ASSERT_EQ(saving.exitCode(), 0) << saving.readAllStandardError().toStdString();
        // The results of such an attempt are dropped unread, since some of its calls may have been
        // answered after the write and prove nothing.
        if (errorName(after) != QLatin1String("Busy"))
            continue;
        spanned = true;
        EXPECT_EQ(errorName(removed), QStringLiteral("Busy"));
        EXPECT_EQ(errorName(copied), QStringLiteral("Busy")) << "its pages are half written";
        // Compared inside EXPECT_TRUE so that a failure prints the first 200 bytes and not two
        // lists of some 840 paths.
        EXPECT_TRUE(Session::strings(listed.out) == pages) << listed.out.left(200).toStdString() << listed.err.toStdString();
        EXPECT_EQ(Session::firstValue(width.out), QStringLiteral("612.0"));
        EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {saved}).out.contains(QStringLiteral("Pages:           %1").arg(pages.size()).toUtf8()));
    }
    ASSERT_TRUE(spanned) << "in five saves the write never outlasted the calls made during it";
    // After the save the same paths go on.
    EXPECT_TRUE(Session::strings(session->call(large, QStringLiteral("Document.Pages")).out) == pages);
    // The same removal that was refused during the write now goes through.
    EXPECT_EQ(errorName(session->call(large, QStringLiteral("Document.RemovePage"), {QStringLiteral("3")})), QString());
}

TEST_F(KVScriptServerTest, WithoutASessionBusTheProgramRunsAndSaysOnceThatItServesNothing)
{
    const QString file = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    // Built directly and not through start(), which asks for the documents over the bus that this
    // session does not have.
    session = std::make_unique<Session>(QStringList{QStringLiteral("--verbose"), file}, QJsonObject{}, Session::Bus::None);
    ASSERT_TRUE(session->running()) << session->failure().toStdString();
    QElapsedTimer timer;
    timer.start();
    // Generous: a sanitized build on a loaded machine can take many seconds to reach its bus.
    while (timer.elapsed() < 60000 && !session->programErrors(100).contains("Scripting is off"))
        ;
    // The answer is not used; the call gives a second message the chance to appear before the
    // count below.
    session->programErrors(500);
    EXPECT_TRUE(session->programRunning()) << session->programErrors().toStdString();
    // Counted, not merely looked for: 0 means that the message never came within the minute, 2
    // that it was repeated.
    EXPECT_EQ(session->programErrors().count("Scripting is off"), 1) << session->programErrors().toStdString();
}

// Two programs ask for one bus name. The first holds it while the second waits, and when the first
// quits the name and the calls sent to it pass to the second.
TEST_F(KVScriptServerTest, ASecondLaunchTakesTheNameWhenTheFirstQuits)
{
    const QString first = writeFile(dir, QStringLiteral("first.pdf"), PdfBuilder::withPages(1).build());
    const QString second = writeFile(dir, QStringLiteral("second.pdf"), PdfBuilder::withPages(2).build());
    ASSERT_FALSE(start(first).isEmpty()) << session->failure().toStdString();
    // The owner is the unique name the bus gives a connection, which tells the two programs apart
    // while both ask for the same common name.
    const QString firstOwner = session->ownerOf(QString::fromLatin1(Session::kService));
    ASSERT_FALSE(firstOwner.isEmpty());
    const std::unique_ptr<QProcess> other = session->startAnother({second});
    // The second serves on its own name at once, and waits in the queue for the common one.
    const auto queued = [&] {
        // Asked of the bus itself, not of the program: the answer lists the connections for the
        // common name, its present owner in front.
        const ToolResult names = session->busCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus.ListQueuedOwners"),
                                                  {quoted(QString::fromLatin1(Session::kService))});
        return Session::strings(names.out);
    };
    QElapsedTimer timer;
    timer.start();
    // The second program needs an unknown time to start, so the queue is asked every 100 ms for up
    // to 30 seconds.
    while (queued().size() < 2 && timer.elapsed() < 30000)
        QThread::msleep(100);
    // Asked once more after the loop, so that running out of time fails the check below with the
    // second program's own error output.
    const QStringList owners = queued();
    ASSERT_EQ(owners.size(), 2) << other->readAllStandardError().toStdString();
    EXPECT_EQ(owners.front(), firstOwner);
    EXPECT_EQ(session->ownerOf(QString::fromLatin1(Session::kService)), firstOwner);

    // The end of the first program gives up the name, and the bus hands it to the next in the
    // queue. That takes a moment, hence the second wait.
    ASSERT_TRUE(session->endProgram());
    timer.restart();
    while (session->ownerOf(QString::fromLatin1(Session::kService)) != owners.back() && timer.elapsed() < 30000)
        QThread::msleep(50);
    EXPECT_EQ(session->ownerOf(QString::fromLatin1(Session::kService)), owners.back());
    // Sent to the same common name as before. The document's path is that of the second file, so
    // the answer can only come from the second program.
    const QStringList documents = Session::strings(session->call(QString::fromLatin1(Session::kRoot), QStringLiteral("Application.Documents")).out);
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(Session::firstValue(session->call(documents.front(), QStringLiteral("Document.Path")).out), second);
    // The session ended only the program it had started first. This one is stopped here and waited
    // for, so that its QProcess is not destroyed while it still runs.
    other->kill();
    other->waitForFinished(5000);
}
