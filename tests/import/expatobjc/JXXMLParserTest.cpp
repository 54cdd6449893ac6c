// The XML tree reader: where text lands, namespaced names, errors reported once, input split
// across expat's buffers, and what hostile documents end in (expat's own limits, no file read,
// no recursion on a deep tree).
#include "JXXMLParser.h"
#include "KVLog.h"
#include "XMLByteExtensions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

int xmlParseErrorLines(const KVPDFLogCapture &log)
{
    int count = 0;
    for (const QString &message : log.messages)
        count += message.startsWith(QStringLiteral("XML Parse Error ")) ? 1 : 0;
    return count;
}

// A document whose text straddles the first 8,192-byte buffer: the two bytes of "é" sit on
// either side of the boundary.
QByteArray xmlSplitDocument()
{
    QByteArray head = "<a><b>";
    const qsizetype before = 8191 - head.size();
    QByteArray text = QByteArray(before, 'x') + "\xC3\xA9" + QByteArray(100, 'y');
    return head + text + "</b></a>";
}

QByteArray xmlBillionLaughs()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        QByteArray refs;
        for (int k = 0; k < 10; ++k)
            refs += "&lol" + QByteArray::number(i - 1) + ";";
        doc += "<!ENTITY lol" + QByteArray::number(i) + " \"" + refs + "\">\n";
    }
    doc += "]>\n<lolz>&lol9;</lolz>\n";
    return doc;
}

struct XMLTreeCase {
    const char *what;
    QByteArray input;
    std::function<void(const JXXMLData &root)> check;
};

TEST(JXXMLParserTest, TreesFromTheTable)
{
    const QByteArray ns = "http://www.w3.org/2000/svg";
    const std::vector<XMLTreeCase> cases = {
        {"text before a child is replaced by the text after it", "<a>x<b/>y</a>",
         [](const JXXMLData &a) {
             EXPECT_EQ(a.textData(), "y");
             ASSERT_EQ(a.childCount(), 1);
             EXPECT_EQ(a.childAtIndex(0)->nodeString(), "b");
             EXPECT_TRUE(a.childAtIndex(0)->textData().isNull());
             EXPECT_EQ(a.childAtIndex(0)->parentData(), &a);
             EXPECT_EQ(a.childAtIndex(1), nullptr);
             EXPECT_EQ(a.childAtIndex(-1), nullptr);
         }},
        {"blank text is dropped", "<a>  \n\t\r\n</a>",
         [](const JXXMLData &a) { EXPECT_TRUE(a.textData().isNull()); }},
        {"a run blank for its first 128 bytes is dropped whatever follows",
         "<a>" + QByteArray(128, ' ') + "text</a>", [](const JXXMLData &a) { EXPECT_TRUE(a.textData().isNull()); }},
        {"a run with a character within its first 128 bytes is kept",
         "<a>" + QByteArray(127, ' ') + "t</a>",
         [](const JXXMLData &a) { EXPECT_EQ(a.textData(), QByteArray(127, ' ') + "t"); }},
        {"namespaced names are uri|name", "<svg xmlns=\"" + ns + "\"><g id=\"x\"/></svg>",
         [ns](const JXXMLData &svg) {
             EXPECT_EQ(svg.nodeString(), ns + "|svg");
             ASSERT_EQ(svg.childCount(), 1);
             EXPECT_EQ(svg.childAtIndex(0)->nodeString(), ns + "|g");
             ASSERT_NE(svg.childAtIndex(0)->objectForKey("id"), nullptr);
             EXPECT_EQ(*svg.childAtIndex(0)->objectForKey("id"), "x");
         }},
        {"attributes in order, entities decoded, missing ones null", "<a k=\"1 &amp; 2\" e=\"\" z='&#x41;'/>",
         [](const JXXMLData &a) {
             ASSERT_EQ(a.attributes().size(), 3u);
             EXPECT_EQ(a.attributes()[0].first, "k");
             EXPECT_EQ(*a.objectForKey("k"), "1 & 2");
             ASSERT_NE(a.objectForKey("e"), nullptr);
             EXPECT_TRUE(a.objectForKey("e")->isEmpty());
             EXPECT_EQ(*a.objectForKey("z"), "A");
             EXPECT_EQ(a.objectForKey("missing"), nullptr);
             EXPECT_EQ(a.description(), QStringLiteral("JXXMLData a; #0 children; attributes: {k = 1 & 2; e = ; z = A}"));
         }},
        {"text split across two buffers inside a UTF-8 character", xmlSplitDocument(),
         [](const JXXMLData &a) {
             ASSERT_EQ(a.childCount(), 1);
             const QString text = a.childAtIndex(0)->textDataString();
             EXPECT_EQ(text.size(), 8191 - 6 + 1 + 100);
             EXPECT_EQ(text.at(8191 - 6), QChar(0xE9));
         }},
        {"an external entity is never read",
         "<!DOCTYPE a [<!ENTITY h SYSTEM \"file:///etc/hostname\">]><a>[&h;]</a>",
         [](const JXXMLData &a) { EXPECT_EQ(a.textData(), "[]"); }},
        {"text after the root's end tag is never delivered", "<a><b/>kept</a>",
         [](const JXXMLData &a) { EXPECT_EQ(a.textData(), "kept"); }},
    };
    for (const XMLTreeCase &c : cases) {
        SCOPED_TRACE(c.what);
        KVPDFLogCapture log;
        const std::unique_ptr<JXXMLParser> parser = JXXMLParser::parse(c.input);
        ASSERT_NE(parser, nullptr);
        ASSERT_NE(parser->root(), nullptr);
        EXPECT_FALSE(parser->hasError());
        EXPECT_EQ(xmlParseErrorLines(log), 0);
        c.check(*parser->root());
    }
}

struct XMLFailureCase {
    const char *what;
    QByteArray input;
    int code; // expat's error code
};

TEST(JXXMLParserTest, MalformedDocumentsAnswerNullWithOneErrorLine)
{
    QByteArray unclosedLong = "<a><b>";
    unclosedLong += QByteArray(40000, 'x'); // several buffers after the error would each fail again
    const std::vector<XMLFailureCase> cases = {
        {"an unclosed element", "<a><b></a>", 7},
        {"an unclosed element, then five more buffers", "<a></b>" + QByteArray(5 * 8192, ' '), 7},
        {"no element at all", "", 3},
        {"an attribute without its closing quote", "<a b=\"1>", 5},
        {"bytes that are not UTF-8", "<a>\xFF\xFE</a>", 4},
        {"a second root", "<a/><b/>", 9},
        {"a billion laughs", xmlBillionLaughs(), 43},
        {"an undefined entity", "<a>&nope;</a>", 11},
        {"text cut off", unclosedLong, 3},
        // The tree takes attribute names as distinct without looking: these must never reach it.
        {"an attribute named twice", "<a x=\"1\" y=\"2\" x=\"3\"/>", 8},
        {"one namespaced attribute under two prefixes", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", 8},
    };
    for (const XMLFailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        KVPDFLogCapture log;
        EXPECT_EQ(JXXMLParser::parse(c.input), nullptr);
        EXPECT_EQ(xmlParseErrorLines(log), 1) << log.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("XML Parse Error %1 ").arg(c.code)))
            << log.messages.join(QLatin1Char('\n')).toStdString();
    }
}

long xmlPeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(JXXMLParserTest, BillionLaughsStopsQuicklyAndSmall)
{
    const QByteArray input = xmlBillionLaughs();
    const long before = xmlPeakKilobytes();
    KVPDFLogCapture log;
    EXPECT_EQ(JXXMLParser::parse(input), nullptr);
    // The stop is told by its reason, the amplification limit (error 43), where an expansion
    // run to its end fails otherwise or not at all; and by the memory it never took.
    EXPECT_LT(xmlPeakKilobytes() - before, 50 * 1024);
    EXPECT_TRUE(log.contains(QStringLiteral("XML Parse Error 43 ")));
}

// Attributes are kept in document order and found by name however many an element has. Built
// by a lookup among those already read, 200,000 took minutes; read straight in, well under a
// second.
TEST(JXXMLParserTest, AnElementOfManyAttributesKeepsThemInOrder)
{
    constexpr int count = 200000;
    QByteArray input = "<a xmlns:p=\"urn:p\"";
    input.reserve(count * 20);
    for (int i = 0; i < count; ++i)
        input += (i % 2 ? " p:n" : " n") + QByteArray::number(i) + "=\"v" + QByteArray::number(i) + '"';
    input += "/>";
    const std::unique_ptr<JXXMLParser> parser = JXXMLParser::parse(input);
    ASSERT_NE(parser, nullptr);
    const JXXMLData &root = *parser->root();
    ASSERT_EQ(root.attributes().size(), size_t(count));
    int misplaced = 0;
    for (int i = 0; i < count; ++i) {
        const JXXMLData::Attribute &attribute = root.attributes()[size_t(i)];
        const QByteArray name = (i % 2 ? "urn:p|n" : "n") + QByteArray::number(i);
        misplaced += attribute.first != name || attribute.second != "v" + QByteArray::number(i);
    }
    EXPECT_EQ(misplaced, 0);
    for (const int i : {0, 1, count / 2, count - 1}) {
        const QByteArray name = (i % 2 ? "urn:p|n" : "n") + QByteArray::number(i);
        const QByteArray *value = root.objectForKey(name);
        ASSERT_NE(value, nullptr) << name.constData();
        EXPECT_EQ(*value, "v" + QByteArray::number(i));
    }
    EXPECT_EQ(root.objectForKey("n1"), nullptr); // namespaced, so only under its full name
}

TEST(JXXMLParserTest, DeepTreeIsBuiltAndFreedWithoutRecursion)
{
    // Deep enough that a recursive free overflows an 8 MB stack.
    constexpr int depth = 300000;
    QByteArray input;
    input.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        input += "<a>";
    input += "deep";
    for (int i = 0; i < depth; ++i)
        input += "</a>";
    std::unique_ptr<JXXMLParser> parser = JXXMLParser::parse(input);
    ASSERT_NE(parser, nullptr);
    const JXXMLData *node = parser->root();
    int levels = 1;
    while (node->childCount() == 1) {
        node = node->childAtIndex(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(node->textData(), "deep");
    parser.reset();
}

TEST(JXXMLParserTest, BaseParserReportsBothLinesAndReadsNothing)
{
    struct CountingParser : XMLParser {
        CountingParser() : XMLParser(nullptr, '|', 0, StartElementHandler | NoNamespaceProcessing) {}
        int dataRead(char *buffer, int length) override
        {
            const QByteArray doc = "<x:a xmlns:x=\"u\"><x:b/></x:a>";
            if (given || length < doc.size())
                return 0;
            given = true;
            memcpy(buffer, doc.constData(), size_t(doc.size()));
            return int(doc.size());
        }
        void startElement(const char *name, const char **attributes) override
        {
            XMLParser::startElement(name, attributes);
            names << QByteArray(name);
        }
        bool given = false;
        QByteArrayList names;
    };
    CountingParser plain;
    EXPECT_EQ(plain.bufferSize(), XMLParser::kDefaultBufferSize);
    EXPECT_TRUE(plain.start());
    EXPECT_EQ(plain.names, (QByteArrayList{"x:a", "x:b"})); // as written without namespaces

    KVPDFLogCapture log;
    XMLParser empty(nullptr, '|', 64, 0);
    EXPECT_FALSE(empty.start()); // no input at all: "no element found"
    EXPECT_TRUE(log.contains(QStringLiteral("XMLParser: errorcode = 3")));
    EXPECT_TRUE(log.contains(QStringLiteral("XMLParser: Error string = no element found")));
    EXPECT_FALSE(XMLParser().start());
}

TEST(JXXMLParserTest, NoBufferEndsTheParseAsFailedWithOneReport)
{
    // expat cannot give a buffer this large: the parse must end there, never read into it.
    struct HugeBufferParser : XMLParser {
        HugeBufferParser() : XMLParser(nullptr, '|', std::numeric_limits<int>::max(), 0) {}
        int dataRead(char *, int) override
        {
            ++reads;
            return 0;
        }
        void errorHandler(int code, const QString &) override { codes << code; }
        int reads = 0;
        QList<int> codes;
    };
    HugeBufferParser parser;
    EXPECT_FALSE(parser.start());
    EXPECT_EQ(parser.reads, 0);
    EXPECT_EQ(parser.codes, QList<int>{1}); // XML_ERROR_NO_MEMORY
}

TEST(XMLByteExtensionsTest, WhitespaceAndHex)
{
    EXPECT_TRUE(isWhitespace(QByteArray()));
    EXPECT_TRUE(isWhitespace(" \t\r\n"));
    EXPECT_FALSE(isWhitespace(" x "));
    EXPECT_FALSE(isWhitespace(QByteArray(1, '\0')));
    EXPECT_TRUE(isWhitespace(QByteArray(128, ' ') + QByteArray(72, 'z'))); // 200 bytes, 128 blank
    EXPECT_FALSE(isWhitespace(QByteArray(127, ' ') + QByteArray(73, 'z')));

    EXPECT_EQ(stringWithHexBytes(QByteArray("\x00\xAB\xFF", 3)), QStringLiteral("00ABFF"));
    EXPECT_EQ(stringWithHexBytes(QByteArray()), QString());
    EXPECT_EQ(stringWithHexBytes("\x10\x9f"), QStringLiteral("109F"));
}

} // namespace

namespace {

// Every callback a parser can install, written down in the order expat makes them.
struct RecordingXMLParser : XMLParser {
    RecordingXMLParser(QByteArray document, uint32_t flags, int externalAnswer)
        : XMLParser(nullptr, '|', 64, flags), doc(std::move(document)), answer(externalAnswer)
    {
    }
    int dataRead(char *buffer, int length) override
    {
        const int n = int(std::min<qsizetype>(length, doc.size() - at));
        memcpy(buffer, doc.constData() + at, size_t(n));
        at += n;
        return n;
    }
    void errorHandler(int code, const QString &) override { events << "error " + QByteArray::number(code); }
    void startElement(const char *name, const char **attributes) override
    {
        XMLParser::startElement(name, attributes);
        events << "start " + QByteArray(name);
    }
    void endElement(const char *name) override
    {
        XMLParser::endElement(name);
        events << "end " + QByteArray(name);
    }
    void data(const QByteArray &text) override { events << "data " + text; }
    void processingInstruction(const char *target, const char *data) override
    {
        events << "pi " + QByteArray(target) + " " + QByteArray(data);
    }
    void comment(const char *text) override { events << "comment " + QByteArray(text); }
    void startCdata() override { events << "cdata"; }
    void endCdata() override { events << "/cdata"; }
    int externalEntity(const char *context, const char *, const char *, const char *systemId) override
    {
        // The context also names the namespaces in force; the system id is the entity's own.
        events << "external " + QByteArray(systemId);
        return answer < 0 ? XMLParser::externalEntity(context, nullptr, nullptr, systemId) : answer;
    }
    void unparsedEntityDecl(const char *name, const char *, const char *systemId, const char *, const char *notation) override
    {
        events << "unparsed " + QByteArray(name) + " " + QByteArray(systemId) + " " + QByteArray(notation);
    }
    void startPrefixMapping(const char *uri, const char *prefix) override
    {
        events << "prefix " + QByteArray(prefix) + "=" + QByteArray(uri);
    }
    void endPrefixMapping(const char *prefix) override { events << "/prefix " + QByteArray(prefix); }
    void defaultHandler(const char *text, int length) override { defaultText += QByteArray(text, length); }

    QByteArray doc;
    qsizetype at = 0;
    int answer;
    QByteArrayList events;
    QByteArray defaultText;
};

} // namespace

// Each installed handler hears its own part of the document and the others stay silent; an
// external entity is never fetched: the base refuses it (the parse fails), and without the
// handler the reference is skipped.
TEST(JXXMLParserTest, EveryInstalledHandlerHearsItsPartAndNoOther)
{
    const QByteArray document = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE r [\n<!NOTATION gif SYSTEM \"image/gif\">\n"
                                "<!ENTITY pic SYSTEM \"pic.gif\" NDATA gif>\n<!ENTITY ext SYSTEM \"ext.xml\">\n]>\n"
                                "<r xmlns:p=\"urn:p\"><?go now?><!--note--><![CDATA[a<b]]><p:e/>&ext;</r>";
    using P = XMLParser;
    const uint32_t elements = P::StartElementHandler | P::EndElementHandler | P::CharacterDataHandler;
    const uint32_t all = elements | P::ProcessingInstructionHandler | P::CommentHandler | P::CdataSectionHandler |
                         P::ExternalEntityRefHandler | P::UnparsedEntityDeclHandler | P::NamespaceDeclHandler;
    const struct {
        const char *what;
        uint32_t flags;
        int externalAnswer; // -1: the base's answer
        bool wellFormed;
        QByteArrayList events;
    } rows[] = {
        {"every handler, the entity taken as read", all, 1, true,
         {"unparsed pic pic.gif gif", "prefix p=urn:p", "start r", "pi go now", "comment note", "cdata", "/cdata",
          "data a<b", "start urn:p|e", "end urn:p|e", "external ext.xml", "end r", "/prefix p"}},
        {"the base refuses the external entity", all, -1, false,
         {"unparsed pic pic.gif gif", "prefix p=urn:p", "start r", "pi go now", "comment note", "cdata", "/cdata",
          "data a<b", "start urn:p|e", "end urn:p|e", "external ext.xml", "error 21"}},
        {"elements alone: the rest is silent and the entity skipped", elements, -1, true,
         {"start r", "data a<b", "start urn:p|e", "end urn:p|e", "end r"}},
        {"no namespaces: names as written, no prefix events", all | P::NoNamespaceProcessing, 1, true,
         {"unparsed pic pic.gif gif", "start r", "pi go now", "comment note", "cdata", "/cdata", "data a<b", "start p:e",
          "end p:e", "external ext.xml", "end r"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        KVPDFLogCapture quiet;
        RecordingXMLParser parser(document, row.flags, row.externalAnswer);
        EXPECT_EQ(parser.start(), row.wellFormed);
        EXPECT_EQ(parser.events, row.events);
    }

    // The default handler alone hears the markup no other handler takes, as written.
    RecordingXMLParser plain(document, P::DefaultHandler, 1);
    EXPECT_TRUE(plain.start());
    EXPECT_TRUE(plain.events.isEmpty());
    EXPECT_TRUE(plain.defaultText.contains("<r xmlns:p=\"urn:p\">")) << plain.defaultText.toStdString();
    EXPECT_TRUE(plain.defaultText.contains("<!--note-->")) << plain.defaultText.toStdString();
    EXPECT_TRUE(plain.defaultText.contains("&ext;")) << plain.defaultText.toStdString();
}
