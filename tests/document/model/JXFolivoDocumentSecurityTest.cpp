/*
 * Checks how a document treats encrypted PDF files: what it lets the user do, how the save panel
 * starts, what protection a save writes, and when saving over the opened file is refused. The
 * files are built here and encrypted by qpdf in a temporary folder, or taken from the corpus, and
 * openDocument opens them with a scripted answer to the password request. Results are held against
 * fixed values and, in several tests, against what qpdf, pdfinfo or pdftotext report of the same
 * file. When qpdf fails, the helpers return an empty path or empty bytes, which the tests assert
 * on before they go on.
 */
#include "JXFolivoDocument.h"

#include "KVPDFDecryptionCheck.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "document/JXDocumentTestSupport.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A two-page file qpdf encrypts with the user password "view" and the owner password
// "master"; `options` restrict it (qpdf's own permission options for the key length).
QString qpdfEncrypted(const QTemporaryDir &dir, const QString &name, int bits, const QStringList &options)
{
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), PdfBuilder::withPages(2).build());
    const QString out = dir.filePath(name);
    // The order is fixed by qpdf: user password, owner password, key length, then the restrictions
    // up to "--". Without --allow-weak-crypto, newer versions of qpdf refuse to write RC4 files.
    QStringList arguments{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("view"),
                          QStringLiteral("master"), QString::number(bits)};
    // Keeps 128-bit files on RC4. The option belongs to this key length and is not accepted for 40
    // bits.
    if (bits == 128)
        arguments << QStringLiteral("--use-aes=n");
    arguments << options << QStringLiteral("--") << plain << out;
    // Only exit code 0 counts, so a run that ends with warnings also gives a null path.
    return runTool(QStringLiteral("qpdf"), arguments).exitCode == 0 ? out : QString();
}

// Reads `path`, answering the password request with `password` when one comes.
bool openDocument(JXFolivoDocument &document, const QString &path, const QString &password)
{
    // Holds a single answer, which stays unused when the file asks for no password.
    auto prompter = std::make_shared<JXScriptedPrompter>();
    prompter->answers = {password};
    document.setPrompter(prompter);
    if (!document.readFromFile(path, JXFolivoDocument::pdfTypeName()))
        return false;
    // The password may be asked for and answered after readFromFile has returned, so events are
    // handled until pages appear or the document closes. The page count is looked at again because
    // a closed document ends the wait as well.
    return spinUntil([&] { return document.pageCount() > 0 || document.isClosed(); }) && document.pageCount() > 0;
}

// A one-page file with compressed text that qpdf encrypts with RC4 (revision 4) under an empty
// user password and the owner password `owner`, with the same identifier whatever the owner.
QByteArray emptyPasswordRC4(const QTemporaryDir &dir, const QString &owner)
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Potato salad) Tj ET";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 9 0 R /Resources << /Font << /F1 10 0 R >> >>");
    b.add(9, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QString plain = writeFile(dir, QStringLiteral("plain.pdf"), b.build());
    const QString out = dir.filePath(owner + QStringLiteral(".pdf"));
    // The identifier goes into the key and the password test, so a fixed one lets the password
    // entries of one file pass in the other. The text is compressed, so data decrypted with a
    // wrong key does not unpack into something readable. An empty result means that qpdf failed.
    const ToolResult made = runTool(
        QStringLiteral("qpdf"), {QStringLiteral("--static-id"), QStringLiteral("--object-streams=disable"),
                                 QStringLiteral("--compress-streams=y"), QStringLiteral("--allow-weak-crypto"),
                                 QStringLiteral("--encrypt"), QString(), owner, QStringLiteral("128"),
                                 QStringLiteral("--use-aes=n"), QStringLiteral("--force-V4"), QStringLiteral("--"), plain, out});
    return made.exitCode == 0 ? savechecks::readFile(out) : QByteArray();
}

// The hex string after `key` in an Encrypt dictionary, with the key.
QByteArray hexEntry(const QByteArray &file, const QByteArray &key)
{
    // Latin-1 turns each byte into one character and back, so the binary parts of the file do no
    // harm to the search. Taking the key along, as in "/O <...>", keeps a later replace from
    // touching the same digits elsewhere.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("/%1 *<[0-9a-fA-F]+>").arg(QString::fromLatin1(key))).match(QString::fromLatin1(file));
    return match.hasMatch() ? match.captured().toLatin1() : QByteArray();
}

} // namespace

// A file whose password test passes with a key its data was not encrypted with opens as noise
// (RC4 checks nothing else). Saving it over itself would replace the file with that noise: the
// save is refused and the file stays byte for byte; a copy under another name is still written.
TEST(JXFolivoDocumentSecurityTest, AFileThatDecryptsToNoiseIsNeverSavedOverItself)
{
    QTemporaryDir dir;
    const QByteArray honest = emptyPasswordRC4(dir, QStringLiteral("first"));
    const QByteArray other = emptyPasswordRC4(dir, QStringLiteral("second"));
    ASSERT_FALSE(honest.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    // The second file's data under the first file's password entries: the empty password passes
    // and gives the first file's key.
    QByteArray noise = other;
    for (const QByteArray &key : {QByteArray("O"), QByteArray("U")}) {
        const QByteArray from = hexEntry(other, key), to = hexEntry(honest, key);
        // Entries of equal length leave the byte offsets in the cross-reference table right, so
        // the changed file can still be read without repair.
        ASSERT_TRUE(!from.isEmpty() && from.size() == to.size()) << key.constData();
        noise.replace(from, to);
    }
    ASSERT_EQ(noise.size(), other.size());
    const struct Row {
        const char *file;
        QByteArray bytes;
        bool looksWrong;
    } rows[] = {{"decrypts with its own key", honest, false}, {"decrypts with another file's key", noise, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        // Written again for each row, because the row before may have saved over this path.
        const QString path = writeFile(dir, QStringLiteral("opened.pdf"), row.bytes);
        JXFolivoDocument document;
        ASSERT_TRUE(openDocument(document, path, QString()));
        ASSERT_TRUE(document.pdfDocument());
        EXPECT_EQ(kvpdf::decryptionLooksWrong(*document.pdfDocument()), row.looksWrong);

        QString error;
        const QString copy = dir.filePath(QStringLiteral("copy.pdf"));
        // Expected to work in both rows: a copy leaves the opened file alone, even when its
        // content is noise.
        EXPECT_TRUE(document.writeToURL(copy, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        // Saving over the file is tried from a document opened anew, so the copy written before
        // has no part in the result.
        JXFolivoDocument reopened;
        ASSERT_TRUE(openDocument(reopened, path, QString()));
        error.clear();
        EXPECT_EQ(reopened.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false), !row.looksWrong);
        if (row.looksWrong) {
            EXPECT_TRUE(error.contains(QLatin1String("could not be decrypted"))) << error.toStdString();
            EXPECT_EQ(savechecks::readFile(path), row.bytes);
        } else {
            // pdftotext is given no password, so the saved file must still open with the empty one
            // and show its text.
            EXPECT_TRUE(savechecks::pdftotextPages(path).value(0).contains(QLatin1String("Potato salad")));
        }
    }
}

namespace {

// The order of the fields matters: permissionsOf, qpdfPermissions and the table of cases fill them
// by position, and since they are all bool a swap would still compile.
struct Permissions {
    bool print, copy, fillForm, modifyAnnotations, assemble, modify;
    bool operator==(const Permissions &) const = default;
};

Permissions permissionsOf(const JXFolivoDocument &document)
{
    return {document.canPrint(),           document.canCopy(),
            document.canFillForm(),        document.canModifyAnnotations(),
            document.canAssembleDocument(), document.canModify()};
}

// The same questions answered from what `qpdf --show-encryption` says the user may do.
Permissions qpdfPermissions(const QString &path, const QString &password)
{
    const QString out = QString::fromUtf8(
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, path}).out);
    // qpdf writes one line for each right, such as "modify forms: allowed"; a right that is
    // missing from the output counts as denied.
    auto allowed = [&](const char *what) { return out.contains(QLatin1String(what) + QLatin1String(": allowed")); };
    // The rights include one another: changing the document brings annotations and forms with it,
    // and annotations bring forms. With only "--form=n", "modify other" is still allowed, so
    // fillForm comes out true.
    const bool other = allowed("modify other");
    const bool annotations = allowed("modify annotations");
    // Low resolution is enough to count as printing, while copying needs both kinds of extraction.
    return {allowed("print low resolution"),
            allowed("extract for any purpose") && allowed("extract for accessibility"),
            other || annotations || allowed("modify forms"),
            other || annotations,
            allowed("modify document assembly"),
            other};
}

// Lets a failed EXPECT_EQ name the rights instead of printing raw bytes. It has to stay in the
// namespace of Permissions, where gtest's lookup finds it.
std::ostream &operator<<(std::ostream &out, const Permissions &p)
{
    return out << "print " << p.print << " copy " << p.copy << " fill " << p.fillForm << " annotate "
               << p.modifyAnnotations << " assemble " << p.assemble << " modify " << p.modify;
}

// The key is asked for as well because its length shows how strong the written encryption is.
ToolResult showEncryption(const QString &path, const QString &password)
{
    return runTool(QStringLiteral("qpdf"),
                   {QStringLiteral("--show-encryption-key"), QStringLiteral("--show-encryption"),
                    QStringLiteral("--password=") + password, path});
}

// Gives the value of a line such as "P = -4", here "-4", or a null string when there is no such
// line. The multiline option lets ^ and $ match at each line and not just at the ends of the
// output.
QString qpdfLine(const ToolResult &result, const QString &key)
{
    const QRegularExpression line(QStringLiteral("^%1 = (.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(result.out)).captured(1);
}

bool pdfinfoOpens(const QString &path, const QString &userPassword)
{
    QStringList arguments;
    // Null and empty differ here: a null password leaves the option out, an empty one is passed
    // on.
    if (!userPassword.isNull())
        arguments << QStringLiteral("-upw") << userPassword;
    return runTool(QStringLiteral("pdfinfo"), arguments << path).exitCode == 0;
}
}

TEST(JXFolivoDocumentSecurityTest, PermissionQueriesFollowTheFileBits)
{
    QTemporaryDir dir;
    const QString corpus = QDir(corpusDir()).filePath(QStringLiteral("qpdf"));
    constexpr bool Y = true, N = false;
    struct Case {
        const char *name;
        int bits;              // a qpdf fixture of this key length, 0 for `path`
        QStringList options;   // qpdf's restrictions
        QString path;          // a corpus file
        QString password;
        Permissions expected;
        // False where the file is opened as owner, since qpdf lists the rights of the user and the
        // owner has more, and for the plain file, which has no such list.
        bool peerChecked;      // qpdf reports the user's permissions of the file
    };
    // The columns are print, copy, fill, annotate, assemble and modify. With 40 bits, "--modify=n"
    // alone takes changes and assembly but leaves annotations, and forms with them; adding
    // "--annotate=n" takes those two as well.
    const Case cases[] = {
        {"low-quality printing is printing", 128, {"--print=low"}, {}, "view", {Y, Y, Y, Y, Y, Y}, true},
        {"no printing", 128, {"--print=none"}, {}, "view", {N, Y, Y, Y, Y, Y}, true},
        {"no changes", 128, {"--modify=none"}, {}, "view", {Y, Y, N, N, N, N}, true},
        {"no copying", 128, {"--extract=n"}, {}, "view", {Y, N, Y, Y, Y, Y}, true},
        {"no assembly", 128, {"--assemble=n"}, {}, "view", {Y, Y, Y, Y, N, Y}, true},
        {"no form filling still fills through changes", 128, {"--form=n"}, {}, "view", {Y, Y, Y, Y, Y, Y}, true},
        {"the owner may do anything", 128, {"--modify=none", "--print=none", "--extract=n"}, {}, "master",
         {Y, Y, Y, Y, Y, Y}, false},
        // Revision 2 files carry bits 9 to 12 set; the older bits decide.
        {"revision 2: assembly goes with changes", 40, {"--modify=n"}, {}, "view", {Y, Y, Y, Y, N, N}, true},
        {"revision 2: forms go with annotations", 40, {"--modify=n", "--annotate=n"}, {}, "view", {Y, Y, N, N, N, N}, true},
        {"revision 2: copying needs the copy bit only", 40, {"--print=n"}, {}, "view", {N, Y, Y, Y, Y, Y}, true},
        {"revision 2 file denying everything", 0, {}, corpus + "/enc-R2,V1.pdf", "", {N, N, N, N, N, N}, true},
        {"revision 2 file opened as user", 0, {}, corpus + "/enc-R2,V1,U=view,O=master.pdf", "view", {N, N, N, N, N, N},
         true},
        {"revision 2 file opened as owner", 0, {}, corpus + "/enc-R2,V1,U=view,O=master.pdf", "master",
         {Y, Y, Y, Y, Y, Y}, false},
        {"a plain file", 0, {}, corpus + "/minimal-linearized.pdf", "", {Y, Y, Y, Y, Y, Y}, false},
    };
    int fixture = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each fixture gets a name of its own, f0.pdf, f1.pdf and so on; rows with 0 bits use
        // their corpus file as it is.
        const QString path = c.bits ? qpdfEncrypted(dir, QStringLiteral("f%1.pdf").arg(fixture++), c.bits, c.options) : c.path;
        ASSERT_FALSE(path.isEmpty());
        JXFolivoDocument document;
        ASSERT_TRUE(openDocument(document, path, c.password));
        EXPECT_EQ(permissionsOf(document), c.expected);
        if (c.peerChecked) {
            // The same answers are held against qpdf, so a mistake in the table cannot pass unseen
            // for these rows.
            EXPECT_EQ(permissionsOf(document), qpdfPermissions(path, c.password));
        }
    }

    // A document that has read nothing has no PDF to restrict it, so everything is allowed.
    JXFolivoDocument empty;
    EXPECT_EQ(empty.pdfDocument(), nullptr);
    EXPECT_EQ(permissionsOf(empty), (Permissions{Y, Y, Y, Y, Y, Y}));
}

TEST(JXFolivoDocumentSecurityTest, SavePanelStartsFromHowTheDocumentWasOpened)
{
    QTemporaryDir dir;
    const QString encrypted = qpdfEncrypted(dir, QStringLiteral("enc.pdf"), 128, {});
    const QString plain = writeFile(dir, QStringLiteral("one.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_FALSE(encrypted.isEmpty());
    struct Case {
        const char *name;
        QString path;
        QString password;
        JXFolivoDocument::JXSavePasswordState expected;
    };
    // The owner finds the protection ticked and may change it. Someone with only the user password
    // sees it ticked too, but can neither untick it nor edit the fields. In both cases the
    // password shown is the one the file was opened with.
    const Case cases[] = {
        {"plain", plain, {}, {true, false, false, {}}},
        {"opened by the owner", encrypted, "master", {true, true, true, "master"}},
        {"opened by a user", encrypted, "view", {false, false, true, "view"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoDocument document;
        ASSERT_TRUE(openDocument(document, c.path, c.password));
        const auto state = document.savePanelPasswordState();
        EXPECT_EQ(state.checkboxEnabled, c.expected.checkboxEnabled);
        EXPECT_EQ(state.fieldsEnabled, c.expected.fieldsEnabled);
        EXPECT_EQ(state.checked, c.expected.checked);
        EXPECT_EQ(state.password, c.expected.password);
    }
}

TEST(JXFolivoDocumentSecurityTest, ConfirmStepSetsKeepsOrRemovesTheProtectionTheSaveWrites)
{
    QTemporaryDir dir;
    const QString corpusR2 = QDir(corpusDir()).filePath(QStringLiteral("qpdf/enc-R2,V1,U=view,O=master.pdf"));
    const QString r3 = qpdfEncrypted(dir, QStringLiteral("r3.pdf"), 128, {QStringLiteral("--print=none")});
    const QString plain = writeFile(dir, QStringLiteral("one.pdf"), PdfBuilder::withPages(1).build());
    ASSERT_FALSE(r3.isEmpty());
    struct Case {
        const char *name;
        QString path;
        QString openPassword;
        bool checked;
        QString password, verify;
        bool fieldEnabled;
        bool confirmed;
        // The saved file: the password that opens it (null when it is not encrypted), its R and P.
        QString savedPassword;
        QString revision, permissions;
        // What the document holds after the confirm step. It can differ from savedPassword: in the
        // last case the owner's "master" stays here, while the saved file still opens for a user
        // with "view".
        QString documentPassword;
    };
    // P is a signed number whose bits grant rights. -4 has only the two lowest bits clear and
    // grants everything; -64 also clears bits 3 to 6, which are printing, changing, copying and
    // annotating. -2056 is -4 less 4 and 2048, the two printing bits taken by "--print=none". The
    // owner's new password on the corpus file keeps revision 2 but lifts P from -64 to -4.
    const Case cases[] = {
        {"new protection is 128-bit with every permission", plain, {}, true, "pw", "pw", true, true, "pw", "3", "-4", "pw"},
        {"a mismatch changes nothing", plain, {}, true, "pw", "px", true, false, {}, {}, {}, {}},
        {"unchecked by the owner removes it", r3, "master", false, {}, {}, false, true, {}, {}, {}, {}},
        {"the owner's new password keeps the file's handler", corpusR2, "master", true, "pw", "pw", true, true, "pw", "2",
         "-4", "pw"},
        {"a user-password file keeps its protection", corpusR2, "view", true, "view", "view", false, true, "view", "2",
         "-64", "view"},
        {"a user cannot set another password", corpusR2, "view", true, "new", "new", true, true, "view", "2", "-64",
         "view"},
        {"a user cannot remove it", corpusR2, "view", false, {}, {}, false, true, "view", "2", "-64", "view"},
        {"a disabled field sets nothing", r3, "master", true, "pw", "pw", false, true, "view", "3", "-2056", "master"},
    };
    int saved = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JXFolivoDocument document;
        ASSERT_TRUE(openDocument(document, c.path, c.openPassword));
        // Has to come before the write below, which puts on disk the protection settled here. A
        // mismatch returns false and leaves the plain file plain.
        EXPECT_EQ(document.confirmSavePassword(c.checked, c.password, c.verify, c.fieldEnabled), c.confirmed);
        EXPECT_EQ(document.documentPassword(), c.documentPassword);

        const QString out = dir.filePath(QStringLiteral("saved%1.pdf").arg(saved++));
        // Written through the PDF document itself and under a new name for each case, so the
        // source files stay as they were for the cases that follow.
        ASSERT_TRUE(document.pdfDocument()->writeUpdatedDocument(out, {}));
        if (c.savedPassword.isNull()) {
            // Both tools are asked: qpdf must find no encryption, and pdfinfo must open the file
            // without a password.
            EXPECT_TRUE(showEncryption(out, {}).out.contains("File is not encrypted"));
            EXPECT_TRUE(pdfinfoOpens(out, QString()));
            continue;
        }
        // Without this, a file saved with an empty user password would pass the next check
        // unnoticed in its weaker form.
        EXPECT_FALSE(pdfinfoOpens(out, QString()));
        EXPECT_TRUE(pdfinfoOpens(out, c.savedPassword));
        const ToolResult shown = showEncryption(out, c.savedPassword);
        EXPECT_EQ(qpdfLine(shown, QStringLiteral("R")), c.revision);
        EXPECT_EQ(qpdfLine(shown, QStringLiteral("P")), c.permissions);
        // The key is printed as hex, two digits a byte: 40 bits are 5 bytes and 10 digits, 128
        // bits are 16 bytes and 32 digits.
        EXPECT_EQ(qpdfLine(shown, QStringLiteral("Encryption key")).size(), c.revision == "2" ? 10 : 32);
    }
}
