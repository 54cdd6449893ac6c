/*
 * Checks the dialogs a document puts up when it opens an encrypted PDF, on real files that qpdf
 * encrypts from a small built one. A document gets its window and the prompter before
 * readFromFile. With the 128-bit file the read succeeds and the password dialog is waited for in
 * the event loop; the test then enters a wrong password and the right one, and cancels on a second
 * document. With the 256-bit file the read fails and the alert appears during the call, so a
 * handler connected beforehand must answer it.
 */
#include "JXFolivoDialogPrompter.h"

#include "JXFolivoDocument.h"
#include "document/JXDocumentTestSupport.h"
#include "support/PdfBuilder.h"
#include "ShotsFolder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Where the shots are kept for a person to look at.
QString encryptedFixture(const QTemporaryDir &dir, int bits)
{
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(PdfBuilder::withPages(2).build());
    file.close();
    const QString out = dir.filePath(QStringLiteral("enc%1.pdf").arg(bits));
    // After --encrypt come the user password "view", the owner password "master" and the key
    // length; "--" closes that group. qpdf objects to RC4 unless --allow-weak-crypto is given, and
    // 128 bits use RC4 here because AES is turned off below.
    QStringList arguments{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("view"),
                          QStringLiteral("master"), QString::number(bits)};
    if (bits == 128)
        arguments << QStringLiteral("--use-aes=n");
    arguments << QStringLiteral("--") << plain << out;
    // qpdf also ends with a code other than 0 when it just warns, so a warning gives the empty
    // path that the callers stop on.
    return runTool(QStringLiteral("qpdf"), arguments).exitCode == 0 ? out : QString();
}
}

TEST(JXFolivoDialogPrompterTest, PasswordDialogOnTheDocumentWindowShowsTheFailurePrompt)
{
    QTemporaryDir dir;
    const QString path = encryptedFixture(dir, 128);
    ASSERT_FALSE(path.isEmpty());
    QMainWindow window;
    window.resize(640, 480);
    window.show();
    auto prompter = std::make_shared<JXFolivoDialogPrompter>();
    JXFolivoDocument document;
    document.setWindow(&window);
    document.setPrompter(prompter);
    bool closed = false;
    QObject::connect(&document, &JXFolivoDocument::closed, [&] { closed = true; });
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));

    ASSERT_TRUE(spinUntil([&] {
        auto dialog = prompter->passwordDialog(document);
        return dialog && dialog->isVisible();
    }));
    JXPasswordDialog *dialog = prompter->passwordDialog(document);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->entryField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog->promptLabel()->font().bold());
    const QString firstPrompt = dialog->promptLabel()->text();

    dialog->entryField()->setText(QStringLiteral("wrong"));
    dialog->accept();
    // Both conditions are needed: a visible dialog with the old prompt may not have judged the
    // entry yet.
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible() && dialog->promptLabel()->text() != firstPrompt; }));
    EXPECT_EQ(dialog->promptLabel()->text(), QStringLiteral("Password Incorrect. Try Again."));
    EXPECT_TRUE(dialog->promptLabel()->font().bold());
    EXPECT_EQ(dialog->promptLabel()->font().pointSizeF(), 12);
    EXPECT_TRUE(dialog->entryField()->text().isEmpty());
    dialog->grab().save(QDir(shotsDir()).filePath(QStringLiteral("password-after-wrong-entry.png")));

    dialog->entryField()->setText(QStringLiteral("view"));
    dialog->accept();
    // The user password is enough; the page count of the built file shows that the document is
    // unlocked.
    ASSERT_TRUE(spinUntil([&] { return document.pageCount() == 2; }));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(closed);

    // Cancel closes a document at once.
    JXFolivoDocument cancelled;
    cancelled.setWindow(&window);
    cancelled.setPrompter(prompter);
    bool cancelledClosed = false;
    QObject::connect(&cancelled, &JXFolivoDocument::closed, [&] { cancelledClosed = true; });
    ASSERT_TRUE(cancelled.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    ASSERT_TRUE(spinUntil([&] {
        auto shown = prompter->passwordDialog(cancelled);
        return shown && shown->isVisible();
    }));
    // The dialog is looked up by document, so this ends the second document's dialog although both
    // documents share one prompter.
    prompter->passwordDialog(cancelled)->reject();
    EXPECT_TRUE(spinUntil([&] { return cancelledClosed; }, 500));
}

TEST(JXFolivoDialogPrompterTest, UnsupportedHandlerAlertIsCriticalOnTheDocumentWindow)
{
    QTemporaryDir dir;
    const QString path = encryptedFixture(dir, 256);
    ASSERT_FALSE(path.isEmpty());
    QMainWindow window;
    window.resize(640, 480);
    window.show();
    auto prompter = std::make_shared<JXFolivoDialogPrompter>();
    JXFolivoDocument document;
    document.setWindow(&window);
    document.setPrompter(prompter);
    QString title, message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QObject::connect(prompter.get(), &JXFolivoDialogPrompter::messageBoxShown, [&](QDialog *shown) {
        auto *box = qobject_cast<QMessageBox *>(shown);
        // A failure here returns from the lambda alone, not from the test.
        ASSERT_NE(box, nullptr);
        title = box->text();
        message = box->informativeText();
        icon = box->icon();
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->buttons().size(), 1);
        box->grab().save(QDir(shotsDir()).filePath(QStringLiteral("unsupported-security-alert.png")));
        box->accept();
    });
    EXPECT_FALSE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    // Still NoIcon if no box was shown, so this also proves that the handler ran.
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, QStringLiteral("Unsupported Security Handler"));
    EXPECT_EQ(message, QStringLiteral("FolivoPro does not support the security handler used for this PDF document."));
}
