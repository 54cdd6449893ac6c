// The XMP packet kept in step with Info: each changed entry written where the packet holds it
// (element or attribute), missing ones added with their namespace, old pdf-namespace names
// followed, everything else kept, and packets that cannot be kept in step refused.
#include "KVDocInfoXMP.h"

#include "support/ScopedTimeZone.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The packet Ghostscript 10's pdfwrite writes (pdfmark Title "T1", Author "A1", Creator
// "Other"), as in tests/data/docinfo/gs-title-t1.pdf.
const QByteArray kXmpGhostscriptPacket = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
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
const QByteArray kXmpOldPacket = R"(<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d' bytes='770'?>
<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
 <rdf:Description about='' xmlns='http://ns.adobe.com/pdf/1.3/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>
  <pdf:ModDate>2003-10-10T18:04:32-03:00</pdf:ModDate>
  <pdf:CreationDate>2003-10-10T18:04:32-03:00</pdf:CreationDate>
  <pdf:Title>Old</pdf:Title>
 </rdf:Description>
</rdf:RDF>
<?xpacket end='r'?>)";

// Every property in attribute form, and no dc:description.
const QByteArray kXmpAttributePacket = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="uuid:1" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" pdf:Producer="P" pdf:Keywords="k" xmp:CreatorTool="C"/>
</rdf:RDF></x:xmpmeta>)";

// The text of every element (namespace, local name), in document order, joined by "|"; and
// whether the packet is well-formed.
struct XmpPacketView {
    // Both readers below stop at the first XML error and return what they found so far. A broken
    // packet could therefore look like one that merely lacks a property, which is why tests check
    // this flag before they compare lists.
    bool wellFormed = false;
    QByteArray packet;

    // Gives one entry per matching element and compares the namespace URI, so the packet's choice
    // of prefix doesn't matter. Child text is included, which flattens the rdf:Alt or rdf:Seq
    // wrapper: a dc:title holding one rdf:li "T1" gives "T1". Trimming removes the line breaks
    // around the wrappers.
    QStringList texts(const QString &ns, const QString &name) const
    {
        QStringList out;
        QXmlStreamReader reader(packet);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.namespaceUri() == ns && reader.name() == name)
                out << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        return out;
    }
    // The attribute is tested for presence before its value is read, so a present but empty
    // attribute gives one empty string and a missing one gives no entry. The rdf:about checks
    // depend on that difference.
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

// Reads the packet to its end once, just to learn whether it parses. atEnd() also turns true after
// an error, so the loop ends for broken input too, and hasError() then tells the two apart.
XmpPacketView xmpViewOf(const QByteArray &packet)
{
    QXmlStreamReader reader(packet);
    while (!reader.atEnd())
        reader.readNext();
    return {!reader.hasError(), packet};
}

const QString kXmpTestDC = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kXmpTestXMP = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString kXmpTestPDF = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString kXmpTestRDF = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");

} // namespace

TEST(KVDocInfoXMPTest, AGhostscriptPacketTakesTheNewTitleAndDateAndKeepsTheRest)
{
    // Filled when a packet is refused, and printed by the assertion below. That assertion must
    // come before the optional is dereferenced.
    QString reason;
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(
        kXmpGhostscriptPacket, {{"Title", QStringLiteral("Überprüfung – 東京")}, {"ModDate", "D:20261216051821+05'30'"}}, &reason);
    ASSERT_TRUE(updated) << reason.toStdString();
    // The view compares whole lists, so a property written a second time fails just like a missing
    // one: two dc:title elements would give two entries, not one.
    const XmpPacketView view = xmpViewOf(*updated);
    ASSERT_TRUE(view.wellFormed) << updated->toStdString();
    EXPECT_EQ(view.texts(kXmpTestDC, "title"), QStringList{QStringLiteral("Überprüfung – 東京")});
    // The PDF date D:20261216051821+05'30' keeps its clock time and its offset. It becomes
    // 05:18:21+05:30 and is not converted to UTC, although the packet's old dates were in UTC.
    EXPECT_EQ(view.texts(kXmpTestXMP, "ModifyDate"), QStringList{"2026-12-16T05:18:21+05:30"});
    // MetadataDate was missing: added once, beside the packet's own properties.
    EXPECT_EQ(view.texts(kXmpTestXMP, "MetadataDate"), QStringList{"2026-12-16T05:18:21+05:30"});
    // Everything not changed stays as it was.
    EXPECT_EQ(view.texts(kXmpTestXMP, "CreateDate"), QStringList{"2026-12-15T23:46:58Z"});
    EXPECT_EQ(view.texts(kXmpTestXMP, "CreatorTool"), QStringList{"Other"});
    EXPECT_EQ(view.texts(kXmpTestDC, "creator"), QStringList{"A1"});
    // Producer and format are attributes in this packet and must remain so. Had the rewrite turned
    // them into elements, these lists would be empty.
    EXPECT_EQ(view.attributes(kXmpTestPDF, "Producer"), QStringList{"GPL Ghostscript 10.00.0"});
    EXPECT_EQ(view.attributes(kXmpTestDC, "format"), QStringList{"application/pdf"});
    EXPECT_TRUE(updated->startsWith("<?xpacket begin="));
    // Either quote style is accepted in the trailer, but nothing may follow it.
    EXPECT_TRUE(updated->endsWith("<?xpacket end='w'?>") || updated->endsWith("<?xpacket end=\"w\"?>"));
    EXPECT_TRUE(updated->contains("<?adobe-xap-filters esc=\"CRLF\"?>"));
}

// Each case applies its changes to a fresh copy of a packet and looks at one property. A change
// that touches two properties takes two cases: ModDate on the old packet must rewrite pdf:ModDate
// and also add xmp:ModifyDate.
TEST(KVDocInfoXMPTest, EachEntryReachesItsPropertiesWhereverTheyStand)
{
    struct Case {
        const char *name;
        QByteArray packet;
        std::vector<KVDocInfoXMP::InfoChange> changes;
        QString ns, property;
        // Chooses how the result is read. A value written in the other form is not found, so this
        // also checks that attributes stay attributes and that added properties are elements.
        bool attribute;
        // One string per occurrence. An empty list means the property must be absent, as for an
        // empty Subject, or for pdf:Author, which is followed where present but not introduced.
        QStringList expected;
    };
    // The author "B & C <x>" has to be escaped when written, or the packet would stop being
    // well-formed; reading it back gives the plain text. The "yesterday" case expects the old date
    // to survive and the packet still to be accepted, so an unreadable date doesn't cause a
    // refusal.
    const std::vector<Case> cases = {
        {"an attribute is rewritten as an attribute", kXmpAttributePacket, {{"Producer", "New producer"}}, kXmpTestPDF, "Producer", true, {"New producer"}},
        {"keywords as an attribute", kXmpAttributePacket, {{"Keywords", "a, b"}}, kXmpTestPDF, "Keywords", true, {"a, b"}},
        {"creator tool as an attribute", kXmpAttributePacket, {{"Creator", "Tool"}}, kXmpTestXMP, "CreatorTool", true, {"Tool"}},
        {"a missing description is added", kXmpAttributePacket, {{"Subject", "About it"}}, kXmpTestDC, "description", false, {"About it"}},
        {"a missing author is added as a list of one", kXmpAttributePacket, {{"Author", "Ann"}}, kXmpTestDC, "creator", false, {"Ann"}},
        {"an author list becomes the one author", kXmpGhostscriptPacket, {{"Author", "B & C <x>"}}, kXmpTestDC, "creator", false, {"B & C <x>"}},
        {"an empty entry adds nothing", kXmpAttributePacket, {{"Subject", ""}}, kXmpTestDC, "description", false, {}},
        {"an old packet's pdf:Title follows Title", kXmpOldPacket, {{"Title", "New"}}, kXmpTestPDF, "Title", false, {"New"}},
        {"an old packet's pdf:ModDate follows ModDate", kXmpOldPacket, {{"ModDate", "D:20261215120000Z"}}, kXmpTestPDF, "ModDate", false,
         {"2026-12-15T12:00:00Z"}},
        {"an old packet gains xmp:ModifyDate", kXmpOldPacket, {{"ModDate", "D:20261215120000Z"}}, kXmpTestXMP, "ModifyDate", false,
         {"2026-12-15T12:00:00Z"}},
        {"pdf:Author is not added where missing", kXmpOldPacket, {{"Author", "Ann"}}, kXmpTestPDF, "Author", false, {}},
        {"a date that is no date is not written", kXmpOldPacket, {{"CreationDate", "yesterday"}}, kXmpTestPDF, "CreationDate", false,
         {"2003-10-10T18:04:32-03:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(c.packet, c.changes, &reason);
        ASSERT_TRUE(updated) << reason.toStdString();
        const XmpPacketView view = xmpViewOf(*updated);
        ASSERT_TRUE(view.wellFormed) << updated->toStdString();
        EXPECT_EQ(c.attribute ? view.attributes(c.ns, c.property) : view.texts(c.ns, c.property), c.expected)
            << updated->toStdString();
    }
}

// RDF ties properties to a subject through rdf:about. A property added in a new rdf:Description
// must repeat the existing value, or it would describe something other than the document.
TEST(KVDocInfoXMPTest, AddedPropertiesNameTheSameSubjectInTheirOwnDescription)
{
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(kXmpAttributePacket, {{"Subject", "S"}});
    ASSERT_TRUE(updated);
    // One entry comes from the packet's own description and one from the description added for
    // dc:description.
    EXPECT_EQ(xmpViewOf(*updated).attributes(kXmpTestRDF, "about"), (QStringList{"uuid:1", "uuid:1"}));
    // The old packet's bare about names the document too; its stale byte count goes.
    const std::optional<QByteArray> old = KVDocInfoXMP::updatedPacket(kXmpOldPacket, {{"Title", "T"}});
    ASSERT_TRUE(old);
    // A bare about is in no namespace, so the view does not count it. The single empty string is
    // therefore an rdf:about="" that the update wrote.
    EXPECT_EQ(xmpViewOf(*old).attributes(kXmpTestRDF, "about"), QStringList{""});
    EXPECT_EQ(xmpViewOf(*old).texts(kXmpTestDC, "title"), QStringList{"T"});
    EXPECT_FALSE(old->contains("bytes="));
}

TEST(KVDocInfoXMPTest, AnAltKeepsItsOtherLanguagesAndGainsADefaultWhenItHasNone)
{
    // The two arrays cover both situations: dc:title has only a German item and no default, while
    // dc:description has a default followed by a French item.
    const QByteArray packet = R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li xml:lang="de-DE">Titel</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li xml:lang="x-default">old</rdf:li><rdf:li xml:lang="fr">vieux</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>)";
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(packet, {{"Title", "Title"}, {"Subject", "new"}});
    ASSERT_TRUE(updated);
    QXmlStreamReader reader(*updated);
    QStringList items;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"li") {
            // The xml prefix is bound to this fixed namespace without any declaration, so the
            // attribute has to be looked up by that URI.
            const QString lang =
                reader.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang")).toString();
            items << lang + u'=' + reader.readElementText();
        }
    EXPECT_FALSE(reader.hasError());
    // The new default goes in front of "de-DE", while the existing default is replaced in its
    // place. The German and French items keep their text, since an Info entry carries no language.
    EXPECT_EQ(items, (QStringList{"x-default=Title", "de-DE=Titel", "x-default=new", "fr=vieux"}));
}

TEST(KVDocInfoXMPTest, PacketsThatCannotBeKeptInStepAreRefusedAndUnchangedOnesKeptByteForByte)
{
    struct Case {
        const char *name;
        QByteArray packet;
        bool refused;
    };
    // The first 300 bytes of the Ghostscript packet end long before its closing tags. The third
    // input is well-formed XML but has no rdf:RDF to hold a property, so parsing alone is not
    // enough for a packet to be accepted.
    const Case cases[] = {
        {"not XML", "this is not xml <<<", true},
        {"cut short", kXmpGhostscriptPacket.left(300), true},
        {"no RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", true},
        {"empty", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        // A refusal is an empty optional together with a reason, so a caller can tell it from an
        // unchanged packet.
        EXPECT_FALSE(KVDocInfoXMP::updatedPacket(c.packet, {{"Title", "T"}}, &reason));
        EXPECT_FALSE(reason.isEmpty());
    }
    // Nothing the packet holds or gains: its own bytes.
    EXPECT_EQ(KVDocInfoXMP::updatedPacket(kXmpOldPacket, {{"Author", ""}}), kXmpOldPacket);
    // An empty change list gives back the input instead of a reserialised packet. Comparing the
    // optional with the bytes also fails if the call refuses.
    EXPECT_EQ(KVDocInfoXMP::updatedPacket(kXmpGhostscriptPacket, {}), kXmpGhostscriptPacket);
}

TEST(KVDocInfoXMPTest, DatesCarryTheirOffset)
{
    // Fixes the local zone at +05:30 before any conversion, so the dates below without an offset
    // have one right answer on every machine.
    const KVScopedTimeZone zone("Asia/Kolkata");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821+05'30'"), "2026-12-16T05:18:21+05:30");
    // A zero offset given with Z is written as Z, not as +00:00.
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821Z00'00'"), "2026-12-16T05:18:21Z");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821-03'00'"), "2026-12-16T05:18:21-03:00");
    // Without a zone the fields are local time, whose offset is spelt out.
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:20261216051821"), "2026-12-16T05:18:21+05:30");
    // Parts that are left out take their lowest value: month 1, day 1 and midnight.
    EXPECT_EQ(KVDocInfoXMP::xmpDate("D:2023"), "2023-01-01T00:00:00+05:30");
    EXPECT_EQ(KVDocInfoXMP::xmpDate("yesterday"), QString());
}

TEST(KVDocInfoXMPTest, AUTF16PacketIsReadAndWrittenBackAsUTF8)
{
    QByteArray utf16;
    const QString text = QString::fromUtf8(kXmpOldPacket).replace(QStringLiteral("begin=''"), QStringLiteral("begin='\uFEFF'"));
    // The mark FE FF announces big-endian UTF-16, so the loop below writes the high byte of each
    // code unit first: "<" (U+003C) becomes 00 3C. Bytes are appended one at a time because the
    // many zero bytes would end a C string.
    utf16.append("\xFE\xFF");
    for (const QChar ch : text) {
        utf16.append(char(ch.unicode() >> 8));
        utf16.append(char(ch.unicode() & 0xFF));
    }
    QString reason;
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(utf16, {{"Title", QStringLiteral("Ü")}}, &reason);
    ASSERT_TRUE(updated) << reason.toStdString();
    // EF BB BF is U+FEFF in UTF-8. The mark inside the begin attribute must be re-encoded with the
    // rest of the text, while the leading FE FF must be gone.
    EXPECT_TRUE(updated->startsWith("<?xpacket begin='\xEF\xBB\xBF'") || updated->startsWith("<?xpacket begin=\"\xEF\xBB\xBF\""))
        << updated->left(40).toStdString();
    EXPECT_EQ(xmpViewOf(*updated).texts(kXmpTestPDF, "Title"), QStringList{QStringLiteral("Ü")});
}
