/*
 * Drives a document object through opening, page editing, change tracking and info stamping, and
 * checks that its page list matches the engine document behind it. Inputs are built on the spot,
 * as PDF bytes, images or qpdf output, and handed to readFromFile or readFromData. A scripted
 * prompter stands in for the user's answers and is set before the read; a notification recorder is
 * created before the action whose posts it has to catch. Outcomes are read back from the page
 * list, the engine document, the error text and the recorded names.
 */
#include "JXFolivoDocument.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDocInfoController.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "KVPDFTrailer.h"
#include "KVProcess.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A two-page file encrypted by qpdf with the user password "view" and the owner password
// "master"; `bits` 128 gives the RC4 handler (R3), 256 the AES-256 one (R6).
QString encryptedFixture(const QTemporaryDir &dir, int bits)
{
    // qpdf encrypts an existing file, so the plain one is written first. The bit count goes into
    // the output name, which keeps files of different strengths apart in one folder.
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(2).build());
    const QString out = dir.filePath(QStringLiteral("enc%1.pdf").arg(bits));
    // qpdf refuses to write RC4 without --allow-weak-crypto. After --encrypt come the user
    // password, the owner password and the key length, in that order.
    QStringList arguments{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("view"), QStringLiteral("master"),
                          QString::number(bits)};
    // A 128-bit key can go with RC4 or AES, so RC4 is asked for by name; at 256 bits there is no
    // such choice to make.
    if (bits == 128)
        arguments << QStringLiteral("--use-aes=n");
    // The bare "--" ends the encryption options; without it qpdf would take the file names for
    // further options of --encrypt.
    arguments << QStringLiteral("--") << plain << out;
    const ToolResult run = runTool(QStringLiteral("qpdf"), arguments);
    // A non-zero exit code, such as that of a qpdf that failed, comes back as an empty string,
    // which callers check with ASSERT_FALSE before they go on.
    return run.exitCode == 0 ? out : QString();
}

// Recorders given this list see the three notifications together, so comparing their names also
// catches an extra post or a wrong order, not just a missing one.
const QStringList kDocumentNotifications{
    JXFolivoDocument::pagesChangedNotification(), JXFolivoDocument::pagesSavedOrRevertedNotification(),
    JXFolivoDocument::documentReorderedNotification()};
}

// Runs one encrypted file through scripted answers. Each case states whether the document ends up
// open and how many prompts it took; the signals, notifications, prompt texts and closing delay
// are then checked against that.
TEST(JXFolivoDocumentTest, PasswordAnswersDecideWhetherTheDocumentOpensOrCloses)
{
    QTemporaryDir dir;
    const QString path = encryptedFixture(dir, 128);
    ASSERT_FALSE(path.isEmpty());
    struct Case {
        const char *name;
        QStringList answers;
        QString preset;
        bool opens;
        size_t prompts;
    };
    // The answers are used up in order. {"x", "y", "view"} opens at the third prompt, while {"x",
    // "y", "z"} closes after the third. An empty answer list acts as a cancel at the first prompt,
    // and a preset that fits needs no prompt at all. The last case shows that the owner password
    // "master" opens the file as well.
    const Case cases[] = {
        {"right after two wrong", {"x", "y", "view"}, {}, true, 3},
        {"three wrong", {"x", "y", "z"}, {}, false, 3},
        {"an empty entry counts as wrong", {"", "view"}, {}, true, 2},
        {"cancelled", {}, {}, false, 1},
        {"preset right", {}, "view", true, 0},
        {"preset wrong asks", {"master"}, "nope", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto prompter = std::make_shared<JXScriptedPrompter>();
        for (const QString &answer : c.answers)
            prompter->answers.push_back(answer);
        // The preset is set through a static call and not on an instance, so it has to be in place
        // before the document reads the file.
        JXFolivoDocument::setPasswordFromOpenScriptCommand(c.preset);
        JXFolivoDocument document;
        document.setPrompter(prompter);
        bool closed = false;
        qint64 closedAfter = -1;
        // Measures the delay from the last answer to the closing. With no answer given the timer
        // is not valid and 0 is stored, which is how the cancelled case meets its upper limit.
        QObject::connect(&document, &JXFolivoDocument::closed, [&] {
            closed = true;
            closedAfter = prompter->sinceLastAnswer.isValid() ? prompter->sinceLastAnswer.elapsed() : 0;
        });
        JXNotificationRecorder recorder(kDocumentNotifications);
        // The read succeeds although the password is still open: the result is
        // KVPDFOpenNeedsPassword, and the decision shows up later as pages or as the closed
        // signal.
        ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        EXPECT_EQ(document.openResult(), KVPDFOpenNeedsPassword);
        // Waits for either outcome. The limit of 4000 ms leaves room for the one-second pause
        // before a document closes after three failures.
        spinUntil([&] { return closed || document.pageCount() > 0; }, 4000);
        // Clears the preset before the checks, so that it can't leak into the next case or another
        // test.
        JXFolivoDocument::setPasswordFromOpenScriptCommand({});

        EXPECT_EQ(prompter->prompts.size(), c.prompts);
        EXPECT_EQ(document.pageCount(), c.opens ? 2u : 0u);
        EXPECT_EQ(closed, !c.opens);
        if (c.opens) {
            EXPECT_EQ(document.pdfDocument()->pageCount(), 2u);
            // A successful unlock posts these two in this order, and no reordering. The list is
            // compared whole, so a further post would fail the test.
            EXPECT_EQ(recorder.names(), (QStringList{JXFolivoDocument::pagesChangedNotification(),
                                                     JXFolivoDocument::pagesSavedOrRevertedNotification()}));
            EXPECT_TRUE(document.isPasswordProtected());
        } else {
            // A document that was never unlocked has no pages to announce, so nothing may have
            // been posted by the time it closes.
            EXPECT_TRUE(recorder.posted.empty());
        }
        // A fitting preset leaves the prompt list empty, so the first prompt is looked at only if
        // there is one.
        if (!prompter->prompts.empty()) {
            EXPECT_FALSE(prompter->prompts[0].bold);
            EXPECT_NE(prompter->prompts[0].text, QStringLiteral("Password Incorrect. Try Again."));
        }
        // Every prompt after a failure is the failure prompt, in bold 12 points.
        for (size_t i = 1; i < prompter->prompts.size(); ++i) {
            EXPECT_EQ(prompter->prompts[i].text, QStringLiteral("Password Incorrect. Try Again."));
            EXPECT_TRUE(prompter->prompts[i].bold);
            EXPECT_EQ(prompter->prompts[i].pointSize, 12);
        }
        // Of the cases above, this picks "three wrong" alone: the other one with three answers
        // opens. The lower limit of 950 ms allows for some timer slack below the full second.
        if (c.answers.size() == 3 && !c.opens) {
            // Three failures close the document a second later; a cancel closes it at once.
            EXPECT_GE(closedAfter, 950);
            EXPECT_LT(closedAfter, 3000);
        } else if (c.answers.isEmpty() && !c.opens) {
            EXPECT_LT(closedAfter, 500);
        }
    }
}

// The 256-bit file is refused before a password is asked for: the right one is scripted, yet no
// prompt may appear. The user gets one critical alert instead.
TEST(JXFolivoDocumentTest, UnsupportedSecurityHandlerFailsWithTheAlert)
{
    QTemporaryDir dir;
    const QString path = encryptedFixture(dir, 256);
    ASSERT_FALSE(path.isEmpty());
    auto prompter = std::make_shared<JXScriptedPrompter>();
    prompter->answers = {QStringLiteral("view")};
    JXFolivoDocument document;
    document.setPrompter(prompter);
    JXNotificationRecorder recorder(kDocumentNotifications);
    EXPECT_FALSE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(document.openResult(), KVPDFOpenUnsupportedSecurity);
    EXPECT_EQ(document.pdfDocument(), nullptr);
    EXPECT_EQ(document.pageCount(), 0u);
    // Has to hold before alerts[0] is read below, so it ends the test instead of carrying on with
    // an index that isn't there.
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].style, JXAlertStyle::Critical);
    EXPECT_EQ(prompter->alerts[0].title, QStringLiteral("Unsupported Security Handler"));
    EXPECT_EQ(prompter->alerts[0].message,
              QStringLiteral("FolivoPro does not support the security handler used for this PDF document."));
    EXPECT_TRUE(prompter->prompts.empty());
    EXPECT_TRUE(recorder.posted.empty());
    // The user has been told; the program must not say it a second time.
    EXPECT_TRUE(document.readErrorShown());

    // A file that is no PDF at all is the caller's to report.
    EXPECT_FALSE(document.readFromFile(writeFile(dir, QStringLiteral("junk.pdf"), "not a PDF"),
                                       JXFolivoDocument::pdfTypeName()));
    // The same document object is used for both reads, so this also shows that a new read resets
    // the flag the alert had set. The error text is filled in, for the caller to display.
    EXPECT_FALSE(document.readErrorShown());
    EXPECT_FALSE(document.readError().isEmpty());
}

// Reads paths that fail for different reasons and compares the exact error text. An empty expected
// text means that the read has to succeed.
TEST(JXFolivoDocumentTest, AFileThatCannotBeReadOrHasNoPagesSaysWhy)
{
    QTemporaryDir dir;
    PdfBuilder noPages;
    // A well-formed catalog whose page tree has no kids: the file parses, so the failure comes
    // from the page count and not from the syntax.
    noPages.add(1, "<< /Type /Catalog /Pages 2 0 R >>").add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const QString unreadable = writeFile(dir, QStringLiteral("unreadable.pdf"), PdfBuilder::withPages(1).build());
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    // Root can open a file without read permission. Trying it out shows which result to expect for
    // the "unreadable" case: success as root, "Permission denied" for other users.
    const bool asRoot = QFile(unreadable).open(QIODevice::ReadOnly);
    const struct {
        const char *name;
        QString path;
        QString type;
        QString error;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing.pdf")), JXFolivoDocument::pdfTypeName(), QStringLiteral("The file does not exist.")},
        {"missing, as an image", dir.filePath(QStringLiteral("missing.png")), QStringLiteral("image/png"),
         QStringLiteral("The file does not exist.")},
        {"a folder", dir.path(), JXFolivoDocument::pdfTypeName(), QStringLiteral("It is a folder, not a file.")},
        {"unreadable", unreadable, JXFolivoDocument::pdfTypeName(),
         asRoot ? QString() : QStringLiteral("The file cannot be read: Permission denied.")},
        {"empty", writeFile(dir, QStringLiteral("empty.pdf"), ""), JXFolivoDocument::pdfTypeName(), QStringLiteral("The file is empty.")},
        {"no pages", writeFile(dir, QStringLiteral("none.pdf"), noPages.build()), JXFolivoDocument::pdfTypeName(),
         QStringLiteral("The document has no pages.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoDocument document;
        document.setPrompter(std::make_shared<JXScriptedPrompter>());
        // One field drives both checks: the read returns true exactly when no error text is
        // expected, and readError must then be empty too.
        EXPECT_EQ(document.readFromFile(c.path, c.type), c.error.isEmpty());
        EXPECT_EQ(document.readError(), c.error);
        EXPECT_FALSE(document.readErrorShown());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(document.pdfDocument(), nullptr);
        }
    }
}

// Checks how system errors become messages, first on paths that fail for any user, then on a
// folder that the reading process is not allowed to enter.
TEST(JXFolivoDocumentTest, AFileInAFolderTheUserMayNotEnterSaysPermissionDenied)
{
    // The system's answer decides: only a missing file does not exist.
    QTemporaryDir paths;
    const QString plain = writeFile(paths, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    // QFile::link takes the target first and the link's name second. This makes "a" point to "b",
    // which doesn't exist yet, and the next line points "b" back to "a", closing the loop.
    ASSERT_TRUE(QFile::link(paths.filePath(QStringLiteral("b")), paths.filePath(QStringLiteral("a"))));
    ASSERT_TRUE(QFile::link(paths.filePath(QStringLiteral("a")), paths.filePath(QStringLiteral("b"))));
    const struct {
        const char *name;
        QString path;
        const char *reason;
    } reasons[] = {
        {"a file in a folder that is missing", paths.filePath(QStringLiteral("gone/x.pdf")), "The file does not exist."},
        {"a file standing in for a folder", plain + QStringLiteral("/x.pdf"), "The file does not exist."},
        {"links that name each other", paths.filePath(QStringLiteral("a")),
         "The file cannot be read: Too many levels of symbolic links."},
    };
    for (const auto &r : reasons) {
        SCOPED_TRACE(r.name);
        JXFolivoDocument document;
        EXPECT_FALSE(document.readFromFile(r.path, JXFolivoDocument::pdfTypeName()));
        EXPECT_EQ(document.readError().toStdString(), r.reason);
    }

    // The folder itself, read by someone who may not enter it: root may enter any folder, so
    // as root the read runs in a child that became "nobody" first.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // The folder is created and filled while its mode still allows it; access is taken away
    // afterwards, just before the fork.
    const QString folder = dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = writeFile(dir, QStringLiteral("closed/inside.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_FALSE(file.isEmpty());
    ::chmod(QFile::encodeName(folder).constData(), 0000);
    // The privileges are dropped in a child because a process that gave up root can't get it back,
    // and the tests that follow run in the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: groups and group id have to change while the process is still root,
        // since after setuid it may no longer do so. A process that isn't root skips the calls and
        // reads as itself.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(3);
        JXFolivoDocument document;
        const bool read = document.readFromFile(file, JXFolivoDocument::pdfTypeName());
        // _Exit runs no destructors, so the child doesn't delete the temporary folders the parent
        // still uses, and it doesn't go on into the test runner. Code 0 means that the read failed
        // with the expected text, 1 anything else.
        std::_Exit(!read && document.readError() == QLatin1String("The file cannot be read: Permission denied.") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder's mode is restored before this assertion, because a return from here still runs
    // the QTemporaryDir destructor, which has to enter the folder to delete the file in it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: privileges could not be dropped";
}

// Feeds bytes instead of a file and checks both sides of the redraw offer. Data without a PDF
// header fails without a question; data that has one but doesn't parse asks once, and the answer
// decides.
TEST(JXFolivoDocumentTest, FilesTheEngineCannotReadFailTheRead)
{
    // Object 1 does not parse, so the engine offers its redraw.
    PdfBuilder broken = PdfBuilder::withPages(1);
    // The "x" in <4x> is not a hexadecimal digit, which makes the string, and with it the object,
    // invalid.
    broken.add(1, "<< /Type /Catalog /Pages 2 0 R /Bad <4x> >>");
    // Works on a copy of the installed services, so replacing redraw leaves the others as they
    // were.
    KVPDFServices services = *KVPDFServices::installed();
    int redrawn = 0;
    // Returns three pages where the broken file has one, so a page count of 3 proves that the
    // redrawn data was opened and not the original.
    services.redraw = [&redrawn](const QByteArray &) {
        ++redrawn;
        return PdfBuilder::withPages(3).build();
    };
    KVPDFServices::Installer installed(std::move(services));

    struct Case {
        const char *name;
        QByteArray data;
        bool consent;
        bool reads;
        int asked;
        size_t pages;
    };
    const Case cases[] = {
        {"no header", "oops\n", false, false, 0, 0},
        {"empty", "", false, false, 0, 0},
        {"parse failure, redraw declined", broken.build(), false, false, 1, 0},
        {"parse failure, redraw accepted", broken.build(), true, true, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto prompter = std::make_shared<JXScriptedPrompter>();
        prompter->consent = c.consent;
        JXFolivoDocument document;
        document.setPrompter(prompter);
        QString error;
        EXPECT_EQ(document.readFromData(c.data, JXFolivoDocument::pdfTypeName(), &error), c.reads);
        EXPECT_EQ(prompter->redrawAsked, c.asked);
        EXPECT_EQ(document.pageCount(), c.pages);
        // The error text and the return value have to agree: it is empty after a successful read
        // and filled after a failed one.
        EXPECT_EQ(error.isEmpty(), c.reads);
        if (!c.reads) {
            EXPECT_EQ(document.pdfDocument(), nullptr);
        }
    }
    // Reading from data leaves no file behind in the private folder.
    const QStringList left = QDir(kvTemporaryFolder()).entryList({QStringLiteral("com.quorvane.folivo.data*")});
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The content decides and not the type passed in: PDF bytes read as "image/png" keep their three
// pages and don't count as created from an image.
TEST(JXFolivoDocumentTest, APDFUnderAnImageNameOpensWithItsPages)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("pages.png"), PdfBuilder::withPages(3).build());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, QStringLiteral("image/png")));
    EXPECT_EQ(document.pageCount(), 3u);
    EXPECT_EQ(document.pdfDocument()->pageCount(), 3u);
    EXPECT_FALSE(document.wasCreatedFromImage());
}

TEST(JXFolivoDocumentTest, AnImageOpensAsAPageOfItsOwnSize)
{
    QTemporaryDir dir;
    QImage image(144, 72, QImage::Format_Grayscale8);
    image.fill(0x80);
    // 96 pixels per inch: the page is 108 x 54 points.
    image.setDotsPerMeterX(3780);
    // PNG stores the resolution in whole pixels per metre. 3780 is 96.012 per inch, so 144 pixels
    // come to about 107.99 points and 72 to about 53.99, which is why the box is compared with a
    // tolerance.
    image.setDotsPerMeterY(3780);
    const QString path = dir.filePath(QStringLiteral("grey.png"));
    ASSERT_TRUE(image.save(path));
    JXFolivoDocument document;
    JXNotificationRecorder recorder(kDocumentNotifications);
    ASSERT_TRUE(document.readFromFile(path, QStringLiteral("image/png")));
    EXPECT_TRUE(document.wasCreatedFromImage());
    ASSERT_EQ(document.pageCount(), 1u);
    ASSERT_EQ(document.pdfDocument()->pageCount(), 1u);
    // Compares pointers, not contents: the document's page and the engine's page have to be the
    // same object.
    EXPECT_EQ(document.pdfDocument()->pageAtIndex(0), document.pages()[0]->pdfPage());
    const QRectF box = document.pages()[0]->pdfPage()->mediaBox();
    EXPECT_NEAR(box.width(), 108, 0.05);
    EXPECT_NEAR(box.height(), 54, 0.05);
    // The read ends in setPages, which says the document was reordered.
    ASSERT_FALSE(recorder.posted.empty());
    EXPECT_EQ(recorder.posted.back().name, JXFolivoDocument::documentReorderedNotification());
    auto info = KVDocInfoController::ensureInfo(*document.pdfDocument());
    EXPECT_EQ(KVDocInfoController::valueFrom(info.get(), "Creator"), QStringLiteral("FolivoPro"));

    // A file that is neither an image nor a PDF fails, and leaves no page behind.
    const QString text = writeFile(dir, QStringLiteral("notes.png"), "just some text\n");
    // Reuses the document that holds the image page, so the checks below show that a failed read
    // also drops what an earlier one had loaded.
    EXPECT_FALSE(document.readFromFile(text, QStringLiteral("image/png")));
    EXPECT_EQ(document.pageCount(), 0u);
    EXPECT_EQ(document.pdfDocument(), nullptr);
}

// Inserts a page into a document that has read nothing, so the engine document has to be created
// on the way, with the will and did signals around it.
TEST(JXFolivoDocumentTest, InsertingIntoADocumentWithoutEngineDocumentLeavesOnlyThatPage)
{
    JXFolivoDocument document;
    int willChange = 0, didChange = 0;
    // The two handlers check the state at the moment of the signal: no engine document yet in the
    // first, a new one already in place in the second.
    QObject::connect(&document, &JXFolivoDocument::pdfDocumentWillChange, [&] {
        ++willChange;
        EXPECT_EQ(document.pdfDocument(), nullptr);
    });
    QObject::connect(&document, &JXFolivoDocument::pdfDocumentDidChange, [&] {
        ++didChange;
        EXPECT_NE(document.pdfDocument(), nullptr);
    });
    auto page = JXFolivoPage::blankPageWithRect(QRectF(0, 0, 300, 400), &document);
    if (!page)
        GTEST_SKIP() << "the blank page road is not available";
    JXNotificationRecorder recorder(kDocumentNotifications);
    document.insertPage(page, 0);
    EXPECT_EQ(willChange, 1);
    EXPECT_EQ(didChange, 1);
    ASSERT_EQ(document.pageCount(), 1u);
    ASSERT_EQ(document.pdfDocument()->pageCount(), 1u);
    EXPECT_EQ(document.pdfDocument()->pageAtIndex(0), document.pages()[0]->pdfPage());
    EXPECT_EQ(document.pdfDocument()->pageAtIndex(0)->mediaBox(), QRectF(0, 0, 300, 400));
    EXPECT_EQ(page->document(), &document);
    EXPECT_EQ(recorder.names(), QStringList{JXFolivoDocument::pagesChangedNotification()});
}

// Removes, reinserts, reverses and borrows pages, and after each step checks that both page lists
// still agree.
TEST(JXFolivoDocumentTest, PageArrayOperationsKeepTheEnginePagesInStep)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("five.pdf"), PdfBuilder::withPages(5).build());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(document.pageCount(), 5u);
    // In step means equal counts, the same engine page object at each index, and pages that name
    // this document as their owner. The counts are compared first, so the loop can't run past the
    // shorter list.
    auto inStep = [&document] {
        if (document.pageCount() != document.pdfDocument()->pageCount())
            return false;
        for (size_t i = 0; i < document.pageCount(); ++i) {
            if (document.pages()[i]->pdfPage() != document.pdfDocument()->pageAtIndex(i)
                || document.pages()[i]->document() != &document)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inStep());

    JXNotificationRecorder recorder(kDocumentNotifications);
    // Copies the shared pointer, which keeps the page alive after its removal so that it can be
    // inserted again below.
    const auto third = document.pages()[2];
    document.removePage(third);
    EXPECT_EQ(document.pageCount(), 4u);
    EXPECT_EQ(document.indexOfPage(third.get()), -1);
    EXPECT_TRUE(inStep());

    document.insertPage(third, 0);
    EXPECT_EQ(document.indexOfPage(third.get()), 0);
    EXPECT_TRUE(inStep());

    // Reversed: one notification, "documentReordered".
    auto reversed = document.savePageArray();
    // Reverses a local copy; the document's own order changes when setPages is called with it.
    std::reverse(reversed.begin(), reversed.end());
    document.setPages(reversed);
    EXPECT_EQ(document.pages(), reversed);
    EXPECT_TRUE(inStep());
    // The recorder has been running since before the removal, so the list holds one entry each for
    // removing, inserting and reversing.
    EXPECT_EQ(recorder.names(), (QStringList{JXFolivoDocument::pagesChangedNotification(),
                                             JXFolivoDocument::pagesChangedNotification(),
                                             JXFolivoDocument::documentReorderedNotification()}));

    // A page copied from another open document: the engine lists a copy, and the page shows it.
    QTemporaryDir otherDir;
    JXFolivoDocument other;
    ASSERT_TRUE(other.readFromFile(writeFile(otherDir, QStringLiteral("two.pdf"), PdfBuilder::withPages(2).build()),
                                   JXFolivoDocument::pdfTypeName()));
    auto borrowed = JXFolivoPage::pageWith(other.pages()[1]->pdfPage(), &document);
    document.insertPage(borrowed, 2);
    EXPECT_TRUE(inStep());
    // The insertion must not take the page away from the document it came from, which still has
    // its two.
    EXPECT_EQ(other.pdfDocument()->pageCount(), 2u);

    // The document has six pages by now: five read and one borrowed. A range starting at 5 that
    // reaches past the end is cut to the last page, and one starting at 9 is empty.
    EXPECT_EQ(document.pagesInRange(1, 2).size(), 2u);
    EXPECT_EQ(document.pagesInRange(5, 9).size(), 1u);
    EXPECT_TRUE(document.pagesInRange(9, 1).empty());
}

// A pointer left null means that its key is absent from the notification, not present with an
// empty value. The page itself is part of the notification in every case.
TEST(JXFolivoDocumentTest, PageChangedPostsOnlyTheKeysGiven)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(writeFile(dir, QStringLiteral("one.pdf"), PdfBuilder::withPages(1).build()),
                                      JXFolivoDocument::pdfTypeName()));
    JXFolivoPage *page = document.pages()[0].get();
    JXFolivoImprint imprint;
    const QRectF rect(1, 2, 3, 4), prev(5, 6, 7, 8);
    struct Case {
        const char *name;
        JXFolivoImprint *imprint;
        const QRectF *rect;
        const QRectF *prev;
        bool endEditing;
        QStringList keys;
    };
    // The expected keys are written in sorted order, because the actual ones are sorted before the
    // comparison.
    const Case cases[] = {
        {"page only", nullptr, nullptr, nullptr, false, {"page"}},
        {"everything",
         &imprint,
         &rect,
         &prev,
         true,
         {"endEditing", "page", "pageImprint", "pageImprintPrevRect", "pageImprintRect"}},
        {"no previous rectangle", &imprint, &rect, nullptr, false, {"page", "pageImprint", "pageImprintRect"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that exactly one post has to be there after the call.
        JXNotificationRecorder recorder({JXFolivoDocument::pagesChangedNotification()});
        document.pageChanged(page, c.imprint, c.rect, c.prev, c.endEditing);
        ASSERT_EQ(recorder.posted.size(), 1u);
        const auto &info = recorder.posted[0].userInfo;
        QStringList keys = info.keys();
        keys.sort();
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(recorder.posted[0].sender, &document);
        EXPECT_EQ(info.value("page").value<JXFolivoPage *>(), page);
        if (c.rect) {
            EXPECT_EQ(info.value("pageImprintRect").toRectF(), rect);
        }
        if (c.prev) {
            EXPECT_EQ(info.value("pageImprintPrevRect").toRectF(), prev);
        }
        if (c.endEditing) {
            EXPECT_EQ(info.value("endEditing").toString(), QStringLiteral("true"));
        }
    }
}

// Checks that posts of the engine document reach the recorder, and that the link to the old engine
// document is gone after a second read.
TEST(JXFolivoDocumentTest, EngineNotificationsArePostedAgainFromEachEngineDocument)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("one.pdf"), PdfBuilder::withPages(1).build());
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    const std::shared_ptr<KVPDFDocument> first = document.pdfDocument();
    // A read replaces the engine document: only the new one is heard from.
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    const std::shared_ptr<KVPDFDocument> second = document.pdfDocument();
    ASSERT_NE(first, second);

    JXNotificationRecorder recorder({KVPDFDocument::SaveProgressNotification, KVPDFDocument::WillSaveOutlineNotification});
    // The first engine document is still alive, held by the local pointer, so its silence is not
    // due to its being destroyed. Three posts are made and two arrive; the value 0.25 shows that
    // the first one to arrive is the second document's.
    first->postNotification(KVPDFDocument::SaveProgressNotification, {{"Percentage", 0.5}});
    second->postNotification(KVPDFDocument::SaveProgressNotification, {{"Percentage", 0.25}});
    second->postNotification(KVPDFDocument::WillSaveOutlineNotification);
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[0].sender, second.get());
    EXPECT_EQ(recorder.posted[0].userInfo.value("Percentage").toDouble(), 0.25);
    EXPECT_EQ(recorder.posted[1].name, QStringLiteral("KVPDFDocumentWillSaveOutline"));

    // A save posts its progress through the same bridge.
    recorder.posted.clear();
    EXPECT_TRUE(second->writeUpdatedDocument(dir.filePath(QStringLiteral("saved.pdf")), {}));
    EXPECT_FALSE(recorder.posted.empty());
}

// The edited signal is expected when the count leaves zero or returns to it, not on each change.
TEST(JXFolivoDocumentTest, ChangeCountFollowsThePlatform)
{
    JXFolivoDocument document;
    std::vector<bool> edited;
    QObject::connect(&document, &JXFolivoDocument::documentEditedChanged, [&](bool on) { edited.push_back(on); });
    // From 0 the count goes 1, 2, 1, 0, -1, 0. Undoing past the saved state gives -1, which counts
    // as edited too. Zero is left twice and reached twice, hence true, false, true, false at the
    // end.
    const std::pair<JXDocumentChange, int> steps[] = {
        {JXDocumentChange::Done, 1},    {JXDocumentChange::Done, 2},     {JXDocumentChange::Undone, 1},
        {JXDocumentChange::Undone, 0},  {JXDocumentChange::Undone, -1},  {JXDocumentChange::Cleared, 0},
    };
    for (const auto &[change, count] : steps) {
        document.updateChangeCount(change);
        EXPECT_EQ(document.changeCount(), count);
        EXPECT_EQ(document.isDocumentEdited(), count != 0);
    }
    EXPECT_EQ(edited, (std::vector<bool>{true, false, true, false}));
}

// Stamps documents with different Info dictionaries, saves and rereads them, then blanks the same
// document and checks that the earlier values are gone.
TEST(KVDocInfoControllerTest, StampsBeforeSavingAndOnBlankDocuments)
{
    const QDateTime now(QDate(2026, 12, 11), QTime(13, 14, 15), Qt::UTC);
    auto info = [](KVPDFDocument &document, const char *key) {
        return KVDocInfoController::valueFrom(KVDocInfoController::ensureInfo(document).get(), key, "<none>");
    };
    struct Case {
        const char *name;
        QByteArray infoObject; // object 9, or empty for no Info
        QString creator, producer, title;
        bool creationDateKept;
    };
    // A creator that is missing, empty or not a string is replaced. The producer is judged by
    // itself: "Lib" stays even where the empty creator next to it is filled in.
    const Case cases[] = {
        {"no Info", {}, "FolivoPro", "FolivoPro", "<none>", false},
        {"creator kept with its producer", "<< /Creator (Writer) /Producer (Lib) /Title (T) /CreationDate (D:2001) >>",
         "Writer", "Lib", "T", true},
        {"empty creator", "<< /Creator () /Producer (Lib) >>", "FolivoPro", "Lib", "<none>", false},
        {"creator not a string", "<< /Creator 7 >>", "FolivoPro", "FolivoPro", "<none>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder = PdfBuilder::withPages(1);
        if (!c.infoObject.isEmpty()) {
            builder.add(9, c.infoObject);
            builder.trailerExtra = "/Info 9 0 R";
        }
        KVPDFOpenResult result;
        auto document = KVPDFDocument::documentWithData(builder.build(), &result);
        ASSERT_TRUE(document);
        KVDocInfoController::prepareToSave(*document, now);
        EXPECT_EQ(info(*document, "Creator"), c.creator);
        EXPECT_EQ(info(*document, "Producer"), c.producer);
        EXPECT_EQ(info(*document, "Title"), c.title);
        EXPECT_TRUE(info(*document, "ModDate").startsWith("D:20261211"));
        // Two-way check: the old creation date has to survive where the file had one, and must not
        // turn up in the other cases.
        EXPECT_EQ(info(*document, "CreationDate").startsWith("D:2001"), c.creationDateKept);

        // The stamp reaches the saved file.
        const QByteArray saved = document->currentDataWithImprints(true);
        auto reread = KVPDFDocument::documentWithData(saved, &result);
        ASSERT_TRUE(reread);
        EXPECT_EQ(info(*reread, "Creator"), c.creator);

        KVDocInfoController::blankDocument(*document, now);
        for (const char *key : {"Title", "Author", "Subject", "Keywords"})
            EXPECT_EQ(info(*document, key), QString()) << key;
        EXPECT_EQ(info(*document, "Creator"), QStringLiteral("FolivoPro"));
        EXPECT_EQ(info(*document, "Producer"), QStringLiteral("FolivoPro"));
        // Both dates have to be equal after blanking, even in the case whose own creation date was
        // kept by the stamping before.
        EXPECT_EQ(info(*document, "CreationDate"), info(*document, "ModDate"));
    }
}
