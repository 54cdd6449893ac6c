// Jobs handed to a scheduler of the test's own and read back from the file its queue prints
// to: what comes out, what the job's options do to it, and what is refused, with nothing sent.
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintJob.h"
#include "JXImprintFixtures.h"
#include "JXPrintSystem.h"
#include "support/JXTestCupsd.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {

// The macro expands to plain statements with no block around them, because the scheduler it
// declares has to stay in scope for the rest of the test. GTEST_SKIP and ASSERT_TRUE both return
// from the enclosing function, so it belongs directly in a test body and cannot be the single
// statement of an if. A machine without the scheduler skips the test; one where it is installed
// but does not start fails it.
#define REQUIRE_CUPSD(cupsd)                                                                                                     \
    if (!JXTestCupsd::installed())                                                                                               \
        GTEST_SKIP() << JXTestCupsd::missing().toStdString();                                                                    \
    JXTestCupsd cupsd;                                                                                                           \
    ASSERT_TRUE(cupsd.running()) << cupsd.failure().toStdString()

// Letter pages, each showing one word of its own.
QByteArray wordPages(const QStringList &words)
{
    // Object numbers follow from the word count: 1 is the catalogue, 2 the page tree, page i is 3
    // + 2i with its contents right after, and the font takes the first number past them. Three
    // words give pages 3, 5, 7, contents 4, 6, 8 and font 9.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    const int font = 3 + 2 * int(words.size());
    for (int i = 0; i < words.size(); ++i) {
        const int page = 3 + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        // The word goes into a PDF literal string unescaped, so it must be Latin-1 and hold no
        // backslash or unbalanced parenthesis.
        const QByteArray text = "BT /F1 24 Tf 100 600 Td (" + words[i].toLatin1() + ") Tj ET";
        b.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + QByteArray::number(font)
                        + " 0 R >> >> /Contents " + QByteArray::number(page + 1) + " 0 R >>");
        // Length counts the text alone; the line ends next to the stream keywords are not part of
        // it.
        b.add(page + 1, "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    // The page tree waits until the loop has gathered its kids, "3 0 R 5 0 R 7 0 R " for three
    // words.
    b.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(words.size()) + " >>");
    b.add(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return b.build();
}

// Each page's words, spaces and line ends made single spaces; a blank page is "".
QStringList pageTexts(const QString &path)
{
    QStringList pages = pdftotextPages(path);
    // Extracted text carries line ends and layout spacing that differ between producers; without
    // this a page would not compare equal to its bare word.
    for (QString &page : pages)
        page = page.simplified();
    return pages;
}

// The value CUPS_SERVER had, back when the test is over.
class ServerNamed {
public:
    // Both members are read before the body overwrites the variable. Whether it was set is kept
    // apart from its value, since qgetenv alone cannot tell an unset variable from an empty one.
    explicit ServerNamed(const QByteArray &server)
        : m_was(qgetenv("CUPS_SERVER")), m_set(qEnvironmentVariableIsSet("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", server);
    }
    // A variable that was not set is removed again rather than left empty. The environment belongs
    // to the whole process, so a value left behind would reach the tests that run later.
    ~ServerNamed()
    {
        if (m_set)
            qputenv("CUPS_SERVER", m_was);
        else
            qunsetenv("CUPS_SERVER");
    }

private:
    QByteArray m_was;
    bool m_set;
};

} // namespace

TEST(JXPrintSystemTest, JobsComeOutWithTheirTextAndTheDialogsChoices)
{
    REQUIRE_CUPSD(cupsd);
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("q"))) << cupsd.failure().toStdString();
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("three.pdf"), wordPages({"Alpha", "Bravo", "Charlie"}));

    using Job = JXPrintSystem::Job;
    struct Case {
        const char *name;
        // Applied to a job that already has its printer and title, so each case states only what
        // it changes.
        std::function<void(Job &)> choose;
        QStringList pages;
        QString pageSize; // empty: the queue's Letter
    };
    const Case cases[] = {
        {"one copy", [](Job &) {}, {"Alpha", "Bravo", "Charlie"}, {}},
        {"two copies collated", [](Job &job) { job.copies = 2; }, {"Alpha", "Bravo", "Charlie", "Alpha", "Bravo", "Charlie"}, {}},
        {"two copies uncollated",
         [](Job &job) {
             job.copies = 2;
             job.collate = false;
         },
         {"Alpha", "Alpha", "Bravo", "Bravo", "Charlie", "Charlie"},
         {}},
        // Each copy starts on a sheet of its own: an odd page count gets a blank back.
        {"two-sided, two copies",
         [](Job &job) {
             // Three pages and a blank back make four sides a copy, hence eight entries for two
             // copies, with "" in the fourth and eighth places.
             job.copies = 2;
             job.sides = QStringLiteral("two-sided-long-edge");
         },
         {"Alpha", "Bravo", "Charlie", "", "Alpha", "Bravo", "Charlie", ""},
         {}},
        {"A4 paper",
         [](Job &job) { job.media = QStringLiteral("iso_a4_210x297mm"); },
         {"Alpha", "Bravo", "Charlie"},
         "595 x 842"},
        {"a further option",
         [](Job &job) {
             // Only the second of the three pages is asked for, so "Bravo" alone shows that a
             // further option reached the queue.
             job.options = {{"page-ranges", "2"}};
         },
         {"Bravo"},
         {}},
        // The dialog's own count wins over a stale one among the further options.
        {"copies chosen twice",
         [](Job &job) {
             // If the option won, nine pages would come out instead of three.
             job.options = {{"copies", "3"}};
             job.copies = 1;
         },
         {"Alpha", "Bravo", "Charlie"},
         {}},
    };
    // All cases share one queue and one source file, so the job's id is what ties an output to its
    // case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.printer = QStringLiteral("q");
        job.title = QStringLiteral("Three pages");
        c.choose(job);
        QString error;
        const int id = JXPrintSystem::submit(source, job, &error);
        // A positive id means the job was accepted. The check is fatal because the wait below has
        // nothing to wait for without one.
        ASSERT_GT(id, 0) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const QByteArray printed = cupsd.waitForOutput(QStringLiteral("q"), id);
        ASSERT_FALSE(printed.isEmpty()) << cupsd.failure().toStdString();
        const QString output = writeFile(dir, QStringLiteral("printed.pdf"), printed);
        EXPECT_EQ(pageTexts(output), c.pages);
        // Only the start is compared, since pdfinfo follows the dimensions with the unit and often
        // a paper name.
        EXPECT_TRUE(pdfinfoField(output, QStringLiteral("Page size")).startsWith(c.pageSize.isEmpty() ? "612 x 792" : c.pageSize))
            << pdfinfoField(output, QStringLiteral("Page size")).toStdString();
    }
}

TEST(JXPrintSystemTest, AComposedJobOfADocumentPrintsItsPagesAndImprintsAsText)
{
    REQUIRE_CUPSD(cupsd);
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("office"))) << cupsd.failure().toStdString();
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(wordPages({"Alpha", "Bravo"}), JXFolivoDocument::pdfTypeName()));
    // The box goes on the page at index 1, so its word is expected after "Bravo" and not on the
    // first page.
    fixtures::textBox(*document.pages()[1], QStringLiteral("Boxed"), QRectF(300, 300, 120, 30), QColor(0, 0, 200));
    QTemporaryDir dir;
    const QString jobPath = dir.filePath(QStringLiteral("job.pdf"));
    QString error;
    // The job is written at 595 by 842 points, which is A4, and the media chosen below names the
    // same paper.
    ASSERT_TRUE(JXFolivoPrintJob::writeJob(document, 0, 2, QSizeF(595, 842), {}, jobPath, &error)) << error.toStdString();

    JXPrintSystem::Job job;
    job.printer = QStringLiteral("office");
    job.title = QStringLiteral("Untitled");
    job.media = QStringLiteral("iso_a4_210x297mm");
    const int id = JXPrintSystem::submit(jobPath, job, &error);
    ASSERT_GT(id, 0) << error.toStdString();
    const QByteArray printed = cupsd.waitForOutput(QStringLiteral("office"), id);
    ASSERT_FALSE(printed.isEmpty()) << cupsd.failure().toStdString();
    const QString output = writeFile(dir, QStringLiteral("printed.pdf"), printed);
    // Comparing with the job file shows that printing kept the text. The literal words after it
    // are needed too: if writing the job had already lost the imprint, both files would lack it
    // and still agree.
    EXPECT_EQ(pageTexts(output), pageTexts(jobPath));
    EXPECT_EQ(pageTexts(output), (QStringList{"Alpha", "Bravo Boxed"}));
    EXPECT_TRUE(pdfinfoField(output, QStringLiteral("Page size")).startsWith("595 x 842"));
}

TEST(JXPrintSystemTest, RefusedJobsSendNothingAndSayWhichPrinterAndWhy)
{
    REQUIRE_CUPSD(cupsd);
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("one.pdf"), wordPages({"Alpha"}));
    struct Case {
        const char *name;
        QString printer;
        // Runs at the top of its case and not when the table is built, so queues come into being
        // in table order and stopping the scheduler spoils no earlier case.
        std::function<bool()> setUp; // makes the queue refuse
        QString path;
        int copies;
        QString reason; // what the message says besides the printer's name
    };
    // Made fresh for each case: a queue refuses for good once told to.
    int queues = 0;
    // The counter moves only here, while queue() names the latest queue again. In a setUp the &&
    // makes the order certain: freshQueue() adds "q1", and then queue() also gives "q1".
    const auto freshQueue = [&] { return QStringLiteral("q%1").arg(++queues); };
    const auto queue = [&] { return QStringLiteral("q%1").arg(queues); };
    const Case cases[] = {
        {"rejecting jobs",
         {},
         [&] { return cupsd.addQueue(freshQueue()) && cupsd.reject(queue(), "Out of paper in tray 2"); },
         source,
         1,
         "Out of paper in tray 2"},
        // Accepting, by what it says, until the file is sent: the scheduler's own words.
        {"refused when sent",
         {},
         [&] { return cupsd.addQueue(freshQueue()) && cupsd.refuseJobsAtSubmission(queue()); },
         source,
         1,
         "Not allowed to print"},
        {"no such queue", QStringLiteral("nowhere"), [] { return true; }, source, 1, "no such printer"},
        {"unreadable file",
         {},
         [&] { return cupsd.addQueue(freshQueue()); },
         dir.filePath(QStringLiteral("gone.pdf")),
         1,
         "gone.pdf"},
        {"a folder for a file", {}, [&] { return cupsd.addQueue(freshQueue()); }, dir.path(), 1, dir.path()},
        {"no copies", {}, [&] { return cupsd.addQueue(freshQueue()); }, source, 0, "copies"},
        // Last: the scheduler is gone for good.
        {"scheduler stopped",
         {},
         [&] {
             // The queue is added while the scheduler still runs, and the result is kept so that a
             // failed addition is reported despite the stop.
             const bool added = cupsd.addQueue(freshQueue());
             cupsd.stop();
             return added;
         },
         source,
         1,
         "does not answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.setUp()) << cupsd.failure().toStdString();
        JXPrintSystem::Job job;
        // Read after setUp, because queue() must name the queue this case has just made.
        job.printer = c.printer.isEmpty() ? queue() : c.printer;
        job.copies = c.copies;
        QString error;
        // Zero is the refusal value, the counterpart of the positive ids of accepted jobs.
        EXPECT_EQ(JXPrintSystem::submit(c.path, job, &error), 0);
        EXPECT_TRUE(error.contains(QStringLiteral("“%1”").arg(job.printer))) << error.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Neither an output file nor a job on the queue may exist: a refusal that still left a job
        // behind would pass the message checks above.
        EXPECT_FALSE(QFileInfo::exists(cupsd.outputPath(job.printer)));
        // Once the last case has stopped the scheduler, there is nothing left to ask for a count.
        if (cupsd.running())
            EXPECT_EQ(cupsd.jobCount(job.printer), 0);
    }
    QString error;
    // A job left at its defaults is refused as well, and still gives a message.
    EXPECT_EQ(JXPrintSystem::submit(source, {}, &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST(JXPrintSystemTest, TheSchedulerNamedByTheEnvironmentAnswersWithItsQueuesAndDefault)
{
    {
        // A socket path nobody listens on, whichever scheduler the machine has.
        QTemporaryDir dir;
        // The guard lives only in this inner block, so the earlier value is back before the test's
        // own scheduler starts below.
        const ServerNamed nobody(QFile::encodeName(dir.filePath(QStringLiteral("cups.sock"))));
        EXPECT_FALSE(JXPrintSystem::available());
        // A name put in beforehand shows that the call clears the out parameter; an empty string
        // would pass even if it were never touched.
        QString defaultPrinter = QStringLiteral("stale");
        EXPECT_TRUE(JXPrintSystem::printers(&defaultPrinter).isEmpty());
        EXPECT_TRUE(defaultPrinter.isEmpty());
    }
    REQUIRE_CUPSD(cupsd);
    // Other users of libcups on this thread (the print dialog) see the test's scheduler too.
    EXPECT_EQ(std::string(cupsServer()), QFile::encodeName(cupsd.socketPath()).toStdString());
    // Available means that a scheduler answers, even when it has no queues, as the empty list
    // below shows.
    EXPECT_TRUE(JXPrintSystem::available());
    QString defaultPrinter = QStringLiteral("stale");
    EXPECT_TRUE(JXPrintSystem::printers(&defaultPrinter).isEmpty());
    EXPECT_TRUE(defaultPrinter.isEmpty());

    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("upstairs"))) << cupsd.failure().toStdString();
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("downstairs"), true)) << cupsd.failure().toStdString();
    // "upstairs" was added first, so the expected order is by name and not by age.
    EXPECT_EQ(JXPrintSystem::printers(&defaultPrinter), (QStringList{"downstairs", "upstairs"}));
    EXPECT_EQ(defaultPrinter, QStringLiteral("downstairs"));
    // The default printer is optional to ask for; the list is the same without it.
    EXPECT_EQ(JXPrintSystem::printers(), (QStringList{"downstairs", "upstairs"}));

    // The scheduler gone, its socket left behind.
    cupsd.stop();
    // The socket file alone must not count as a scheduler.
    EXPECT_FALSE(JXPrintSystem::available());
    EXPECT_TRUE(JXPrintSystem::printers(&defaultPrinter).isEmpty());
    EXPECT_TRUE(defaultPrinter.isEmpty());
}
