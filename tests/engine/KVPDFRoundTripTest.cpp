// Every corpus file the engine opens, saved: the output passes qpdf's check, has the shape of a
// full rewrite, and shows peer tools the same pages, boxes, text and pixels as the original;
// Title and Author survive two save cycles. Saving with passwords gives what qpdf reports; a
// save that fails or is killed leaves the old file as it was.
#include "KVPDFDocument.h"
#include "support/CorpusManifest.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace savechecks;

namespace {
// One corpus file as a test parameter. corpusFiles builds these from the manifest; the per-file
// test and the summary both read them.
struct CorpusFile {
    QString file;
    int pages = -1;
    QString password; // the user password the file needs, from the manifest
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it, failure
// messages would show the struct's raw bytes.
void PrintTo(const CorpusFile &file, std::ostream *out) { *out << file.file.toStdString(); }

std::vector<CorpusFile> corpusFiles()
{
    std::vector<CorpusFile> files;
    for (const CorpusManifestEntry &entry : readCorpusManifest()) {
        // A negative count marks an entry that takes no part in these tests. A count of 0 passes
        // this filter, but openFile returns null for a document without pages.
        if (entry.pages >= 0)
            files.push_back({entry.file, entry.pages, entry.password});
    }
    return files;
}

// gtest allows only letters, digits and underscores in a test name, and needs each name to be
// unique. "qpdf/V4-aes.pdf" becomes "qpdf_V4_aes_pdf"; two files that differ only in punctuation
// would get the same name and stop the run.
std::string corpusTestName(const ::testing::TestParamInfo<CorpusFile> &info)
{
    QString name = info.param.file;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return name.toStdString();
}

// Returns a document only when it is fully open and has at least one page. Otherwise the result is
// null, whether the file failed to parse, refused the password or turned out empty.
std::shared_ptr<KVPDFDocument> openFile(const QString &path, const QString &password)
{
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithContentsOfFile(path, &result);
    // validatePassword does not touch `result`, so an accepted password has to be recorded here
    // for the test below to see the file as open.
    if (document && result == KVPDFOpenNeedsPassword && document->validatePassword(password) == KVPDFPasswordResult::Accepted)
        result = KVPDFOpenOK;
    return document && result == KVPDFOpenOK && document->pageCount() > 0 ? document : nullptr;
}

// The values index kCheckNames, passed and detail, so their order must match the names. A new
// check goes before CheckCount, which gives the arrays their size, with its name at the same
// position.
enum Check { QpdfCheck, Shape, PageCount, Boxes, Text, Render, InfoAfterTwoSaves, CheckCount };
const char *const kCheckNames[CheckCount] = {
    "qpdf --check",       "full-rewrite shape",          "page count", "pdfinfo -box", "pdftotext per page",
    "render within 0.1%", "Title/Author after two saves"};

// Checks a corpus file fails for a reason outside the writer.
struct KnownFailure {
    // Compared exactly with CorpusFile::file, so it must be spelled as in the manifest, folder
    // included.
    const char *file;
    Check check;
    const char *reason;
};
// An entry excuses its check in the per-file test and also takes one file off the summary's count.
// The summary does this without running the check, so an entry that no longer applies makes the
// printed share too low.
const KnownFailure kKnownFailures[] = {
    {"qpdf/content-stream-errors.pdf", QpdfCheck,
     "its content streams have syntax errors qpdf reports (warnings); they are copied as they are"},
    {"qpdf/damaged-stream.pdf", QpdfCheck, "a stream whose Flate data is broken is copied as it is; qpdf warns about it"},
};

// Looks for the exact pair of file and check. The pointer leads into the static table and stays
// valid; null means the check has to pass.
const KnownFailure *knownFailure(const QString &file, Check check)
{
    for (const KnownFailure &known : kKnownFailures)
        if (file == QLatin1String(known.file) && known.check == check)
            return &known;
    return nullptr;
}

class KVPDFRoundTripCorpusTest : public ::testing::TestWithParam<CorpusFile> { };
}

// Saves once, then records each check in passed and detail without asserting, so that one failure
// does not hide the others. The loop at the end turns the records into expectations. Only the
// steps that the checks depend on, such as the first save, end the test early.
TEST_P(KVPDFRoundTripCorpusTest, SavedFileShowsTheSamePagesTextAndPixels)
{
    const CorpusFile &entry = GetParam();
    const QString input = QDir(corpusDir()).filePath(entry.file);
    auto document = openFile(input, entry.password);
    if (!document)
        GTEST_SKIP() << "the engine does not open this file; the open tests cover that";
    ASSERT_EQ(document->pageCount(), size_t(entry.pages));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(first, {}));
    // The copy is read with the input's own password, so the checks also need the save to keep
    // that password working.
    const QString &password = entry.password;

    // Starts all false: a check that is never recorded counts as failed.
    bool passed[CheckCount] = {};
    QString detail[CheckCount];
    const ToolResult before = qpdfCheck(input, password);
    const ToolResult after = qpdfCheck(first, password);
    // A clean original gives a clean copy; a damaged one may keep what qpdf warns about.
    passed[QpdfCheck] = after.exitCode == 0;
    detail[QpdfCheck] = QString::fromUtf8(after.out + after.err).left(400);
    // qpdf exits with 3 for warnings and 2 for errors. This only adds a note: the check stays
    // failed, so a file whose copy still gives warnings needs an entry in kKnownFailures.
    if (before.exitCode != 0 && after.exitCode == 3)
        detail[QpdfCheck] += QStringLiteral(" (the original: exit %1)").arg(before.exitCode);

    // The list of problems serves as both verdict and detail; an empty list is a pass.
    const QStringList shape = fullRewriteShapeProblems(readFile(first), document->EOL());
    passed[Shape] = shape.isEmpty();
    detail[Shape] = shape.join(QStringLiteral("; "));

    const int pages = pdfinfoPages(first, password);
    passed[PageCount] = pages == entry.pages;
    detail[PageCount] = QStringLiteral("%1 pages").arg(pages);

    passed[Boxes] = pdfinfoBoxes(first, password) == pdfinfoBoxes(input, password);

    const QStringList textBefore = pdftotextPages(input, password);
    const QStringList textAfter = pdftotextPages(first, password);
    passed[Text] = textBefore == textAfter;
    // Only names the first page that differs; the verdict is already set. value(i) gives an empty
    // string past the end, so if the copy merely gained an empty last page, the check fails but no
    // page is named.
    for (qsizetype i = 0; !passed[Text] && i < std::max(textBefore.size(), textAfter.size()); ++i) {
        if (textBefore.value(i) != textAfter.value(i)) {
            detail[Text] = QStringLiteral("page %1 differs").arg(i + 1);
            break;
        }
    }

    const std::vector<QImage> rendersBefore = renderGray(input, dir.filePath(QStringLiteral("before")), password);
    const std::vector<QImage> rendersAfter = renderGray(first, dir.filePath(QStringLiteral("after")), password);
    // No images at all is a failure too, since two empty lists would otherwise compare as equal.
    // Different counts also keep the loop from running, so its indexes stay in range for both
    // lists.
    passed[Render] = rendersBefore.size() == rendersAfter.size() && !rendersBefore.empty();
    for (size_t i = 0; passed[Render] && i < rendersBefore.size(); ++i) {
        const double share = differingPixelShare(rendersBefore[i], rendersAfter[i]);
        // The share is a fraction, so the limit is 0.1%. On a page of 1,000,000 pixels, 500
        // differing ones give 0.0005 and pass; 2,000 give 0.002, fail, and are reported as 0.200%.
        if (share > 0.001) {
            passed[Render] = false;
            detail[Render] = QStringLiteral("page %1: %2% of pixels differ").arg(i + 1).arg(share * 100, 0, 'f', 3);
        }
    }
    if (rendersBefore.size() != rendersAfter.size())
        detail[Render] = QStringLiteral("%1 pages drawn, %2 before").arg(rendersAfter.size()).arg(rendersBefore.size());

    // A second cycle: the saved file opened and saved again.
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    auto reopened = openFile(first, password);
    passed[InfoAfterTwoSaves] = reopened && reopened->writeUpdatedDocument(second, {});
    // Compared with the input and not with the first save, so a loss in either cycle shows. After
    // a failed reopen or save pdfinfo is not run, as second.pdf may not exist.
    for (const QString &field : {QStringLiteral("Title"), QStringLiteral("Author")}) {
        if (passed[InfoAfterTwoSaves] && pdfinfoField(second, field, password) != pdfinfoField(input, field, password)) {
            passed[InfoAfterTwoSaves] = false;
            detail[InfoAfterTwoSaves] = field + QStringLiteral(": ") + pdfinfoField(second, field, password);
        }
    }

    QString line = QStringLiteral("[round trip] %1:").arg(entry.file);
    for (int check = 0; check < CheckCount; ++check) {
        line += QStringLiteral(" %1=%2").arg(QString::fromLatin1(kCheckNames[check]),
                                             passed[check] ? QStringLiteral("ok") : QStringLiteral("FAIL"));
        // The line still prints FAIL for a known failure, but the test goes on. For checks other
        // than qpdf's, an entry means that nothing is expected of the result.
        if (const KnownFailure *known = knownFailure(entry.file, Check(check))) {
            // Known and allowed; only warnings may remain from a damaged original.
            if (check == QpdfCheck) {
                EXPECT_TRUE(after.exitCode == 0 || after.exitCode == 3) << known->reason << ": " << detail[check].toStdString();
            }
            continue;
        }
        EXPECT_TRUE(passed[check]) << kCheckNames[check] << ": " << detail[check].toStdString();
    }
    std::printf("%s\n", qPrintable(line));
}

INSTANTIATE_TEST_SUITE_P(Corpus, KVPDFRoundTripCorpusTest, ::testing::ValuesIn(corpusFiles()), corpusTestName);
// Without a corpus the parameter list is empty, and gtest would otherwise add a failing test for a
// suite that has no instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KVPDFRoundTripCorpusTest);

// The share of corpus files that pass each check. The per-file tests above fail on any file
// that misses a check outside the known-failure table, so these shares hold whenever they pass.
TEST(KVPDFRoundTripSummary, ShareOfCorpusFilesPassingEachCheck)
{
    const std::vector<CorpusFile> files = corpusFiles();
    // Also keeps the percentages below from dividing by zero.
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    QStringList unopened;
    for (const CorpusFile &entry : files)
        if (!openFile(QDir(corpusDir()).filePath(entry.file), entry.password))
            unopened << entry.file;
    const int opened = int(files.size()) - int(unopened.size());
    std::printf("[round trip] %d of %zu corpus files open (%.0f%%); not opened: %s\n", opened, files.size(),
                100.0 * opened / double(files.size()), qPrintable(unopened.join(QStringLiteral(", "))));
    for (int check = 0; check < CheckCount; ++check) {
        int known = 0;
        // Files that did not open are already missing from `opened`, so their entries must not be
        // subtracted again. With 20 files, 18 open and 2 known failures among those, 16 pass: 80%
        // of the corpus and 89% of those that open.
        for (const KnownFailure &failure : kKnownFailures)
            known += failure.check == check && !unopened.contains(QLatin1String(failure.file));
        const int passing = opened - known;
        std::printf("[round trip] %-30s %3d of %zu files (%.0f%% of the corpus, %.0f%% of those that open)\n", kCheckNames[check],
                    passing, files.size(), 100.0 * passing / double(files.size()), opened ? 100.0 * passing / opened : 0.0);
    }
    for (const KnownFailure &failure : kKnownFailures)
        std::printf("[round trip] known: %s, %s: %s\n", failure.file, kCheckNames[failure.check], failure.reason);
    // Multiplies before dividing and rounds down: of 10 files, at least 7 must open.
    EXPECT_GE(opened, int(files.size()) * 3 / 4) << "most of the corpus opens";
}

namespace {
// Each test gets a temporary directory of its own, removed with the fixture. A failed assertion in
// SetUp keeps the test body from running.
class KVPDFSaveSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Reads one "name = value" line of qpdf's report: for "R = 3" the field "R" gives "3".
// MultilineOption lets ^ and $ match at every line, so the name must start its line. A missing
// field and an empty value both give an empty string.
QString encryptionField(const QByteArray &shown, const QString &field)
{
    const auto match = QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(field) + QStringLiteral(" = (.*)$"),
                                          QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(shown));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}
}

// New passwords: what qpdf reports of the saved file, and the same text through the user password.
TEST_F(KVPDFSaveSafetyTest, SavingWithPasswordsEncryptsAsQpdfReports)
{
    struct Case {
        const char *name;
        QString file;
        QString password; // to open the input
        QString revision; // R as qpdf reports it
        bool aes;
    };
    const Case cases[] = {
        {"plain file gets RC4 128-bit", QStringLiteral("qpdf/minimal-linearized.pdf"), QString(), QStringLiteral("3"), false},
        {"AES file keeps AES", QStringLiteral("qpdf/V4-aes.pdf"), QString(), QStringLiteral("4"), true},
        {"RC4 128-bit file keeps its revision", QStringLiteral("qpdf/enc-R3,V2,U=view,O=master.pdf"), QStringLiteral("view"),
         QStringLiteral("3"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = QDir(corpusDir()).filePath(c.file);
        // Every case writes to this same path, so the exit code must be asserted before the file
        // is read; otherwise a failed save could be judged by the previous case's output.
        const QString output = path(QStringLiteral("protected.pdf"));
        QStringList arguments{
            QStringLiteral("save"), input, output, QStringLiteral("--user"), QStringLiteral("U"), QStringLiteral("--owner"),
            QStringLiteral("O")};
        // This password only opens the input; --user and --owner set those of the output.
        if (!c.password.isEmpty())
            arguments << QStringLiteral("--password") << c.password;
        const ToolResult saved = runTool(FOLIVO_KVPROBE, arguments);
        ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();

        const ToolResult shown =
            runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=U"), output});
        EXPECT_EQ(encryptionField(shown.out, QStringLiteral("R")), c.revision) << shown.out.toStdString();
        EXPECT_EQ(encryptionField(shown.out, QStringLiteral("User password")), QStringLiteral("U"));
        EXPECT_TRUE(shown.out.contains("Supplied password is user password"));
        // Checked both ways: an AES file must keep AESv2, and an RC4 file must not report it.
        EXPECT_EQ(shown.out.contains("stream encryption method: AESv2"), c.aes);
        const ToolResult owner =
            runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=O"), output});
        EXPECT_TRUE(owner.out.contains("Supplied password is owner password"));
        EXPECT_EQ(qpdfCheck(output, QStringLiteral("U")).exitCode, 0);
        EXPECT_EQ(pdftotextPages(output, QStringLiteral("U")), pdftotextPages(input, c.password));
        // pdftotext exits with 1 when it cannot open the file.
        EXPECT_EQ(runTool(QStringLiteral("pdftotext"), {output, QStringLiteral("-")}).exitCode, 1)
            << "no text without the password";
    }
}

TEST_F(KVPDFSaveSafetyTest, SaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    const QString target = savechecks::readOnlyFolderWithOldFile(m_dir.path());
    ASSERT_FALSE(target.isEmpty());
    const QString folder = QFileInfo(target).path();
    const QString input = QDir(corpusDir()).filePath(QStringLiteral("qpdf/minimal-linearized.pdf"));
    // Root ignores permission bits: the probe runs as "nobody" then.
    QStringList command{FOLIVO_KVPROBE, QStringLiteral("save"), input, target};
    QString program = command.takeFirst();
    // setpriv changes the user and then runs the probe, so the program goes back in front of its
    // own arguments. The input is made readable for everyone, which leaves the write as the step
    // that fails.
    if (::geteuid() == 0) {
        if (runTool(QStringLiteral("setpriv"), {QStringLiteral("--version")}).exitCode != 0)
            GTEST_SKIP() << "running as root without setpriv";
        command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                              program}
                  + command;
        program = QStringLiteral("setpriv");
        ::chmod(QFile::encodeName(input).constData(), 0644);
    }
    // The folder becomes writable again right after the run, before any check, so that the
    // temporary directory can be removed.
    const ToolResult saved = runTool(program, command);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(saved.exitCode, 5) << saved.err.toStdString();
    EXPECT_TRUE(saved.err.contains("could not write")) << saved.err.toStdString();
    EXPECT_EQ(readFile(target), QByteArray("the old file"));
    // Hidden entries are listed too, so a temporary file left by the failed save would show.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("old.pdf")});
}

// A save killed half-way leaves the old file whole. The hidden temporary file it was writing
// stays behind (nothing removes it once the process is gone), closed.
TEST_F(KVPDFSaveSafetyTest, KilledSaveLeavesTheOldFileWhole)
{
    // A file large enough that the writer flushes its buffer many times: copies of the corpus's
    // largest file (qpdf shares the objects of one source read twice, so each copy has a name
    // of its own).
    const QString source = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/tracemonkey.pdf"));
    QStringList pages{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (int i = 0; i < 12; ++i) {
        const QString copy = path(QStringLiteral("copy%1.pdf").arg(i));
        ASSERT_TRUE(QFile::copy(source, copy));
        pages << copy;
    }
    const QString large = path(QStringLiteral("large.pdf"));
    pages << QStringLiteral("--") << large;
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), pages).exitCode, 0);
    // A small file could be saved before the kill arrives; this demands more than 8 MiB (8,388,608
    // bytes).
    ASSERT_GT(QFileInfo(large).size(), 8 << 20);

    // The target has a folder to itself, so whatever else is found there comes from the save.
    const QString folder = path(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("document.pdf"));
    const QByteArray old = readFile(QDir(corpusDir()).filePath(QStringLiteral("qpdf/minimal-linearized.pdf")));
    ASSERT_TRUE(writeFile(target, old));

    // Started directly and not through runTool, because the test needs the process id while the
    // save is still running.
    QProcess save;
    save.start(FOLIVO_KVPROBE, {QStringLiteral("save"), large, target});
    ASSERT_TRUE(save.waitForStarted());
    // Wait until the temporary file holds bytes: the save is under way.
    QElapsedTimer waited;
    waited.start();
    QString temporary;
    while (waited.elapsed() < 120000 && save.state() == QProcess::Running) {
        // The name starts with a dot, so without QDir::Hidden the pattern would match nothing.
        const QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral(".folivo-*.tmp")}, QDir::Files | QDir::Hidden);
        if (!found.isEmpty() && found.first().size() > 0) {
            temporary = found.first().absoluteFilePath();
            break;
        }
        QThread::msleep(2);
    }
    // Reached when the save ended, or two minutes passed, before a temporary file with bytes was
    // seen. There is nothing to kill half-way then, so the test is skipped and not failed.
    if (temporary.isEmpty()) {
        save.waitForFinished();
        GTEST_SKIP() << "the save finished before it could be interrupted";
    }
    ::kill(pid_t(save.processId()), SIGKILL);
    ASSERT_TRUE(save.waitForFinished());
    // SIGKILL cannot be caught, so the probe ran no cleanup. A normal exit here would mean that
    // the save had finished before the signal.
    EXPECT_EQ(save.exitStatus(), QProcess::CrashExit);

    EXPECT_TRUE(readFile(target) == old) << "the old file is untouched";
    EXPECT_EQ(qpdfCheck(target).exitCode, 0);
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // At most the target and one temporary file; the loop below checks the names.
    EXPECT_LE(left.size(), 2);
    for (const QString &name : left)
        EXPECT_TRUE(name == QLatin1String("document.pdf")
                    || (name.startsWith(QLatin1String(".folivo-")) && name.endsWith(QLatin1String(".tmp"))))
            << name.toStdString();
    // Nothing holds the leftover open: the only process that did is gone.
    const ToolResult users = runTool(QStringLiteral("fuser"), {temporary});
    // Where fuser could not be started, this check is left out. fuser prints the ids of the
    // processes that hold the file on its standard output, so empty output means there are none.
    if (users.started) {
        EXPECT_TRUE(users.out.trimmed().isEmpty()) << users.out.toStdString();
    }
    std::printf("[save safety] a killed save leaves %s\n",
                QFile::exists(temporary) ? "its hidden temporary file behind; the target is untouched" : "no temporary file");
}
