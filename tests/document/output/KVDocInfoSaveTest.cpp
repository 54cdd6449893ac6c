// Info edits reaching the saved file, in its Info dictionary and in its XMP packet alike, read
// back with the peers (pdfinfo, qpdf, xmllint): Ghostscript's packet, packets in clear and
// encrypted under RC4, packets that cannot be kept in step, and files without one.
#include "JXFolivoDocument.h"

#include "JXDocumentTestSupport.h"
#include "KVDates.h"
#include "KVDocInfoController.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/ScopedTimeZone.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {
using Field = KVDocInfoController::Field;
using savechecks::pdfinfoField;
using savechecks::qpdfCheck;

// The last two characters lie outside PDFDocEncoding, so this title survives in Info only as a
// Unicode string and in the packet only as properly encoded XML.
const QString kDocInfoSaveTitle = QStringLiteral("Überprüfung – 東京");

// Each test gets a fresh folder and a fresh prompter. A test opens a copy through openCopy, edits
// it through a controller, saves it in place, and then reads the path with outside tools, so what
// is checked is the file and not the document in memory.
class KVDocInfoSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A copy of `source` in the test's folder, opened as the opener does.
    QString openCopy(JXFolivoDocument &document, const QString &source, const QString &name)
    {
        // The checks here are EXPECT ones because ASSERT returns without a value, which a function
        // returning a QString does not allow. A failed copy is therefore reported and the rest
        // still runs.
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QFile::copy(source, path));
        // QFile::copy carries the source's permissions over, so a read-only fixture would give a
        // copy that cannot be written.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        // Path and type are set by hand after reading, since saveDocument takes no path and the
        // tests expect the result in this copy.
        document.setFilePath(path);
        document.setFileType(JXFolivoDocument::pdfTypeName());
        document.setPrompter(m_prompter);
        return path;
    }
    QString writeFixture(const QString &name, const QByteArray &bytes)
    {
        // The prefix keeps the fixture apart from the copy openCopy makes under the plain name in
        // the same folder; QFile::copy refuses a target that exists. The file is closed on return,
        // so its bytes are written out before it is copied.
        const QString path = m_dir.filePath(QStringLiteral("source-") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<JXScriptedPrompter> m_prompter = std::make_shared<JXScriptedPrompter>();
};

// With -rawdates pdfinfo prints dates as the PDF stores them, offset included. A line such as
// "Title:   T1" is cut after the colon and trimmed to "T1". A missing entry gives a null string,
// which compares equal to an empty one.
QString docInfoRawEntry(const QString &path, const QString &field)
{
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-rawdates"), path});
    for (const QString &line : QString::fromUtf8(info.out).split(u'\n'))
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

QByteArray docInfoPopplerPacket(const QString &path)
{
    return runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), path}).out;
}

// The text xmllint's XPath finds in `packet` (the first match's string value).
QString docInfoXPath(const QByteArray &packet, const QString &localPath, const QString &dir)
{
    // The same file name is used for each query, so every call replaces the packet of the one
    // before.
    const QString file = QDir(dir).filePath(QStringLiteral("packet.xml"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("<unwritable>");
    out.write(packet);
    out.close();
    // XPath's string() takes the first match and gives "" when there is none, so an empty result
    // does not tell a missing node from an empty one.
    const ToolResult result = runTool(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QStringLiteral("string(") + localPath + u')', file});
    return QString::fromUtf8(result.out).trimmed();
}

// The catalogue's Metadata object number and its decoded data, through qpdf.
QByteArray docInfoQpdfPacket(const QString &path, int *number = nullptr)
{
    // The way leads from the trailer's Root to the catalogue and from its Metadata entry to the
    // stream. Each step matches an object number, so it relies on both being indirect references.
    const QByteArray catalogue =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=trailer"), path}).out;
    const QRegularExpressionMatch root = QRegularExpression(QStringLiteral("/Root (\\d+)")).match(QString::fromLatin1(catalogue));
    const QByteArray rootObject =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + root.captured(1), path}).out;
    const QRegularExpressionMatch metadata =
        QRegularExpression(QStringLiteral("/Metadata (\\d+)")).match(QString::fromLatin1(rootObject));
    // Without a Metadata entry the result is empty and `number` keeps the value the caller gave
    // it.
    if (!metadata.hasMatch())
        return {};
    if (number)
        *number = metadata.captured(1).toInt();
    // qpdf undoes the stream's filters and, in an encrypted file, its encryption, so the caller
    // sees plain packet bytes either way.
    return runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + metadata.captured(1),
                                            QStringLiteral("--filtered-stream-data"), path})
        .out;
}

// Matching on local-name() avoids having to bind the XMP prefixes, which xmllint's --xpath option
// offers no way to do. The li is the language alternative inside the title.
const char *kDocInfoTitleItem = "//*[local-name()='title']//*[local-name()='li']";

} // namespace

TEST_F(KVDocInfoSaveTest, AnEditedTitleReachesInfoAndTheGhostscriptPacketAndASecondSaveChangesOnlyTheDate)
{
    // An offset with a half hour in it catches code that drops the minutes or writes them in the
    // wrong form.
    const KVScopedTimeZone zone("Asia/Kolkata");
    const QString source = QDir(testDataDir()).filePath(QStringLiteral("docinfo/gs-title-t1.pdf"));
    const QByteArray packetBefore = docInfoPopplerPacket(source);
    ASSERT_FALSE(packetBefore.isEmpty());

    JXFolivoDocument document;
    const QString path = openCopy(document, source, QStringLiteral("gs.pdf"));
    KVDocInfoController controller;
    controller.setDocument(&document);
    // The edit below proves nothing unless the title differs beforehand.
    EXPECT_EQ(controller.fieldText(Field::Title), "T1");
    EXPECT_EQ(controller.fieldText(Field::Application), "Other");

    ASSERT_TRUE(controller.editField(Field::Title, kDocInfoSaveTitle));
    // Taken before the save, so the stamp may be a little later; the five seconds below leave room
    // for that.
    const QDateTime saveTime = QDateTime::currentDateTime();
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    EXPECT_EQ(qpdfCheck(path).exitCode, 0);

    EXPECT_EQ(pdfinfoField(path, QStringLiteral("Title")), kDocInfoSaveTitle);
    EXPECT_EQ(pdfinfoField(path, QStringLiteral("Creator")), "Other");
    EXPECT_EQ(pdfinfoField(path, QStringLiteral("Producer")), "GPL Ghostscript 10.00.0");
    EXPECT_EQ(docInfoRawEntry(path, QStringLiteral("CreationDate")), docInfoRawEntry(source, QStringLiteral("CreationDate")));
    const QString modDate = docInfoRawEntry(path, QStringLiteral("ModDate"));
    // PDF writes the offset with apostrophes, +05'30', while the packet needs +05:30; both
    // spellings are checked.
    EXPECT_TRUE(modDate.endsWith("+05'30'")) << modDate.toStdString();
    const std::optional<QDateTime> modified = kvPDFDateParse(modDate);
    ASSERT_TRUE(modified);
    EXPECT_LE(std::abs(modified->secsTo(saveTime)), 5);

    const QByteArray packet = docInfoPopplerPacket(path);
    EXPECT_EQ(docInfoXPath(packet, kDocInfoTitleItem, m_dir.path()), kDocInfoSaveTitle);
    const QString modifyDate = docInfoXPath(packet, "//*[local-name()='ModifyDate']", m_dir.path());
    // The packet's date must come from the very stamp in Info, not from a second look at the
    // clock.
    EXPECT_EQ(modifyDate, KVDocInfoXMP::xmpDate(modDate));
    EXPECT_TRUE(modifyDate.endsWith("+05:30"));
    // Paths with @ look for attributes and the others for elements, since this packet uses both
    // forms.
    for (const char *unchanged : {"//*[local-name()='CreateDate']", "//*[local-name()='CreatorTool']",
                                  "//*[local-name()='creator']//*[local-name()='li']", "//@*[local-name()='Producer']",
                                  "//@*[local-name()='DocumentID']", "//@*[local-name()='format']"})
        EXPECT_EQ(docInfoXPath(packet, unchanged, m_dir.path()), docInfoXPath(packetBefore, unchanged, m_dir.path())) << unchanged;

    // A second save without edits: only the date moves, in Info and packet alike.
    const QStringList fields{"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate"};
    QStringList firstValues;
    for (const QString &field : fields)
        firstValues << docInfoRawEntry(path, field);
    // PDF dates go down to whole seconds, so a save within the same second could repeat the stamp
    // and fail the check that it moved.
    QThread::sleep(1);
    // Marks the document as changed although no field was edited.
    document.updateChangeCount(JXDocumentChange::Done);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    const QString secondModDate = docInfoRawEntry(path, QStringLiteral("ModDate"));
    ASSERT_NE(secondModDate, modDate);
    QStringList secondValues;
    for (const QString &field : fields)
        secondValues << docInfoRawEntry(path, field);
    EXPECT_EQ(secondValues, firstValues);
    QByteArray secondPacket = docInfoPopplerPacket(path);
    // Putting the first save's date in place of the second's lets the packets be compared byte for
    // byte: any other difference, even in spacing, then shows.
    secondPacket.replace(KVDocInfoXMP::xmpDate(secondModDate).toUtf8(), KVDocInfoXMP::xmpDate(modDate).toUtf8());
    EXPECT_EQ(secondPacket, packet);
    controller.setDocument(nullptr);
}

TEST_F(KVDocInfoSaveTest, SmallFilesGetTheStampAndTheirPacketsKeptInStepOrLeftWhole)
{
    // Producer is an attribute of the Description here and there is no dc:description at all, so
    // saving a subject has to add a new element beside the attribute form.
    const QByteArray attributePacket =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" pdf:Producer="Other"/></rdf:RDF></x:xmpmeta>)";
    const QByteArray notXML = "<not xml";
    // Length is taken from the data as passed in, so for a compressed packet it is the compressed
    // size, as PDF requires.
    const auto metadataStream = [](const QByteArray &data, const QByteArray &keys = {}) {
        return "<< /Type /Metadata /Subtype /XML " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
               + "\nendstream";
    };
    struct Case {
        const char *name;
        QByteArray info;   // object 9
        QByteArray packet; // object 8, the catalogue's Metadata; none when empty
        QString subject;   // edited when not null
        QString creator, producer;
        // Null and "" differ here: null expects a file without a packet, while "" belongs to the
        // packet that is not XML, which is present but can hold no description.
        QString description; // the saved packet's dc:description; null: no packet
        bool packetKept;     // the packet's bytes unchanged
    };
    // Where there is no Info, both names are filled in; an empty Creator is filled while the
    // Producer beside it stays "Other". An Info that has a Creator but no Producer gains none,
    // which is why those rows expect "".
    const Case cases[] = {
        {"no Info", {}, {}, {}, "FolivoPro", "FolivoPro", {}, false},
        {"an empty creator", "<< /Creator () /Producer (Other) >>", {}, {}, "FolivoPro", "Other", {}, false},
        {"attribute forms gain a description", "<< /Creator (C) >>", metadataStream(attributePacket), "About", "C", "", "About", false},
        {"a packet that is not XML", "<< /Creator (C) >>", metadataStream(notXML), "About", "C", "", "", true},
        {"a compressed packet", "<< /Creator (C) >>", {}, "About", "C", "", "About", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder = PdfBuilder::withPages(1);
        if (!c.info.isEmpty()) {
            builder.add(9, c.info);
            builder.trailerExtra = "/Info 9 0 R";
        }
        QByteArray packet = c.packet;
        if (QByteArray(c.name) == "a compressed packet") {
            // qCompress puts four bytes with the uncompressed size before the zlib data.
            // FlateDecode expects the zlib data alone, so they are cut off.
            const QByteArray deflated = qCompress(attributePacket).mid(4);
            packet = metadataStream(deflated, "/Filter /FlateDecode");
        }
        if (!packet.isEmpty()) {
            builder.add(8, packet);
            // The catalogue is given again as object 1, now pointing at the packet; without the
            // reference the stream would be in the file but not be its metadata.
            builder.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>");
        }
        JXFolivoDocument document;
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".pdf");
        const QString path = openCopy(document, writeFixture(name, builder.build()), name);
        KVDocInfoController controller;
        controller.setDocument(&document);
        // Cases without a subject still need a change on record, so that the save stamps the file
        // without any edit of a field.
        if (!c.subject.isNull())
            ASSERT_TRUE(controller.editField(Field::Subject, c.subject));
        else
            document.updateChangeCount(JXDocumentChange::Done);
        // The capture has to stand before the save, which is when the message about a packet left
        // alone appears.
        KVPDFLogCapture log;
        ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
        EXPECT_EQ(qpdfCheck(path).exitCode, 0);
        EXPECT_EQ(pdfinfoField(path, QStringLiteral("Creator")), c.creator);
        EXPECT_EQ(pdfinfoField(path, QStringLiteral("Producer")), c.producer);
        const QByteArray saved = docInfoQpdfPacket(path);
        // The two sides agree both ways: no packet appears where there was none, and none is lost
        // where there was one.
        EXPECT_EQ(saved.isEmpty(), c.description.isNull()) << "a file without a packet gains none";
        if (c.packetKept) {
            // Left alone means the same bytes, and the log must say so, since Info and packet are
            // then no longer in step.
            EXPECT_EQ(saved, notXML);
            EXPECT_TRUE(log.messages.join(u'\n').contains("XMP packet was left")) << log.messages.join(u'\n').toStdString();
        } else if (!c.description.isNull()) {
            // The packet is read back decoded, so the plain and the compressed case share these
            // checks. The Producer attribute must outlast the added description.
            EXPECT_EQ(docInfoXPath(saved, "//*[local-name()='description']//*[local-name()='li']", m_dir.path()), c.description);
            EXPECT_EQ(docInfoXPath(saved, "//@*[local-name()='Producer']", m_dir.path()), "Other");
        }
        controller.setDocument(nullptr);
    }
}

TEST_F(KVDocInfoSaveTest, RC4PacketsStayInClearOrEncryptedAsTheFileHadThem)
{
    for (const char *name : {"V4-clearmeta.pdf", "V4.pdf"}) {
        SCOPED_TRACE(name);
        const QString source = QDir(corpusDir()).filePath(QStringLiteral("qpdf/") + QString::fromLatin1(name));
        // GTEST_SKIP leaves the whole test and not just this round of the loop, so one missing
        // file skips the other one too.
        if (!QFileInfo::exists(source))
            GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
        const bool clear = QByteArray(name) == "V4-clearmeta.pdf";
        JXFolivoDocument document;
        const QString path = openCopy(document, source, QString::fromLatin1(name));
        KVDocInfoController controller;
        controller.setDocument(&document);
        ASSERT_TRUE(controller.editField(Field::Title, QStringLiteral("New")));
        ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
        EXPECT_EQ(qpdfCheck(path).exitCode, 0);
        // The save must keep the file's encryption at revision 4, neither dropping it nor moving
        // it to another.
        EXPECT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), path}).out.contains("R = 4"));

        int number = 0;
        const QByteArray packet = docInfoQpdfPacket(path, &number);
        // qpdf decrypts the packet where needed, so the new title is expected from both files.
        EXPECT_EQ(docInfoXPath(packet, kDocInfoTitleItem, m_dir.path()), "New");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // This looks at the raw bytes and not through a tool: the packet's opening mark can be
        // found in the file only if its stream was stored in clear.
        EXPECT_EQ(file.readAll().contains("<?xpacket"), clear);
        // The date is looked up under the name ModDate here, unlike the ModifyDate of the
        // Ghostscript packet, and must match the Info stamp. A missing element would give "" and
        // fail.
        if (clear)
            EXPECT_EQ(docInfoXPath(packet, "//*[local-name()='ModDate']", m_dir.path()),
                      KVDocInfoXMP::xmpDate(docInfoRawEntry(path, QStringLiteral("ModDate"))));
        controller.setDocument(nullptr);
    }
}
