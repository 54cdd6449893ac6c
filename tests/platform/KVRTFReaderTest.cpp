// The rich-text reader: text and first-character attributes from what real writers produce,
// and bad data that must neither crash nor leak tables or skipped groups into the text. Then the
// whole text storage: runs and paragraphs from each writer's dialect, and hostile input that
// must end with the text read so far and a report that says what went wrong.
#include "KVRTF.h"
#include "KVRTFReader.h"
#include "support/FolivoTestPaths.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <optional>
#include <vector>

namespace {
// What a reading should yield. The initialisers are the values expected where the RTF sets
// nothing: 12 points and no colour. An empty fontName means that no font was found.
struct Expected {
    QString text;
    QString fontName;
    double fontSize = 12.0;
    std::optional<KVColor> color;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed reading
// therefore ends this case alone, and the caller's loop goes on to the next row.
void expectText(const QByteArray &rtf, const Expected &expected)
{
    const std::optional<KVRTFText> read = KVRTFReader::read(rtf);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->plainText, expected.text);
    EXPECT_EQ(read->fontName, expected.fontName);
    EXPECT_DOUBLE_EQ(read->fontSize, expected.fontSize);
    EXPECT_EQ(read->color, expected.color);
}
}

// Sizes in RTF are half points, so \fs36 is expected as 18.0. Font and colour numbers are looked
// up in the tables at the head of the data, and the expected attributes are those in force at the
// first character of text, whatever follows it.
TEST(KVRTFReaderTest, WritersTextAndFirstCharacterAttributes)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        Expected expected;
    };
    const Case cases[] = {
        {"desktop text view: tables, expanded colours, backslash line end",
         "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n"
         "\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica-Bold;\\f1\\fnil\\fcharset0 "
         "Menlo-Regular;}\n"
         "{\\colortbl;\\red255\\green255\\blue255;\\red0\\green0\\blue255;}\n"
         "{\\*\\expandedcolortbl;;\\csgenericrgb\\c0\\c0\\c100000;}\n"
         "\\pard\\tx566\\pardirnatural\\partightenfactor0\n\n"
         "\\f0\\b\\fs36 \\cf2 Hello \n\\f1\\fs24 \\cf0 World\\\nsecond line}",
         {"Hello World\nsecond line", "Helvetica-Bold", 18.0, KVColor::rgb(0, 0, 1)}},
        {"word processor: font groups, generator, Unicode with fallback, hex escapes",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss Arial;}}\n"
         "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1\\pard\\f1\\fs20 Caf\\'e9 \\u8364?5\\'85\\par\n}",
         {QString::fromUtf8("Café €5…\n"), "Arial", 10.0, std::nullopt}},
        {"the default font serves text without \\f",
         "{\\rtf1\\deff1{\\fonttbl{\\f0 Symbol;}{\\f1 Courier}}x}", {"x", "Courier", 12.0, std::nullopt}},
        {"a font number the table lacks names no font", "{\\rtf1{\\fonttbl\\f0 Helvetica;}\\f7 x}", {"x", "", 12.0, std::nullopt}},
        {"destinations without document text are skipped, a field shows its result",
         "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title Title}{\\author A}}{\\*\\unknownword hidden}"
         "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}{\\header head}.}",
         {"link.", "", 12.0, std::nullopt}},
        {"attributes are the first character's, not the last's",
         "{\\rtf1{\\fonttbl\\f0 A;\\f1 B;}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green255\\blue0;}"
         "{\\f1\\fs30\\cf2 a}\\f0\\fs10\\cf1 b}",
         {"ab", "B", 15.0, KVColor::rgb(0, 1, 0)}},
        {"\\plain returns to the defaults", "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\fs40\\cf1\\plain x}",
         {"x", "", 12.0, std::nullopt}},
        {"a group's attributes end with it", "{\\rtf1{\\fs40 }x}", {"x", "", 12.0, std::nullopt}},
        {"symbols and named characters",
         "{\\rtf1 a\\{b\\}c\\\\d\\~e\\tab f\\emdash g\\lquote h\\rquote\\-i\\_j}",
         {QString::fromUtf8("a{b}c\\d\u00a0e\tf\u2014g\u2018h\u2019i\u2011j"), "", 12.0, std::nullopt}},
        {"negative \\u values make a surrogate pair; \\uc0 skips nothing",
         "{\\rtf1\\uc0\\u-10179\\u-8704 x}", {QString::fromUtf8("\U0001F600x"), "", 12.0, std::nullopt}},
        {"\\uc2 skips two fallback characters, a hex escape counting as one",
         "{\\rtf1\\uc2\\u252\\'fcu after}", {QString::fromUtf8("\u00fc after"), "", 12.0, std::nullopt}},
        {"\\bin data is no text even when it holds braces", "{\\rtf1 a\\bin3 }{}b}", {"ab", "", 12.0, std::nullopt}},
        {"raw bytes above 0x7F are Windows-1252", "{\\rtf1 \x80 \xe9}", {QString::fromUtf8("€ é"), "", 12.0, std::nullopt}},
    };
    for (const Case &c : cases) {
        // Puts the row's name into each failure message, since all the rows fail from the same
        // lines in expectText.
        SCOPED_TRACE(c.name);
        expectText(c.rtf, c.expected);
    }
}

TEST(KVRTFReaderTest, BadDataEndsCleanly)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        Expected expected;
    };
    // 200,000 groups opened and none closed. A reader that used a stack frame for each could run
    // out of stack; the expected result is still the x at the bottom.
    const QByteArray deep = "{\\rtf1 " + QByteArray(200000, '{') + "x";
    const Case cases[] = {
        {"cut short inside a group", "{\\rtf1 abc{\\fs40 de", {"abcde", "", 12.0, std::nullopt}},
        {"text after the outermost group is not read", "{\\rtf1 a}b{c}", {"a", "", 12.0, std::nullopt}},
        {"nesting far past the depth limit", deep, {"x", "", 12.0, std::nullopt}},
        {"\\bin longer than the data", "{\\rtf1 a\\bin999999999 bcd}", {"a", "", 12.0, std::nullopt}},
        {"a size parameter far out of range is clamped", "{\\rtf1\\fs99999999999999 x}",
         {"x", "", double(INT32_MAX) / 2.0, std::nullopt}},
        {"a negative or zero size keeps the default", "{\\rtf1\\fs-4 x\\fs0 y}", {"xy", "", 12.0, std::nullopt}},
        {"a colour index past the table is the automatic colour", "{\\rtf1{\\colortbl;\\red9\\green9\\blue9;}\\cf5 x}",
         {"x", "", 12.0, std::nullopt}},
        {"an escape that is not hex", "{\\rtf1 \\'zz}", {"zz", "", 12.0, std::nullopt}},
        {"an escape cut by the end", "{\\rtf1 a\\'e", {"a", "", 12.0, std::nullopt}},
        {"a backslash at the very end", "{\\rtf1 a\\", {"a", "", 12.0, std::nullopt}},
        {"an overlong control word stops at 32 letters",
         "{\\rtf1\\" + QByteArray(40, 'a') + " x}", {"aaaaaaaa x", "", 12.0, std::nullopt}},
        {"a \\uc far out of range skips no more than the group", "{\\rtf1{\\uc999999\\u65 bcd}e}",
         {"Ae", "", 12.0, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectText(c.rtf, c.expected);
    }
}

TEST(KVRTFReaderTest, DataThatIsNotRtfReadsAsNothing)
{
    // The signature has to be complete and stand at the very first byte: "{\rt" breaks off too
    // early, and the last sample has a blank before its brace. The answer is no value at all, so a
    // caller can tell such data from RTF.
    for (const QByteArray &data : {QByteArray(), QByteArray("plain text"), QByteArray("{\\rt"), QByteArray(" {\\rtf1 x}")}) {
        SCOPED_TRACE(data.constData());
        EXPECT_FALSE(KVRTFReader::read(data).has_value());
    }
}

namespace {
// One fragment of a block. Qt joins neighbouring text of equal format into one fragment, and the
// tests that expect a single run rely on this.
struct TextRun {
    QString text;
    QTextCharFormat format;
};

// Holds copies of the text and formats, so a test can index paragraphs and runs without walking
// the document again.
struct Paragraph {
    QString text;
    QTextBlockFormat format;
    std::vector<TextRun> runs;
};

// Walks the blocks in document order and the fragments within each. An empty block yields a
// paragraph without runs, and a document without text still yields one paragraph, because a
// QTextDocument has at least one block.
std::vector<Paragraph> paragraphsOf(const QTextDocument &document)
{
    std::vector<Paragraph> paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Paragraph paragraph{block.text(), block.blockFormat(), {}};
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            paragraph.runs.push_back({it.fragment().text(), it.fragment().charFormat()});
        paragraphs.push_back(paragraph);
    }
    return paragraphs;
}

// The first family of the format, or an empty string where none is set: the unset property
// converts to an empty list, and first() must not be called on that.
QString familyOf(const QTextCharFormat &format)
{
    const QStringList families = format.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

// Uses EXPECT_TRUE because the ASSERT macros cannot return from a function that yields a value. If
// the file does not open, the result is empty, which kvrtf::read reports as complete; the
// paragraph count checked by the caller is then what stops the test.
QByteArray dataFile(const QString &name)
{
    QFile file((FOLIVO_TEST_DATA + QStringLiteral("/rtf/")) + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}
}

TEST(KVRTFDocumentTest, TextSystemDialectKeepsFontSizeColourAndAlignment)
{
    QTextDocument document;
    const kvrtf::ReadReport report = kvrtf::read(dataFile(QStringLiteral("text-system.rtf")), document);
    EXPECT_TRUE(report.complete) << report.problem.toStdString();
    const std::vector<Paragraph> paragraphs = paragraphsOf(document);
    // Asserted and not merely expected, because the code below indexes both paragraphs.
    ASSERT_EQ(paragraphs.size(), 2u);

    const Paragraph &centred = paragraphs[0];
    EXPECT_EQ(centred.text, QString::fromUtf8("Café naïve €"));
    EXPECT_EQ(centred.format.alignment(), Qt::AlignHCenter);
    const QList<QTextOption::Tab> tabs = centred.format.tabPositions();
    ASSERT_EQ(tabs.size(), 4);
    // Positions in RTF are twips, twenty to the point: 1133 / 20 = 56.65 points.
    EXPECT_DOUBLE_EQ(tabs[1].position, 1133 / 20.0);
    EXPECT_EQ(tabs[2].type, QTextOption::LeftTab);
    EXPECT_EQ(tabs[3].type, QTextOption::RightTab);
    // The accented letters and the euro sign must not split the paragraph: the whole text shares
    // one format.
    ASSERT_EQ(centred.runs.size(), 1u);
    const QTextCharFormat &helvetica = centred.runs[0].format;
    EXPECT_EQ(familyOf(helvetica), "Helvetica");
    EXPECT_DOUBLE_EQ(helvetica.fontPointSize(), 14.0);
    EXPECT_EQ(helvetica.foreground().color(), QColor(204, 0, 51));
    // Asks for the property itself, because fontWeight() returns Normal for an unset weight too
    // and could not show that the reader left it out.
    EXPECT_FALSE(helvetica.hasProperty(QTextFormat::FontWeight));

    const Paragraph &right = paragraphs[1];
    EXPECT_EQ(right.text, "Right");
    EXPECT_EQ(right.format.alignment(), Qt::AlignRight);
    ASSERT_EQ(right.runs.size(), 1u);
    const QTextCharFormat &menlo = right.runs[0].format;
    EXPECT_EQ(familyOf(menlo), "Menlo");
    EXPECT_EQ(menlo.fontWeight(), QFont::Bold);
    EXPECT_TRUE(menlo.fontItalic());
    EXPECT_DOUBLE_EQ(menlo.fontPointSize(), 10.0);
    EXPECT_FALSE(menlo.hasProperty(QTextFormat::ForegroundBrush)) << "\\cf0 is the automatic colour";
}

// The office suite's RTF made from a hand-written flat ODT: its font table names faces with
// nested alternatives, and its paragraphs restate their style's properties inline.
TEST(KVRTFDocumentTest, OfficeSuiteRtfKeepsFontsColoursAndAlignment)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess soffice;
    // The suite gets a user profile of its own inside the temporary folder, so the conversion
    // neither touches the user's settings nor collides with an instance that is already running.
    // --outdir puts the result in the same folder, which is removed at the end of the test.
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("-env:UserInstallation=file://") + folder.filePath(QStringLiteral("profile")),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("rtf"),
                   QStringLiteral("--outdir"), folder.path(),
                   (FOLIVO_TEST_DATA + QStringLiteral("/rtf/office-formats.fodt"))});
    // Waits up to two minutes, since a new profile has to be set up first. The call also returns
    // false when the program could not be started, so this test needs the office suite installed.
    ASSERT_TRUE(soffice.waitForFinished(120000));
    ASSERT_EQ(soffice.exitCode(), 0) << soffice.readAllStandardError().toStdString();
    // The converter keeps the base name and changes the extension, so office-formats.fodt becomes
    // office-formats.rtf.
    QFile converted(folder.filePath(QStringLiteral("office-formats.rtf")));
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));

    QTextDocument document;
    const kvrtf::ReadReport report = kvrtf::read(converted.readAll(), document);
    EXPECT_TRUE(report.complete) << report.problem.toStdString();
    const std::vector<Paragraph> paragraphs = paragraphsOf(document);
    // The suite ends its last paragraph with \par too, which leaves an empty one after it.
    ASSERT_GE(paragraphs.size(), 2u);
    // trimmed() removes the line break that the empty last paragraph would add.
    EXPECT_EQ(document.toPlainText().trimmed(), "Centred serif\nJustified mono");

    struct Expected {
        const char *text;
        Qt::Alignment alignment;
        const char *family;
        double size;
        bool bold;
        bool italic;
        QColor color;
    };
    const Expected expected[] = {
        {"Centred serif", Qt::AlignHCenter, "Liberation Serif", 18.0, true, false, QColor(255, 0, 0)},
        {"Justified mono", Qt::AlignJustify, "Liberation Mono", 10.0, false, true, QColor(0, 0, 255)},
    };
    // Goes over the expected rows, not the paragraphs, so an empty paragraph at the end is not
    // checked here.
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        const Paragraph &paragraph = paragraphs[i];
        EXPECT_EQ(paragraph.text, expected[i].text);
        EXPECT_EQ(paragraph.format.alignment(), expected[i].alignment);
        // One run, although the writer restates properties inline: repeating a value already in
        // force must not split the text.
        ASSERT_EQ(paragraph.runs.size(), 1u);
        const QTextCharFormat &format = paragraph.runs[0].format;
        EXPECT_EQ(familyOf(format), expected[i].family);
        EXPECT_DOUBLE_EQ(format.fontPointSize(), expected[i].size);
        // Compared as yes or no, so a heavier weight than Bold would pass as bold too.
        EXPECT_EQ(format.fontWeight() >= QFont::Bold, expected[i].bold);
        EXPECT_EQ(format.fontItalic(), expected[i].italic);
        EXPECT_EQ(format.foreground().color(), expected[i].color);
    }
}

// Each letter from a to n stands for one formatting situation, so its position in the text is also
// its row in the expected table. The blanks in the RTF merely end control words and do not show up
// in the text.
TEST(KVRTFDocumentTest, RunsCarryTheirFormats)
{
    QTextDocument document;
    // The colour table has four entries: 0 automatic, 1 red, 2 empty and therefore automatic, 3
    // blue. So \cf1\cb3 makes k red on blue, and \cf2\cb0 takes both away for l. The \cf2 is still
    // in force at m, where \highlight1 sets a background alone. \plain clears the character
    // formatting between most letters; d goes without it and still takes its weight from the face
    // name, although \b0 came just before.
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica-BoldOblique;}{\\f1\\fnil Arial-ItalicMT;}"
                           "{\\f2 Liberation Sans;}{\\f3 Avenir-Heavy;}{\\f4 Foo-Bar;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;;\\red0\\green0\\blue255;}\n"
                           "\\f0 a\\plain\\f1 b\\plain\\f2\\b c\\b0\\f3 d\\plain\\f4 e\\plain\\f9 f\\plain g"
                           "\\ul h\\ulnone i\\uld j\\ul0 \\cf1\\cb3 k\\cf2\\cb0 l\\highlight1 m\\plain\\fs21 n}";
    EXPECT_TRUE(kvrtf::read(rtf, document).complete);
    const std::vector<Paragraph> paragraphs = paragraphsOf(document);
    ASSERT_EQ(paragraphs.size(), 1u);
    ASSERT_EQ(paragraphs[0].text, "abcdefghijklmn");

    // An empty optional, or a size of 0, says that the property must be absent from the format,
    // which is stricter than comparing with a default value.
    struct Expected {
        const char *family;
        int weight;
        bool italic;
        bool underline;
        std::optional<QColor> foreground;
        std::optional<QColor> background;
        double size;
    };
    const std::optional<QColor> none;
    // Face names are split at the hyphen when the suffix is a known style: Helvetica-BoldOblique
    // gives the family Helvetica, bold and italic. Foo-Bar keeps its full name, because Bar is no
    // style. For n, \fs21 gives 21 / 2 = 10.5 points.
    const Expected expected[] = {
        {"Helvetica", QFont::Bold, true, false, none, none, 0},          // a: PostScript face
        {"Arial", QFont::Normal, true, false, none, none, 0},            // b: "MT" suffix
        {"Liberation Sans", QFont::Bold, false, false, none, none, 0},   // c: \b on a family
        {"Avenir", QFont::Black, false, false, none, none, 0},           // d: a face's weight
        {"Foo-Bar", QFont::Normal, false, false, none, none, 0},         // e: not a face suffix
        {"", QFont::Normal, false, false, none, none, 0},                // f: not in the table
        {"", QFont::Normal, false, false, none, none, 0},                // g: \deff is not applied
        {"", QFont::Normal, false, true, none, none, 0},                 // h
        {"", QFont::Normal, false, false, none, none, 0},                // i: \ulnone
        {"", QFont::Normal, false, true, none, none, 0},                 // j: dotted is underlined
        {"", QFont::Normal, false, false, QColor(255, 0, 0), QColor(0, 0, 255), 0}, // k: \ul0
        {"", QFont::Normal, false, false, none, none, 0},                // l: automatic entry
        {"", QFont::Normal, false, false, none, QColor(255, 0, 0), 0},   // m: \highlight
        {"", QFont::Normal, false, false, none, none, 10.5},             // n
    };
    // Spreads the runs into one format per character. Neighbours with equal formats may share a
    // run, so counting runs would not match the rows.
    QString text;
    std::vector<QTextCharFormat> formats;
    for (const TextRun &run : paragraphs[0].runs)
        for (QChar c : run.text) {
            text.append(c);
            formats.push_back(run.format);
        }
    ASSERT_EQ(formats.size(), std::size(expected));
    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(QString(text.at(qsizetype(i))).toStdString());
        const QTextCharFormat &format = formats[i];
        EXPECT_EQ(familyOf(format), expected[i].family);
        EXPECT_EQ(format.fontWeight(), expected[i].weight);
        EXPECT_EQ(format.fontItalic(), expected[i].italic);
        EXPECT_EQ(format.fontUnderline(), expected[i].underline);
        // Presence is checked before the value, because an unset brush still reports black as its
        // colour, and that would look like a colour the reader had set.
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), expected[i].foreground.has_value());
        if (expected[i].foreground)
            EXPECT_EQ(format.foreground().color(), *expected[i].foreground);
        EXPECT_EQ(format.hasProperty(QTextFormat::BackgroundBrush), expected[i].background.has_value());
        if (expected[i].background)
            EXPECT_EQ(format.background().color(), *expected[i].background);
        EXPECT_EQ(format.hasProperty(QTextFormat::FontPointSize), expected[i].size > 0);
        if (expected[i].size > 0)
            EXPECT_DOUBLE_EQ(format.fontPointSize(), expected[i].size);
    }
}

// A paragraph's properties are settled when it ends, at \par or at the end of the data, and not
// where its text begins.
TEST(KVRTFDocumentTest, ParagraphsTakeThePropertiesInForceAtTheirEnd)
{
    QTextDocument document;
    // Three \par and the text after the last one make four paragraphs. Measures are twips, twenty
    // to the point: \li720 is 36 points, \fi-180 is -9 and \sa240 is 12.
    const QByteArray rtf = "{\\rtf1\\pard\\qj\\li720\\ri360\\fi-180\\sb120\\sa240\\tqc\\tx1440\\tx2880 one\\tab two"
                           "\\line three\\par\\pard\\ql\\par\\pard first \\qc\\par\n"
                           "\\pard\\qr\\li99999999 last}";
    EXPECT_TRUE(kvrtf::read(rtf, document).complete);
    const std::vector<Paragraph> paragraphs = paragraphsOf(document);
    ASSERT_EQ(paragraphs.size(), 4u);

    const QTextBlockFormat &first = paragraphs[0].format;
    // \tab stays a character in the text, and \line becomes Qt's line separator, so neither begins
    // a new paragraph.
    EXPECT_EQ(paragraphs[0].text, QStringLiteral("one\ttwo") + QChar::LineSeparator + QStringLiteral("three"));
    EXPECT_EQ(first.alignment(), Qt::AlignJustify);
    EXPECT_DOUBLE_EQ(first.leftMargin(), 36.0);
    EXPECT_DOUBLE_EQ(first.rightMargin(), 18.0);
    EXPECT_DOUBLE_EQ(first.textIndent(), -9.0);
    EXPECT_DOUBLE_EQ(first.topMargin(), 6.0);
    EXPECT_DOUBLE_EQ(first.bottomMargin(), 12.0);
    const QList<QTextOption::Tab> tabs = first.tabPositions();
    ASSERT_EQ(tabs.size(), 2);
    // \tqc applies to the next \tx alone: the stop at 1440 twips is centred, and the one at 2880
    // is a left tab again.
    EXPECT_EQ(tabs[0].type, QTextOption::CenterTab);
    EXPECT_DOUBLE_EQ(tabs[0].position, 72.0);
    EXPECT_EQ(tabs[1].type, QTextOption::LeftTab);

    // \pard forgets everything; what it does not restate stays unset.
    EXPECT_EQ(paragraphs[1].text, "");
    EXPECT_EQ(paragraphs[1].format.alignment(), Qt::AlignLeft);
    // A margin of 0 would look the same through leftMargin(), hence the question whether the
    // property is set.
    EXPECT_FALSE(paragraphs[1].format.hasProperty(QTextFormat::BlockLeftMargin));
    EXPECT_TRUE(paragraphs[1].format.tabPositions().isEmpty());
    // The blank after \pard ends the control word, while the one before \qc is text and stays.
    EXPECT_EQ(paragraphs[2].text, "first ");
    EXPECT_EQ(paragraphs[2].format.alignment(), Qt::AlignHCenter) << "set after the text, before \\par";

    // The last paragraph has no \par; an indent beyond any page is held to one.
    EXPECT_EQ(paragraphs[3].text, "last");
    EXPECT_EQ(paragraphs[3].format.alignment(), Qt::AlignRight);
    // 31680 twips are 22 inches, or 1584 points; \li99999999 is cut to that.
    EXPECT_DOUBLE_EQ(paragraphs[3].format.leftMargin(), 31680 / 20.0);
}

// The instruction part of a field supplies the address and never appears as text; the result part
// supplies the text that carries the link.
TEST(KVRTFDocumentTest, HyperlinkFieldsBecomeLinks)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        QString href;
    };
    // Four backslashes in the C++ source are two in the RTF, an escaped backslash, so the
    // instruction itself reads \t or \l. The \t switch takes the quoted "_blank" as its argument,
    // and the address is the word after it. The argument of \l is a place inside the document and
    // comes back with a # in front.
    const Case cases[] = {
        {"desktop text system", "{\\rtf1 a{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/x?a=1\"}}"
                                "{\\fldrslt \\ul link}}b}", "https://example.com/x?a=1"},
        {"office suite", "{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK \"http://example.org/\" }{\\fldrslt {\\rtlch link}}}b}",
         "http://example.org/"},
        {"unquoted, with a target switch", "{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK \\\\t \"_blank\" http://e.x/}"
                                           "{\\fldrslt link}}b}", "http://e.x/"},
        {"a bookmark", "{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK \\\\l \"part2\"}{\\fldrslt link}}b}", "#part2"},
        {"another kind of field shows its result only", "{\\rtf1 a{\\field{\\*\\fldinst PAGE}{\\fldrslt link}}b}", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        EXPECT_TRUE(kvrtf::read(c.rtf, document).complete);
        ASSERT_EQ(document.toPlainText(), "alinkb");
        const std::vector<Paragraph> paragraphs = paragraphsOf(document);
        for (const TextRun &run : paragraphs[0].runs) {
            const bool inLink = run.text == "link";
            // In the PAGE row href is empty, so no run may be an anchor, not even the field's
            // result.
            EXPECT_EQ(run.format.isAnchor(), inLink && !c.href.isEmpty()) << run.text.toStdString();
            EXPECT_EQ(run.format.anchorHref(), inLink ? c.href : QString()) << run.text.toStdString();
        }
    }
}

TEST(KVRTFDocumentTest, BadDataKeepsTheTextReadSoFarAndSaysSo)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        QString text;
        bool complete;
    };
    // The braces balance here, and a, b and c are all expected, yet the report must not be
    // complete: nesting this deep counts as a problem in itself.
    const QByteArray nested = "{\\rtf1 a" + QByteArray(10000, '{') + "b" + QByteArray(10000, '}') + "c}";
    // Of 1,048,576 letters the control word takes 32 and the other 1,048,544 come out as text. The
    // long number in the next sample behaves differently: its digits all belong to the parameter,
    // and none reaches the text.
    const QByteArray longWord = "{\\rtf1 a\\" + QByteArray(1 << 20, 'x') + " b}";
    const QByteArray longNumber = "{\\rtf1\\fs" + QByteArray(1 << 20, '9') + " a}";
    const Case cases[] = {
        {"a group left open", "{\\rtf1 a{\\b b", "ab", false},
        {"a brace closing more than was opened", "{\\rtf1 a}}b}", "a", true},
        {"10,000 nested groups", nested, "abc", false},
        {"a \\u cut off", "{\\rtf1 a\\u", "a", false},
        {"a \\u without its number", "{\\rtf1 a\\u-}", "a-", true},
        {"\\u-1", "{\\rtf1\\uc0 \\u-1 a}", QString(QChar(0xFFFF)) + "a", true},
        {"\\u beyond 16 bits", "{\\rtf1\\uc0\\u-99999 a\\u65536 b}", QString::fromUtf8("\uFFFDa\uFFFDb"), true},
        {"\\'zz", "{\\rtf1 \\'zz}", "zz", false},
        {"a control word of a megabyte", longWord, "a" + QString(qsizetype((1 << 20) - 32), u'x') + " b", false},
        {"a parameter of a megabyte", longNumber, "a", true},
        {"\\bin with a huge count", "{\\rtf1 a\\bin2147483647 bc}", "a", false},
        {"\\bin with a negative count", "{\\rtf1 a\\bin-5 b}", "ab", true},
        {"characters the storage treats as structure", "{\\rtf1\\uc0 a\\u13 b\\u8233 c\\u-560 d}", "a\nb\nc\nd", true},
        {"not RTF at all", "plain words", "", false},
        {"nothing", "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The document starts with text of its own to show that reading replaces the contents,
        // even when it fails at once.
        QTextDocument document(QStringLiteral("what was there before"));
        const kvrtf::ReadReport report = kvrtf::read(c.rtf, document);
        EXPECT_EQ(document.toPlainText(), c.text);
        EXPECT_EQ(report.complete, c.complete) << report.problem.toStdString();
        // Holds the two fields of the report together: a problem is described exactly when the
        // reading is not complete.
        EXPECT_EQ(report.problem.isEmpty(), report.complete);
    }
}

// Here \fs is held to 32767 half points, which is 16383.5 points. KVRTFReader::read has a
// different bound, INT32_MAX, so the two limits are tested apart.
TEST(KVRTFDocumentTest, HugeSizesAreHeldToWhatRtfCanSay)
{
    QTextDocument document;
    EXPECT_TRUE(kvrtf::read("{\\rtf1\\fs99999999 a}", document).complete);
    EXPECT_DOUBLE_EQ(document.begin().begin().fragment().charFormat().fontPointSize(), 32767 / 2.0);
}

namespace {
// The kerning of each character of the first paragraph; none where the property is not set.
std::vector<std::optional<double>> kernsOf(const QTextDocument &document)
{
    std::vector<std::optional<double>> kerns;
    for (QTextBlock::iterator it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // One entry for each UTF-16 unit of the fragment, so the list lines up with the characters
        // of the text however the runs were merged.
        for (qsizetype i = 0; i < it.fragment().length(); ++i)
            kerns.push_back(format.hasProperty(kvrtf::kKernProperty)
                                ? std::optional<double>(format.doubleProperty(kvrtf::kKernProperty))
                                : std::nullopt);
    }
    return kerns;
}
} // namespace

// Character spacing is the kerning a text box tightens to fit: it must come back run by run as
// it went out, or a reopened box breaks its lines elsewhere.
TEST(KVRTFDocumentTest, KerningSurvivesWritingAndReading)
{
    // A run as it is inserted. An empty kern leaves the property off the format, which is a
    // different input from a kern of 0.0.
    struct Run {
        const char *text;
        std::optional<double> kern; // the property set; none: not set
    };
    struct Case {
        const char *name;
        std::vector<Run> runs;
        const char *written;                     // in the RTF, or nullptr
        std::vector<std::optional<double>> read; // per run, after the round trip
    };
    const std::optional<double> none;
    // \expndtw counts twips, so points are multiplied by 20 on the way out and divided by 20 on
    // the way back: -2.0 is written as -40 and 1.5 as 30. The last row loses precision: -0.123 *
    // 20 = -2.46 becomes -2 and returns as -0.1.
    const Case cases[] = {
        {"tightened in steps of a twentieth", {{"Hello world", -2.0}}, "\\expndtw-40 Hello", {-2.0}},
        {"one step", {{"ab", -0.05}}, "\\expndtw-1 ab", {-0.05}},
        {"three steps read as three twips", {{"ab", -0.15}}, "\\expndtw-3 ab", {-0.15}},
        {"widened", {{"ab", 1.5}}, "\\expndtw30 ab", {1.5}},
        {"a run between runs without", {{"a", none}, {"b", -1.0}, {"c", none}}, "\\expndtw-20 b", {none, -1.0, none}},
        {"zero is not written and not set", {{"ab", 0.0}}, nullptr, {none}},
        {"a value between twips is rounded to one", {{"ab", -0.123}}, "\\expndtw-2 ab", {-0.1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        QTextCursor cursor(&document);
        for (const Run &run : c.runs) {
            QTextCharFormat format;
            format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
            format.setFontPointSize(12);
            // Set only on request, so that the rows can tell an unset property from a zero one.
            if (run.kern)
                format.setProperty(kvrtf::kKernProperty, *run.kern);
            cursor.insertText(QString::fromLatin1(run.text), format);
        }
        const QByteArray rtf = kvrtf::write(document);
        // The expected piece includes the first letters of the run, so it also checks that the
        // spacing is the last control word before the text it applies to.
        if (c.written)
            EXPECT_TRUE(rtf.contains(c.written)) << rtf.constData();
        else
            EXPECT_FALSE(rtf.contains("\\expnd")) << rtf.constData();

        QTextDocument back;
        EXPECT_TRUE(kvrtf::read(rtf, back).complete);
        EXPECT_EQ(back.toPlainText(), document.toPlainText());
        const std::vector<std::optional<double>> kerns = kernsOf(back);
        // Repeats each run's expected value once per character, the shape kernsOf returns. For
        // -2.0 on "Hello world" that makes eleven entries.
        std::vector<std::optional<double>> expected;
        for (size_t r = 0; r < c.runs.size(); ++r)
            for (size_t i = 0; i < qstrlen(c.runs[r].text); ++i)
                expected.push_back(c.read[r]);
        // Exactly the stored double: a box compares its formats when it merges runs.
        EXPECT_EQ(kerns, expected);
    }
}

// Other writers: \expnd in quarter points (office suites write it before \expndtw), \plain and
// \expndtw0 ending it, and a hostile amount held to what the layout can reach.
TEST(KVRTFDocumentTest, KerningFromOtherWriters)
{
    // kerns has one entry for each character of the text, with none where the property must be
    // absent.
    struct Case {
        const char *rtf;
        std::vector<std::optional<double>> kerns; // per character
    };
    const std::optional<double> none;
    // \expnd counts quarter points, so -4 is -1.0 point. In the second row \expnd-2 alone would
    // give -0.5, but the later \expndtw-9 replaces it with -9 / 20 = -0.45. \expndtw0 removes the
    // property and does not store 0.0, just as \plain and the end of a group do. The last amount
    // is cut to -31680 twips, or -1584 points.
    const Case cases[] = {
        {"{\\rtf1 \\expnd-4 a}", {-1.0}},
        {"{\\rtf1 \\expnd-2\\expndtw-9 a}", {-0.45}},
        {"{\\rtf1 \\expndtw-10 a\\plain b\\expndtw20 c\\expndtw0 d}", {-0.5, none, 1.0, none}},
        {"{\\rtf1 {\\expndtw-10 a}b}", {-0.5, none}},
        {"{\\rtf1 \\expndtw-99999999 a}", {-31680 / 20.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rtf);
        QTextDocument document;
        // The report stays complete in all the rows: cutting an extreme amount to the limit is not
        // counted as a problem.
        EXPECT_TRUE(kvrtf::read(c.rtf, document).complete);
        EXPECT_EQ(kernsOf(document), c.kerns);
    }
}
