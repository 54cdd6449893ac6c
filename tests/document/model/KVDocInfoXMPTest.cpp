// The XMP packet kept in step with Info: each changed entry written where the packet holds it
// (element or attribute), missing ones added with their namespace, old pdf-namespace names
// followed, everything else kept, and packets that cannot be kept in step refused.
#include "KVDocInfoXMP.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// The packet Ghostscript 10's pdfwrite writes (pdfmark Title "T1", Author "A1", Creator
// "Other"), as in tests/data/docinfo/gs-title-t1.pdf.
const QByteArray kGhostscriptPacket = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<?adobe-xap-filters esc="CRLF"?>
<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='XMP toolkit 2.9.1-13, framework 1.6'>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:iX='http://ns.adobe.com/iX/1.0/'>
<rdf:Description rdf:about="" xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='GPL Ghostscript 10.00.0'/>
<rdf:Description rdf:about="" xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:ModifyDate>2026-12-15T23:46:58Z</xmp:ModifyDate>
<xmp:CreateDate>2026-12-15T23:46:58Z</xmp:CreateDate>
<xmp:CreatorTool>Other</xmp:CreatorTool></rdf:Description>
<rdf:Description rdf:about="" xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='application/pdf'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T1</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>A1</rdf:li></rdf:Seq></dc:creator></rdf:Description>
</rdf:RDF>
</x:xmpmeta>
                                                                        
<?xpacket end='w'?>)";

// A 2001-style packet: no x:xmpmeta, a bare about, a byte count, and Info's dates under pdf:.
const QByteArray kOldPacket = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' bytes='770'?>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
 <rdf:Description about='' xmlns='http://ns.adobe.com/pdf/1.3/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>
  <pdf:ModDate>2003-10-10T18:04:32-03:00</pdf:ModDate>
  <pdf:CreationDate>2003-10-10T18:04:32-03:00</pdf:CreationDate>
  <pdf:Title>Old</pdf:Title>
 </rdf:Description>
</rdf:RDF>
<?xpacket end='r'?>)";

// Every property in attribute form, and no dc:description.
const QByteArray kAttributePacket = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="uuid:1" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" pdf:Producer="P" pdf:Keywords="k" xmp:CreatorTool="C"/>
</rdf:RDF></x:xmpmeta>)";

// The text of every element (namespace, local name), in document order, joined by "|"; and
// whether the packet is well-formed.
struct PacketView {
    bool wellFormed = false;
    QByteArray packet;

    QStringList texts(const QString &ns, const QString &name) const
    {
        QStringList out;
        QXmlStreamReader reader(packet);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.namespaceUri() == ns && reader.name() == name)
                out << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        return out;
    }
    QStringList attributes(const QString &ns, const QString &name) const
    {
        QStringList out;
        QXmlStreamReader reader(packet);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.attributes().hasAttribute(ns, name))
                out << reader.attributes().value(ns, name).toString();
        return out;
    }
};

PacketView viewOf(const QByteArray &packet)
{
    QXmlStreamReader reader(packet);
    while (!reader.atEnd())
        reader.readNext();
    return {!reader.hasError(), packet};
}

const QString kDC = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kXMP = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString kPDF = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString kRDFNS = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");

// Pins the process's zone for one scope (Qt reads TZ at each conversion).
class XMPScopedZone {
public:
    explicit XMPScopedZone(const char *zone)
    {
        if (const char *previous = std::getenv("TZ"))
            m_previous = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~XMPScopedZone()
    {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_previous;
};

} // namespace

TEST(KVDocInfoXMPTest, AGhostscriptPacketTakesTheNewTitleAndDateAndKeepsTheRest)
{
    QString reason;
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(
        kGhostscriptPacket, {{"Title", QStringLiteral("Überprüfung – 東京")}, {"ModDate", "D:20261216051821+05'30'"}}, &reason);
    ASSERT_TRUE(updated) << reason.toStdString();
    const PacketView view = viewOf(*updated);
    ASSERT_TRUE(view.wellFormed) << updated->toStdString();
    EXPECT_EQ(view.texts(kDC, "title"), QStringList{QStringLiteral("Überprüfung – 東京")});
    EXPECT_EQ(view.texts(kXMP, "ModifyDate"), QStringList{"2026-12-16T05:18:21+05:30"});
    // MetadataDate was missing: added once, beside the packet's own properties.
    EXPECT_EQ(view.texts(kXMP, "MetadataDate"), QStringList{"2026-12-16T05:18:21+05:30"});
    // Everything not changed stays as it was.
    EXPECT_EQ(view.texts(kXMP, "CreateDate"), QStringList{"2026-12-15T23:46:58Z"});
    EXPECT_EQ(view.texts(kXMP, "CreatorTool"), QStringList{"Other"});
    EXPECT_EQ(view.texts(kDC, "creator"), QStringList{"A1"});
    EXPECT_EQ(view.attributes(kPDF, "Producer"), QStringList{"GPL Ghostscript 10.00.0"});
    EXPECT_EQ(view.attributes(kDC, "format"), QStringList{"application/pdf"});
    EXPECT_TRUE(updated->startsWith("<?xpacket begin="));
    EXPECT_TRUE(updated->endsWith("<?xpacket end='w'?>") || updated->endsWith("<?xpacket end=\"w\"?>"));
    EXPECT_TRUE(updated->contains("<?adobe-xap-filters esc=\"CRLF\"?>"));
}

TEST(KVDocInfoXMPTest, EachEntryReachesItsPropertiesWhereverTheyStand)
{
    struct Case {
        const char *name;
        QByteArray packet;
        std::vector<KVDocInfoXMP::InfoChange> changes;
        QString ns, property;
        bool attribute;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"an attribute is rewritten as an attribute", kAttributePacket, {{"Producer", "New producer"}}, kPDF, "Producer", true, {"New producer"}},
        {"keywords as an attribute", kAttributePacket, {{"Keywords", "a, b"}}, kPDF, "Keywords", true, {"a, b"}},
        {"creator tool as an attribute", kAttributePacket, {{"Creator", "Tool"}}, kXMP, "CreatorTool", true, {"Tool"}},
        {"a missing description is added", kAttributePacket, {{"Subject", "About it"}}, kDC, "description", false, {"About it"}},
        {"a missing author is added as a list of one", kAttributePacket, {{"Author", "Ann"}}, kDC, "creator", false, {"Ann"}},
        {"an author list becomes the one author", kGhostscriptPacket, {{"Author", "B & C <x>"}}, kDC, "creator", false, {"B & C <x>"}},
        {"an empty entry adds nothing", kAttributePacket, {{"Subject", ""}}, kDC, "description", false, {}},
        {"an old packet's pdf:Title follows Title", kOldPacket, {{"Title", "New"}}, kPDF, "Title", false, {"New"}},
        {"an old packet's pdf:ModDate follows ModDate", kOldPacket, {{"ModDate", "D:20261215120000Z"}}, kPDF, "ModDate", false,
         {"2026-12-15T12:00:00Z"}},
        {"an old packet gains xmp:ModifyDate", kOldPacket, {{"ModDate", "D:20261215120000Z"}}, kXMP, "ModifyDate", false,
         {"2026-12-15T12:00:00Z"}},
        {"pdf:Author is not added where missing", kOldPacket, {{"Author", "Ann"}}, kPDF, "Author", false, {}},
        {"a date that is no date is not written", kOldPacket, {{"CreationDate", "yesterday"}}, kPDF, "CreationDate", false,
         {"2003-10-10T18:04:32-03:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(c.packet, c.changes, &reason);
        ASSERT_TRUE(updated) << reason.toStdString();
        const PacketView view = viewOf(*updated);
        ASSERT_TRUE(view.wellFormed) << updated->toStdString();
        EXPECT_EQ(c.attribute ? view.attributes(c.ns, c.property) : view.texts(c.ns, c.property), c.expected)
            << updated->toStdString();
    }
}

TEST(KVDocInfoXMPTest, AddedPropertiesNameTheSameSubjectInTheirOwnDescription)
{
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(kAttributePacket, {{"Subject", "S"}});
    ASSERT_TRUE(updated);
    EXPECT_EQ(viewOf(*updated).attributes(kRDFNS, "about"), (QStringList{"uuid:1", "uuid:1"}));
    // The old packet's bare about names the document too; its stale byte count goes.
    const std::optional<QByteArray> old = KVDocInfoXMP::updatedPacket(kOldPacket, {{"Title", "T"}});
    ASSERT_TRUE(old);
    EXPECT_EQ(viewOf(*old).attributes(kRDFNS, "about"), QStringList{""});
    EXPECT_EQ(viewOf(*old).texts(kDC, "title"), QStringList{"T"});
    EXPECT_FALSE(old->contains("bytes="));
}

TEST(KVDocInfoXMPTest, AnAltKeepsItsOtherLanguagesAndGainsADefaultWhenItHasNone)
{
    const QByteArray packet = R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li xml:lang="de-DE">Titel</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li xml:lang="x-default">old</rdf:li><rdf:li xml:lang="fr">vieux</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>)";
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(packet, {{"Title", "Title"}, {"Subject", "new"}});
    ASSERT_TRUE(updated);
    QXmlStreamReader reader(*updated);
    QStringList items;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"li") {
            const QString lang =
                reader.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang")).toString();
            items << lang + u'=' + reader.readElementText();
        }
    EXPECT_FALSE(reader.hasError());
    EXPECT_EQ(items, (QStringList{"x-default=Title", "de-DE=Titel", "x-default=new", "fr=vieux"}));
}

TEST(KVDocInfoXMPTest, PacketsThatCannotBeKeptInStepAreRefusedAndUnchangedOnesKeptByteForByte)
{
    struct Case {
        const char *name;
        QByteArray packet;
        bool refused;
    };
    const Case cases[] = {
        {"not XML", "this is not xml <<<", true},
        {"cut short", kGhostscriptPacket.left(300), true},
        {"no RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", true},
        {"empty", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        EXPECT_FALSE(KVDocInfoXMP::updatedPacket(c.packet, {{"Title", "T"}}, &reason));
        EXPECT_FALSE(reason.isEmpty());
    }
    // Nothing the packet holds or gains: its own bytes.
    EXPECT_EQ(KVDocInfoXMP::updatedPacket(kOldPacket, {{"Author", ""}}), kOldPacket);
    EXPECT_EQ(KVDocInfoXMP::updatedPacket(kGhostscriptPacket, {}), kGhostscriptPacket);
}

TEST(KVDocInfoXMPTest, DatesCarryTheirOffset)
{
    const XMPScopedZone zone("Asia/Kolkata");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821+05'30'"), "2026-12-16T05:18:21+05:30");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821Z00'00'"), "2026-12-16T05:18:21Z");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821-03'00'"), "2026-12-16T05:18:21-03:00");
    // Without a zone the fields are local time, whose offset is spelt out.
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821"), "2026-12-16T05:18:21+05:30");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:2023"), "2023-01-01T00:00:00+05:30");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("yesterday"), QString());
}
