// A document whose file another program truncates after the open keeps what it read, and the
// user is told once: when the window becomes active or before Save writes the file again.
#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFDocument.h"
#include "KVPDFMappedFile.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(JXFolivoFileChanged, ATruncatedFileIsToldOnceAndTheDocumentKeepsItsPages)
{
    QTemporaryDir dir;
    PdfBuilder builder = PdfBuilder::withPages(3);
    // Large enough to be mapped where the file system allows it.
    const QByteArray padding(KVPDFMappedFile::kMapThreshold + 1000, 'x');
    builder.add(6, "<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding + "\nendstream");
    const QString path = writeFile(dir, QStringLiteral("doc.pdf"), builder.build());

    auto prompter = std::make_shared<JXScriptedPrompter>();
    JXFolivoDocument document;
    document.setPrompter(prompter);
    ASSERT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    document.setFilePath(path);
    EXPECT_FALSE(document.tellIfFileChangedOnDisk());

    // truncate(2) from another program, which waits while the document copies its bytes
    // (coreutils' truncate opens without waiting and would be refused meanwhile).
    const ToolResult truncated =
        runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import os, sys; os.truncate(sys.argv[1], 100)"), path});
    ASSERT_EQ(truncated.exitCode, 0) << truncated.err.toStdString();
    // A file that was read rather than mapped never changes under the document: nothing to tell.
    bool changed = false;
    for (int i = 0; i < 500 && !(changed = document.pdfDocument()->fileChangedOnDisk()); ++i)
        ::usleep(10000);
    if (!changed)
        GTEST_SKIP() << "files in " << qPrintable(dir.path()) << " are read, not mapped";

    EXPECT_TRUE(document.tellIfFileChangedOnDisk());
    EXPECT_FALSE(document.tellIfFileChangedOnDisk());
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_TRUE(prompter->alerts[0].message.contains(QStringLiteral("doc.pdf")));
    ASSERT_EQ(document.pageCount(), 3u);
    EXPECT_EQ(document.pages()[2]->bounds().size(), QSizeF(612, 792));
}
