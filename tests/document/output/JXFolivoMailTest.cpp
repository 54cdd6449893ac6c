/*
 * Checks how a document is handed to the mail program: the name of the attached PDF, the private
 * folder it is written to, the call to xdg-email, and what the user is told when a step fails. The
 * fixture points TMPDIR at a folder of its own and usually puts a shell script named xdg-email
 * first on PATH; the script records its call in a log file. A test opens a document, calls mail(),
 * which waits for the answer, and only then reads the log, the prompter's alerts and the folders
 * left behind. Environment changes are scoped, so they end with the test or the call.
 */
#include "JXFolivoDocument.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoFormSubmission.h"
#include "JXFolivoMail.h"
#include "KVProcess.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes an executable shell script, replacing an earlier one of that name. A failed ASSERT
// records the failure but leaves only this helper; the calling test runs on.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\n" + body);
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

using savechecks::readFile;

// The permission bits of a file or folder. The mask 07777 drops the file type that st_mode also
// carries, so a private folder compares equal to 0700; -1, which equals no mode, means stat
// failed.
int modeOf(const QString &path)
{
    // The keyword `struct` is needed: stat is also the name of the function called below.
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Whether the variable was set is noted before it is overwritten. qgetenv gives an empty array
    // both for an unset variable and for an empty one, so the old value alone could not tell the
    // destructor which state to restore.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class JXFolivoMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QTemporaryDir makes its folder accessible to the owner alone. It is opened to 0755
        // because the read-only test, when run as root, drops to another user in its child
        // process, which must still get through to the folder inside.
        ASSERT_TRUE(m_dir.isValid());
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_tmp = m_dir.filePath(QStringLiteral("tmp"));
        m_bin = m_dir.filePath(QStringLiteral("bin"));
        m_log = m_dir.filePath(QStringLiteral("xdg-email.log"));
        ASSERT_TRUE(QDir().mkpath(m_tmp));
        ASSERT_TRUE(QDir().mkpath(m_bin));
        // This run's private folder is made once, under the TMPDIR of its first use: it must
        // outlive this test's.
        ASSERT_FALSE(kvTemporaryFolder().isEmpty());
        // Must come after the kvTemporaryFolder() call above; set earlier, the run's private
        // folder would be made in here and vanish with this test.
        m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", QFile::encodeName(m_tmp));
        m_prompter = std::make_shared<JXScriptedPrompter>();
        // These handlers are set on the class, not on an object, so they are cleared for each test
        // to keep one set elsewhere from playing a part here.
        JXFolivoFormSubmitter::setMailFileHandler({});
        JXFolivoFormSubmitter::setMailDocumentHandler({});
    }
    // Restores TMPDIR while the folder it names still exists.
    void TearDown() override { m_tmpdir.reset(); }

    // A fake xdg-email first on PATH: records its arguments, its locale and the mode of the
    // attached file's folder, then says a word on standard error and ends with `ending`.
    void installFakeMailer(const QByteArray &ending = "exit 0")
    {
        const QByteArray log = QFile::encodeName(m_log);
        // The log has one line per argument, then the locale, then the folder's mode; "$2" is the
        // attached path because the first argument is --attach. Everything goes to a .part file
        // that is renamed at the end, so a log under its final name is complete. The paths stand
        // in single quotes and so must not contain one.
        writeScript(m_bin + QStringLiteral("/xdg-email"),
                    "printf '%s\\n' \"$@\" > '" + log + ".part'\n" + "printf 'LC_ALL=%s\\n' \"$LC_ALL\" >> '" + log + ".part'\n"
                        + "stat -c '%a' \"$(dirname \"$2\")\" >> '" + log + ".part'\n" + "mv '" + log + ".part' '" + log + "'\n"
                        + "echo 'xdg-email: no method available for opening mailto' >&2\n" + ending + "\n");
    }

    // The bytes are always a two-page PDF, whatever `filePath` says; the path is only set on the
    // document and no file is needed there. Left out, the document counts as never saved.
    void open(JXFolivoDocument &document, const QString &filePath = {})
    {
        ASSERT_TRUE(document.readFromData(PdfBuilder::withPages(2).build(), JXFolivoDocument::pdfTypeName()));
        document.setFilePath(filePath);
        document.setPrompter(m_prompter);
    }

    // Mails the document with only `path` as PATH; answers what `done` heard (-1: nothing).
    int mail(JXFolivoDocument &document, const QByteArray &path)
    {
        // Three states: -1 for no answer yet, 0 for not handed over, 1 for handed over.
        int heard = -1;
        {
            // The narrowed PATH lasts only for the mailDocument call and is restored on the early
            // return too. The wait below and tools such as qpdf run with the usual one.
            ScopedEnv onlyThese("PATH", path);
            if (!document.mailDocument([&heard](bool handed) { heard = handed; }))
                return -1;
        }
        EXPECT_TRUE(spinUntil([&] { return heard >= 0; }, 20000));
        return heard;
    }

    // The folders mail made in the temporary folder (others keep theirs there too).
    QStringList mailFolders() const
    {
        // Mail folders are told apart by their names, exactly eight letters or digits; a folder
        // with any other name is left out.
        return QDir(m_tmp)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{8}$")));
    }

    // Declared first and so destroyed last, after the members that refer to paths inside it.
    QTemporaryDir m_dir;
    QString m_tmp;
    QString m_bin;
    QString m_log;
    std::unique_ptr<ScopedEnv> m_tmpdir;
    std::shared_ptr<JXScriptedPrompter> m_prompter;
};

} // namespace

TEST(JXFolivoMailName, IsAlwaysAPdfNameWithoutTheCharactersMailProgramsCutAt)
{
    struct Row {
        QString filePath;
        QString displayName;
        QString name;
    };
    // What the rows pin down: an existing pdf ending keeps its case, any other last suffix gives
    // way to .pdf (scan.v2.tiff becomes scan.v2.pdf), and a missing one is added. Commas and both
    // kinds of quotes each become one underscore, while spaces stay.
    const Row rows[] = {
        {{}, QStringLiteral("Untitled"), QStringLiteral("Untitled.pdf")},
        {QStringLiteral("/d/report.pdf"), QStringLiteral("report"), QStringLiteral("report.pdf")},
        {QStringLiteral("/d/Report.PDF"), QStringLiteral("Report"), QStringLiteral("Report.PDF")},
        // Read from a Word file or an image: PDF bytes must not go out under their name.
        {QStringLiteral("/d/x.docx"), QStringLiteral("x"), QStringLiteral("x.pdf")},
        {QStringLiteral("/d/scan.v2.tiff"), QStringLiteral("scan.v2"), QStringLiteral("scan.v2.pdf")},
        {QStringLiteral("/d/notes"), QStringLiteral("notes"), QStringLiteral("notes.pdf")},
        {QStringLiteral("/d/a,b 'c' \"d\".pdf"), QStringLiteral("a,b 'c' \"d\""), QStringLiteral("a_b _c_ _d_.pdf")},
        {{}, QStringLiteral("Tom's, \"draft\""), QStringLiteral("Tom_s_ _draft_.pdf")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JXMail::attachmentName(row.filePath, row.displayName), row.name) << row.filePath.toStdString();
}

TEST_F(JXFolivoMailTest, AnUnsavedDocumentGoesAsAPrivateUntitledPdfAndStaysUnsaved)
{
    installFakeMailer();
    JXFolivoDocument document;
    open(document);
    // Marks the document as edited, so that the check further down can show that mailing did not
    // count as a save.
    document.updateChangeCount(JXDocumentChange::Done);
    // The script comes first; the system folders follow because it calls stat, dirname and mv.
    ASSERT_EQ(mail(document, QFile::encodeName(m_bin) + ":/usr/bin:/bin"), 1);

    const QList<QByteArray> lines = readFile(m_log).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "--attach");
    const QString attached = QFile::decodeName(lines[1]);
    const QFileInfo file(attached);
    EXPECT_EQ(file.fileName(), QStringLiteral("Untitled.pdf"));
    // The same length that mailFolders() filters by.
    EXPECT_EQ(file.absoluteDir().dirName().size(), 8);
    EXPECT_EQ(QFileInfo(file.absolutePath()).absolutePath(), QFileInfo(m_tmp).absoluteFilePath());
    EXPECT_EQ(lines[2], "LC_ALL=C.UTF-8");
    // The mode the script saw while it ran; the next check finds the same mode after it has ended.
    EXPECT_EQ(lines[3], "700");
    EXPECT_EQ(modeOf(file.absolutePath()), 0700);
    // Left behind for the mail program, whole.
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), attached});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    EXPECT_TRUE(m_prompter->alerts.empty());
    EXPECT_TRUE(document.filePath().isEmpty());
    EXPECT_TRUE(document.isDocumentEdited());

    // A second mail gets a folder of its own.
    ASSERT_EQ(mail(document, QFile::encodeName(m_bin) + ":/usr/bin:/bin"), 1);
    EXPECT_EQ(mailFolders().size(), 2);
}

TEST_F(JXFolivoMailTest, TheAttachedNameIsAPdfNameWhateverTheDocumentWasReadFrom)
{
    installFakeMailer();
    const struct {
        QString file;
        QString attached;
    } rows[] = {
        {QStringLiteral("x.docx"), QStringLiteral("x.pdf")},
        {QStringLiteral("Tom's, \"draft\".pdf"), QStringLiteral("Tom_s_ _draft_.pdf")},
    };
    for (const auto &row : rows) {
        JXFolivoDocument document;
        open(document, m_dir.filePath(row.file));
        // Without this the second row could read the record of the first.
        QFile::remove(m_log);
        ASSERT_EQ(mail(document, QFile::encodeName(m_bin) + ":/usr/bin:/bin"), 1);
        const QList<QByteArray> lines = readFile(m_log).split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(QFileInfo(QFile::decodeName(lines[1])).fileName(), row.attached);
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QFile::decodeName(lines[1])}).exitCode, 0);
    }
}

TEST_F(JXFolivoMailTest, TheRealXdgEmailHandsTheMailerAMailtoWithTheWholePath)
{
    const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (xdgEmail.isEmpty())
        GTEST_SKIP() << "xdg-email is not installed";
    // Stores only its first argument, without a newline, so the log holds exactly the mailto
    // address. It is named by its full path in MAILER, so m_bin need not be on PATH.
    const QString recorder = m_bin + QStringLiteral("/mailer");
    writeScript(recorder, "printf '%s' \"$1\" > '" + QFile::encodeName(m_log) + ".part'\nmv '" + QFile::encodeName(m_log)
                              + ".part' '" + QFile::encodeName(m_log) + "'\n");
    ScopedEnv mailer("MAILER", QFile::encodeName(recorder));
    // Under the C locale xdg-email cut the path at the first non-ASCII character and still
    // reported success.
    ScopedEnv locale("LC_ALL", "C");
    JXFolivoDocument document;
    open(document, m_dir.filePath(QStringLiteral("résumé, 'final'.pdf")));
    ASSERT_EQ(mail(document, QFileInfo(xdgEmail).absolutePath().toUtf8() + ":/usr/bin:/bin"), 1);
    const QString mailto = QString::fromUtf8(readFile(m_log));
    ASSERT_TRUE(mailto.startsWith(QStringLiteral("mailto:?attach="))) << mailto.toStdString();
    // 15 is the length of "mailto:?attach=". The rest is percent-encoded and has to be decoded
    // before it can be used as a path.
    const QString attached = QUrl::fromPercentEncoding(mailto.mid(15).toUtf8());
    const QFileInfo file(attached);
    // The accented letters survive; the comma and the two apostrophes become underscores.
    EXPECT_EQ(file.fileName(), QStringLiteral("résumé_ _final_.pdf"));
    EXPECT_TRUE(file.isFile());
    EXPECT_TRUE(m_prompter->alerts.empty());
}

TEST_F(JXFolivoMailTest, AMailProgramThatFailsOrIsMissingIsToldWithTheKeptFile)
{
    const QString empty = m_dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // `ending` is the script's last command and `path` the PATH it is looked up on. `reason` and
    // `said` must both appear in the alert: in the first row `said` is text the script wrote to
    // standard error. The last row's PATH holds just an empty folder, so an installed xdg-email
    // cannot be found either.
    const struct {
        const char *what;
        QByteArray ending;
        QByteArray path;
        QString reason;
        QString said;
    } rows[] = {
        {"exit status 3", "exit 3", QFile::encodeName(m_bin) + ":/usr/bin:/bin", QStringLiteral("ended with status 3"),
         QStringLiteral("no method available for opening mailto")},
        {"killed", "kill -9 $$", QFile::encodeName(m_bin) + ":/usr/bin:/bin", QStringLiteral("stopped unexpectedly"),
         QStringLiteral("xdg-email")},
        {"no xdg-email", "exit 0", QFile::encodeName(empty), QStringLiteral("could not be started"), QStringLiteral("xdg-email")},
    };
    for (const auto &row : rows) {
        installFakeMailer(row.ending);
        // The prompter is shared by all rows, so the alert of the row before has to go for the
        // count of one to hold.
        m_prompter->alerts.clear();
        // Folders of earlier rows are kept on purpose, so this row's folder is found as the
        // difference between the lists before and after.
        const QStringList before = mailFolders();
        JXFolivoDocument document;
        open(document, m_dir.filePath(QStringLiteral("Plan.pdf")));
        // 0 and not -1: the call itself starts, and the failure arrives through the callback, even
        // when the program cannot be found.
        EXPECT_EQ(mail(document, row.path), 0) << row.what;
        ASSERT_EQ(m_prompter->alerts.size(), 1u) << row.what;
        const JXAlert &alert = m_prompter->alerts[0];
        EXPECT_EQ(alert.title, QStringLiteral("The document could not be handed to the mail program."));
        EXPECT_TRUE(alert.message.contains(row.reason)) << alert.message.toStdString();
        EXPECT_TRUE(alert.message.contains(row.said)) << alert.message.toStdString();
        // The user can attach the kept file by hand: it and its folder are named, and there.
        QStringList made = mailFolders();
        for (const QString &old : before)
            made.removeOne(old);
        ASSERT_EQ(made.size(), 1) << row.what;
        const QString folder = QDir(m_tmp).filePath(made[0]);
        EXPECT_TRUE(alert.message.contains(QStringLiteral("\"Plan.pdf\""))) << alert.message.toStdString();
        EXPECT_TRUE(alert.message.contains(QStringLiteral("\"%1\"").arg(folder))) << alert.message.toStdString();
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), folder + QStringLiteral("/Plan.pdf")}).exitCode, 0);
    }
}

TEST_F(JXFolivoMailTest, AReadOnlyTemporaryFolderShowsTheSaveErrorAndMailsNothing)
{
    // In this style the child process starts the test program afresh and runs this test again up
    // to the EXPECT_EXIT, so the setup and the chmod below take place in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    installFakeMailer();
    ::chmod(QFile::encodeName(m_tmp).constData(), 0555);
    // The child reports through its exit code: 0 when every condition held, 1 when one did not, 3
    // when it could not change user. Groups and group id are dropped before the user id, because
    // after setuid the process no longer has the right to change them. Here mailDocument must
    // return false, unlike with a failing mail program, since the copy could not even be written;
    // the short spin leaves time for anything late to show.
    EXPECT_EXIT(
        {
            JXFolivoDocument document;
            open(document);
            document.updateChangeCount(JXDocumentChange::Done);
            // Root ignores permission bits: the child drops to "nobody".
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(3);
            qputenv("PATH", QFile::encodeName(m_bin) + ":/usr/bin:/bin");
            const bool started = document.mailDocument([](bool) {});
            spinUntil([] { return false; }, 300);
            const bool told = m_prompter->alerts.size() == 1
                              && m_prompter->alerts[0].title == QStringLiteral("The document could not be saved.")
                              && m_prompter->alerts[0].message.contains(m_tmp)
                              && m_prompter->alerts[0].message.contains(QStringLiteral("Permission denied"));
            const bool kept = document.isDocumentEdited() && document.filePath().isEmpty() && document.pageCount() == 2;
            std::_Exit(!started && told && kept && !QFile::exists(m_log) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(m_tmp).constData(), 0755);
    EXPECT_TRUE(mailFolders().isEmpty()) << mailFolders().join(' ').toStdString();
}
