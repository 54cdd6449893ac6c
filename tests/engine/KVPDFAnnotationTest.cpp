// The annotation base: rectangle, flags, colours, deep copies, the page's annotation list and
// the factory table, appearance streams rebuilt as one-page PDFs, copies that outlive their
// document, and agreement with peer tools over the corpus.
#include "KVPDFAnnotation.h"
#include "KVPDFAppearanceBackdrop.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectNull.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVProbeAnnots.h"
#include "support/CorpusManifest.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <optional>

// Failures show the colour's space and components rather than its bytes.
static void PrintTo(const KVColor &color, std::ostream *out)
{
    // Indexed by the numeric value of the colour's space, so the order has to follow that
    // enumeration. A new space needs its name added here as well, or the lookup runs past the
    // array.
    static const char *const spaces[] = {"invalid", "gray", "rgb", "cmyk"};
    *out << spaces[int(color.space())] << '(';
    for (float value : color.components())
        *out << ' ' << value;
    *out << " ) alpha " << color.alpha();
}

namespace {
using Dict = std::shared_ptr<KVPDFObjectDictionary>;

// Wraps the keys and the data as the text of a stream object. Length counts the data alone,
// without the line breaks around it, so "data" gives 4.
QByteArray stream(const QByteArray &keys, const QByteArray &data)
{
    return "<< " + keys + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page file whose page holds `annots` (the Annots value) and the given extra objects.
std::shared_ptr<KVPDFDocument> pageWithAnnots(const QByteArray &annots, const std::map<int, QByteArray> &objects = {})
{
    // The annots text goes into the page dictionary as it stands, so a test can pass references,
    // direct objects or nonsense. Callers number their extra objects from 10 up, clear of the ones
    // the builder makes; the page itself is object 3.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots " + annots);
    for (const auto &[number, text] : objects)
        b.add(number, text);
    return openPdf(b.build());
}

// The numbers of an array object.
std::vector<double> numbers(const KVPDFObjectPtr &object)
{
    // A null object or one that is no array gives an empty list, so a comparison against expected
    // numbers fails instead of crashing.
    std::vector<double> values;
    if (auto array = kv_cast<KVPDFObjectArray>(object ? object->resolvedObject() : nullptr))
        for (size_t i = 0; i < array->count(); ++i)
            values.push_back(double(array->resolvedObjectAtIndex(i)->realValue()));
    return values;
}

// Opens a one-page file whose single annotation carries the given keys and returns that
// annotation, or null when the page reads none.
std::shared_ptr<KVPDFAnnotation> annotationWith(const QByteArray &keys)
{
    // A subtype no class of the engine reads, so the base class answers.
    auto document = pageWithAnnots("[10 0 R]", {{10, "<< /Type /Annot /Subtype /Caret " + keys + " >>"}});
    // The annotation is a view on the document's dictionary: the document must outlive it.
    static std::vector<std::shared_ptr<KVPDFDocument>> keep;
    keep.push_back(document);
    auto annotations = document->pageAtIndex(0)->annotationImprints();
    return annotations.empty() ? nullptr : annotations.front();
}

// Installs the imaging services once for the whole suite. Tests that render, or that draw through
// the imager, use this fixture; those that just read and write objects are plain tests without it.
class KVPDFAnnotationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_services.emplace(imagerServices()); }
    static void TearDownTestSuite() { s_services.reset(); }
    // Optional because the installation lasts as long as the Installer object does: it has to be
    // created in the suite's set-up and destroyed in its tear-down, not when the program starts
    // and ends.
    static inline std::optional<KVPDFServices::Installer> s_services;
};
}

// Rect may name two opposite corners in either order, and the reader sorts them. For [100 200 50
// 150] the smaller values give the origin (50, 150) and the differences give 50 by 50. An absent
// or too short array is an empty rectangle, and entries that are no numbers count as 0.
TEST(KVPDFAnnotationBaseTest, RectIsReadInOrderWhateverCornerComesFirst)
{
    struct Case {
        const char *name;
        QByteArray rect;
        QRectF expected;
    };
    const Case cases[] = {
        {"lower-left first", "/Rect [10 20 110 70]", QRectF(10, 20, 100, 50)},
        {"upper-right first", "/Rect [100 200 50 150]", QRectF(50, 150, 50, 50)},
        {"mixed corners", "/Rect [100 20 50 150]", QRectF(50, 20, 50, 130)},
        {"no Rect", "", QRectF()},
        {"too short", "/Rect [1 2 3]", QRectF()},
        {"not numbers", "/Rect [/a (b) null true]", QRectF(0, 0, 0, 0)},
        {"indirect", "/Rect 11 0 R", QRectF(1, 2, 3, 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Object 11 is in the file for each row, but only the "indirect" row refers to it. Its
        // corners (1, 2) and (4, 6) make a 3 by 4 rectangle.
        auto document = pageWithAnnots("[10 0 R]", {{10, "<< /Subtype /Square " + c.rect + " >>"}, {11, "[1 2 4 6]"}});
        auto annotations = document->pageAtIndex(0)->annotationImprints();
        ASSERT_EQ(annotations.size(), 1u);
        EXPECT_EQ(annotations[0]->dictionaryRect(), c.expected);
        EXPECT_EQ(annotations[0]->rect(), c.expected);
        // Code that uses the size relies on it not being negative, which an unsorted pair of
        // corners would make it.
        EXPECT_GE(annotations[0]->size().width(), 0);
        EXPECT_GE(annotations[0]->size().height(), 0);
    }
}

// The starting Rect has its corners reversed, so moving has to work on the sorted rectangle. It
// sits at (50, 150) with 50 by 50; the move makes it [300 400 350 450] and the new size then makes
// it [300 400 320 410], with the origin kept.
TEST(KVPDFAnnotationBaseTest, MovingAndSizingRewriteRectInTheSameDictionary)
{
    auto document = pageWithAnnots("[10 0 R]", {{10, "<< /Subtype /Square /Rect [100 200 50 150] /F 4 >>"}});
    auto page = document->pageAtIndex(0);
    auto annotation = page->annotationImprints().at(0);
    // Taken before the changes, so the checks below can tell a dictionary edited in place from one
    // that was swapped for a new one.
    const Dict before = annotation->annotDict();
    annotation->setLocation({300, 400});
    annotation->setSize({20, 10});
    EXPECT_EQ(annotation->annotDict(), before) << "Annots keeps pointing at the annotation's dictionary";
    EXPECT_EQ(numbers(before->objectForKey("Rect")), (std::vector<double>{300, 400, 320, 410}));
    // The document still has the very same dictionary as object 10. If the setters replaced it,
    // the reference in Annots would lead to the old rectangle.
    EXPECT_EQ(document->objectWithNumber(10), before);
    EXPECT_EQ(annotation->dictionaryRect(), QRectF(300, 400, 20, 10));
}

// Changing a flag must leave the other bits of F alone. Locked is worth 128, so 36 becomes 164;
// read-only is worth 64, so clearing it in 68 leaves 4; hidden is worth 2, so clearing it in 6
// leaves 4.
TEST(KVPDFAnnotationBaseTest, FlagsChangeOnlyTheirBitAndWriteOnlyWhenTheyChange)
{
    struct Case {
        const char *name;
        QByteArray flags;
        int flag;
        bool value;
        int64_t expected;
        // Whether the F object was replaced. A call that asks for the state already there must
        // leave the dictionary as it was.
        bool written;
    };
    const Case cases[] = {
        {"print set on no flags", "", KVPDFAnnotation::FlagPrint, true, 4, true},
        {"print set on zero", "/F 0", KVPDFAnnotation::FlagPrint, true, 4, true},
        {"print already set", "/F 4", KVPDFAnnotation::FlagPrint, true, 4, false},
        {"hidden cleared on hidden and print", "/F 6", KVPDFAnnotation::FlagHidden, false, 4, true},
        {"hidden already clear", "/F 4", KVPDFAnnotation::FlagHidden, false, 4, false},
        {"locked set keeps the others", "/F 36", KVPDFAnnotation::FlagLocked, true, 164, true},
        {"read-only cleared", "/F 68", KVPDFAnnotation::FlagReadOnly, false, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto annotation = annotationWith("/Rect [0 0 1 1] " + c.flags);
        ASSERT_TRUE(annotation);
        // The object itself is remembered and not its number, because writing the same number
        // again would look unchanged by value. It is null in the row without F.
        const KVPDFObjectPtr before = annotation->annotDict()->objectForKey("F");
        annotation->setFlag(c.flag, c.value);
        // The default of -1 matches no row, so a missing F cannot be mistaken for a stored value.
        EXPECT_EQ(annotation->annotDict()->integerForKey("F", -1), c.expected);
        EXPECT_EQ(annotation->annotDict()->objectForKey("F") != before, c.written);
        EXPECT_EQ(annotation->flag(c.flag), c.value);
    }
    auto hidden = annotationWith("/F 2");
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_FALSE(hidden->flagPrint());
    EXPECT_FALSE(annotationWith("")->flagPrint()) << "an annotation without F does not print";
    EXPECT_EQ(annotationWith("")->annotationType(), KVPDFAnnotation::AnnotationBase);
    // The kind among annotations and the kind among imprints are two separate answers: the first
    // is the base kind here, the second says that it is an annotation at all.
    EXPECT_EQ(annotationWith("")->imprintType(), KVPDFImprint::ImprintAnnotation);
}

TEST(KVPDFAnnotationBaseTest, ColoursBecomeArraysAndOperatorsAndBack)
{
    // Each colour's array, both operators, and (where the array reads back) the same colour.
    // Fifths: exact in a QColor's 16-bit channels.
    struct Case {
        const char *name;
        KVColor color;
        std::vector<double> array;
        QByteArray stroke;
        QByteArray fill;
    };
    // The number of components and the operators follow the colour space: one with G or g, three
    // with RG or rg, four with K or k. Hue 0 at full saturation and value is pure red, so the HSV
    // row gives 1 0 0. An invalid colour gives no numbers and no operator.
    const Case cases[] = {
        {"gray", KVColor::gray(0.5f), {0.5}, "0.500000 G", "0.500000 g"},
        {"cmyk",
         QColor::fromCmykF(0.2f, 0.4f, 0.6f, 0.8f),
         {0.2, 0.4, 0.6, 0.8},
         "0.200000 0.400000 0.600000 0.800000 K",
         "0.200000 0.400000 0.600000 0.800000 k"},
        {"rgb", QColor(255, 0, 0), {1, 0, 0}, "1.000000 0.000000 0.000000 RG", "1.000000 0.000000 0.000000 rg"},
        {"hsv is written as rgb",
         QColor::fromHsvF(0, 1, 1),
         {1, 0, 0},
         "1.000000 0.000000 0.000000 RG",
         "1.000000 0.000000 0.000000 rg"},
        {"invalid", QColor(), {}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto array = KVPDFAnnotation::arrayFromColor(c.color);
        const std::vector<double> components = numbers(array);
        // Asserted and not just expected, because the loop below indexes the expected list by the
        // actual one.
        ASSERT_EQ(components.size(), c.array.size());
        // Fifths have no exact binary form, so 0.2 comes back slightly off and the comparison
        // needs a small tolerance.
        for (size_t i = 0; i < components.size(); ++i)
            EXPECT_NEAR(components[i], c.array[i], 1e-6) << i;
        EXPECT_EQ(KVPDFAnnotation::stringFromColor(c.color, true), c.stroke);
        EXPECT_EQ(KVPDFAnnotation::stringFromColor(c.color, false), c.fill);
        const std::optional<KVColor> back = KVPDFAnnotation::colorFromArray(array);
        // Reading back must fail exactly for the invalid colour. This ties the empty array it is
        // written as to the meaning "no colour".
        EXPECT_EQ(back.has_value(), c.color.isValid());
        if (back) {
            EXPECT_EQ(*back, c.color) << "read back in the same space";
        }
    }
    // The form that takes a stroke and a fill joins the two operators with a space. With no stroke
    // colour the space remains in front, which PDF content allows as plain white space.
    EXPECT_EQ(KVPDFAnnotation::stringFromColor(std::nullopt, QColor(0, 0, 255)), QByteArray(" 0.000000 0.000000 1.000000 rg"));
    EXPECT_EQ(KVPDFAnnotation::stringFromColor(KVColor::gray(0), QColor(255, 255, 255)),
              QByteArray("0.000000 G 1.000000 1.000000 1.000000 rg"));

    struct ArrayCase {
        const char *name;
        QByteArray array;
        std::optional<KVColor> expected;
    };
    // The length of the array decides the space: one entry is gray, three are RGB, four are CMYK,
    // and with five the first four count. None or two give no colour. Entries are held to 0 to 1,
    // so [2 -1 0.5] reads as (1, 0, 0.5).
    const ArrayCase arrays[] = {
        {"empty", "[]", std::nullopt},
        {"gray", "[0.5]", KVColor::gray(0.5f)},
        {"two numbers", "[0 1]", std::nullopt},
        {"rgb", "[1 0 0]", KVColor::rgb(1, 0, 0)},
        {"cmyk", "[0 0 0 1]", KVColor::cmyk(0, 0, 0, 1)},
        {"cmyk from the first four", "[0.25 0 0 1 0.5]", KVColor::cmyk(0.25f, 0, 0, 1)},
        {"out of range is clamped", "[2 -1 0.5]", KVColor::rgb(1, 0, 0.5f)},
        {"gray out of range is clamped", "[-3]", KVColor::gray(0)},
        {"not an array", "0.5", std::nullopt},
    };
    for (const ArrayCase &c : arrays) {
        SCOPED_TRACE(c.name);
        auto document = pageWithAnnots("[10 0 R]", {{10, "<< /Subtype /Square /C " + c.array + " >>"}});
        auto annotation = document->pageAtIndex(0)->annotationImprints().at(0);
        EXPECT_EQ(KVPDFAnnotation::colorFromArray(annotation->annotDict()->objectForKey("C")), c.expected);
    }
    // A dictionary without the key hands over null, so null has to read as no colour too.
    EXPECT_FALSE(KVPDFAnnotation::colorFromArray(nullptr));
}

TEST(KVPDFAnnotationBaseTest, RectAndMatrixArrays)
{
    // The array holds corners, not a size: the origin (1.5, 2) with 10 by 20 ends at (11.5, 22).
    EXPECT_EQ(numbers(KVPDFAnnotation::arrayForRect(QRectF(1.5, 2, 10, 20))), (std::vector<double>{1.5, 2, 11.5, 22}));
    // A quarter turn with a shift, taking (x, y) to (612 - y, x). Its six numbers differ enough
    // that a swapped pair would show. PDF's order a b c d e f is also the order of QTransform's
    // arguments.
    const QTransform t(0, 1, -1, 0, 612, 0);
    EXPECT_EQ(numbers(KVPDFAnnotation::arrayForTransform(t)), (std::vector<double>{0, 1, -1, 0, 612, 0}));
    EXPECT_EQ(KVPDFAnnotation::transformForArray(KVPDFAnnotation::arrayForTransform(t)), t);
    // Four numbers make no matrix, so the reader answers with the identity and does not guess from
    // what is there.
    EXPECT_EQ(KVPDFAnnotation::transformForArray(KVPDFAnnotation::arrayForRect(QRectF(0, 0, 1, 1))), QTransform());

    // The Matrix sits on the normal appearance stream, not in the annotation's own dictionary, so
    // matrix() has to go through AP and N to find it.
    auto withMatrix =
        pageWithAnnots("[10 0 R]", {{10, "<< /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 11 0 R >> >>"},
                                    {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 5 6]", "")}});
    auto annotation = withMatrix->pageAtIndex(0)->annotationImprints().at(0);
    ASSERT_TRUE(annotation->matrix());
    EXPECT_EQ(*annotation->matrix(), QTransform(2, 0, 0, 2, 5, 6));
    EXPECT_FALSE(annotationWith("/Rect [0 0 1 1]")->matrix());
}

TEST(KVPDFAnnotationBaseTest, DeepCopyDuplicatesSharedTargetsAndEndsOnCycles)
{
    // A dictionary that refers to one stream twice.
    auto document = pageWithAnnots("[10 0 R]", {{10, "<< /Subtype /Stamp /Rect [0 0 1 1] /A 11 0 R /B 11 0 R /P 3 0 R >>"},
                                                {11, stream("/Kind /Shared", "data")}});
    auto annotation = document->pageAtIndex(0)->annotationImprints().at(0);
    // The first entry is the copy of the dictionary passed in; the copies made on the way down are
    // in the same list, which the check on the page further below relies on.
    const std::vector<KVPDFObjectPtr> list = KVPDFAnnotation::copySubtreeFor(annotation->annotDict());
    ASSERT_FALSE(list.empty());
    auto copy = kv_cast<KVPDFObjectDictionary>(list[0]);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, annotation->annotDict());
    auto a = kv_cast<KVPDFObjectStream>(copy->resolvedObjectForKey("A"));
    auto b = kv_cast<KVPDFObjectStream>(copy->resolvedObjectForKey("B"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b) << "each reference gets its own copy";
    // Number 0 marks an object that has no place in a document yet. A copy that kept number 11
    // could be taken for the original.
    EXPECT_EQ(a->objectNumber(), 0u);
    EXPECT_EQ(b->objectNumber(), 0u);
    EXPECT_EQ(a->decodedData(), QByteArray("data"));
    EXPECT_NE(a, document->objectWithNumber(11));

    // P -> page -> Annots -> this annotation: the copy ends where it would loop.
    auto page = kv_cast<KVPDFObjectDictionary>(copy->resolvedObjectForKey("P"));
    ASSERT_TRUE(page);
    // The walk follows P as well, so the page is duplicated along with the annotation and the copy
    // does not lead back into the source document.
    EXPECT_NE(page, document->objectWithNumber(3));
    auto annots = kv_cast<KVPDFObjectArray>(page->resolvedObjectForKey("Annots"));
    ASSERT_TRUE(annots);
    ASSERT_EQ(annots->count(), 1u);
    // A null takes the place of the entry that would loop, so the array keeps its length of 1 and
    // a reader meets an end there instead of an endless descent.
    EXPECT_EQ(annots->objectAtIndex(0)->objectType(), KVPDFObject::TypeNull);
    EXPECT_TRUE(std::find(list.begin(), list.end(), page) != list.end()) << "every copy is listed";
    // Nothing of the source was numbered over or changed.
    EXPECT_EQ(document->objectWithNumber(10), annotation->annotDict());
    EXPECT_EQ(annotation->annotDict()->objectNumber(), 10u);
}

// Two graphs that are small to store and ruinous to copy in full: one doubles the number of paths
// at each level, the other is simply very long. The copier has to stop on both, say so in the log,
// and still return something usable.
TEST(KVPDFAnnotationBaseTest, DeepCopyStaysBoundedOnHostileGraphs)
{
    struct Case {
        const char *name;
        // A function and not a finished builder, so the large file of a row is made only when its
        // turn comes.
        std::function<PdfBuilder()> build;
    };
    // 60 levels, each object referring twice to the next: 2^60 paths.
    auto diamond = [] {
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 1 1] /Annots [10 0 R]");
        b.add(10, "<< /Subtype /Square /Next 11 0 R >>");
        // Objects 11 to 70 are the 60 levels; object 71 ends the graph. Since each reference gets
        // its own copy, the copier would make about twice as many objects at each level without a
        // limit.
        for (int i = 11; i < 71; ++i)
            b.add(i, "<< /L " + QByteArray::number(i + 1) + " 0 R /R " + QByteArray::number(i + 1) + " 0 R >>");
        b.add(71, "<< /End true >>");
        return b;
    };
    // A chain of 5000 references.
    auto chain = [] {
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 1 1] /Annots [10 0 R]");
        b.add(10, "<< /Subtype /Square /Next 11 0 R >>");
        // Objects 11 to 5010 point to the next number and 5011 is the end, so here it is the
        // length of one path that has to be cut off.
        for (int i = 11; i < 5011; ++i)
            b.add(i, "<< /Next " + QByteArray::number(i + 1) + " 0 R >>");
        b.add(5011, "<< >>");
        return b;
    };
    const Case cases[] = {{"shared twice per level", diamond}, {"long chain", chain}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(c.build().build());
        auto annotation = document->pageAtIndex(0)->annotationImprints().at(0);
        // Set up before the copy starts, so the warning raised while copying is caught.
        KVPDFLogCapture capture;
        const auto list = KVPDFAnnotation::copySubtreeFor(annotation->annotDict());
        // The list may run past kMaxCopies, but by no more than a factor of three. What matters is
        // that its size stays tied to the constant and not to the graph.
        EXPECT_LE(list.size(), 3 * KVPDFAnnotation::kMaxCopies);
        EXPECT_TRUE(capture.contains(QStringLiteral("Deep copy stopped")));
        // Stopping early must still leave the copy of the starting dictionary in first place,
        // since callers take that as the result.
        ASSERT_FALSE(list.empty());
        EXPECT_TRUE(kv_cast<KVPDFObjectDictionary>(list[0]));
    }
}

TEST(KVPDFAnnotationBaseTest, ResourceCopiesGoToThePageOncePerTarget)
{
    // Two names share one font, and the form's own Resources lead back to object 10, which lists
    // the form. That gives one shared target and one loop in the same small set.
    auto document = pageWithAnnots("[]", {{10, "<< /Font << /F1 11 0 R /F2 11 0 R >> /XObject << /Fm 12 0 R >> >>"},
                                          {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                          {12, stream("/Type /XObject /Subtype /Form /Resources 10 0 R", "")}});
    auto page = document->pageAtIndex(0);
    // Works on a copy of the resource dictionary, because copyResourcesFor swaps the references
    // inside the object it is given. Passing object 10 itself would rewrite the source document.
    const KVPDFObjectPtr resources = document->resolveObject(10, 0)->copy();
    KVPDFAnnotation::copyResourcesFor(resources, *page);
    // The font once (shared by both names), the form, and the resources the form refers back to.
    EXPECT_EQ(page->extraObjects().size(), 3u);
    auto fonts = kv_cast<KVPDFObjectDictionary>(kv_cast<KVPDFObjectDictionary>(resources)->resolvedObjectForKey("Font"));
    auto f1 = fonts->resolvedObjectForKey("F1");
    // Here a shared target stays shared, unlike in copySubtreeFor, where each reference gets a
    // copy of its own. Two font names therefore cost one extra object on the page.
    EXPECT_EQ(f1, fonts->resolvedObjectForKey("F2"));
    EXPECT_NE(f1, document->objectWithNumber(11));
    EXPECT_EQ(f1->objectNumber(), 0u);
    // With neither a number nor a context the copy is bound to no document.
    EXPECT_EQ(f1->context(), nullptr);
    EXPECT_EQ(document->objectWithNumber(11)->objectNumber(), 11u) << "the originals keep their numbers";
    // The form lists these very resources: that loop is cut in the copy.
    auto form = kv_cast<KVPDFObjectStream>(
        kv_cast<KVPDFObjectDictionary>(kv_cast<KVPDFObjectDictionary>(resources)->resolvedObjectForKey("XObject"))
            ->resolvedObjectForKey("Fm"));
    ASSERT_TRUE(form);
    auto formResources = kv_cast<KVPDFObjectDictionary>(form->dictionary()->resolvedObjectForKey("Resources"));
    ASSERT_TRUE(formResources);
    // The path is resources, form, its Resources, and then the form again. That second visit is
    // where the null goes, so the form's copy is complete apart from the reference to itself.
    EXPECT_EQ(kv_cast<KVPDFObjectDictionary>(formResources->resolvedObjectForKey("XObject"))->objectForKey("Fm")->objectType(),
              KVPDFObject::TypeNull);
}

TEST(KVPDFAnnotationBaseTest, PageReadsEveryAnnotationOnceAfterItsContentImprints)
{
    // Nine entries, six of which count. The number 42, the string and the reference to the absent
    // object 99 are passed over. The stream counts through its dictionary, and entries without a
    // Subtype or with a broken Rect are kept.
    auto document = pageWithAnnots("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R (text) 99 0 R 15 0 R 16 0 R]",
                                   {{10, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"},
                                    {11, "<< /Type /Annot /Subtype /Sound /Rect [0 0 10 10] >>"},
                                    {12, "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 10 10] >>"},
                                    {13, "42"},
                                    {14, stream("/Subtype /Text /Rect [1 2 3 4]", "")},
                                    {15, "<< /Rect [5 5 6 6] >>"},
                                    {16, "<< /Subtype /Caret /Rect [ ( ] >>"}});
    auto page = document->pageAtIndex(0);
    // An ordinary imprint put on the page before its annotations are read, so the order of the two
    // kinds can be checked later.
    auto imprint = KVPDFImprint::imprintWithData(KVPDFBlankPage(), {0, 0});
    page->addImprint(imprint);
    EXPECT_FALSE(page->processedAnnotations()) << "annotations wait for the first request";
    // Asking for the content imprints must not start the reading of annotations. Asking for
    // annotationImprints does, as the next check on processedAnnotations shows.
    EXPECT_EQ(page->contentImprints().size(), 1u);

    const auto annotations = page->annotationImprints();
    EXPECT_TRUE(page->processedAnnotations());
    const std::vector<QByteArray> subtypes{"Link", "Sound", "Widget", "Text", "", "Caret"};
    // Asserted because the loop uses the expected list's index on the annotations.
    ASSERT_EQ(annotations.size(), subtypes.size());
    for (size_t i = 0; i < subtypes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(annotations[i]->subtype(), subtypes[i]);
        EXPECT_EQ(annotations[i]->page(), page);
        // The link and the note have classes of their own; every other kind here is a base
        // annotation.
        EXPECT_EQ(annotations[i]->annotationType(), i == 0   ? KVPDFAnnotation::AnnotationLink
                                                    : i == 3 ? KVPDFAnnotation::AnnotationText
                                                             : KVPDFAnnotation::AnnotationBase);
    }
    // The annotation remembers which object of the file it came from, which the corpus test uses
    // to name it in its output.
    EXPECT_EQ(annotations[0]->originalObjectNumber(), 10u);
    EXPECT_EQ(annotations[3]->dictionaryRect(), QRectF(1, 2, 2, 2)) << "a stream stands for its dictionary";

    const auto &all = page->imprints();
    // One content imprint and six annotations make seven, and the content comes first. That is
    // also the drawing order: annotations lie on top of the page.
    ASSERT_EQ(all.size(), 1 + subtypes.size());
    EXPECT_EQ(all.front(), imprint);
    page->processAnnotations();
    EXPECT_EQ(page->imprints().size(), all.size()) << "read once";
    EXPECT_EQ(page->contentImprints().size(), 1u);
    ASSERT_EQ(page->links().size(), 1u) << "the link alone has a class of its own";
    EXPECT_EQ(page->links()[0], annotations[0]);

    // The index is far beyond the seven entries there are, and the new imprint lands at the end.
    page->insertImprint(KVPDFImprint::imprintWithData(KVPDFBlankPage(), {1, 1}), 1000);
    EXPECT_EQ(page->imprints().back()->location(), QPointF(1, 1)) << "an index past the end appends";
    page->removeImprint(imprint);
    // Two content imprints were on the page after the insertion, so removing the first leaves one.
    // The annotations do not enter into this count.
    EXPECT_EQ(page->contentImprints().size(), 1u);
}

TEST(KVPDFAnnotationBaseTest, FactoryTablePicksTheClassBySubtypeAndFieldType)
{
    class Square : public KVPDFAnnotation {
    public:
        using KVPDFAnnotation::KVPDFAnnotation;
        int annotationType() const override { return AnnotationSquare; }
    };
    class TextField : public KVPDFAnnotation {
    public:
        using KVPDFAnnotation::KVPDFAnnotation;
        int annotationType() const override { return AnnotationWidget; }
    };
    KVPDFServices services;
    // Looked up by the annotation's Subtype. The factory also receives that subtype, so a single
    // function can serve several names.
    services.annotationFactories.insert("Square", [](const Dict &d, const QByteArray &subtype, KVPDFPage *page) {
        EXPECT_EQ(subtype, QByteArray("Square"));
        return std::make_shared<Square>(d, page);
    });
    // Looked up by field type. The parent row below proves that this table is used for a text
    // field even though the "Widget" entry, which refuses, is registered as well.
    services.widgetFactories.insert(
        "Tx", [](const Dict &d, const QByteArray &, KVPDFPage *page) { return std::make_shared<TextField>(d, page); });
    // A factory that refuses (as the widget factory does for signatures) leaves a base annotation.
    services.annotationFactories.insert(
        "Widget", [](const Dict &, const QByteArray &, KVPDFPage *) { return std::shared_ptr<KVPDFAnnotation>(); });
    // Declared outside the block, because the checks run after the installer has gone. An
    // annotation keeps the class it was made with.
    std::shared_ptr<KVPDFDocument> document;
    std::vector<std::shared_ptr<KVPDFAnnotation>> annotations;
    {
        // In force until the end of the block. The annotations are made on first request, so that
        // request has to happen inside it.
        KVPDFServices::Installer installed(std::move(services));
        // Object 11 has no FT of its own; its Parent, object 14, supplies Tx. Object 12 has Sig,
        // for which no widget factory is registered, so it ends at the refusing factory.
        document = pageWithAnnots("[10 0 R 11 0 R 12 0 R 13 0 R]", {{10, "<< /Subtype /Square /Rect [0 0 1 1] >>"},
                                                                    {11, "<< /Subtype /Widget /Parent 14 0 R /Rect [0 0 1 1] >>"},
                                                                    {12, "<< /Subtype /Widget /FT /Sig /Rect [0 0 1 1] >>"},
                                                                    {13, "<< /Subtype /Caret /Rect [0 0 1 1] >>"},
                                                                    {14, "<< /FT /Tx /T (name) /Kids [11 0 R] >>"}});
        annotations = document->pageAtIndex(0)->annotationImprints();
    }
    ASSERT_EQ(annotations.size(), 4u);
    EXPECT_EQ(annotations[0]->annotationType(), KVPDFAnnotation::AnnotationSquare);
    EXPECT_EQ(annotations[1]->annotationType(), KVPDFAnnotation::AnnotationWidget) << "field type from the parent field";
    EXPECT_EQ(annotations[2]->annotationType(), KVPDFAnnotation::AnnotationBase);
    EXPECT_EQ(annotations[3]->annotationType(), KVPDFAnnotation::AnnotationBase);
    // Two entries of the page are of Subtype Widget, but the refused one became a base annotation
    // and is not counted among the widgets.
    EXPECT_EQ(document->pageAtIndex(0)->widgets().size(), 1u);

    // A copy is of the subclass only when the subclass copies itself; the base copy is a new
    // object of number 0 on the same page.
    auto copy = std::dynamic_pointer_cast<KVPDFAnnotation>(annotations[3]->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->annotDict()->objectNumber(), 0u);
    // The copy has its own dictionary, so changing it leaves the annotation it was made from
    // alone, although both report the same page for now.
    EXPECT_NE(copy->annotDict(), annotations[3]->annotDict());
    EXPECT_EQ(copy->page(), annotations[3]->page());
    EXPECT_EQ(copy->rect(), annotations[3]->rect());
}

TEST_F(KVPDFAnnotationTest, AppearanceBecomesAOnePagePDFOfItsBox)
{
    // Object 10 has a form with resources, 11 has one form per state, 12 has a number where the
    // stream belongs, 13 has no appearance, and 14 and 15 have matrices that cannot be used. The
    // colours differ by row, so the centre pixel tells which form was drawn.
    auto document = pageWithAnnots(
        "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]",
        {{10, "<< /Subtype /Square /Rect [100 100 140 120] /AP << /N 20 0 R >> >>"},
         {11, "<< /Subtype /Widget /FT /Btn /AS /On /Rect [0 0 10 10] /AP << /N << /On 21 0 R /Off 22 0 R >> >> >>"},
         {12, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 7 >> >>"},
         {13, "<< /Subtype /Square /Rect [0 0 10 10] >>"},
         {20, stream("/Type /XObject /Subtype /Form /BBox [40 20 0 0] /Resources << /ExtGState << /A 23 0 R >> >>",
                     "/A gs 1 0 0 rg 0 0 40 20 re f")},
         {21, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 1 0 rg 0 0 10 10 re f")},
         {22, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")},
         {23, "<< /Type /ExtGState /CA 1 >>"},
         // Matrices no box can be drawn through are read as none, as the stored imprints' are.
         {14, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 24 0 R >> >>"},
         {15, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 25 0 R >> >>"},
         {24, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0 0 0 0 5 5]", "0 0 1 rg 0 0 10 10 re f")},
         {25, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [100000000000000000000000000000000000000.0 0 0 "
                     "100000000000000000000000000000000000000.0 0 0]",
                     "0 0 1 rg 0 0 10 10 re f")}});
    const auto annotations = document->pageAtIndex(0)->annotationImprints();
    ASSERT_EQ(annotations.size(), 6u);

    struct Case {
        const char *name;
        size_t index;
        QRectF box;
        QColor centre;
    };
    // The reversed BBox [40 20 0 0] must come out as a page from (0, 0) to (40, 20). The AS row
    // must draw the green form of On, not the empty one of Off. In the matrix rows the box is
    // taken as if there were no Matrix.
    const Case cases[] = {
        {"form with resources, box corners reversed", 0, QRectF(0, 0, 40, 20), QColor(255, 0, 0)},
        {"states: the one AS names", 1, QRectF(0, 0, 10, 10), QColor(0, 255, 0)},
        {"a Matrix squashing the box to nothing", 4, QRectF(0, 0, 10, 10), QColor(0, 0, 255)},
        {"a Matrix past any real", 5, QRectF(0, 0, 10, 10), QColor(0, 0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = annotations[c.index]->pdfDataForAppearance("N");
        ASSERT_FALSE(data.isEmpty());
        // Comparing the addresses proves that both calls share one buffer. Two separately built
        // but equal results would pass a comparison by value.
        EXPECT_EQ(annotations[c.index]->pdfDataForAppearance("N").constData(), data.constData()) << "cached";
        auto rebuilt = openPdf(data);
        ASSERT_EQ(rebuilt->pageCount(), 1u);
        EXPECT_EQ(rebuilt->pageAtIndex(0)->mediaBox(), c.box);
        // Checks the drawing as well as the structure: a page that had lost its resources or its
        // content would still have the right box.
        const QImage image = renderWithPool(data, 72, c.box.size());
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), c.centre);

        // Grown by fractions of the box (PDF's top towards larger y): the drawing stays where it was.
        const QByteArray grown = annotations[c.index]->pdfDataForAppearance("N", QMarginsF(0.5, 0.25, 0, 1));
        // Margins are left, top, right, bottom as fractions of the box, while QRectF's top edge is
        // PDF's bottom. The 40 by 20 box grows by 20 on the left, 20 below and 5 above, giving
        // (-20, -20) to (40, 25), which is 60 by 45.
        const QRectF grownBox = c.box.adjusted(-0.5 * c.box.width(), -1 * c.box.height(), 0, 0.25 * c.box.height());
        EXPECT_EQ(openPdf(grown)->pageAtIndex(0)->mediaBox(), grownBox);
        // Asked again with equal margins, the call returns the same buffer. The key is the value
        // of the margins, since a new QMarginsF is passed each time.
        EXPECT_EQ(annotations[c.index]->pdfDataForAppearance("N", QMarginsF(0.5, 0.25, 0, 1)).constData(), grown.constData())
            << "kept while the margins are the same";
        const QImage around = renderWithPool(grown, 72, grownBox.size());
        ASSERT_FALSE(around.isNull());
        // Two thirds across is the middle of the original box, as half a width was added on its
        // left. The top margin is 0.25 of the 2.25 box heights, so two pixels further down lies
        // just inside the drawing. For 60 by 45 that is (40, 7).
        EXPECT_EQ(around.pixelColor(int(around.width() / 3.0 * 2), int(around.height() * 0.25 / 2.25 + 2)), c.centre);
        // The corner lies in the added margin, where nothing is drawn. Transparent and white both
        // pass, since either shows an empty page.
        EXPECT_EQ(around.pixelColor(2, 2).alpha() == 0 || around.pixelColor(2, 2) == QColor(Qt::white), true) << "margin";
        // Margins not above 0 or not finite are none: the plain page.
        EXPECT_EQ(annotations[c.index]->pdfDataForAppearance("N", QMarginsF(-1, qQNaN(), 0, -0.0)), data);
    }

    KVPDFLogCapture capture;
    // An N that is no stream gives empty data and a line in the log. The annotation without AP,
    // checked below, gives empty data as well, so callers test for emptiness alone.
    EXPECT_TRUE(annotations[2]->pdfDataForAppearance("N").isEmpty());
    EXPECT_TRUE(capture.contains(QStringLiteral("appearance N returned as other than stream")));
    EXPECT_TRUE(annotations[3]->pdfDataForAppearance("N").isEmpty());

    // A list taken out of the dictionary. resetAppearance works on the list it is handed, and the
    // check looks at that list, not at the annotation.
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> entries = annotations[0]->annotDict()->value();
    annotations[0]->resetAppearance(entries);
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto &e) { return e.first == "AP"; }));
}

namespace {
// A square whose appearance (red, through an ExtGState among its resources) and pop-up are
// objects of its document, so a copy only works while that document lives.
const std::map<int, QByteArray> kSquareWithPopup{
    {10, "<< /Type /Annot /Subtype /Square /Rect [100 100 140 120] /F 4 /Popup 11 0 R /AP << /N 20 0 R >> >>"},
    {11, "<< /Type /Annot /Subtype /Popup /Rect [150 100 250 150] /Contents (the note) >>"},
    {20, stream("/Type /XObject /Subtype /Form /BBox [0 0 40 20] /Resources << /ExtGState << /A 21 0 R >> >>",
                "/A gs 1 0 0 rg 0 0 40 20 re f")},
    {21, "<< /Type /ExtGState /CA 1 >>"},
};

// copy() is declared for imprints in general, so its result is cast back. The cast gives null if
// the copy were of some other kind, and the callers that assert would notice.
std::shared_ptr<KVPDFAnnotation> copyOf(const std::shared_ptr<KVPDFAnnotation> &annotation)
{
    return std::dynamic_pointer_cast<KVPDFAnnotation>(annotation->copy());
}

// Follows Popup to its Contents and gives empty text as soon as a step is absent. That the note
// can be read shows that the reference still resolves.
QByteArray popupText(const KVPDFAnnotation &annotation)
{
    auto popup = kv_cast<KVPDFObjectDictionary>(annotation.annotDict()->resolvedObjectForKey("Popup"));
    auto text = kv_cast<KVPDFObjectString>(popup ? popup->resolvedObjectForKey("Contents") : nullptr);
    return text ? text->stringData() : QByteArray();
}
}

// The copy still needs objects of its source for its appearance and pop-up, so it keeps that
// document alive. It does not keep the page alive, which would otherwise stay in memory after
// being removed from the document.
TEST_F(KVPDFAnnotationTest, CopyOutlivesItsDocumentAndPage)
{
    auto document = pageWithAnnots("[10 0 R]", kSquareWithPopup);
    // Weak pointers, so watching does not prolong the lives being measured.
    std::weak_ptr<KVPDFDocument> watchDocument = document;
    std::weak_ptr<KVPDFPage> watchPage;
    std::shared_ptr<KVPDFAnnotation> copy;
    {
        auto page = document->pageAtIndex(0);
        watchPage = page;
        copy = copyOf(page->annotationImprints().at(0));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->heldDocument(), document);
        EXPECT_EQ(copy->page(), page) << "on the source page until put on another";
        // The document owns its pages, so with the document held by the copy the page would live
        // on too. Removing it here lets the page go at the end of the block.
        document->removePageAtIndex(0);
    }
    // Gives up the test's own reference. From here on the copy's hold is what keeps the source
    // alive.
    document.reset();
    EXPECT_TRUE(watchPage.expired());
    EXPECT_EQ(copy->page(), nullptr) << "the page link is weak";
    ASSERT_FALSE(watchDocument.expired()) << "the copy holds its source document";

    EXPECT_EQ(popupText(*copy), QByteArray("the note"));
    // Building the appearance needs the form and its ExtGState from the source document, so this
    // is where a copy with nothing behind it would come out empty or without its colour.
    const QByteArray data = copy->pdfDataForAppearance("N");
    ASSERT_FALSE(data.isEmpty());
    const QImage image = renderWithPool(data, 72, QSizeF(40, 20));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(20, 10), QColor(255, 0, 0));

    // The hold ends with the copy. If the document were still alive after this, something inside
    // it would be keeping it.
    copy.reset();
    EXPECT_TRUE(watchDocument.expired());
}

// A copy put on a page of its own document lets go of it (the document owns the page, the page
// the copy); on a page of another document its objects become that document's and it lets go
// of its source too. Either way nothing is left once everybody else lets go.
TEST(KVPDFAnnotationBaseTest, CopiesPutOnAPageHoldNoDocument)
{
    using Place = std::function<void(KVPDFPage & target, const std::shared_ptr<KVPDFAnnotation> &copy)>;
    // The rows cover the three ways onto a page, namely adding, inserting and replacing the list,
    // with pages of the same document and of another one. In all of them the copy has to give up
    // its hold.
    struct Case {
        const char *name;
        bool otherDocument;
        size_t pageIndex;
        Place place;
        // Whether the copy should still hold a document once it is placed; false in each row.
        bool holds;
    };
    const Case cases[] = {
        {"added to its own page", false, 0, [](KVPDFPage &t, const auto &copy) { t.addImprint(copy); }, false},
        {"inserted on another page", false, 1, [](KVPDFPage &t, const auto &copy) { t.insertImprint(copy, 0); }, false},
        {"in a new imprint list", false, 1,
         [](KVPDFPage &t, const auto &copy) {
             // Replacing the whole list must release the copy's hold just as adding does, even
             // though the copy arrives as one entry among others.
             t.setImprints({KVPDFImprint::imprintWithData(KVPDFBlankPage(), {}), copy});
         },
         false},
        {"added to a page of another document", true, 0, [](KVPDFPage &t, const auto &copy) { t.addImprint(copy); }, false},
        {"inserted on a page of another document", true, 0, [](KVPDFPage &t, const auto &copy) { t.insertImprint(copy, 5); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 300 300]");
        // Replaces the builder's first page with one that lists the annotation. The second page
        // stays bare and is the target of the rows with page index 1.
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R] >>");
        for (const auto &[number, text] : kSquareWithPopup)
            b.add(number, text);
        auto source = openPdf(b.build());
        auto other = openPdf(PdfBuilder::withPages(1).build());
        std::weak_ptr<KVPDFDocument> watchSource = source, watchOther = other;
        // The copy is watched as well, because a cycle between page and copy would keep it alive
        // along with its document.
        std::weak_ptr<KVPDFAnnotation> watchCopy;
        {
            // The block ends the test's own references to the copy and to its page. After it,
            // whatever is alive is held by the documents.
            auto copy = copyOf(source->pageAtIndex(0)->annotationImprints().at(0));
            watchCopy = copy;
            auto target = (c.otherDocument ? other : source)->pageAtIndex(c.pageIndex);
            c.place(*target, copy);
            EXPECT_EQ(copy->page(), target);
            EXPECT_EQ(copy->heldDocument() != nullptr, c.holds);
            // Read after the placing, when the pop-up has to be reachable through the page's
            // document and no longer through a hold on the source.
            EXPECT_EQ(popupText(*copy), QByteArray("the note"));
        }
        // The source goes first, while the other document is still there. In the rows with another
        // document this shows that the placed copy does not lean on its source; in the rest it
        // shows that page and copy do not hold the document that owns them.
        source.reset();
        EXPECT_EQ(watchSource.expired(), !c.holds) << "held only through the other document's page";
        other.reset();
        EXPECT_TRUE(watchSource.expired()) << "no cycle keeps the source";
        EXPECT_TRUE(watchOther.expired());
        // With both documents gone the copy has no owner left, so it must be gone too.
        EXPECT_TRUE(watchCopy.expired());
    }
}

// The copy on another document's page is written with its appearance and pop-up even though
// its source document is gone by then.
TEST_F(KVPDFAnnotationTest, CopyOnAnotherDocumentIsSavedAfterItsSourceIsGone)
{
    auto target = openPdf(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build());
    std::weak_ptr<KVPDFDocument> watchSource;
    {
        // The source lives in this block alone. By the closing brace the copy's objects must have
        // moved over, since the save below happens without it.
        auto source = pageWithAnnots("[10 0 R]", kSquareWithPopup);
        watchSource = source;
        auto page = target->pageAtIndex(0);
        page->processAnnotations();
        page->addImprint(copyOf(source->pageAtIndex(0)->annotationImprints().at(0)));
    }
    ASSERT_TRUE(watchSource.expired()) << "the copy's objects are the target's";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    // Written from the target's current data with its imprints, so the saved file holds the
    // appearance, its ExtGState and the pop-up as objects of the target.
    ASSERT_TRUE(savechecks::writeFile(saved, target->currentDataWithImprints(true)));
    const ToolResult check = savechecks::qpdfCheck(saved);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

    auto reread = openPdf(savechecks::readFile(saved));
    ASSERT_TRUE(reread);
    // One annotation, not two: the pop-up is reached through the square's Popup key and was not
    // added to the page's list as an entry of its own.
    const auto written = reread->pageAtIndex(0)->annotationImprints();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]->subtype(), QByteArray("Square"));
    EXPECT_EQ(written[0]->dictionaryRect(), QRectF(100, 100, 40, 20));
    EXPECT_EQ(popupText(*written[0]), QByteArray("the note"));
    const std::vector<QImage> pages = savechecks::renderGray(saved, dir.filePath(QStringLiteral("render")));
    ASSERT_EQ(pages.size(), 1u);
    // Image rows count down and PDF's y counts up, so y 110 on the 300 high page is row 299 - 110
    // = 189. The point (120, 110) is the middle of the Rect, where red gives a dark gray. The
    // pixel checked next, at x 60, lies outside it and stays white.
    EXPECT_LT(qGray(pages[0].pixel(120, 299 - 110)), 128) << "the appearance is drawn";
    EXPECT_EQ(qGray(pages[0].pixel(60, 299 - 110)), 255);

    target.reset();
    EXPECT_TRUE(watchSource.expired());
}

namespace {
// The peer tool's JSON objects, with references followed.
struct QpdfObjects {
    // Maps keys such as "obj:10 0 R" to an object, as qpdf's JSON lists them.
    QJsonObject objects;

    QJsonValue resolve(QJsonValue value) const
    {
        // Anchored at both ends, so a string that merely contains something like a reference is
        // left alone.
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        // Follows up to 16 references in a row, which also ends on references that go round in a
        // circle. An object that is not listed gives an undefined value, which is no string and
        // stops the loop. A stream is replaced by its dictionary, as the engine does for
        // annotations.
        for (int hops = 0; hops < 16 && value.isString() && reference.match(value.toString()).hasMatch(); ++hops) {
            const QJsonObject entry = objects.value(QStringLiteral("obj:") + value.toString()).toObject();
            value = entry.contains(QStringLiteral("stream"))
                        ? entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"))
                        : entry.value(QStringLiteral("value"));
        }
        return value;
    }
};

struct CorpusFile {
    QString path;
    QString password;
};

std::vector<CorpusFile> corpusFiles()
{
    std::vector<CorpusFile> files;
    for (const CorpusManifestEntry &entry : readCorpusManifest()) {
        // Entries with a negative page count are left out; the tests below compare files whose
        // pages can be counted.
        if (entry.pages >= 0)
            files.push_back({corpusDir() + QLatin1Char('/') + entry.file, entry.password});
    }
    return files;
}

// What the two sides are compared by. The defaults stand for an absent Rect and an absent F, so an
// annotation without them still takes part.
struct PeerAnnotation {
    QString subtype;
    QRectF rect;
    qint64 flags = 0;
};

// Per page, the annotation dictionaries the peer tool reads; nothing when it refuses the file.
std::optional<std::vector<std::vector<PeerAnnotation>>> peerAnnotations(const CorpusFile &file)
{
    // Asks for the object table and the page list alone, which keeps the output smaller for large
    // files.
    QStringList arguments{QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), QStringLiteral("--json-key=pages")};
    if (!file.password.isEmpty())
        arguments << QStringLiteral("--password=") + file.password;
    arguments << file.path;
    const ToolResult run = runTool(QStringLiteral("qpdf"), arguments);
    // qpdf ends with 3 when it gave warnings but still produced its output, so that counts as
    // read. Other failures, or a tool that did not start, give nothing.
    if (!run.started || (run.exitCode != 0 && run.exitCode != 3))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    // The "qpdf" value is an array of two: a header first, then the object table, hence index 1.
    QpdfObjects objects{json.value(QStringLiteral("qpdf")).toArray().at(1).toObject()};
    std::vector<std::vector<PeerAnnotation>> pages;
    for (const QJsonValue &pageEntry : json.value(QStringLiteral("pages")).toArray()) {
        std::vector<PeerAnnotation> list;
        const QJsonObject page = objects.resolve(pageEntry.toObject().value(QStringLiteral("object"))).toObject();
        for (const QJsonValue &element : objects.resolve(page.value(QStringLiteral("/Annots"))).toArray()) {
            const QJsonValue value = objects.resolve(element);
            // Entries that are no dictionaries are passed over, as the engine's page does.
            // Otherwise the lists would differ in length and the comparison by index would break.
            if (!value.isObject())
                continue;
            const QJsonObject annotation = value.toObject();
            PeerAnnotation peer;
            const QString subtype = objects.resolve(annotation.value(QStringLiteral("/Subtype"))).toString();
            // Names carry their slash in this JSON. A value without one is no name and counts as
            // no subtype.
            peer.subtype = subtype.startsWith(QLatin1Char('/')) ? subtype.mid(1) : QString();
            const QJsonArray rect = objects.resolve(annotation.value(QStringLiteral("/Rect"))).toArray();
            if (rect.size() >= 4) {
                double v[4];
                for (int i = 0; i < 4; ++i)
                    v[i] = objects.resolve(rect.at(i)).toDouble();
                // The corners are sorted the way dictionaryRect sorts them, so a file with
                // reversed corners does not look like a disagreement.
                peer.rect = QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                                   QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
            }
            peer.flags = qint64(objects.resolve(annotation.value(QStringLiteral("/F"))).toDouble());
            list.push_back(peer);
        }
        pages.push_back(std::move(list));
    }
    return pages;
}
}

TEST(KVPDFAnnotationCorpusTest, ProbeReadsTheAnnotationsPeerToolsRead)
{
    const auto files = corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    int compared = 0;
    int filesWithAnnotations = 0;
    for (const CorpusFile &file : files) {
        SCOPED_TRACE(file.path.toStdString());
        const auto peer = peerAnnotations(file);
        // A file the peer refuses says nothing about the engine and is left out. The count at the
        // end makes sure this does not swallow the whole corpus.
        if (!peer)
            continue;
        // Starts at -1, so a probe run that sets no exit code fails the check below.
        int exitCode = -1;
        QStringList options;
        if (!file.password.isEmpty())
            options << QStringLiteral("--password") << file.password;
        const QJsonObject ours = kvprobeAnnotsJson(file.path, options, &exitCode);
        ASSERT_EQ(exitCode, 0);
        // Encryption the engine does not support is an accepted outcome, not a disagreement, so
        // such a file is not compared.
        if (ours.value(QStringLiteral("result")).toInt() == KVPDFOpenUnsupportedSecurity)
            continue;
        const QJsonArray pages = ours.value(QStringLiteral("pages")).toArray();
        // Asserted, as are the list sizes below, because the peer's data is indexed by our
        // position.
        ASSERT_EQ(size_t(pages.size()), peer->size());
        bool any = false;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE(p);
            const QJsonArray list = pages.at(p).toArray();
            const auto &expected = peer->at(size_t(p));
            ASSERT_EQ(size_t(list.size()), expected.size());
            for (qsizetype i = 0; i < list.size(); ++i) {
                SCOPED_TRACE(i);
                const QJsonObject annotation = list.at(i).toObject();
                EXPECT_EQ(annotation.value(QStringLiteral("subtype")).toString(), expected[size_t(i)].subtype);
                EXPECT_EQ(annotation.value(QStringLiteral("flags")).toInteger(), expected[size_t(i)].flags);
                const QJsonArray rect = annotation.value(QStringLiteral("rect")).toArray();
                const QRectF &want = expected[size_t(i)].rect;
                // In PDF's order: left, lower edge, right, upper edge. QRectF's top holds the
                // smaller y, which is the lower edge on the page.
                const double wanted[4] = {want.left(), want.top(), want.right(), want.bottom()};
                // The tolerance grows with the value, because numbers printed by two programs are
                // rounded differently: 0.001 near zero, about 0.6 at 612.
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(rect.at(k).toDouble(), wanted[k], 1e-3 * std::max(1.0, std::abs(wanted[k])));
                ++compared;
                any = true;
            }
        }
        // A bool added to an int, so a file counts once however many annotations it has.
        filesWithAnnotations += any;
    }
    std::cout << "[ annots   ] " << compared << " annotations in " << filesWithAnnotations << " files agree\n";
    // Keeps the test from passing on nothing, for example when the peer tool is absent and each
    // file is skipped.
    EXPECT_GT(filesWithAnnotations, 30);
}

namespace {
// pdftoppm's drawing of one page at `dpi`, with or without annotations.
QImage peerPage(const CorpusFile &file, int pageNumber, int dpi, bool annotations)
{
    // The directory and the picture in it vanish on return, so the image has to be loaded before
    // that.
    QTemporaryDir dir;
    // pdftoppm counts pages from 1 and pageNumber from 0. The option -singlefile makes the output
    // plain page.png, without a page number in the name.
    QStringList arguments{QStringLiteral("-r"),          QString::number(dpi),
                          QStringLiteral("-f"),          QString::number(pageNumber + 1),
                          QStringLiteral("-l"),          QString::number(pageNumber + 1),
                          QStringLiteral("-singlefile"), QStringLiteral("-png")};
    if (!annotations)
        arguments << QStringLiteral("-hide-annotations");
    if (!file.password.isEmpty())
        arguments << QStringLiteral("-upw") << file.password;
    arguments << file.path << dir.filePath(QStringLiteral("page"));
    const ToolResult run = runTool(QStringLiteral("pdftoppm"), arguments);
    // A failed run gives a null image. Its rectangle is empty, so the caller finds no region to
    // compare and moves on.
    if (run.exitCode != 0)
        return QImage();
    return QImage(dir.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Each pixel the mean of the 3 x 3 pixels around it.
QImage softened(const QImage &image)
{
    QImage out(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The sum is divided by the number of pixels that were really there: nine inside, six
            // along an edge and four in a corner. Dividing by nine throughout would darken the
            // border and make it look like a difference.
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (image.valid(x + dx, y + dy)) {
                        const QRgb p = image.pixel(x + dx, y + dy);
                        r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
                    }
            out.setPixel(x, y, qRgb(r / n, g / n, b / n));
        }
    return out;
}

// Share of pixels that differ, by more than `tolerance` in some channel, from every pixel
// around the same place in the other image, both softened first. The page draws the
// appearance at a fractional pixel offset and the appearance drawn alone starts on a whole
// pixel, so edges sit up to half a pixel apart and are smoothed differently; that is not a
// difference in what is drawn.
double differingShare(const QImage &first, const QImage &second, int tolerance = 48)
{
    // Pictures of different size cannot be laid over each other, so they count as wholly
    // different, the worst result there is.
    if (first.size() != second.size() || first.isNull())
        return 1.0;
    const QImage a = softened(first), b = softened(second);
    auto close = [tolerance](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance
               && std::abs(qBlue(p) - qBlue(q)) <= tolerance;
    };
    // Looks for a similar colour among the pixel at the same place and its neighbours, which
    // forgives a shift of one pixel. A pixel outside the image is skipped, not counted as a match.
    auto matchesNear = [&close](const QImage &image, int x, int y, QRgb p) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.valid(x + dx, y + dy) && close(p, image.pixel(x + dx, y + dy)))
                    return true;
        return false;
    };
    qint64 differing = 0;
    // Compared both ways. A thin line found in just one picture would otherwise slip through: the
    // white pixels of the other find white close by, and it is the line's own pixels that find no
    // partner.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!matchesNear(b, x, y, a.pixel(x, y)) || !matchesNear(a, x, y, b.pixel(x, y)))
                ++differing;
    // Widened to 64 bits before multiplying, so the product of width and height cannot overflow an
    // int.
    return double(differing) / double(qint64(a.width()) * a.height());
}
}

namespace {
struct KnownDifference {
    // The largest share of differing pixels still accepted, from 0 to 1, in place of the usual
    // 0.01. The reason is printed when even this bound is exceeded.
    double bound;
    const char *reason;
};
// Appearances that differ from the page by more than 1% of pixels, by file and object number,
// with why. Drawn alone, an appearance has no page beneath it to blend with.
const std::map<QString, KnownDifference> knownDifferences{
    {QStringLiteral("pdfjs/annotation-highlight.pdf 19"), {0.5, "blends Multiply with the text beneath"}},
};
}

// Rebuilds each appearance as its own small PDF, draws it over the peer's picture of the page
// without annotations, and compares that with the peer's picture with them. Where both agree, the
// rebuilt page shows what a reader shows on the real one.
TEST_F(KVPDFAnnotationTest, AppearancesDrawnAloneMatchThePeerDrawingOfThePage)
{
    const auto files = corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    constexpr int dpi = 144;
    // Pixels per point: at 144 dpi a point is two pixels.
    constexpr double scale = dpi / 72.0;
    std::map<QString, std::pair<int, int>> results; // file -> (matching, compared)
    for (const CorpusFile &file : files) {
        KVPDFOpenResult result = KVPDFOpenResult(-1);
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        auto document = KVPDFDocument::documentWithData(in.readAll(), &result);
        // An encrypted file is tried with the password from the manifest. If that is not accepted,
        // the result stays as it was and the file is passed over below.
        if (result == KVPDFOpenNeedsPassword && !file.password.isEmpty())
            result = document->validatePassword(file.password) == KVPDFPasswordResult::Accepted ? KVPDFOpenOK : result;
        if (result != KVPDFOpenOK)
            continue;
        // The first five pages of a file are enough, since each page compared can cost two runs of
        // the peer tool.
        for (size_t p = 0; p < document->pageCount() && p < 5; ++p) {
            auto page = document->pageAtIndex(p);
            // Drawn by the peer once per page, and not before an annotation is found that can be
            // compared. Pages without one cost nothing.
            QImage withAnnotations, without;
            for (const auto &annotation : page->annotationImprints()) {
                // Hidden annotations and those with this flag are left out, and so are rotated
                // pages, because the mapping to pixels below has no rotation in it.
                if (annotation->isHidden() || annotation->flag(6) || page->rotate().value_or(0) != 0)
                    continue;
                const QByteArray data = annotation->pdfDataForAppearance("N");
                if (data.isEmpty())
                    continue;
                auto rebuilt = KVPDFDocument::documentWithData(data, &result);
                const QRectF box = rebuilt->pageCount() ? rebuilt->pageAtIndex(0)->mediaBox() : QRectF();
                const QRectF rect = annotation->rect();
                // Both are divisors or factors of the scale below, so an empty one would lead to a
                // division by zero or to nothing to compare.
                if (box.isEmpty() || rect.isEmpty())
                    continue;
                if (withAnnotations.isNull()) {
                    withAnnotations = peerPage(file, int(p), dpi, true);
                    without = peerPage(file, int(p), dpi, false);
                }
                // Page space (y up) to the peer's pixels (y down); pdftoppm draws the media box.
                const QRectF media = page->mediaBox();
                // Both bottom() values are upper edges on the page, as y grows upwards there. On a
                // page 792 high, an annotation whose upper edge is at 120 starts at pixel row (792
                // - 120) * 2 = 1344.
                const QRectF pixels((rect.left() - media.left()) * scale, (media.bottom() - rect.bottom()) * scale,
                                    rect.width() * scale, rect.height() * scale);
                // Widened to whole pixels and then cut to the picture, so an annotation reaching
                // over the page's edge is compared in its visible part.
                const QRect region = pixels.toAlignedRect().intersected(withAnnotations.rect());
                if (region.isEmpty())
                    continue;
                // The page places the appearance a fraction of a pixel into its first pixel; the
                // drawer places whole pixels. Growing the one-page PDF's box by that fraction on
                // its left and top edges puts both drawings on the same pixel grid.
                const double sx = pixels.width() / box.width(), sy = pixels.height() / box.height();
                // How far into its first pixel the appearance starts. With a left edge at 20.4 the
                // region starts at 20 and the fraction is 0.4.
                const double fx = pixels.left() - region.left(), fy = pixels.top() - region.top();
                // The fractions are pixels and are divided by the scale to get box units. The left
                // edge moves outwards, and the added height lands at the larger y, which is the
                // top of the page in PDF.
                const QRectF grown(box.left() - fx / sx, box.top(), box.width() + fx / sx, box.height() + fy / sy);
                // Changes the box of the rebuilt page in memory. The data has to be written out
                // again afterwards, because the imager works from bytes and not from this
                // document.
                rebuilt->pageAtIndex(0)->pageDictionary()->setObject("MediaBox", KVPDFPage::makePDFRect(grown));
                const QByteArray aligned = rebuilt->currentDataWithImprints(true);
                ASSERT_FALSE(aligned.isEmpty());
                // The appearance drawn alone, laid over the page drawn without annotations.
                QImage composed = without.copy(region);
                {
                    // The painter lives in a block of its own so that it has finished with the
                    // image before the pixels are compared.
                    QPainter painter(&composed);
                    // Takes the units of the box to the pixels of the peer's picture. The two
                    // factors can differ, since an appearance is stretched to fill its Rect.
                    painter.scale(sx, sy);
                    std::shared_ptr<KVPDFImager> imager = KVPDFImager::pooledPDFImagerForData(aligned);
                    ASSERT_TRUE(imager);
                    imager->drawPage(0, 0, painter);
                    // Returned by hand once the drawing is done, so the pool can give it to the
                    // next appearance.
                    imager->returnToPool();
                }
                const double share = differingShare(composed, withAnnotations.copy(region));
                const QString where = QStringLiteral("%1 %2")
                                          .arg(QDir(corpusDir()).relativeFilePath(file.path))
                                          .arg(annotation->originalObjectNumber());
                // The first use of a file creates its entry with both counters at zero.
                auto &[matching, compared] = results[QDir(corpusDir()).relativeFilePath(file.path)];
                ++compared;
                const auto known = knownDifferences.find(where);
                // An appearance without an entry in the table has to stay within 1% of its pixels.
                // The key is the path within the corpus and the object number, put together in the
                // same form as the table's keys.
                const double bound = known == knownDifferences.end() ? 0.01 : known->second.bound;
                // Matching means within 1%, also for appearances with a wider bound. A known
                // difference can therefore pass the test and still not count as a match in the
                // summary.
                if (share <= 0.01)
                    ++matching;
                std::cout << "[ appear   ] " << where.toStdString() << " " << annotation->subtype().constData() << ": "
                          << QString::number(share * 100, 'f', 1).toStdString() << "% of pixels differ\n";
                EXPECT_LE(share, bound) << where.toStdString() << " "
                                        << (known == knownDifferences.end() ? "" : known->second.reason);
            }
        }
    }
    int matching = 0, compared = 0;
    for (const auto &[file, counts] : results) {
        std::cout << "[ appear   ] " << file.toStdString() << ": " << counts.first << " of " << counts.second << " match\n";
        matching += counts.first;
        compared += counts.second;
    }
    std::cout << "[ appear   ] " << matching << " of " << compared << " appearances match within 1% of pixels\n";
    // Guards against a run in which the skips above have left too little to compare and the test
    // would pass without checking much.
    EXPECT_GE(compared, 60) << "appearances stopped being compared";
}

// The mode is the one in force where the look paints, read from its content: states it holds
// but never paints under do not count, and what it paints before setting any counts as Normal.
TEST(KVPDFAnnotationBaseTest, CompositionIsTheAppearancesBlendModeAndTheDictionarysAlpha)
{
    struct Case {
        const char *name;
        QByteArray keys;    // of the annotation (object 10)
        QByteArray form;    // the keys of its normal appearance (object 11) beyond Type, Subtype and BBox
        QByteArray content; // of the appearance
        // When not empty, object 12 is added as a form with these keys. Its content is fixed: it
        // sets /G0 and fills a small square, so the row's keys decide what /G0 means there.
        QByteArray inner;   // the keys of a form the appearance holds as /X0 (object 12, painting under /G0), when given
        QByteArray mode;
        // True when one blend mode for the whole look cannot stand for it: two modes are painted
        // under, the painter lacks the mode, or the look has a knockout group or a soft mask.
        bool mixed;
        // The CA of the dictionary held to 0 to 1: 3 gives 1 and -1 gives 0. A value that is no
        // number gives 1, as does a CA the look's own states have applied already.
        double alpha;
    };
    // Sets the state /G0 and fills the whole box. Rows put it together with further operators to
    // paint before or after that state is in force.
    const QByteArray painted = "/G0 gs 0 0 50 50 re f";
    const QByteArray multiply = "/ExtGState << /G0 << /BM /Multiply >> >>";
    const QByteArray inForm = "/Resources << /XObject << /X0 12 0 R >> >>";
    // The mode is empty in the rows where no state names a BM. Where one does but nothing reaches
    // the page under it, as after the last fill or within an isolated group, the answer is Normal.
    // Where Multiply meets Normal parts, Multiply is reported and mixed is set, whichever is
    // painted first.
    const Case cases[] = {
        {"no states", "", "", painted, "", "", false, 1},
        {"Multiply", "", "/Resources << " + multiply + " >>", painted, "", "Multiply", false, 1},
        {"a list's first known name", "", "/Resources << /ExtGState << /G0 << /BM [/Unknown /Screen /Darken] >> >> >>", painted,
         "", "Screen", false, 1},
        {"Compatible is Normal", "", "/Resources << /ExtGState << /G0 << /BM /Compatible >> >> >>", painted, "", "Normal", false,
         1},
        {"two modes", "", "/Resources << /ExtGState << /G0 << /BM /Multiply >> /G1 << /BM /Normal >> >> >>",
         painted + " /G1 gs 0 0 5 5 re f", "", "Multiply", true, 1},
        {"a mode the painter has not", "", "/Resources << /ExtGState << /G0 << /BM /Luminosity >> >> >>", painted, "",
         "Luminosity", true, 1},
        {"a state without BM", "", "/Resources << /ExtGState << /G0 << /ca 0.5 >> >> >>", painted, "", "", false, 1},
        // What the resources hold is not what the content paints.
        {"Normal parts before the Multiply state", "", "/Resources << " + multiply + " >>", "0 0 5 5 re f " + painted, "",
         "Multiply", true, 1},
        {"Normal parts after the state's Q", "", "/Resources << " + multiply + " >>", "q " + painted + " Q BT ET 0 0 5 5 re S",
         "", "Multiply", true, 1},
        {"a second mode held but never painted under", "",
         "/Resources << /ExtGState << /G0 << /BM /Multiply >> /G1 << /BM /Screen >> >> >>", "/G1 gs " + painted, "",
         "Multiply", false, 1},
        {"a mode set after the last part", "", "/Resources << " + multiply + " >>", "0 0 50 50 re f /G0 gs", "", "Normal",
         false, 1},
        {"a mode in a form within", "", inForm, "/X0 Do", "/Resources << " + multiply + " >>", "Multiply", false, 1},
        {"a form within under a mode set before it", "", "/Resources << /XObject << /X0 12 0 R >> " + multiply + " >>",
         "/G0 gs /X0 Do", "/Resources << /ExtGState << /G0 << /ca 1 >> >> >>", "Multiply", false, 1},
        {"a mode inside an isolated group", "", inForm, "/X0 Do",
         "/Group << /S /Transparency /I true >> /Resources << " + multiply + " >>", "Normal", false, 1},
        {"an isolated group drawn in Multiply", "", "/Resources << /XObject << /X0 12 0 R >> " + multiply + " >>",
         "/G0 gs /X0 Do", "/Group << /S /Transparency /I true >>", "Multiply", false, 1},
        {"a mode inside a group that is not isolated", "", inForm, "/X0 Do",
         "/Group << /S /Transparency >> /Resources << " + multiply + " >>", "Multiply", false, 1},
        {"a knockout group within", "", inForm, "/X0 Do", "/Group << /S /Transparency /K true >>", "", true, 1},
        {"a look that is a knockout group", "", "/Group << /S /Transparency /K true >>", painted, "", "", true, 1},
        {"a soft mask in a state", "",
         "/Resources << /ExtGState << /G0 << /SMask << /S /Luminosity /G 12 0 R >> >> >> >>", painted,
         "/Group << /S /Transparency >>", "", true, 1},
        {"a soft mask of None", "", "/Resources << /ExtGState << /G0 << /SMask /None >> >> >>", painted, "", "", false, 1},
        {"a form that holds itself", "", "/Resources << /XObject << /X0 11 0 R >> /ExtGState << /G0 << /BM /Screen >> >> >>",
         painted + " /X0 Do", "", "Screen", false, 1},
        {"CA", "/CA 0.5", "", painted, "", "", false, 0.5},
        {"CA above 1", "/CA 3", "", painted, "", "", false, 1},
        {"CA below 0", "/CA -1", "", painted, "", "", false, 0},
        {"CA not a number", "/CA /Half", "", painted, "", "", false, 1},
        // A look its maker faded already by CA is not faded again.
        {"CA the look's own states set", "/CA 0.5", "/Resources << /ExtGState << /G0 << /ca 0.5 /CA 0.5 >> >> >>", painted, "",
         "", false, 1},
        {"CA a form within sets", "/CA 0.5", inForm, "/X0 Do", "/Resources << /ExtGState << /G0 << /ca 0.5 >> >> >>", "", false,
         1},
        {"a look faded by another amount", "/CA 0.5", "/Resources << /ExtGState << /G0 << /ca 0.25 >> >> >>", painted, "", "",
         false, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Object 11 is the look and object 10 the annotation. In the self-referring row object 11
        // lists itself as /X0, so the reader has to notice that it is already inside that form.
        std::map<int, QByteArray> objects{
            {10, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N 11 0 R >> " + c.keys + " >>"},
            {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] " + c.form, c.content)}};
        if (!c.inner.isEmpty())
            objects[12] = stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] " + c.inner, "/G0 gs 0 0 5 5 re f");
        auto document = pageWithAnnots("[10 0 R]", objects);
        auto annotations = document->pageAtIndex(0)->annotationImprints();
        // One annotation is needed before its composition can be asked for, since the next line
        // takes the first without looking.
        ASSERT_EQ(annotations.size(), 1u);
        const KVPDFAnnotation::Composition composition = annotations.front()->appearanceComposition();
        EXPECT_EQ(composition.blendMode, c.mode);
        EXPECT_EQ(composition.mixed, c.mixed);
        EXPECT_DOUBLE_EQ(composition.alpha, c.alpha);
    }
}

// The composition is read once for a look, and read again whenever what it is read from
// changes: the look's bytes in place, another look, or the dictionary's CA.
TEST(KVPDFAnnotationBaseTest, CompositionFollowsTheLookItIsAskedOf)
{
    // Both looks carry the same two states and differ in the one their content sets, so the answer
    // has to come from reading the content.
    const QByteArray states = "/Resources << /ExtGState << /G0 << /BM /Multiply >> /G1 << /BM /Screen >> >> >>";
    auto document = pageWithAnnots(
        "[10 0 R]", {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N 11 0 R >> >>"},
                     {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] " + states, "/G0 gs 0 0 50 50 re f")},
                     {12, stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] " + states, "/G1 gs 0 0 50 50 re f")}});
    auto annotation = document->pageAtIndex(0)->annotationImprints().front();
    // Folds mode, mixed and alpha into one text, so each check below covers all three at once.
    auto read = [&] {
        const KVPDFAnnotation::Composition composition = annotation->appearanceComposition();
        return composition.blendMode + (composition.mixed ? " mixed " : " ") + QByteArray::number(composition.alpha);
    };
    EXPECT_EQ(read(), "Multiply 1");
    // Asked twice without a change in between: the second answer, which may come from what was
    // kept, has to equal the first.
    EXPECT_EQ(read(), "Multiply 1");
    auto look = kv_cast<KVPDFObjectStream>(
        kv_cast<KVPDFObjectDictionary>(annotation->annotDict()->resolvedObjectForKey("AP"))->resolvedObjectForKey("N"));
    ASSERT_TRUE(look);
    // Changes the bytes inside the same stream object, so noticing that the object is still the
    // same one is not enough to go on using a kept result. The new content fills once before any
    // state is set, which makes the look mixed.
    look->setRawData("0 0 5 5 re f /G0 gs 0 0 50 50 re f");
    EXPECT_EQ(read(), "Multiply mixed 1");
    // The look is unchanged here. The alpha comes from the annotation's dictionary and has to be
    // picked up from there.
    annotation->annotDict()->setObject("CA", KVPDFObjectReal::realWithFloat(0.5f));
    EXPECT_EQ(read(), "Multiply mixed 0.5");
    // Swaps the look for object 12. The new look paints under Screen alone, so mixed disappears
    // again, while the CA of 0.5 set before still applies.
    annotation->annotDict()->setObject(
        "AP", KVPDFObjectDictionary::dictionaryWithDictionary({{"N", document->resolveObject(12, 0)}}));
    EXPECT_EQ(read(), "Screen 0.5");
    // A copy reads its own look.
    auto copy = std::static_pointer_cast<KVPDFAnnotation>(annotation->copy());
    EXPECT_EQ(copy->appearanceComposition().blendMode, "Screen");
}

TEST(KVPDFAnnotationBaseTest, ALookOverABackdropDrawsThePictureFirstAndRefusesBytesThatDoNotFit)
{
    auto document = pageWithAnnots(
        "[10 0 R]", {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N 11 0 R >> >>"},
                     {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /ExtGState << /G0 << /BM "
                                 "/Multiply >> /G1 << /BM /Screen >> >> >>",
                                 "/G0 gs 0 0 50 50 re f")}});
    auto annotations = document->pageAtIndex(0)->annotationImprints();
    ASSERT_EQ(annotations.size(), 1u);
    const KVPDFAnnotation &annotation = *annotations.front();
    // The picture has three bytes for each pixel, so 2 by 1 needs exactly six; five and seven are
    // refused. Zero width is refused although no bytes would fit it exactly. With 65536 by 65536
    // the product is 2 to the 32nd, which wraps to 0 in 32 bits and must not pass for a small
    // picture.
    const struct {
        const char *name;
        kvpdf::Backdrop backdrop;
        bool drawn;
    } rows[] = {
        {"two pixels", {QByteArray("\xff\x00\x00\x00\x00\xff", 6), 2, 1}, true},
        {"a byte short", {QByteArray("\xff\x00\x00\x00\x00", 5), 2, 1}, false},
        {"a byte over", {QByteArray(7, '\0'), 2, 1}, false},
        {"no width", {QByteArray(), 0, 1}, false},
        {"sizes whose product overflows an int", {QByteArray(3, '\0'), 65536, 65536}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Returns a PDF as bytes or nothing. A refusal is therefore an empty result, the same sign
        // pdfDataForAppearance gives.
        const QByteArray data = kvpdf::appearanceDataOverBackdrop(annotation, "N", QMarginsF(), row.backdrop);
        EXPECT_EQ(!data.isEmpty(), row.drawn);
        if (row.drawn) {
            // The picture fills the page in the first of the page's content streams, the look's
            // own content after it.
            const QRegularExpressionMatch contents = QRegularExpression(QStringLiteral("/Contents \\[ (\\d+) 0 R (\\d+) 0 R \\]"))
                                                         .match(QString::fromLatin1(data));
            // Contents must be an array of exactly two references. Without a match the captured
            // numbers below would be empty.
            ASSERT_TRUE(contents.hasMatch());
            // The line break in front keeps object 5 from being found inside "15 0 obj".
            const qsizetype first = data.indexOf("\n" + contents.captured(1).toLatin1() + " 0 obj");
            const qsizetype second = data.indexOf("\n" + contents.captured(2).toLatin1() + " 0 obj");
            ASSERT_GE(first, 0);
            ASSERT_GE(second, 0);
            // Cuts out the text of one object, up to its endobj, so the checks cannot be met by
            // something elsewhere in the file.
            const QByteArray picture = data.mid(first, data.indexOf("endobj", first) - first);
            // The picture is an inline image, 2 wide and 1 high, placed by a matrix just before
            // it.
            EXPECT_TRUE(picture.contains(" cm BI /W 2 /H 1 ")) << picture.constData();
            // The six bytes as hexadecimal digits, a red pixel followed by a blue one, with the >
            // that ends such data.
            EXPECT_TRUE(picture.contains("ff00000000ff>"));
            EXPECT_TRUE(data.mid(second, data.indexOf("endobj", second) - second).contains("/G0 gs"));
        }
    }
    // The picture fits, but the annotation has no D appearance. With no look to draw there is no
    // page either, not one that shows the picture alone.
    EXPECT_TRUE(kvpdf::appearanceDataOverBackdrop(annotation, "D", QMarginsF(), rows[0].backdrop).isEmpty());
}
