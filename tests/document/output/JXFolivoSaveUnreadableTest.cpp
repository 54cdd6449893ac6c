// Saving a document whose pages need objects that cannot be read: a script's save fails with
// a sentence per object and writes nothing; Save asks, writes nothing unless told Save Anyway,
// and then writes the pages without them. Fixtures: tests/data/unreadable (make-fixtures.py).
#include "JXFolivoDocument.h"

#include "JXDocumentTestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace saveunreadabletest {
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fixture(const char *name) { return FOLIVO_TEST_DATA + QStringLiteral("/unreadable/") + QString::fromLatin1(name); }

class JXFolivoSaveUnreadableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_prompter = std::make_shared<JXScriptedPrompter>();
    }

    // A copy of `source` opened as the opener opens it, marked changed.
    QString open(JXFolivoDocument &document, const QString &source)
    {
        const QString path = m_dir.filePath(QStringLiteral("document.pdf"));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        document.setFilePath(path);
        document.setFileType(JXFolivoDocument::pdfTypeName());
        document.setPrompter(m_prompter);
        document.updateChangeCount(JXDocumentChange::Done);
        return path;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<JXScriptedPrompter> m_prompter;
};

// A script's save names each object in its error, in place or to another file, and neither the
// document's file nor the target changes.
TEST_F(JXFolivoSaveUnreadableTest, AScriptSaveFailsNamingWhatIsLostAndWritesNothing)
{
    struct Row {
        const char *file;
        QString error;
    };
    const Row rows[] = {
        {"image-missing.pdf", QStringLiteral("Page 2 loses the image or form Im1, which cannot be read.")},
        {"image-garbage.pdf", QStringLiteral("Page 2 loses the image or form Im1, which cannot be read.")},
        {"image-undecodable.pdf", QStringLiteral("Page 2 loses the image Im1, which cannot be read.")},
    };
    const QString target = m_dir.filePath(QStringLiteral("target.pdf"));
    const QByteArray targetBytes = PdfBuilder::withPages(1).build();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        JXFolivoDocument document;
        const QString path = open(document, fixture(row.file));
        const QByteArray before = readBytes(path);
        writeFile(m_dir, QStringLiteral("target.pdf"), targetBytes);
        for (const QString &to : {target, QString()}) {
            EXPECT_FALSE(document.saveForScript(to));
            EXPECT_EQ(document.saveError(), row.error);
        }
        EXPECT_EQ(readBytes(target), targetBytes);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(document.filePath(), path);
        EXPECT_TRUE(document.isDocumentEdited());
        EXPECT_TRUE(m_prompter->questions.empty());
        EXPECT_TRUE(m_prompter->alerts.empty());
    }
}

// Save asks once, before anything is written. Cancel (the default) and a box closed without an
// answer write nothing and report no failure; Save Anyway writes the page without the image.
TEST_F(JXFolivoSaveUnreadableTest, SaveAsksAndOnlySaveAnywayWrites)
{
    struct Row {
        const char *name;
        int answer;
        bool written;
    };
    for (const Row &row : {Row{"Cancel", 1, false}, Row{"closed", -1, false}, Row{"Save Anyway", 0, true}}) {
        SCOPED_TRACE(row.name);
        m_prompter->questions.clear();
        m_prompter->alerts.clear();
        m_prompter->questionAnswer = row.answer;
        JXFolivoDocument document;
        const QString path = open(document, fixture("image-missing.pdf"));
        const QByteArray before = readBytes(path);

        EXPECT_EQ(document.saveDocument(), row.written) << document.saveError().toStdString();
        ASSERT_EQ(m_prompter->questions.size(), 1u);
        const JXQuestion &asked = m_prompter->questions[0];
        EXPECT_EQ(asked.title, QStringLiteral("Some pages need objects that cannot be read."));
        EXPECT_EQ(asked.message, QStringLiteral("Page 2 loses the image or form Im1, which cannot be read.\n\n"
                                                "The saved document will be without them."));
        EXPECT_EQ(QStringList({asked.defaultButton, asked.alternateButton, asked.otherButton}),
                  QStringList({"Cancel", "Save Anyway", ""}));
        EXPECT_TRUE(m_prompter->alerts.empty());
        EXPECT_EQ(readBytes(path) != before, row.written);
        EXPECT_EQ(document.isDocumentEdited(), !row.written);
    }
}

// Save As asks once the name is given; Cancel leaves no file there.
TEST_F(JXFolivoSaveUnreadableTest, SaveAsAsksOnceTheNameIsGiven)
{
    auto panel = std::make_shared<JXRecordingSavePanel>();
    JXFolivoDocument document;
    open(document, fixture("image-undecodable.pdf"));
    document.setSavePanel(panel);
    const QString other = m_dir.filePath(QStringLiteral("other.pdf"));
    panel->answers.push_back({other, 1, {}});
    m_prompter->questionAnswer = 1;
    EXPECT_FALSE(document.saveDocumentAs());
    EXPECT_EQ(m_prompter->questions.size(), 1u);
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_TRUE(m_prompter->alerts.empty());
}

// Many objects lost: the first five are named, the rest counted.
TEST_F(JXFolivoSaveUnreadableTest, TheListIsCutAfterFiveObjects)
{
    QByteArray names, draws;
    for (int i = 1; i <= 7; ++i) {
        names += "/Im" + QByteArray::number(i) + ' ' + QByteArray::number(20 + i) + " 0 R ";
        draws += "/Im" + QByteArray::number(i) + " Do ";
    }
    PdfBuilder builder =
        PdfBuilder::withPages(1, "/MediaBox [0 0 200 200] /Contents 9 0 R /Resources << /XObject << " + names + ">> >>");
    builder.add(9, "<< /Length " + QByteArray::number(draws.size()) + " >>\nstream\n" + draws + "\nendstream");
    const QString source = writeFile(m_dir, QStringLiteral("seven.pdf"), builder.build());
    JXFolivoDocument document;
    open(document, source);
    EXPECT_FALSE(document.saveForScript({}));
    EXPECT_EQ(document.saveError(), QStringLiteral("Page 1 loses the image or form Im1, which cannot be read. "
                                                   "Page 1 loses the image or form Im2, which cannot be read. "
                                                   "Page 1 loses the image or form Im3, which cannot be read. "
                                                   "Page 1 loses the image or form Im4, which cannot be read. "
                                                   "Page 1 loses the image or form Im5, which cannot be read. "
                                                   "…and 2 more."));
}
} // namespace saveunreadabletest
