/*
 * Saves documents through the save commands and through writeToURL(), then checks both results of
 * a save: the file on disk, as qpdf, pdfimages, tiffinfo and similar tools read it, and the
 * document in memory. A test builds a file, or copies one from the corpus, into the fixture's
 * temporary folder and opens it with open(), which attaches the fixture's panel and prompter. A
 * save that asks for a name takes its answer from the panel, so the answer must be queued first;
 * with none queued the save counts as cancelled. Tests that need a corpus file are skipped when it
 * is absent.
 */
#include "JXFolivoDocument.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoFilter.h"
#include "JXFolivoImprint.h"
#include "JXFolivoImprintGeometry.h"
#include "JXPDFImageRenderer.h"
#include "JXFolivoPage.h"
#include "KVDocInfoController.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVPDFObjectDictionary.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
using savechecks::pdfinfoField;
using savechecks::readFile;

// The identifier that a save stores beside the file as an extended attribute. A missing attribute
// and a failed call both give an empty string, and so does a value longer than the buffer, for
// which getxattr fails.
QString docIDAttribute(const QString &path)
{
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(),
                                    JXFolivoDocument::docIDAttributeName().toLatin1().constData(), value, sizeof value);
    // getxattr ends the value with no zero byte, so the length it returned has to bound the
    // string.
    return size < 0 ? QString() : QString::fromUtf8(value, size);
}

// ID[0] of the file's trailer as qpdf reads it, upper-case hex.
QString trailerID0(const QString &path, const QString &password = {})
{
    // The password option is put in front of the other arguments, and only when there is a
    // password.
    QStringList arguments{QStringLiteral("--show-object=trailer"), path};
    if (!password.isEmpty())
        arguments.prepend(QStringLiteral("--password=") + password);
    const ToolResult run = runTool(QStringLiteral("qpdf"), arguments);
    // Captures the first hex string after the bracket, which is ID[0]; the second one is not
    // looked at. Without a match the answer is empty, and upper case lets it be compared directly
    // with the attribute.
    const QRegularExpression id(QStringLiteral("/ID \\[\\s*<([0-9a-fA-F]+)>"));
    const auto match = id.match(QString::fromLatin1(run.out));
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

// Root ignores permission bits; the child that checks a read-only folder drops to "nobody".
void dropPrivileges()
{
    if (::geteuid() != 0)
        return;
    // The groups go first and the user last, since a process that has given up root may no longer
    // change its groups. Exit code 3 keeps a failure here apart from the 1 with which the child
    // reports a failed check.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        std::_Exit(3);
}

// Each test gets its own folder, panel and prompter. The documents share the last two with the
// test, which queues answers on the panel and afterwards reads what both recorded.
class JXFolivoSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The privilege-dropping children must be able to reach the folder.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_panel = std::make_shared<JXRecordingSavePanel>();
        m_prompter = std::make_shared<JXScriptedPrompter>();
    }

    // Opens `path` as the opener does: read, then told where the document lives.
    void open(JXFolivoDocument &document, const QString &path, const QString &type = JXFolivoDocument::pdfTypeName())
    {
        ASSERT_TRUE(document.readFromFile(path, type));
        document.setFilePath(path);
        document.setFileType(type);
        document.setSavePanel(m_panel);
        document.setPrompter(m_prompter);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<JXRecordingSavePanel> m_panel;
    std::shared_ptr<JXScriptedPrompter> m_prompter;
};
} // namespace

TEST_F(JXFolivoSaveTest, CorpusFileSavedIsCleanStampedAndTaggedWithItsIdentifier)
{
    const QString source = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/tracemonkey.pdf"));
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString path = m_dir.filePath(QStringLiteral("tracemonkey.pdf"));
    ASSERT_TRUE(QFile::copy(source, path));
    // Read now, because the save below replaces the file in place and the old date goes with it.
    const QString oldModDate = pdfinfoField(path, QStringLiteral("ModDate"));

    JXFolivoDocument document;
    open(document, path);
    const size_t pages = document.pageCount();
    const KVPDFDocument *before = document.pdfDocument().get();
    document.updateChangeCount(JXDocumentChange::Done);
    // The recorder starts after the file is open, so it hears the notices of the save and none
    // from the opening.
    JXNotificationRecorder recorder({JXFolivoDocument::preSaveNotification(),
                                     JXFolivoDocument::pagesSavedOrRevertedNotification()});
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();

    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    // Its creator is TeX, so the producer stays the one TeX named.
    EXPECT_EQ(pdfinfoField(path, QStringLiteral("Creator")), QStringLiteral("TeX"));
    EXPECT_EQ(pdfinfoField(path, QStringLiteral("Producer")), QStringLiteral("pdfeTeX-1.21a"));
    EXPECT_NE(pdfinfoField(path, QStringLiteral("ModDate")), oldModDate);
    const QString id = trailerID0(path);
    // The identifier is 16 bytes, so 32 hex digits. The length check also keeps the next
    // comparison from passing on two empty strings.
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(docIDAttribute(path), id);

    // The document is now what the file holds.
    EXPECT_NE(document.pdfDocument().get(), before);
    EXPECT_EQ(document.pageCount(), pages);
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_TRUE(recorder.names().contains(JXFolivoDocument::pagesSavedOrRevertedNotification()));
    // Here it is enough that the notice came; EachSaveCommandPostsPreSaveOnce checks the exact
    // number.
    EXPECT_GE(recorder.names().count(JXFolivoDocument::preSaveNotification()), 1);
}

// An image placed on a real file goes out with the save and comes back as an image imprint.
TEST_F(JXFolivoSaveTest, CorpusImageImprintSurvivesTheSaveAndTheReadBack)
{
    const QString source = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/tracemonkey.pdf"));
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const QString path = m_dir.filePath(QStringLiteral("tracemonkey.pdf"));
    ASSERT_TRUE(QFile::copy(source, path));

    JXFolivoDocument document;
    open(document, path);
    ASSERT_FALSE(document.pages().empty());
    QImage image(QSize(300, 200), QImage::Format_RGB32);
    image.fill(Qt::red);
    // The picture becomes a small PDF first: the renderer holds it at 300 by 200, its bounds are
    // written out as PDF data, and the record is made from that data.
    JXPDFImageRenderer renderer(QRectF(QPointF(), image.size()));
    renderer.setImage(image, QPointF());
    auto record = KVPDFImprint::imprintWithData(renderer.pdfDataInsideRect(renderer.bounds()), QPointF());
    ASSERT_TRUE(record && record->document());
    // The record takes its size from the first page of its own PDF, which is why the check above
    // insists that it has a document.
    record->setSize(record->document()->pageAtIndex(0)->mediaBox().size());
    auto imprint = JXFolivoImprint::imprintWith(record, nullptr);
    // Where the object goes on the page is set apart from the 300 by 200 of its content, so the
    // test can check the placement and the pixel size separately.
    imprint->setRectControlPointsOrigin({100, 300}, {250, 400}, 0);
    const auto page = document.pages().front();
    page->insertImprint(imprint, page->imprints().size());
    document.updateChangeCount(JXDocumentChange::Done);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();

    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).exitCode, 0);
    // Only page 1 is listed, so a picture on another page cannot satisfy the match. The match
    // wants the full 300 by 200 samples in RGB, so a save that resampled the picture to its placed
    // size would fail.
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("-f"),
                                                                    QStringLiteral("1"), QStringLiteral("-l"),
                                                                    QStringLiteral("1"), path});
    EXPECT_TRUE(QString::fromUtf8(images.out).contains(QRegularExpression(QStringLiteral("\\b300\\s+200\\s+rgb"))))
        << images.out.toStdString();

    std::shared_ptr<JXFolivoImprint> back;
    // The pages are asked for again after the save, because the document then holds what was read
    // back; `page` above belongs to the state before it. The class name is compared exactly, so an
    // imprint of a derived kind does not count.
    for (const auto &candidate : document.pages().front()->imprints())
        if (candidate->className() == "JXFolivoImprint" && candidate->pdfImprint()
            && candidate->pdfImprint()->imprintType() == KVPDFImprint::ImprintContent)
            back = candidate;
    ASSERT_TRUE(back) << "the read-back page has no image imprint";
    const auto points = back->controlPoints();
    // The expected points are worked out from the same two pairs that placed the imprint, so the
    // place has to survive both the write and the read.
    EXPECT_EQ(JXFolivoImprintGeometry::ControlPoints(points.begin(), points.end()),
              JXFolivoImprintGeometry::rectControlPoints({100, 300}, {250, 400}));
}

TEST_F(JXFolivoSaveTest, EachWriteStampsTheInformationOnlyACreatorlessFileGetsOurName)
{
    // The two fields are filled separately. With no Info both get the program's name; with a
    // producer alone, the creator is filled in and "Other Maker" stays; with both present, both
    // stay.
    struct Case {
        const char *name;
        QByteArray info; // empty: no Info dictionary
        const char *creator;
        const char *producer;
    };
    const Case cases[] = {
        {"no Info", {}, "FolivoPro", "FolivoPro"},
        {"creator Other", "<< /Creator (Other) /Producer (Other Maker) >>", "Other", "Other Maker"},
        {"producer only", "<< /Producer (Other Maker) >>", "FolivoPro", "Other Maker"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder = PdfBuilder::withPages(1);
        if (!c.info.isEmpty()) {
            // The dictionary is object 10 and the trailer refers to it there; without that
            // reference no reader would find it.
            builder.add(10, c.info);
            builder.trailerExtra = "/Info 10 0 R";
        }
        const QString path = writeFile(m_dir, QStringLiteral("info.pdf"), builder.build());
        JXFolivoDocument document;
        open(document, path);
        QString error;
        ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error)) << error.toStdString();
        EXPECT_EQ(pdfinfoField(path, QStringLiteral("Creator")), QString::fromLatin1(c.creator));
        EXPECT_EQ(pdfinfoField(path, QStringLiteral("Producer")), QString::fromLatin1(c.producer));
        EXPECT_FALSE(pdfinfoField(path, QStringLiteral("ModDate")).isEmpty());
    }
}

TEST_F(JXFolivoSaveTest, ProgressShowsAboveThirtyPagesOrAThousandObjectsAndOnlyRises)
{
    // A one-page file with filler objects until the engine counts `objects`.
    auto withObjects = [](uint64_t objects, uint64_t baseCount) {
        // Thirty pages is the most that shows no progress by the page rule, so in these files the
        // number of objects decides alone.
        PdfBuilder builder = PdfBuilder::withPages(30);
        // `baseCount` is both the count of the bare file and the first number to add. With a base
        // of 70 and a goal of 1000, objects 70 to 999 are added, 930 of them, and 70 + 930 makes
        // 1000.
        for (uint64_t n = baseCount; n < objects; ++n)
            builder.add(int(n), "42");
        return builder.build();
    };
    JXFolivoDocument probe;
    // With a goal of 0 the loop adds nothing, so this measures the bare thirty-page file as the
    // engine counts it.
    ASSERT_TRUE(probe.readFromData(withObjects(0, 0), JXFolivoDocument::pdfTypeName()));
    const uint64_t base = probe.pdfDocument()->objectCount();

    struct Case {
        const char *name;
        QByteArray file;
        uint64_t objects; // 0: not checked
        bool showing;
        bool shown;
    };
    const Case cases[] = {
        {"31 pages", PdfBuilder::withPages(31).build(), 0, true, true},
        {"30 pages, 1000 objects", withObjects(1000, base), 1000, true, false},
        {"30 pages, 1001 objects", withObjects(1001, base), 1001, true, true},
        {"31 pages, showing not allowed", PdfBuilder::withPages(31).build(), 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(m_dir, QStringLiteral("progress.pdf"), c.file);
        JXFolivoDocument document;
        // The document now shares the fixture's panel, so the panel is cleared by assigning to the
        // object itself; a new panel in m_panel would not be the one the document reports to.
        open(document, path);
        // The rows at 1000 and 1001 mean something only if the engine counts exactly that, so the
        // count is checked before the write.
        if (c.objects)
            ASSERT_EQ(document.pdfDocument()->objectCount(), c.objects);
        *m_panel = JXRecordingSavePanel();
        QString error;
        ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, c.showing)) << error.toStdString();
        EXPECT_EQ(m_panel->begun, c.shown ? 1 : 0);
        // Progress that was begun must also be ended, and where none was begun no end may be
        // reported.
        EXPECT_EQ(m_panel->ended, m_panel->begun);
        if (!c.shown) {
            EXPECT_TRUE(m_panel->progress.empty());
            continue;
        }
        // Once per page from 0: every step but the first shows, each above the one before.
        EXPECT_EQ(m_panel->progress.size(), document.pageCount() - 1);
        // With 31 pages there are 30 values. Two equal neighbours fail as well as a falling one.
        for (size_t i = 1; i < m_panel->progress.size(); ++i)
            EXPECT_GT(m_panel->progress[i], m_panel->progress[i - 1]);
        for (double percent : m_panel->progress) {
            EXPECT_GT(percent, 0);
            EXPECT_LE(percent, 100);
        }
    }
}

TEST_F(JXFolivoSaveTest, FailedWritesKeepTheOldFileAndTheDocument)
{
    const QByteArray original = PdfBuilder::withPages(2).build();
    struct Case {
        const char *name;
        QString url;
        QString type;
    };
    const QString path = writeFile(m_dir, QStringLiteral("kept.pdf"), original);
    // Each row makes the target unusable in its own way while the document itself stays good, so
    // the failure comes from the target alone.
    const Case cases[] = {
        {"not a file URL", QStringLiteral("https://example.com/kept.pdf"), JXFolivoDocument::pdfTypeName()},
        {"no path", QString(), JXFolivoDocument::pdfTypeName()},
        {"a folder as target", m_dir.path(), JXFolivoDocument::pdfTypeName()},
        {"missing folder", m_dir.filePath(QStringLiteral("missing/kept.pdf")), JXFolivoDocument::pdfTypeName()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoDocument document;
        open(document, path);
        // Kept to see that the failed write leaves the same engine document in place, and not one
        // read again from the file.
        const KVPDFDocument *before = document.pdfDocument().get();
        QString error;
        EXPECT_FALSE(document.writeToURL(c.url, c.type, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(document.pdfDocument().get(), before);
        EXPECT_EQ(document.pageCount(), 2u);
        EXPECT_EQ(readFile(path), original);
    }
    // After the four failures the folder holds the one file it began with. Hidden files are listed
    // too, so a temporary file left behind would show.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.pdf")});
}

TEST_F(JXFolivoSaveTest, ReadOnlyFolderFailsTheSaveWithAnErrorAndTheDocumentStaysEditable)
{
    // In this style the child starts the test program afresh and runs this test again up to the
    // death test, instead of going on from a bare fork, which is unreliable in a process with
    // several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = m_dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray original = PdfBuilder::withPages(2).build();
    const QString path = QDir(folder).filePath(QStringLiteral("document.pdf"));
    {
        // The block closes the file, so all its bytes are written before the document reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    // Writable file, read-only folder: only the folder stops the save.
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    // The save runs in a child because giving up root cannot be undone in this process. The file
    // is read first and the privileges are dropped just before the save. Only the exit code comes
    // back to the parent: 0 when the save failed, the document stayed as it was and still edited,
    // and a single alert gave the save error; 1 when one of these did not hold.
    EXPECT_EXIT(
        {
            JXFolivoDocument document;
            open(document, path);
            document.updateChangeCount(JXDocumentChange::Done);
            const KVPDFDocument *before = document.pdfDocument().get();
            dropPrivileges();
            const bool saved = document.saveDocument();
            const bool kept = document.pdfDocument().get() == before && document.pageCount() == 2
                              && document.isDocumentEdited();
            const bool told = !document.saveError().isEmpty() && m_prompter->alerts.size() == 1
                              && m_prompter->alerts[0].message == document.saveError();
            std::_Exit(!saved && kept && told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(readFile(path), original);
    EXPECT_TRUE(docIDAttribute(path).isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("document.pdf")});
}

TEST_F(JXFolivoSaveTest, AnImageDocumentAsksForANameUntilASaveUnderItSucceeds)
{
    QImage image(72, 72, QImage::Format_Grayscale8);
    image.fill(0x80);
    const QString imagePath = m_dir.filePath(QStringLiteral("scan.png"));
    ASSERT_TRUE(image.save(imagePath));
    JXFolivoDocument document;
    open(document, imagePath, QStringLiteral("image/png"));
    ASSERT_TRUE(document.wasCreatedFromImage());

    // Cancelled, then failing (no such folder): still made from an image, and asked again.
    EXPECT_FALSE(document.saveDocument());
    // The first save found no answer queued and so was cancelled; this one gets a name, but in a
    // folder that does not exist.
    m_panel->answers.push_back({m_dir.filePath(QStringLiteral("missing/scan.pdf")), 1, {}});
    EXPECT_FALSE(document.saveDocument());
    EXPECT_TRUE(document.wasCreatedFromImage());
    EXPECT_EQ(document.filePath(), imagePath);
    // Both attempts asked for a name. The suggestion keeps the folder and base name of the image
    // and changes the ending, so scan.png gives scan.pdf.
    ASSERT_EQ(m_panel->suggested.size(), 2);
    EXPECT_EQ(m_panel->suggested[0], m_dir.filePath(QStringLiteral("scan.pdf")));

    const QString pdfPath = m_dir.filePath(QStringLiteral("scan.pdf"));
    m_panel->answers.push_back({pdfPath, 1, {}});
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    EXPECT_FALSE(document.wasCreatedFromImage());
    // Only the save that succeeded moves the document to the new path, and it brings the count of
    // questions to 3.
    EXPECT_EQ(document.filePath(), pdfPath);
    EXPECT_EQ(m_panel->suggested.size(), 3);

    // The next Save writes in place without asking.
    const QFileInfo first(pdfPath);
    document.updateChangeCount(JXDocumentChange::Done);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    EXPECT_EQ(m_panel->suggested.size(), 3);
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdfPath}).exitCode, 0);
    // The image was the document's path during the first three saves; its PNG signature shows that
    // none of them wrote a PDF over it.
    EXPECT_EQ(readFile(imagePath).left(4), QByteArray("\x89PNG"));
}

// Every save command tells "preSave" once, whichever road it takes to the write: its observers
// end edits and store the viewing state, work a save should do once.
TEST_F(JXFolivoSaveTest, EachSaveCommandPostsPreSaveOnce)
{
    struct Case {
        const char *name;
        // Returns whether the command ended as its row expects, so the cancelled row negates the
        // result and one ASSERT_TRUE serves all the rows.
        std::function<bool(JXFolivoDocument &, const QString &other)> save;
        int notices;
    };
    const Case cases[] = {
        {"Save", [](JXFolivoDocument &document, const QString &) { return document.saveDocument(); }, 1},
        {"Save As",
         [this](JXFolivoDocument &document, const QString &other) {
             // Each run of this row queues one answer and its save uses it up. The cancelled row
             // after it depends on that: an answer left over would turn its cancel into a save.
             m_panel->answers.push_back({other, 1, {}});
             return document.saveDocumentAs();
         },
         1},
        {"Save As cancelled", [](JXFolivoDocument &document, const QString &) { return !document.saveDocumentAs(); }, 1},
        {"a script's save in place", [](JXFolivoDocument &document, const QString &) { return document.saveForScript({}); }, 1},
        {"a script's save to a path", [](JXFolivoDocument &document, const QString &other) { return document.saveForScript(other); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(m_dir, QStringLiteral("notices.pdf"), PdfBuilder::withPages(1).build());
        JXFolivoDocument document;
        open(document, path);
        document.updateChangeCount(JXDocumentChange::Done);
        // Made after the document is open and marked as edited, so it counts only what the command
        // itself posts.
        JXNotificationRecorder recorder({JXFolivoDocument::preSaveNotification()});
        ASSERT_TRUE(c.save(document, m_dir.filePath(QStringLiteral("other.pdf")))) << document.saveError().toStdString();
        EXPECT_EQ(recorder.names().count(JXFolivoDocument::preSaveNotification()), c.notices);
        // The next save of the same document tells it once again.
        JXNotificationRecorder next({JXFolivoDocument::preSaveNotification()});
        // This runs after the cancelled row as well, so a cancel must not leave the document in a
        // state where the next save posts no notice, or two.
        ASSERT_TRUE(document.saveForScript({})) << document.saveError().toStdString();
        EXPECT_EQ(next.names().count(JXFolivoDocument::preSaveNotification()), 1);
    }
}

TEST_F(JXFolivoSaveTest, ThePasswordOfTheScriptingSaveCommandProtectsTheFile)
{
    const QString path = writeFile(m_dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    JXFolivoDocument document;
    open(document, path);
    // The password has to be set before the write, which takes no password argument of its own.
    document.setPasswordFromSaveScriptCommand(QStringLiteral("pw"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error)) << error.toStdString();
    // qpdf exits with 0 here when the file cannot be opened without a password; the next line
    // shows that "pw" opens it and that the structure is sound.
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), path}).exitCode, 0);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=pw"), path}).exitCode, 0);
    // Read back with the password it was saved under.
    EXPECT_EQ(document.pageCount(), 1u);
    EXPECT_EQ(document.documentPassword(), QStringLiteral("pw"));
    // The trailer is read with the password, as qpdf cannot open the file otherwise; the attribute
    // lies outside the encrypted content and needs none.
    EXPECT_EQ(docIDAttribute(path), trailerID0(path, QStringLiteral("pw")));
}

TEST_F(JXFolivoSaveTest, ATIFFSaveIsAnExportWithoutTheIdentifier)
{
    // The services stay installed until the test ends, because making a TIFF means drawing the
    // pages.
    KVPDFServices::Installer services(imagerServices());
    const QString path = writeFile(m_dir, QStringLiteral("letter.pdf"), PdfBuilder::withPages(2).build());
    const QByteArray original = readFile(path);
    JXFolivoDocument document;
    open(document, path);
    const QString tiffPath = m_dir.filePath(QStringLiteral("letter.tiff"));
    m_panel->answers.push_back({tiffPath, 4, {}});
    ASSERT_TRUE(document.saveDocumentAs()) << document.saveError().toStdString();

    const ToolResult info = runTool(QStringLiteral("tiffinfo"), {tiffPath});
    // tiffinfo reports on each image in the file, so two pages have to give two LZW lines and two
    // resolution lines.
    EXPECT_EQ(info.out.count("Compression Scheme: LZW"), 2) << info.out.toStdString();
    EXPECT_EQ(info.out.count("Resolution: 72, 72 pixels/inch"), 2) << info.out.toStdString();
    EXPECT_TRUE(docIDAttribute(tiffPath).isEmpty());
    // The document is still saved to its PDF, which the export left alone.
    EXPECT_EQ(document.filePath(), path);
    EXPECT_EQ(document.fileType(), JXFolivoDocument::pdfTypeName());
    EXPECT_EQ(readFile(path), original);

    // A document without pages makes no TIFF: the save fails and the old file stays.
    const QByteArray oldTiff = readFile(tiffPath);
    // The last page goes first, so the index of the remaining one does not shift.
    document.removePageAtIndex(1);
    document.removePageAtIndex(0);
    QString error;
    EXPECT_FALSE(document.writeToURL(tiffPath, QStringLiteral("TIFF"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The target existed before the failed write, so equal bytes show that it was neither emptied
    // nor replaced.
    EXPECT_EQ(readFile(tiffPath), oldTiff);
}

TEST_F(JXFolivoSaveTest, CorpusFilteredSaveKeepsEncryptionOutlineAndTitle)
{
    const QString source = QDir(corpusDir()).filePath(QStringLiteral("qpdf/enc-R3,V2,U=view,O=master.pdf"));
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    const auto filters = JXFolivoFilter::availableFilters();
    ASSERT_FALSE(filters.empty());
    KVPDFServices::Installer services(imagerServices());
    const QString path = m_dir.filePath(QStringLiteral("enc.pdf"));
    ASSERT_TRUE(QFile::copy(source, path));
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Taken from the copy before the save, with "view", the password that opens the file for
    // reading.
    const QString title = pdfinfoField(path, QStringLiteral("Title"), QStringLiteral("view"));
    // Titles and target pages of the outline; object numbers change in a rewrite.
    auto outlines = [](const QString &file) {
        // Only the lines with a title or a page position are kept, in their order, and trimmed so
        // that indentation does not count. Lines that name objects drop out, since a rewrite may
        // renumber them.
        const QByteArray json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--password=master"), QStringLiteral("--json"),
                                                                 QStringLiteral("--json-key=outlines"), file})
                                    .out;
        QByteArrayList kept;
        for (const QByteArray &line : json.split('\n')) {
            if (line.contains("\"title\"") || line.contains("\"destpageposfrom1\""))
                kept.push_back(line.trimmed());
        }
        return kept;
    };
    const QByteArrayList outline = outlines(path);
    // Without this, a file whose outline could not be read would compare equal to a save that had
    // lost it.
    ASSERT_FALSE(outline.isEmpty());

    // The password is static, not part of one document, so it is set before the read that needs it
    // and cleared right after, to keep it from the reads of later documents.
    JXFolivoDocument::setPasswordFromOpenScriptCommand(QStringLiteral("master"));
    JXFolivoDocument document;
    open(document, path);
    JXFolivoDocument::setPasswordFromOpenScriptCommand(QString());
    // "master" must have opened the file with the owner's rights, not just the reader's.
    ASSERT_TRUE(document.pdfDocument()->isOwner());
    const QString out = m_dir.filePath(QStringLiteral("filtered.pdf"));
    // The third part of the answer names the filter; the other tests leave it empty.
    m_panel->answers.push_back({out, 1, filters.front().path});
    ASSERT_TRUE(document.saveDocumentAs()) << document.saveError().toStdString();

    // The panel's answer mentions no password, so the protection of the new file has to come from
    // the document that was opened.
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), out}).exitCode, 0);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=master"), out}).exitCode, 0);
    EXPECT_EQ(outlines(out), outline);
    EXPECT_EQ(pdfinfoField(out, QStringLiteral("Title"), QStringLiteral("view")), title);
    EXPECT_EQ(pdfinfoField(out, QStringLiteral("CreationDate"), QStringLiteral("view")),
              pdfinfoField(path, QStringLiteral("CreationDate"), QStringLiteral("view")));
    // The filter served this one save and does not stay with the document, while the new path
    // does.
    EXPECT_TRUE(document.quartzFilter().isEmpty());
    EXPECT_EQ(document.filePath(), out);
}
