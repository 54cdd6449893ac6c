// Line, ink, polygon and stamp annotations: paths that follow moves and resizes (in copies
// too), line points and endings, which setters drop the appearance, opacity, and that reading
// and making leave what they should.
#include "KVPDFAnnotationInk.h"
#include "KVPDFAnnotationLine.h"
#include "KVPDFAnnotationPolygon.h"
#include "KVPDFAnnotationStamp.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "KVProbeJson.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// A page whose one annotation (object 10) is `annotation`; object 11 is a small form for AP.
std::shared_ptr<KVPDFDocument> withAnnotation(const QByteArray &annotation)
{
    // Object 11 serves tests that need to see whether AP survives. Its content is empty, and its
    // 100 by 50 BBox matches the size of the Rects used here.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    b.add(10, annotation);
    b.add(11, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length 0 >>\nstream\n\nendstream");
    return openPdf(b.build());
}

template <class Annotation>
std::shared_ptr<Annotation> first(const std::shared_ptr<KVPDFDocument> &document)
{
    // Gives null both for a page without annotations and for a first annotation of another class,
    // so callers assert the result before using it.
    const auto annotations = document->pageAtIndex(0)->annotationImprints();
    return annotations.empty() ? nullptr : std::dynamic_pointer_cast<Annotation>(annotations.front());
}

std::vector<double> numbersOnly(const KVPDFObjectPtr &object)
{
    // Anything but an array gives an empty list, and elements that are not numbers are skipped. A
    // nested array such as InkList must therefore be passed one path at a time.
    std::vector<double> out;
    if (auto array = kv_cast<KVPDFObjectArray>(object ? object->resolvedObject() : nullptr))
        for (size_t i = 0; i < array->count(); ++i)
            if (auto element = array->resolvedObjectAtIndex(i); kvIsNumber(element))
                out.push_back(element->realValue());
    return out;
}
}

// Moves and resizes carry InkList and Vertices (of a polygon and of a polyline) along, about
// the lower-left corner, in the annotation read from the file and in a copy of it.
TEST(KVPDFAnnotationPathTest, PathsFollowMovesAndResizesInCopiesToo)
{
    // Rect starts as [100 100 200 150], which is 100 wide and 50 high. For "wider", x scales by
    // 200 / 100 = 2 about the left edge: 100 + (150 - 100) * 2 = 200, and y stays 120. For "taller
    // and narrower", x becomes 100 + 50 * 0.5 = 125 and y becomes 100 + 20 * 2 = 140.
    struct Case {
        const char *name;
        std::function<void(KVPDFAnnotation &)> change;
        QRectF rect;               // Rect afterwards
        std::vector<double> point; // (150, 120) afterwards
    };
    const Case cases[] = {
        {"move left", [](KVPDFAnnotation &a) { a.setLocation({50, 100}); }, QRectF(50, 100, 100, 50), {100, 120}},
        {"wider", [](KVPDFAnnotation &a) { a.setSize({200, 50}); }, QRectF(100, 100, 200, 50), {200, 120}},
        {"taller and narrower", [](KVPDFAnnotation &a) { a.setSize({50, 100}); }, QRectF(100, 100, 50, 100), {125, 140}},
        {"no move", [](KVPDFAnnotation &a) { a.setLocation({100, 100}); }, QRectF(100, 100, 100, 50), {150, 120}},
    };
    // The first path has a point inside Rect and one on its lower-left corner, the fixed point of
    // a resize. The second path is a single point, on the opposite corner.
    const QByteArray ink = "<< /Type /Annot /Subtype /Ink /Rect [100 100 200 150] /InkList [[150 120 100 100] [200 150]] "
                           "/AP << /N 11 0 R >> >>";
    const QByteArray polygon = "<< /Type /Annot /Subtype /Polygon /Rect [100 100 200 150] /Vertices [150 120 100 100] "
                               "/AP << /N 11 0 R >> >>";
    const QByteArray polyline = "<< /Type /Annot /Subtype /PolyLine /Rect [100 100 200 150] /Vertices [150 120 100 100] "
                                "/AP << /N 11 0 R >> >>";
    for (const Case &c : cases) {
        // A copy has to carry its paths along by itself, so each change is also made on a copy,
        // with the source left as read.
        for (const bool copied : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (copied ? ", copy" : ""));
            auto polylineDocument = withAnnotation(polyline);
            std::shared_ptr<KVPDFAnnotationPolyLine> polylineAnnotation = first<KVPDFAnnotationPolyLine>(polylineDocument);
            ASSERT_TRUE(polylineAnnotation);
            if (copied)
                polylineAnnotation = std::dynamic_pointer_cast<KVPDFAnnotationPolyLine>(polylineAnnotation->copy());
            ASSERT_TRUE(polylineAnnotation);
            // The change is called through the base class, so setLocation() and setSize() must
            // reach the path of whichever subtype they are given.
            c.change(*polylineAnnotation);
            EXPECT_EQ(polylineAnnotation->dictionaryRect(), c.rect);
            // PDF's y axis points up while QRectF's top is its smaller y, so topLeft() is the
            // lower-left corner on the page. The point that began there must still be there.
            EXPECT_EQ(polylineAnnotation->vertices(), (std::vector<QPointF>{{c.point[0], c.point[1]}, c.rect.topLeft()}));
            // The getter and the stored Vertices are checked separately: a move that updated one
            // and not the other would leave what is shown and what is saved apart.
            EXPECT_EQ(numbersOnly(polylineAnnotation->annotDict()->objectForKey("Vertices")),
                      (std::vector<double>{c.point[0], c.point[1], c.rect.x(), c.rect.y()}));
            auto inkDocument = withAnnotation(ink);
            auto polygonDocument = withAnnotation(polygon);
            std::shared_ptr<KVPDFAnnotationInk> inkAnnotation = first<KVPDFAnnotationInk>(inkDocument);
            std::shared_ptr<KVPDFAnnotationPolygon> polygonAnnotation = first<KVPDFAnnotationPolygon>(polygonDocument);
            ASSERT_TRUE(inkAnnotation && polygonAnnotation);
            if (copied) {
                inkAnnotation = std::dynamic_pointer_cast<KVPDFAnnotationInk>(inkAnnotation->copy());
                polygonAnnotation = std::dynamic_pointer_cast<KVPDFAnnotationPolygon>(polygonAnnotation->copy());
                ASSERT_TRUE(inkAnnotation && polygonAnnotation);
            }
            c.change(*inkAnnotation);
            c.change(*polygonAnnotation);
            EXPECT_EQ(inkAnnotation->dictionaryRect(), c.rect);
            EXPECT_EQ(polygonAnnotation->dictionaryRect(), c.rect);
            // The number of paths is asserted first because the lines below index into the list.
            ASSERT_EQ(inkAnnotation->inkList().size(), 2u);
            EXPECT_EQ(inkAnnotation->inkList()[0][0], QPointF(c.point[0], c.point[1]));
            EXPECT_EQ(inkAnnotation->inkList()[0][1], c.rect.topLeft()) << "the corner point stays on the corner";
            auto inkList = kv_cast<KVPDFObjectArray>(inkAnnotation->annotDict()->resolvedObjectForKey("InkList"));
            ASSERT_TRUE(inkList);
            // InkList is an array of arrays, so its first path is taken out before its numbers are
            // read.
            EXPECT_EQ(numbersOnly(inkList->resolvedObjectAtIndex(0)),
                      (std::vector<double>{c.point[0], c.point[1], c.rect.x(), c.rect.y()}));
            EXPECT_EQ(numbersOnly(polygonAnnotation->annotDict()->objectForKey("Vertices")),
                      (std::vector<double>{c.point[0], c.point[1], c.rect.x(), c.rect.y()}));
            // A moved or resized path keeps its AP, unlike one whose points are set anew: a PDF
            // reader maps the form's box onto Rect, so the stored drawing follows by itself.
            EXPECT_TRUE(inkAnnotation->annotDict()->objectForKey("AP")) << "the appearance is fitted to Rect anyway";
        }
    }
}

TEST(KVPDFAnnotationPathTest, NewPathAnnotationsArePlacedWithoutMovingTheirPathsOrGainingThem)
{
    auto document = openPdf(PdfBuilder::withPages(1).build());
    auto page = document->pageAtIndex(0);
    // The rectangle is set while the ink is being made, before there are any paths. The code that
    // carries paths along must cope with that and not leave an empty InkList behind.
    auto ink = KVPDFAnnotationInk::annotationWithContents(QStringLiteral("i"), QRectF(10, 10, 40, 40), page.get(), KVColor());
    EXPECT_FALSE(ink->annotDict()->objectForKey("InkList")) << "placing a new one writes no paths";
    ink->setInkList({{{20, 20}, {30, 30}}});
    // Rect began at (10, 10), and setInkList() does not move it, so going to (0, 10) shifts by
    // (-10, 0): (20, 20) becomes (10, 20) and (30, 30) becomes (20, 30).
    ink->setLocation({0, 10});
    EXPECT_EQ(numbersOnly(kv_cast<KVPDFObjectArray>(ink->annotDict()->resolvedObjectForKey("InkList"))->resolvedObjectAtIndex(0)),
              (std::vector<double>{10, 20, 20, 30}));

    auto line = KVPDFAnnotationLine::annotationWithContents(QStringLiteral("l"), QRectF(1, 2, 3, 4), page.get(),
                                                           KVColor::rgb(1, 0, 0));
    // The whole dictionary is compared, so one extra key, such as an L or an appearance, would
    // fail. Rect holds corners and not a size: x 1, y 2, width 3 and height 4 give [1 2 4 6].
    EXPECT_EQ(kvProbeValueJson(line->annotDict()),
              QByteArray(R"({"/C":[1.0,0.0,0.0],"/Contents":"u:l","/Rect":[1.0,2.0,4.0,6.0],"/Subtype":"/Line","/Type":"/Annot"})"));
    // A new line has no L yet, and both ends read as (0, 0).
    EXPECT_EQ(line->points()[0], QPointF());
    EXPECT_EQ(line->points()[1], QPointF());

    auto stamp = KVPDFAnnotationStamp::annotationWithContents(QStringLiteral("s"), QRectF(0, 0, 5, 5), page.get());
    EXPECT_EQ(stamp->annotationType(), KVPDFAnnotation::AnnotationStamp);
    EXPECT_TRUE(stamp->pdfDataForAppearance("N").isEmpty()) << "a stamp without AP has nothing to draw";
}

TEST(KVPDFAnnotationPathTest, LinePointsAndEndings)
{
    // lineEndings() gives two names whatever LE holds. An absent entry reads as None, and so does
    // one that is not a name, which keeps its place: in [(x) /Diamond] the second ending is still
    // Diamond.
    struct Case {
        const char *le;
        QStringList endings;
    };
    const Case cases[] = {
        {"", {QStringLiteral("None"), QStringLiteral("None")}},
        {"/LE [/OpenArrow]", {QStringLiteral("OpenArrow"), QStringLiteral("None")}},
        {"/LE [/Circle /Square]", {QStringLiteral("Circle"), QStringLiteral("Square")}},
        {"/LE [(x) /Diamond]", {QStringLiteral("None"), QStringLiteral("Diamond")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.le);
        // L has three numbers on purpose: the first two make the start point, and the third alone
        // makes no end point.
        auto document = withAnnotation(QByteArray("<< /Type /Annot /Subtype /Line /Rect [0 0 100 50] /L [1 2 3] ") + c.le + " >>");
        auto line = first<KVPDFAnnotationLine>(document);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->lineEndings(), c.endings);
        // An index past the two ends gives None instead of failing.
        EXPECT_EQ(line->lineEndingAtIndex(5), QStringLiteral("None"));
        EXPECT_EQ(line->points()[0], QPointF(1, 2));
        EXPECT_EQ(line->points()[1], QPointF()) << "a missing end point is (0, 0)";
    }
}

// Which setters drop the stored appearance, and what the colour setters write: only a line
// has opacity.
TEST(KVPDFAnnotationPathTest, SettersWriteTheirKeysAndDropTheAppearanceWhenTheLookChanges)
{
    // Each row runs one setter on a fresh annotation and names the key to look at, the value it
    // must hold, and what becomes of AP and CA.
    struct Case {
        const char *name;
        QByteArray subtype;
        std::function<void(KVPDFAnnotation &)> set;
        QByteArray key;
        QByteArray written; // kvProbeValueJson afterwards; empty: removed
        bool keepsAppearance;
        QByteArray opacity; // CA afterwards; empty: none
    };
    // The setters of colour, fill and stroke belong to the path class. The reference cast throws
    // std::bad_cast when a row names a subtype that is not one, so a wrong row cannot pass
    // unnoticed.
    auto path = [](KVPDFAnnotation &a) -> KVPDFAnnotationPath & { return dynamic_cast<KVPDFAnnotationPath &>(a); };
    // C and IC hold colour components without alpha: red at alpha 0.5 is written as [1 0 0], and a
    // line puts the 0.5 in CA while an ink drops it. Grey is written as a single component. A dash
    // or a width writes a complete BS, with S and W alongside the value that was set.
    const Case cases[] = {
        {"line colour with alpha", "Line", [&](KVPDFAnnotation &a) { path(a).setColor(KVColor::rgb(1, 0, 0, 0.5f)); }, "C",
         "[1.0,0.0,0.0]", false, "0.5"},
        {"ink colour with alpha", "Ink", [&](KVPDFAnnotation &a) { path(a).setColor(KVColor::rgb(1, 0, 0, 0.5f)); }, "C",
         "[1.0,0.0,0.0]", false, ""},
        {"line fill", "Line", [&](KVPDFAnnotation &a) { path(a).setFillColor(KVColor::gray(0.25f, 0.25f)); }, "IC", "[0.25]",
         false, "0.25"},
        {"polygon no fill", "Polygon", [&](KVPDFAnnotation &a) { path(a).setFillColor(std::nullopt); }, "IC", "", false, ""},
        {"dash", "Ink", [&](KVPDFAnnotation &a) { path(a).setStrokePattern({2}); }, "BS",
         R"({"/D":[2.0],"/S":"/D","/Type":"/Border","/W":1.0})", false, ""},
        {"width", "Polygon", [&](KVPDFAnnotation &a) { path(a).setStrokeWidth(3); }, "BS",
         R"({"/S":"/S","/Type":"/Border","/W":3.0})", false, ""},
        {"contents", "Line", [&](KVPDFAnnotation &a) { path(a).setContents(QStringLiteral("c")); }, "Contents", "\"u:c\"", true,
         ""},
        {"line points", "Line",
         [](KVPDFAnnotation &a) { dynamic_cast<KVPDFAnnotationLine &>(a).setPoints({1, 2}, {3, 4}); }, "L",
         "[1.0,2.0,3.0,4.0]", false, ""},
        {"line endings", "Line",
         [](KVPDFAnnotation &a) { dynamic_cast<KVPDFAnnotationLine &>(a).setLineEndings({QStringLiteral("OpenArrow")}); }, "LE",
         R"(["/OpenArrow","/None"])", false, ""},
        {"ink paths", "Ink", [](KVPDFAnnotation &a) { dynamic_cast<KVPDFAnnotationInk &>(a).setInkList({{{1, 2}}}); },
         "InkList", "[[1.0,2.0]]", false, ""},
        {"stamp name", "Stamp", [](KVPDFAnnotation &a) { dynamic_cast<KVPDFAnnotationStamp &>(a).setName(QStringLiteral("n")); },
         "NM", "\"u:n\"", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The annotation starts with an AP, so its absence afterwards is the setter's doing. Keys
        // that do not affect the drawing, such as Contents and NM, must leave it in place.
        auto document = withAnnotation("<< /Type /Annot /Subtype /" + c.subtype + " /Rect [0 0 100 50] /AP << /N 11 0 R >> >>");
        const auto annotations = document->pageAtIndex(0)->annotationImprints();
        ASSERT_EQ(annotations.size(), 1u);
        c.set(*annotations.front());
        const auto &dictionary = annotations.front()->annotDict();
        // The value is compared as JSON text, in which strings carry the prefix "u:" and names a
        // slash, so a name written as a string would not match.
        const KVPDFObjectPtr value = dictionary->resolvedObjectForKey(c.key);
        if (c.written.isEmpty())
            EXPECT_FALSE(value);
        else
            EXPECT_EQ(kvProbeValueJson(value), c.written);
        EXPECT_EQ(dictionary->objectForKey("AP") != nullptr, c.keepsAppearance);
        // An absent CA is turned into empty bytes, so the rows without opacity also check that
        // none was written.
        EXPECT_EQ(dictionary->objectForKey("CA") ? kvProbeValueJson(dictionary->objectForKey("CA")) : QByteArray(), c.opacity);
        // Setting points or paths does not fit Rect to them: a line from (1, 2) to (3, 4) keeps [0
        // 0 100 50].
        EXPECT_EQ(dictionary->objectForKey("Rect") ? numbersOnly(dictionary->objectForKey("Rect")) : std::vector<double>{},
                  (std::vector<double>{0, 0, 100, 50}))
            << "Rect stays";
    }
}

// A border's D dashes it only when its style is dashed (S /D): an ink whose BS has D but no S,
// as a corpus file has, is drawn solid by every reader, and so here.
TEST(KVPDFAnnotationPathTest, ADashArrayDashesOnlyADashedStyle)
{
    // The pattern comes back as dash and gap. A single number serves for both, so [3] gives 3 on
    // and 3 off, while [4 1] is taken as it stands. Without S the style is PDF's default, solid,
    // so D has no effect.
    struct Row {
        const char *borderStyle;
        std::vector<double> pattern;
    };
    const Row rows[] = {
        {"<< /W 1 /D [3] >>", {}},           {"<< /W 1 /S /S /D [3] >>", {}},       {"<< /W 1 /S /B /D [3] >>", {}},
        {"<< /W 1 /S /D /D [3] >>", {3, 3}}, {"<< /W 1 /S /D /D [4 1] >>", {4, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.borderStyle);
        auto document = withAnnotation(QByteArray("<< /Type /Annot /Subtype /Ink /Rect [0 0 100 50] /InkList [[0 0 1 1]] /BS ")
                                       + row.borderStyle + " >>");
        auto ink = first<KVPDFAnnotationInk>(document);
        ASSERT_TRUE(ink);
        // An empty pattern stands for a solid line.
        EXPECT_EQ(ink->strokePattern(), row.pattern);
    }
}

TEST(KVPDFAnnotationPathTest, ReadingWritesNothing)
{
    // Some of these are uneven on purpose: the polygon's Vertices end in a lone number, and the
    // polyline's LE has a number where a name belongs. Reading must cope with both and also leave
    // them in the dictionary as they are.
    const QByteArray cases[] = {
        "<< /Type /Annot /Subtype /Line /Rect [0 0 100 50] /L [0 0 100 50] /CA 0.5 /IC [1 0 0] >>",
        "<< /Type /Annot /Subtype /Ink /Rect [0 0 100 50] /InkList [[0 0 1 1]] /BS << /W 3 /S /D /D [2] >> >>",
        "<< /Type /Annot /Subtype /Polygon /Rect [0 0 100 50] /Vertices [0 0 1 1 2] >>",
        "<< /Type /Annot /Subtype /Stamp /Rect [0 0 100 50] /Name /Draft >>",
        "<< /Type /Annot /Subtype /PolyLine /Rect [0 0 100 50] /Vertices [0 0 1 1 2 0] /LE [/Circle 7] /CA 0.5 >>",
    };
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.constData());
        auto document = withAnnotation(text);
        const auto annotations = document->pageAtIndex(0)->annotationImprints();
        ASSERT_EQ(annotations.size(), 1u);
        // In this second document the annotations are never asked for, so object 10 still is what
        // the file says.
        auto unread = withAnnotation(text);
        // This compares the dictionary right after the annotation was made; the getters below run
        // later and check how the same entries are understood.
        EXPECT_EQ(kvProbeValueJson(annotations.front()->annotDict()), kvProbeValueJson(unread->resolveObject(10, 0)));
        if (auto line = std::dynamic_pointer_cast<KVPDFAnnotationLine>(annotations.front())) {
            // The line has no C, so its colour is black. CA 0.5 reaches both this colour and the
            // fill from IC.
            EXPECT_EQ(line->color(), KVColor::gray(0, 0.5f)) << "CA is the alpha of a line's colours";
            EXPECT_EQ(line->fillColor(), KVColor::rgb(1, 0, 0, 0.5f));
        }
        if (auto ink = std::dynamic_pointer_cast<KVPDFAnnotationInk>(annotations.front())) {
            EXPECT_FLOAT_EQ(ink->strokeWidth(), 3);
            // D holds the single number 2 and the style is dashed, so it is used for the dash and
            // for the gap.
            EXPECT_EQ(ink->strokePattern(), (std::vector<double>{2, 2}));
        }
        if (auto polygon = std::dynamic_pointer_cast<KVPDFAnnotationPolygon>(annotations.front())) {
            // Of [0 0 1 1 2], the last number has no partner and is left out, which gives two
            // points.
            EXPECT_EQ(polygon->polygon(), (std::vector<QPointF>{{0, 0}, {1, 1}}));
        }
        if (auto polyline = std::dynamic_pointer_cast<KVPDFAnnotationPolyLine>(annotations.front())) {
            // The six numbers pair up completely here, so the third point is kept.
            EXPECT_EQ(polyline->vertices(), (std::vector<QPointF>{{0, 0}, {1, 1}, {2, 0}}));
            EXPECT_EQ(polyline->lineEndingAtIndex(0), QStringLiteral("Circle"));
            EXPECT_EQ(polyline->lineEndingAtIndex(1), QStringLiteral("None")) << "an ending that is no name";
            EXPECT_EQ(polyline->color(), KVColor::gray(0, 0.5f)) << "CA is the alpha of a polyline's colours";
            EXPECT_EQ(polyline->annotationType(), KVPDFAnnotation::AnnotationBase) << "shown, not edited";
        }
    }
}
