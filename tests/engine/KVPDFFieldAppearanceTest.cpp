// The field appearance pipeline's content transforms and its reading of a rendering: font
// renames by whole name token, colours by what they paint, line ends kept, resources kept
// when the content names them.
#include "KVPDFFieldAppearance.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

using namespace kvpdf::fieldappearance;

// The returned operand keeps its slash, and an empty array stands for no answer: no Tf, or a Tf
// with no name before it. The scan has to work on tokens, since a plain byte search would find the
// Tf in "Tfx", in a string or in a comment.
TEST(KVPDFFieldAppearanceTest, FirstFontOperandIsTheNameBeforeTheFirstTf)
{
    struct Case {
        const char *name;
        QByteArray content;
        QByteArray expected;
    };
    // In the second row /GSa belongs to gs and /CSp to cs, so operands must be dropped once their
    // operator is reached; otherwise the result could be /GSa instead of /F7.
    const Case cases[] = {
        {"the plain case", "BT /F3 12 Tf (a) Tj ET", "/F3"},
        {"names of earlier operators are not operands of Tf", "/GSa gs /CSp cs BT /F7 9 Tf ET", "/F7"},
        {"only the first Tf counts", "BT /F2 1 Tf /F1 1 Tf ET", "/F2"},
        {"a Tf inside a string is no operator", "BT (/F9 1 Tf) Tj /F4 1 Tf ET", "/F4"},
        {"a Tf in a comment is no operator", "% /F9 1 Tf\nBT /F5 1 Tf ET", "/F5"},
        {"a Tf without a name operand", "BT 12 Tf ET", ""},
        {"no Tf at all", "0 0 10 10 re f", ""},
        {"Tf glued to a longer operator is another operator", "BT /F1 1 Tfx ET", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the loop run on after a bad row, and the trace above puts
        // that row's name into the failure message.
        EXPECT_EQ(firstFontOperand(c.content), c.expected);
    }
}

// Both names are passed with their slash. The replacement may differ in length from the old name
// (3 bytes against 5 here), so everything after a match shifts while the bytes between matches
// must come through unchanged.
TEST(KVPDFFieldAppearanceTest, RenamesReplaceWholeNameTokensOutsideStrings)
{
    struct Case {
        const char *name;
        QByteArray content;
        QByteArray expected;
    };
    // In the strings row, \) does not close the string and the inner (/F1) is a nested pair, so
    // the string ends only at the parenthesis before Tj; the /F1 after it is the one renamed. A
    // single < opens a hex string and << a dictionary, which is why "</F1>" stays and "<</F1 2>>"
    // changes. In "/F#31" the #31 is the hex code of the character 1, so names have to be compared
    // decoded, not byte by byte.
    const Case cases[] = {
        {"every use, line ends kept", "BT\r\n/F1 12 Tf\n(a) Tj\r/F1 9 Tf\nET", "BT\r\n/Helv 12 Tf\n(a) Tj\r/Helv 9 Tf\nET"},
        {"a longer name is another name", "/F1 1 Tf /F10 1 Tf /F1a 1 Tf", "/Helv 1 Tf /F10 1 Tf /F1a 1 Tf"},
        {"a name glued to a delimiter", "[/F1]/F1<</F1 1>>", "[/Helv]/Helv<</Helv 1>>"},
        {"strings, nested and escaped, are left", "(/F1 \\) (/F1) /F1) Tj /F1", "(/F1 \\) (/F1) /F1) Tj /Helv"},
        {"a hex string is left, a dictionary is not", "</F1> <</F1 2>>", "</F1> <</Helv 2>>"},
        {"a comment is left and what follows its line is not", "% /F1 here\n/F1", "% /F1 here\n/Helv"},
        {"inline image data is left", "BI /W 1 ID /F1 x\nEI /F1", "BI /W 1 ID /F1 x\nEI /Helv"},
        {"an escaped spelling is the same name", "/F#31 1 Tf", "/Helv 1 Tf"},
        {"a string cut by the end of the data", "(/F1 /F1", "(/F1 /F1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renameName(c.content, "/F1", "/Helv"), c.expected);
    }
}

TEST(KVPDFFieldAppearanceTest, ColoursAreSetByWhatTheyPaint)
{
    // The three colours go by position: text, background, border. The first two are both written
    // with the fill operator rg and only the border with the stroke operator RG, so swapping the
    // first two would still give valid content with the wrong colours.
    const Colors colors{KVColor::rgb(0, 0, 1), KVColor::gray(1), KVColor::rgb(1, 0, 0)};
    // The comparison is exact to the byte, so these strings also fix the output form: six decimals
    // and an RGB operator, even where the colour was given as a gray.
    const QByteArray text = "0.000000 0.000000 1.000000 rg";
    const QByteArray background = "1.000000 1.000000 1.000000 rg";
    const QByteArray border = "1.000000 0.000000 0.000000 RG";
    struct Case {
        const char *name;
        QByteArray content;
        QByteArray expected;
    };
    // A setting is judged by its first use after it, not where it stands. In "0.1 g q 0.2 g 0 0 1
    // 1 re f Q BT (a) Tj ET" the fill uses 0.2, which becomes the background; Q brings back 0.1,
    // which the text then uses, so that earlier setting takes the text colour. The replaced span
    // runs from the first operand through the operator: "0\r\n0 1 rg" goes as one piece, its inner
    // line end included, while the comment before it and the \r after it stay.
    const Case cases[] = {
        {"the writer's shape: background fill, stroke, colour set before BT",
         "/CSp cs 0.9 0.9 1 scn\n0 0 9 9 re\nf\n0 1 0 SCN\n0 0 9 9 re S\nq\n/CSp cs 0.2 0.2 0.7 scn\nBT\n/F7 12 Tf (a) Tj\nET\nQ",
         "/CSp cs " + background + "\n0 0 9 9 re\nf\n" + border + "\n0 0 9 9 re S\nq\n/CSp cs " + text
             + "\nBT\n/F7 12 Tf (a) Tj\nET\nQ"},
        {"a fill inside BT is the text's, used or not", "BT 0.5 g /F1 1 Tf ET 1 0 0 rg 0 0 1 1 re f",
         "BT " + text + " /F1 1 Tf ET " + background + " 0 0 1 1 re f"},
        {"the first use decides: text then an underline fill", "0 0 1 rg BT (a) Tj ET 0 0 5 1 re f",
         text + " BT (a) Tj ET 0 0 5 1 re f"},
        {"Q restores the colour set before q", "0.1 g q 0.2 g 0 0 1 1 re f Q BT (a) Tj ET",
         text + " q " + background + " 0 0 1 1 re f Q BT (a) Tj ET"},
        {"a colour never used is background", "0 0 0 1 k", background},
        {"gray, cmyk and sc operators alike", "0.5 G 0 0 0 1 K 1 0 0 SC 0 0 0 1 k 0 0 1 re f",
         border + ' ' + border + ' ' + border + ' ' + background + " 0 0 1 re f"},
        {"a pattern colour is left alone", "/PCSp cs 1 0 0 /P1 scn 0 0 1 1 re f /P2 SCN",
         "/PCSp cs 1 0 0 /P1 scn 0 0 1 1 re f /P2 SCN"},
        {"comments and line ends between operands stay outside the span", "% 1 g\n0\r\n0 1 rg\rBT (x) Tj ET",
         "% 1 g\n" + text + "\rBT (x) Tj ET"},
        {"operators inside strings are text", "BT (0 0 1 rg 1 G) Tj ET", "BT (0 0 1 rg 1 G) Tj ET"},
        {"an operator without operands is left", "rg RG", "rg RG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recolor(c.content, colors), c.expected);
    }
}

// A border's bands are fills outside text that are no background: fills in one of the kept
// colours stay as drawn, however the writer spelt the colour; the background and text still
// take theirs.
TEST(KVPDFFieldAppearanceTest, KeptColoursStayAsDrawn)
{
    // The border is absent here, so only text and background can be replaced; a fill outside text
    // is left alone only if it matches an entry of the kept list.
    Colors colors{KVColor::rgb(0, 0, 1), KVColor::rgb(0.2f, 0.6f, 0.4f), std::nullopt};
    // The entries are matched by the colour they give, not by operator or operand count: gray 1
    // covers "1 1 1 scn", "1 g" and "0 0 0 0 k", since CMYK without ink is white.
    colors.kept = {KVColor::gray(1), KVColor::rgb(0.1f, 0.3f, 0.2f), KVColor::gray(0.75f)};
    const QByteArray background = "0.200000 0.600000 0.400000 rg";
    struct Case {
        const char *name;
        QByteArray content;
        QByteArray expected;
    };
    // Half a step of 8 bits is 0.5/255, about 0.00196. 0.101 lies 0.001 from the kept 0.1 and
    // stays; 0.11 lies 0.01 away and becomes the background. A wrong operand count, such as two
    // for g or five for sc, matches no kept colour, so the setting is replaced like any other
    // fill.
    const Case cases[] = {
        {"the writer's bevel: lit, shaded, then the background",
         "/CSp cs 1 1 1 scn 0 0 9 1 re f /CSp cs 0.1 0.3 0.2 scn 0 8 9 1 re f /CSp cs 0.9 0.9 1 scn 1 1 7 7 re f",
         "/CSp cs 1 1 1 scn 0 0 9 1 re f /CSp cs 0.1 0.3 0.2 scn 0 8 9 1 re f /CSp cs " + background + " 1 1 7 7 re f"},
        {"gray, RGB and CMYK spellings of a kept colour", "1 g 0 0 1 1 re f 0.75 0.75 0.75 rg f 0 0 0 0 k f",
         "1 g 0 0 1 1 re f 0.75 0.75 0.75 rg f 0 0 0 0 k f"},
        {"within half a step of 8 bits, and no further", "0.101 0.301 0.2 rg f 0.11 0.3 0.2 rg f",
         "0.101 0.301 0.2 rg f " + background + " f"},
        {"a kept colour used for text is the text's", "1 g BT (a) Tj ET", "0.000000 0.000000 1.000000 rg BT (a) Tj ET"},
        {"operands that are no plain colour are recoloured", "1 1 g f 0.5 0.5 0.5 0.5 0.5 sc f",
         background + " f " + background + " f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recolor(c.content, colors), c.expected);
    }
}

// A replaced colour is written in DeviceRGB, which stays in force: a kept "sc" or "scn" after it
// is given back the space it was written for, and only where that space was left.
TEST(KVPDFFieldAppearanceTest, AKeptSettingAfterAReplacedOneReadsInItsOwnSpace)
{
    // With only a text colour given, the first setting in these rows is rewritten for the text and
    // the later 0.75 fills stay, which puts a kept setting behind a replaced one.
    Colors colors{KVColor::rgb(0, 0, 1), std::nullopt, std::nullopt};
    colors.kept = {KVColor::gray(0.75f)};
    const QByteArray text = "0.000000 0.000000 1.000000 rg";
    struct Case {
        const char *name;
        QByteArray content;
        QByteArray expected;
    };
    // In the first row the text's "0.2 scn" becomes an rg, which switches the fill space to
    // DeviceRGB. The "0.75 scn" after it has one operand and would be read in a three-component
    // space, so "/CSg cs" is written before it. Where no cs came first, the space to return to is
    // DeviceGray, the initial one in PDF. No cs is added where Q, a cs in the content or a kept g
    // has already set the space, or where it was DeviceRGB from the start.
    const Case cases[] = {
        {"a named space", "/CSg cs 0.2 scn BT (a) Tj ET 0.75 scn 0 0 1 1 re f",
         "/CSg cs " + text + " BT (a) Tj ET /CSg cs 0.75 scn 0 0 1 1 re f"},
        {"the initial gray", "0.2 sc BT (a) Tj ET 0.75 sc f", text + " BT (a) Tj ET /DeviceGray cs 0.75 sc f"},
        {"a gray operator's space", "0.2 g BT (a) Tj ET 0.75 sc f", text + " BT (a) Tj ET /DeviceGray cs 0.75 sc f"},
        {"named once, for the first kept setting only", "/CSg cs 0.2 scn BT (a) Tj ET 0.75 scn f 0.75 scn f",
         "/CSg cs " + text + " BT (a) Tj ET /CSg cs 0.75 scn f 0.75 scn f"},
        {"Q gives back the space in force at q", "/CSg cs q 0.2 scn BT (a) Tj ET Q 0.75 scn f",
         "/CSg cs q " + text + " BT (a) Tj ET Q 0.75 scn f"},
        {"a space named again by the content itself", "/CSg cs 0.2 scn BT (a) Tj ET /CSg cs 0.75 scn f",
         "/CSg cs " + text + " BT (a) Tj ET /CSg cs 0.75 scn f"},
        {"RGB was in force already", "/DeviceRGB cs 0 0 0.5 scn BT (a) Tj ET 0.75 0.75 0.75 scn f",
         "/DeviceRGB cs " + text + " BT (a) Tj ET 0.75 0.75 0.75 scn f"},
        {"a device operator kept after it sets its own", "0.2 g BT (a) Tj ET 0.75 g f 0.75 sc f",
         text + " BT (a) Tj ET 0.75 g f 0.75 sc f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recolor(c.content, colors), c.expected);
    }
}

TEST(KVPDFFieldAppearanceTest, AbsentColoursLeaveTheRenderingsOwn)
{
    const QByteArray content = "1 1 0 rg 0 0 1 1 re f 0 1 0 RG BT 0 0 1 rg (a) Tj ET";
    // With no colour given, the result must equal the input byte for byte, so the content may not
    // be normalised on the way through.
    EXPECT_EQ(recolor(content, Colors{}), content);
    // Only the setting used by text changes, and the gray 0 is written out as three RGB
    // components; the yellow fill and the green stroke keep their original spelling.
    EXPECT_EQ(recolor(content, Colors{KVColor::gray(0), std::nullopt, std::nullopt}),
              "1 1 0 rg 0 0 1 1 re f 0 1 0 RG BT 0.000000 0.000000 0.000000 rg (a) Tj ET");
}

namespace {
// A one-page rendering whose page has `content` and resources of every category, some named
// by the content and some not.
std::shared_ptr<KVPDFDocument> rendering(const QByteArray &content)
{
    // The page itself is object 3, so the numbers from 4 on are free for the content, the
    // resources and what those reach. Tests below rely on these numbers, such as 6 for the font
    // behind F1.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 120 20] /Contents 4 0 R /Resources 5 0 R");
    // The length is taken from the content, so a test may pass any bytes; the line end before
    // endstream is not counted in it.
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // F10 begins with the letters of F1, so a rename or lookup by prefix would show. F10 and F2
    // share object 7, so dropping the name F2 must not drop the font that F10 still needs.
    b.add(5, "<< /Font << /F1 6 0 R /F10 7 0 R /F2 7 0 R >> /ExtGState << /GSa << /CA 1 >> /GSb << /CA 0.5 >> >>"
             " /ColorSpace << /CSp /DeviceRGB /PCSp [/Pattern /DeviceRGB] >> /XObject << /Im1 8 0 R >>"
             " /Pattern << /P1 9 0 R >> >>");
    // The widths are an object of their own, so a copy of this font is complete only if references
    // inside it are followed too.
    b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths 10 0 R >>");
    b.add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    b.add(8, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 1 >>"
             "\nstream\n\x80\nendstream");
    // The function is reached only through the pattern's shading, two dictionaries down, which
    // tests that copying follows references at depth.
    b.add(9, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 11 0 R >> >>");
    b.add(10, "[500 600]");
    b.add(11, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
    KVPDFOpenResult result;
    auto document = KVPDFDocument::documentWithData(b.build(), &result);
    EXPECT_EQ(result, KVPDFOpenOK);
    return document;
}

// Null resources, or a category that gives no dictionary, yield an empty list, so a missing
// category shows up as a failed comparison instead of a crash. The keys are compared in order, so
// an expected list must follow the order of the source dictionary.
std::vector<QByteArray> keysOf(const std::shared_ptr<KVPDFObjectDictionary> &resources, const char *category)
{
    auto entries = resources ? kv_cast<KVPDFObjectDictionary>(resources->objectForKey(category)) : nullptr;
    return entries ? entries->keys() : std::vector<QByteArray>();
}
}

TEST(KVPDFFieldAppearanceTest, ARenderingKeepsWhatItsContentNamesUnderTheFieldFontName)
{
    // The content names one resource from each category and leaves GSb unnamed, so both keeping
    // and dropping can be checked. The \r\n line ends would show a rewrite that normalises them.
    const QByteArray content = "/GSa gs /CSp cs\r\nq /PCSp cs /P1 scn 0 0 1 1 re f Q\r\n"
                               "BT /F1 12 Tf (a) Tj /F10 9 Tf (b) Tj ET % /F2 is named only here\r\n/Im1 Do";
    auto document = rendering(content);
    ASSERT_TRUE(document);
    // The font name is given here without a slash, unlike the operands of renameName and
    // firstFontOperand.
    std::optional<Rendering> read = fromRendering(*document, "Helv");
    // This must be an ASSERT: the lines below dereference the optional, which is undefined
    // behaviour when it is empty.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->mediaBox, QRectF(0, 0, 120, 20));
    EXPECT_EQ(read->fontName, "Helv");
    EXPECT_TRUE(read->content.startsWith("/GSa gs /CSp cs\r\nq /PCSp cs /P1 scn 0 0 1 1 re f Q\r\n"
                                         "BT /Helv 12 Tf (a) Tj /F10 9 Tf (b) Tj ET % /F2 is named only here\r\n/Im1 Do"));

    // F2 is named in a comment only.
    EXPECT_EQ(keysOf(read->resources, "Font"), (std::vector<QByteArray>{"Helv", "F10"}));
    EXPECT_EQ(keysOf(read->resources, "ExtGState"), (std::vector<QByteArray>{"GSa"}));
    EXPECT_EQ(keysOf(read->resources, "ColorSpace"), (std::vector<QByteArray>{"CSp", "PCSp"}));
    EXPECT_EQ(keysOf(read->resources, "XObject"), (std::vector<QByteArray>{"Im1"}));
    EXPECT_EQ(keysOf(read->resources, "Pattern"), (std::vector<QByteArray>{"P1"}));

    // The field font is a copy, reached through a reference of its own, and so is what it reaches.
    auto fontReference = kv_cast<KVPDFObjectReference>(read->fontReference);
    ASSERT_TRUE(fontReference);
    auto font = kv_cast<KVPDFObjectDictionary>(fontReference->resolvedObject());
    ASSERT_TRUE(font);
    EXPECT_EQ(font->nameForKey("BaseFont"), "Helvetica");
    // Object number 0 shows that the copy has not kept its number 6 from the rendering; the check
    // after it makes sure it is a different object as well.
    EXPECT_EQ(font->objectNumber(), 0u);
    EXPECT_NE(font.get(), document->objectWithNumber(6).get());
    // Fonts 6 and 7, the widths, the image, the pattern and its function.
    EXPECT_EQ(read->subobjects.size(), 6u);
}

// Renderings of the same bytes (a field's widgets given one value) share the copied indirect
// objects, each through a reference and dictionaries of its own; other bytes, another font name
// or a reader that does not ask are given copies of their own.
TEST(KVPDFFieldAppearanceTest, SharedCopiesServeOnlyRenderingsOfTheSameBytesAndName)
{
    const QByteArray content = "/GSa gs /CSp cs BT /F1 12 Tf (a) Tj ET";
    // Returns the font object itself, or null if the rendering or its reference is missing.
    // Comparing the results compares addresses, so equal means one shared object and not merely
    // equal contents.
    const auto fontOf = [](const std::optional<Rendering> &read) {
        auto reference = read ? kv_cast<KVPDFObjectReference>(read->fontReference) : nullptr;
        return reference ? reference->resolvedObject() : nullptr;
    };
    auto first = rendering(content);
    auto second = rendering(content);
    ASSERT_TRUE(first && second);
    const std::optional<Rendering> a = fromRendering(*first, "Helv", true);
    const std::optional<Rendering> b = fromRendering(*second, "Helv", true);
    // fontOf(a) is checked here because two null fonts would compare equal and let the sharing
    // check below pass with nothing shared.
    ASSERT_TRUE(a && b && fontOf(a));
    EXPECT_EQ(fontOf(a), fontOf(b));
    // What each rendering owns must stay separate down to the category dictionaries: with a shared
    // one, adding or renaming a resource for one widget would change the other's as well.
    EXPECT_NE(a->fontReference, b->fontReference);
    EXPECT_NE(a->resources, b->resources);
    EXPECT_NE(a->resources->objectForKey("ExtGState"), b->resources->objectForKey("ExtGState"));
    EXPECT_EQ(keysOf(b->resources, "Font"), (std::vector<QByteArray>{"Helv"}));
    EXPECT_EQ(keysOf(b->resources, "ExtGState"), (std::vector<QByteArray>{"GSa"}));
    EXPECT_EQ(keysOf(b->resources, "ColorSpace"), (std::vector<QByteArray>{"CSp"}));
    // The list of copied objects is just as long for the rendering that reuses them, so a caller
    // can treat both results alike.
    EXPECT_EQ(a->subobjects.size(), b->subobjects.size());
    // The second result names the first document as its source, the one its shared objects were
    // copied from; a result read without sharing has no source.
    EXPECT_EQ(b->source, first);

    // One trailing space draws nothing but makes the bytes differ, which is enough to rule out
    // sharing. The next two cases keep the bytes of the second document and vary only the font
    // name and the request to share.
    auto other = rendering(content + " ");
    const std::optional<Rendering> c = fromRendering(*other, "Helv", true);
    const std::optional<Rendering> d = fromRendering(*second, "Cour", true);
    const std::optional<Rendering> e = fromRendering(*second, "Helv");
    ASSERT_TRUE(c && d && e);
    EXPECT_NE(fontOf(c), fontOf(a));
    EXPECT_NE(fontOf(d), fontOf(a));
    EXPECT_NE(fontOf(e), fontOf(a));
    EXPECT_FALSE(e->source);
}

TEST(KVPDFFieldAppearanceTest, ATakenResourceNameKeepsTheRenderingsOwn)
{
    // /Helv is an operand of gs here, not a font, but renaming goes by token and not by category.
    // After turning /F1 into /Helv the two uses could no longer be told apart, so the rename is
    // given up.
    auto document = rendering("BT /F1 12 Tf (a) Tj ET /Helv gs");
    ASSERT_TRUE(document);
    std::optional<Rendering> read = fromRendering(*document, "Helv");
    ASSERT_TRUE(read.has_value());
    // The name in the result can differ from the one asked for, so a caller has to use this one
    // when it refers to the font.
    EXPECT_EQ(read->fontName, "F1");
    EXPECT_TRUE(read->content.startsWith("BT /F1 12 Tf (a) Tj ET /Helv gs"));
    EXPECT_EQ(keysOf(read->resources, "Font"), (std::vector<QByteArray>{"F1"}));
    EXPECT_TRUE(read->fontReference);
}

TEST(KVPDFFieldAppearanceTest, RenderingsWithoutAPageOrAFontReadAsTheyCan)
{
    auto document = rendering("0 0 1 1 re f");
    ASSERT_TRUE(document);
    std::optional<Rendering> read = fromRendering(*document, "Helv");
    ASSERT_TRUE(read.has_value());
    // Without a Tf there is no field font: the name is empty and the reference null, yet the
    // rendering is still usable. Its resources are a dictionary without a Font entry, not a null
    // pointer.
    EXPECT_TRUE(read->fontName.isEmpty());
    EXPECT_FALSE(read->fontReference);
    EXPECT_FALSE(read->resources->objectForKey("Font"));

    KVPDFOpenResult result;
    // A file with no pages still opens, so the empty result below comes from fromRendering finding
    // no page and not from a failed open.
    auto pageless = KVPDFDocument::documentWithData(PdfBuilder::withPages(0).build(), &result);
    ASSERT_TRUE(pageless);
    EXPECT_FALSE(fromRendering(*pageless, "Helv").has_value());
}

// "sc"/"scn" read in the space in force: a device or ICC-based space is recoloured; an indexed,
// separation or unknown one is left as drawn, and a fill in it is not ours. q/Q keep the spaces.
TEST(KVPDFFieldAppearanceTest, ColourOperatorsOfSpacesThatAreNoDeviceColourStayAsDrawn)
{
    Colors colors{KVColor::rgb(0, 0, 1), KVColor::gray(1), KVColor::rgb(1, 0, 0)};
    // The name arrives without its slash, and 0 means that the space has no plain colour
    // components, so its settings are left. DeviceRGB would also get 0 here, yet its row is
    // recoloured: device names are settled before this function matters.
    colors.spaceComponents = [](const QByteArray &name) { return name == "CSp" || name == "Icc" ? 3 : 0; };
    const QByteArray background = "1.000000 1.000000 1.000000 rg";
    const QByteArray border = "1.000000 0.000000 0.000000 RG";
    struct Case {
        const char *name;
        QByteArray content;
        QByteArray expected;
    };
    // Fill and stroke spaces are tracked apart, and q/Q save both. In the Q row the first Q
    // returns the fill space to the initial gray, so "0.5 sc" is replaced; the second returns the
    // stroke space from CSp to Ix, so "1 SC" stays. A cs also resets the current colour, so in
    // "0.5 g /CSp cs BT (a) Tj ET" the text does not use the 0.5 and that setting counts as
    // unused, which makes it background.
    const Case cases[] = {
        {"an indexed fill stays", "/Ix cs 2 sc 0 0 1 1 re f", "/Ix cs 2 sc 0 0 1 1 re f"},
        {"an indexed stroke stays", "/Ix CS 1 SC 0 0 1 1 re S", "/Ix CS 1 SC 0 0 1 1 re S"},
        {"an unknown space stays", "/Sep cs 0.3 scn f", "/Sep cs 0.3 scn f"},
        {"an ICC-based space is recoloured", "/Icc cs 0.9 0.9 1 scn 0 0 1 1 re f", "/Icc cs " + background + " 0 0 1 1 re f"},
        {"a device space by name needs no resource", "/DeviceRGB cs 1 0 0 sc f", "/DeviceRGB cs " + background + " f"},
        {"g after an indexed fill is a device colour again", "/Ix cs 2 sc f 0.5 g f", "/Ix cs 2 sc f " + background + " f"},
        {"Q restores the space set before q", "q /Ix cs 1 sc f Q 0.5 sc f /Ix CS q /CSp CS Q 1 SC",
         "q /Ix cs 1 sc f Q " + background + " f /Ix CS q /CSp CS Q 1 SC"},
        {"text after a new space is in its initial colour, not the one before", "0.5 g /CSp cs BT (a) Tj ET",
         background + " /CSp cs BT (a) Tj ET"},
        {"a stroke in a device space still takes the border", "/CSp CS 0 1 0 SCN", "/CSp CS " + border},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recolor(c.content, colors), c.expected);
    }
}

// The resolver read from resources: device spaces by name, ICC-based by N, anything else none.
TEST(KVPDFFieldAppearanceTest, SpaceComponentsComeFromTheResources)
{
    // The profile's bytes are no real ICC data; the component count has to come from the N entry
    // alone.
    auto profile = KVPDFObjectStream::streamByDeflatingData(QByteArray("profile"));
    profile->dictionary()->setObject("N", KVPDFObjectInteger::integerWithLongLong(4));
    // An ICC profile in a PDF may have 1, 3 or 4 components. With N at 2 no device colour fits, so
    // the answer is 0 and not 2.
    auto oddProfile = KVPDFObjectStream::streamByDeflatingData(QByteArray("profile"));
    oddProfile->dictionary()->setObject("N", KVPDFObjectInteger::integerWithLongLong(2));
    auto name = [](const char *n) { return KVPDFObjectName::nameWithBytes(n); };
    auto spaces = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Gray", name("DeviceGray")},
        {"Rgb", name("DeviceRGB")},
        {"Icc", KVPDFObjectArray::arrayWithArray({name("ICCBased"), profile})},
        {"Odd", KVPDFObjectArray::arrayWithArray({name("ICCBased"), oddProfile})},
        {"Ix",
         KVPDFObjectArray::arrayWithArray({name("Indexed"), name("DeviceRGB"), KVPDFObjectInteger::integerWithLongLong(1)})},
        {"Lab", name("Lab")},
    });
    // The argument is the whole resource dictionary, with the spaces one level down under
    // ColorSpace. The result is a function of the kind that Colors::spaceComponents takes.
    const auto resolve = spaceComponentsIn(KVPDFObjectDictionary::dictionaryWithDictionary({{"ColorSpace", spaces}}));
    const std::pair<const char *, int> rows[] = {{"Gray", 1}, {"Rgb", 3}, {"Icc", 4}, {"Odd", 0},
                                                 {"Ix", 0},   {"Lab", 0}, {"None", 0}};
    for (const auto &[key, components] : rows)
        EXPECT_EQ(resolve(key), components) << key;
    // Null resources still give a function that can be called, and it answers 0 for a name that
    // resolved to 3 above.
    EXPECT_EQ(spaceComponentsIn(nullptr)("Rgb"), 0);
}
