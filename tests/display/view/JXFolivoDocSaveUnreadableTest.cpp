// Save in the window of a document whose page 2 needs an image that cannot be read: the
// window-modal box names the page and the image, Cancel (its default button) writes nothing and
// Save Anyway writes the file. Fixture: tests/data/unreadable/image-missing.pdf.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDialogPrompter.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocumentWindow.h"
#include "support/FolivoTestPaths.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace docsaveunreadabletest {
// Returns an empty array for a file that cannot be opened, so the caller needs no separate error
// path.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class JXFolivoDocSaveUnreadableTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        ASSERT_TRUE(m_dir.isValid());
    }
    QTemporaryDir m_dir;
};

TEST_F(JXFolivoDocSaveUnreadableTest, CancelWritesNothingAndSaveAnywayWrites)
{
    // Both answers start from a fresh copy of the fixture, because the Save Anyway turn rewrites
    // the file it is given.
    for (const QString &answer : {QStringLiteral("Cancel"), QStringLiteral("Save Anyway")}) {
        SCOPED_TRACE(answer.toStdString());
        const QString path = m_dir.filePath(QStringLiteral("document.pdf"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(FOLIVO_TEST_DATA + QStringLiteral("/unreadable/image-missing.pdf"), path));
        // QFile::copy() carries the source's permissions over, so a read-only fixture would give a
        // copy that the save could not write.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray before = readBytes(path);

        auto document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        document->setFilePath(path);
        auto prompter = std::make_shared<JXFolivoDialogPrompter>();
        document->setPrompter(prompter);
        // Marks the document edited, so that the edited state at the end tells the answers apart:
        // still set after Cancel, cleared after a save.
        document->updateChangeCount(JXDocumentChange::Done);
        JXFolivoDocumentWindow window(document);
        window.resize(800, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        QString text, defaultButton;
        QStringList buttons;
        Qt::WindowModality modality = Qt::NonModal;
        // Runs while saveDocument() below is still waiting for its answer, and the click is what
        // lets that call return. The ASSERT inside leaves just this lambda, not the test.
        QObject::connect(prompter.get(), &JXFolivoDialogPrompter::messageBoxShown, [&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            ASSERT_NE(box, nullptr);
            text = box->text() + QStringLiteral(" / ") + box->informativeText();
            modality = box->windowModality();
            // A box without a default button gives an empty string, which fails the comparison
            // below instead of crashing here.
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            // A second loop, so that the labels of all the buttons are collected before the click
            // closes the box.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer) {
                    button->click();
                    return;
                }
        });
        const bool saved = window.docDisplay()->saveDocument();

        EXPECT_EQ(text, QStringLiteral("Some pages need objects that cannot be read. / Page 2 loses the image or form Im1, "
                                       "which cannot be read.\n\nThe saved document will be without them."));
        EXPECT_EQ(modality, Qt::WindowModal);
        EXPECT_EQ(defaultButton, QStringLiteral("Cancel"));
        // Sorted so that the comparison does not depend on the order in which the box lists its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, QStringList({"Cancel", "Save Anyway"}));
        // One flag drives three checks. Cancel expects false from the save, unchanged bytes and a
        // document still edited; Save Anyway expects the opposite of all three.
        const bool anyway = answer == u"Save Anyway";
        EXPECT_EQ(saved, anyway);
        EXPECT_EQ(readBytes(path) != before, anyway);
        EXPECT_EQ(document->isDocumentEdited(), !anyway);
    }
}
} // namespace docsaveunreadabletest
