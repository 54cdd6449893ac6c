// Notes and pop-ups: what reading leaves alone, how the page pairs a pop-up with its parent,
// what asking for a pop-up and copying do to the source, what a colour change rewrites, and a
// new note as other readers see it once saved.
#include "KVPDFAnnotationFreeText.h"
#include "KVPDFAnnotationText.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace savechecks;

namespace {
using Dict = std::shared_ptr<KVPDFObjectDictionary>;

// One page whose Annots are objects 10 and up, given as text.
QByteArray pageWithAnnotations(const std::vector<QByteArray> &annotations, const std::map<int, QByteArray> &more = {})
{
    // Annotation i becomes object 10 + i, and Annots lists them in that order, so two annotations
    // give "10 0 R 11 0 R ". The Parent and Popup entries in the tests' texts count on these
    // numbers: adding or removing an entry in the middle renumbers those after it.
    QByteArray annots;
    for (size_t i = 0; i < annotations.size(); ++i)
        annots += QByteArray::number(10 + int(i)) + " 0 R ";
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [" + annots + "]");
    for (size_t i = 0; i < annotations.size(); ++i)
        b.add(10 + int(i), annotations[i]);
    // Extra objects bring their own numbers, which must stay clear of 10 + i; the tests here use
    // 20 and 21.
    for (const auto &[number, text] : more)
        b.add(number, text);
    return b.build();
}

// Picks the first page's annotations of one class by dynamic_cast and keeps their order on the
// page. An index into the result therefore counts annotations of that class, not entries of
// Annots.
template <class Annotation> std::vector<std::shared_ptr<Annotation>> annotationsOf(const std::shared_ptr<KVPDFDocument> &document)
{
    std::vector<std::shared_ptr<Annotation>> found;
    for (const auto &annotation : document->pageAtIndex(0)->annotationImprints())
        if (auto typed = std::dynamic_pointer_cast<Annotation>(annotation))
            found.push_back(typed);
    return found;
}

// A null object gives empty bytes, so an absent entry can be compared like a present one. The
// colour test relies on this for a note without AP: empty before and empty after means that none
// was added.
QByteArray syntaxOf(const KVPDFObjectPtr &object) { return object ? object->directObject() : QByteArray(); }

// The content "0 0 1 rg" is the 8 bytes that Length names; the line break before endstream is not
// counted. The 20 by 18 BBox has the size of a note's Rect such as [10 10 30 28].
const QByteArray kIconStream = "<< /Type /XObject /Subtype /Form /BBox [0 0 20 18] /Length 8 >>\nstream\n0 0 1 rg\nendstream";
}

TEST(KVPDFAnnotationNoteTest, ReadingWritesNothing)
{
    // A note without C, M or Popup, with an appearance of its own; a free-text box without CA,
    // M, DA or DS; a pop-up.
    const QByteArray file =
        pageWithAnnotations({"<< /Type /Annot /Subtype /Text /Rect [10 10 30 28] /Contents (hi) /AP << /N 20 0 R /D 20 0 R >> >>",
                             "<< /Type /Annot /Subtype /FreeText /Rect [50 50 150 80] /Contents (box) >>",
                             "<< /Type /Annot /Subtype /Popup /Rect [0 0 0 0] /Parent 10 0 R >>"},
                            {{20, kIconStream}});
    // The same bytes are opened twice. Only the first document has its annotations made and
    // queried; the second is the yardstick for what the objects look like when nobody has asked.
    auto document = openPdf(file);
    auto fresh = openPdf(file);
    auto note = annotationsOf<KVPDFAnnotationText>(document).at(0);
    auto box = annotationsOf<KVPDFAnnotationFreeText>(document).at(0);
    ASSERT_TRUE(annotationsOf<KVPDFAnnotationPopup>(document).at(0));

    // The getters supply defaults for keys that are absent. They are called before the comparison
    // below, so a getter that stored its default in the dictionary would be caught there.
    EXPECT_EQ(note->fillColor(), KVPDFAnnotationText::defaultTextNoteColor());
    // fillColor() gives a usable colour even without C, so hasFillColor() is what tells a default
    // from a colour that the file sets.
    EXPECT_FALSE(note->hasFillColor());
    EXPECT_TRUE(note->modified().isValid());
    EXPECT_EQ(box->alpha(), 1.0f);
    EXPECT_TRUE(box->modified().isValid());
    EXPECT_EQ(box->fontName(), QStringLiteral("Helvetica"));
    EXPECT_EQ(box->fontSize(), 12.0f);
    EXPECT_EQ(box->textColor(), KVColor::gray(0));

    // These are the note, the box and the pop-up, compared as syntax with the untouched document.
    for (int number : {10, 11, 12}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(syntaxOf(document->resolveObject(number, 0)), syntaxOf(fresh->resolveObject(number, 0)));
    }
    EXPECT_EQ(note->pdfDataForIcon("N").isEmpty(), false) << "the note's own appearance stays and draws";
}

TEST(KVPDFAnnotationNoteTest, PopupsJoinTheAnnotationTheirParentNames)
{
    const QByteArray file = pageWithAnnotations({
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 28] /Popup 11 0 R >>",             // 10
        "<< /Type /Annot /Subtype /Popup /Rect [40 10 200 100] /Parent 10 0 R >>",         // 11
        "<< /Type /Annot /Subtype /FreeText /Rect [50 150 150 180] >>",                    // 12
        "<< /Type /Annot /Subtype /Popup /Rect [60 150 200 250] /Parent 12 0 R >>",        // 13
        "<< /Type /Annot /Subtype /Popup /Rect [0 0 0 0] /Parent << /Subtype /Text >> >>", // 14
        "<< /Type /Annot /Subtype /Popup /Rect [0 0 0 0] /Parent 99 0 R >>",               // 15
        "<< /Type /Annot /Subtype /Square /Rect [300 300 320 320] >>",                     // 16
        "<< /Type /Annot /Subtype /Popup /Rect [0 0 0 0] /Parent 16 0 R >>",               // 17
        "<< /Type /Annot /Subtype /Text /Rect [400 10 420 28] >>",                         // 18
    });
    auto document = openPdf(file);
    auto fresh = openPdf(file);
    // In the lists below, notes[0] is object 10 and notes[1] is 18; popups[0] to popups[4] are
    // objects 11, 13, 14, 15 and 17.
    auto notes = annotationsOf<KVPDFAnnotationText>(document);
    auto boxes = annotationsOf<KVPDFAnnotationFreeText>(document);
    auto popups = annotationsOf<KVPDFAnnotationPopup>(document);
    // The sizes are asserted because the checks below index into these vectors without bounds
    // checks.
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(popups.size(), 5u);

    // Here the file links both ways, Popup in object 10 and Parent in object 11, and both getters
    // must agree on the pair.
    EXPECT_EQ(notes[0]->popup(), popups[0]);
    EXPECT_EQ(popups[0]->text(), notes[0]);
    // Object 12 has no Popup key, so Parent in object 13 is the sole source of this link.
    EXPECT_EQ(popups[1]->text(), boxes.at(0)) << "a free-text parent is named from the pop-up's side";
    EXPECT_EQ(popups[2]->text(), nullptr) << "a direct Parent names no annotation of the page";
    EXPECT_EQ(popups[3]->text(), nullptr) << "a Parent that is missing";
    EXPECT_EQ(popups[4]->text(), nullptr) << "a square is no parent candidate";
    // Object 18 neither names a pop-up nor is named by one, so it must not pick up a pop-up whose
    // own parent could not be matched.
    EXPECT_EQ(notes[1]->popup(), nullptr);
    // Covers the nine annotations, including those whose pairing failed: a link found from one
    // side must not be written back to the other, as with object 12, which stays without Popup.
    for (int number = 10; number <= 18; ++number) {
        SCOPED_TRACE(number);
        EXPECT_EQ(syntaxOf(document->resolveObject(number, 0)), syntaxOf(fresh->resolveObject(number, 0)))
            << "pairing writes neither Popup nor Parent";
    }
}

TEST(KVPDFAnnotationNoteTest, AskingForAPopupAndCopyingLeaveTheSourceAsItWas)
{
    const QByteArray file = pageWithAnnotations(
        {
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 28] /AP << /N 20 0 R >> >>",      // 10: no pop-up
            "<< /Type /Annot /Subtype /Text /Rect [50 10 70 28] /C [1 0 0] /Popup 12 0 R >>", // 11
            "<< /Type /Annot /Subtype /Popup /Rect [80 10 200 100] /Parent 11 0 R /F 28 >>",  // 12
        },
        {{20, kIconStream}});
    auto document = openPdf(file);
    auto fresh = openPdf(file);
    auto page = document->pageAtIndex(0);
    auto notes = annotationsOf<KVPDFAnnotationText>(document);
    // Taken before any copy is made, so that a copy or a pop-up that put itself on the page would
    // show as a larger count.
    const size_t imprints = page->imprints().size();

    // Without a pop-up.
    EXPECT_EQ(notes[0]->popup(), nullptr);
    // The copy is made from a note without a pop-up. Neither side may gain one through copying,
    // which is why popup() is asked again on the source afterwards.
    auto copy = std::dynamic_pointer_cast<KVPDFAnnotationText>(notes[0]->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->popup(), nullptr);
    EXPECT_EQ(notes[0]->popup(), nullptr);
    // The page must gain neither an imprint nor an extra object, since the copy has not been added
    // to it.
    EXPECT_EQ(page->imprints().size(), imprints);
    EXPECT_TRUE(page->extraObjects().empty());
    EXPECT_EQ(notes[0]->appearance(), nullptr) << "no yellow icon takes the place of the note's own";
    // AP is compared as syntax, so the copy must hold the same entry as its source and not an icon
    // drawn anew.
    EXPECT_EQ(copy->annotDict()->objectForKey("AP")->directObject(), notes[0]->annotDict()->objectForKey("AP")->directObject())
        << "the copy shows what the source shows";

    // With one: the copy gets a copy of it, joined to the copy only.
    auto withPopup = std::dynamic_pointer_cast<KVPDFAnnotationText>(notes[1]->copy());
    // The first operand guards the second: when the cast gives null, popup() is not called and the
    // assertion fails cleanly.
    ASSERT_TRUE(withPopup && withPopup->popup());
    EXPECT_NE(withPopup->popup(), notes[1]->popup());
    // The pairing is checked at both levels: here between the annotation objects, and below
    // between their dictionaries.
    EXPECT_EQ(withPopup->popup()->text(), withPopup);
    // Parent and Popup have to be references, not dictionaries held directly. Each must resolve to
    // the very dictionary of the copied partner: the comparison is between pointers, so an equal
    // but separate dictionary would fail.
    auto parent = kv_cast<KVPDFObjectReference>(withPopup->popup()->annotDict()->objectForKey("Parent"));
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->resolvedObject(), withPopup->annotDict());
    auto popupRef = kv_cast<KVPDFObjectReference>(withPopup->annotDict()->objectForKey("Popup"));
    ASSERT_TRUE(popupRef);
    EXPECT_EQ(popupRef->resolvedObject(), withPopup->popup()->annotDict());
    // The source's pop-up must still lead to the source note; joining the copied pair may not
    // redirect it.
    EXPECT_EQ(notes[1]->popup()->text(), notes[1]);

    EXPECT_EQ(page->imprints().size(), imprints);
    // Object 20, the icon stream that the first note and its copy show, is compared as well as the
    // three annotations.
    for (int number : {10, 11, 12, 20}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(syntaxOf(document->resolveObject(number, 0)), syntaxOf(fresh->resolveObject(number, 0)));
    }
}

TEST(KVPDFAnnotationNoteTest, ColourChangeRewritesOnlyTheIconStreamsAndNeverSharedOnes)
{
    // newN and newD say whether the colour change must put a new stream under that key. It does so
    // where the key leads straight to a stream: a dictionary of states, a number or an absent key
    // stays as it is, independently of the other key.
    struct Case {
        const char *name;
        QByteArray ap; // the note's AP text; empty: none
        bool newN;
        bool newD;
    };
    const Case cases[] = {
        {"both streams (shared with another note)", "/AP << /N 20 0 R /D 20 0 R >>", true, true},
        {"N a dictionary of states", "/AP << /N << /On 20 0 R >> /D 20 0 R >> /AS /On", false, true},
        {"N only", "/AP << /N 20 0 R >>", true, false},
        {"N no stream at all", "/AP << /N 5 >>", false, false},
        {"no AP", "", false, false},
    };
    const KVColor blue = KVColor::rgb(0, 0, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second note always shows object 20 too. Recolouring that stream in place would
        // change this note's look along with the first one's, so the first note needs streams of
        // its own.
        auto document = openPdf(pageWithAnnotations({"<< /Type /Annot /Subtype /Text /Rect [10 10 30 28] " + c.ap + " >>",
                                                  "<< /Type /Annot /Subtype /Text /Rect [50 10 70 28] /AP << /N 20 0 R >> >>"},
                                                 {{20, kIconStream}}));
        auto notes = annotationsOf<KVPDFAnnotationText>(document);
        // The three snapshots are taken before the change: the shared stream, the first note's AP
        // and the second note's AP.
        const QByteArray shared = syntaxOf(document->resolveObject(20, 0));
        const QByteArray before = syntaxOf(notes[0]->annotDict()->objectForKey("AP"));
        const QByteArray other = syntaxOf(notes[1]->annotDict()->objectForKey("AP"));
        notes[0]->setFillColor(blue);

        // C takes the new colour in each case, even where no appearance stream is replaced.
        EXPECT_EQ(KVPDFAnnotation::colorFromArray(notes[0]->annotDict()->objectForKey("C")), blue);
        EXPECT_EQ(syntaxOf(document->resolveObject(20, 0)), shared) << "a stream another annotation shows is untouched";
        auto ap = kv_cast<KVPDFObjectDictionary>(notes[0]->annotDict()->resolvedObjectForKey("AP"));
        // With nothing to replace, AP must read exactly as before. For the note without AP both
        // sides are empty, and leaving here avoids the assertion below that AP exists.
        if (!c.newN && !c.newD) {
            EXPECT_EQ(syntaxOf(notes[0]->annotDict()->objectForKey("AP")), before);
            continue;
        }
        ASSERT_TRUE(ap);
        // N and D are judged separately: in the "N only" case N gets a new stream while D must not
        // appear.
        for (const auto &[key, replaced] : {std::pair{"N", c.newN}, std::pair{"D", c.newD}}) {
            SCOPED_TRACE(key);
            auto stream = kv_cast<KVPDFObjectStream>(ap->resolvedObjectForKey(key));
            if (!replaced) {
                // Passes when the key holds no stream, as with a dictionary of states or an absent
                // D, and also when it holds one that has an object number from the file. A stream
                // numbered 0 would be newly made.
                EXPECT_FALSE(stream && stream->objectNumber() == 0);
                continue;
            }
            ASSERT_TRUE(stream);
            EXPECT_EQ(stream->objectNumber(), 0u) << "a new object";
            // The stream from the file says "0 0 1 rg", without the six decimals searched for
            // below. Its colour is the same blue, but its content could not satisfy the check in
            // place of a redrawn icon.
            const QByteArray content = stream->decodedData();
            // Closed: the bubble filled blue; open: outlined blue.
            EXPECT_TRUE(content.contains(
                QByteArray(qstrcmp(key, "N") == 0 ? "0.000000 0.000000 1.000000 rg" : "0.000000 0.000000 1.000000 RG")))
                << content.left(80).constData();
        }
        // The second note's AP entry must not have been redirected to the new streams either.
        EXPECT_EQ(syntaxOf(notes[1]->annotDict()->objectForKey("AP")), other);
    }
}

TEST(KVPDFAnnotationNoteTest, NewNoteSavesWithItsPopupAndShowsTheBubble)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.pdf"));
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(writeFile(in, PdfBuilder::withPages(1).build()));
    // The note is made by the command-line tool and the result is then read by other programs, so
    // the checks rest on the saved file and not on the engine's own view of it.
    const ToolResult added =
        runTool(FOLIVO_KVPROBE,
                {QStringLiteral("add-note"), in, QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--at"),
                 QStringLiteral("300,600"), QStringLiteral("Check this"), QStringLiteral("-o"), out});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    EXPECT_EQ(qpdfCheck(out).exitCode, 0);

    const ToolResult json =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=1"), QStringLiteral("--json-key=objects"), out});
    // The objects are keyed by their reference, such as "7 0 R". That is the form in which a
    // Parent entry appears too, so the note's key can be compared with it directly.
    const QJsonObject objects = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("objects")).toObject();
    QJsonObject note, popup;
    QString noteRef;
    // The input is a blank page, so one note and one pop-up are expected. Were there several of a
    // kind, the last one met would be kept.
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject();
        if (value.value(QStringLiteral("/Subtype")) == QStringLiteral("/Text")) {
            note = value;
            noteRef = it.key();
        } else if (value.value(QStringLiteral("/Subtype")) == QStringLiteral("/Popup")) {
            popup = value;
        }
    }
    for (const char *key : {"/Type", "/Subtype", "/C", "/Subj", "/Contents", "/T", "/M", "/AP", "/Popup"})
        EXPECT_TRUE(note.contains(QLatin1String(key))) << key;
    EXPECT_EQ(note.value(QStringLiteral("/Contents")).toString(), QStringLiteral("Check this"));
    const QJsonObject ap = note.value(QStringLiteral("/AP")).toObject();
    EXPECT_TRUE(ap.contains(QStringLiteral("/N")) && ap.contains(QStringLiteral("/D")));
    // In PDF's annotation flags, 28 is 4 + 8 + 16: Print, NoZoom and NoRotate.
    EXPECT_EQ(popup.value(QStringLiteral("/F")).toInt(), 28);
    // Open has to be written out: an absent key gives an undefined value, which does not equal
    // false.
    EXPECT_EQ(popup.value(QStringLiteral("/Open")), QJsonValue(false));
    EXPECT_EQ(popup.value(QStringLiteral("/Parent")).toString(), noteRef);

    // Each entry of the printed array ends in " R", so a count of 2 means that the page lists both
    // the note and its pop-up.
    const ToolResult annots = runTool(QStringLiteral("mutool"), {QStringLiteral("show"), out, QStringLiteral("pages/1/Annots")});
    EXPECT_EQ(annots.out.count(" R"), 2) << annots.out.constData();

    // The icon at 4 points a pixel: the bubble's middle in the note colour, its edge black.
    const ToolResult drawn =
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("288"), QStringLiteral("-png"), QStringLiteral("-x"),
                 QStringLiteral("1200"), QStringLiteral("-y"), QStringLiteral("696"), QStringLiteral("-W"), QStringLiteral("80"),
                 QStringLiteral("-H"), QStringLiteral("72"), out, dir.filePath(QStringLiteral("crop"))});
    ASSERT_EQ(drawn.exitCode, 0);
    // pdftoppm adds the page number to the prefix it is given, hence "crop-1.png".
    const QImage crop(dir.filePath(QStringLiteral("crop-1.png")));
    ASSERT_FALSE(crop.isNull());
    // Page point (310, 610) is the bubble's middle; (300.6, 610) lies on its left outline.
    const QColor middle = crop.pixelColor(40, 32);
    EXPECT_NEAR(middle.red(), 252, 3);
    EXPECT_NEAR(middle.green(), 254, 3);
    EXPECT_NEAR(middle.blue(), 124, 3);
    // The outline is expected near x = 0.6 * 4 = 2.4. Taking the darkest of the first eight pixels
    // keeps the check independent of the exact pixel and of smoothing at the edge.
    int darkest = 255;
    for (int x = 0; x < 8; ++x)
        darkest = std::min(darkest, qGray(crop.pixel(x, 32)));
    EXPECT_LT(darkest, 60) << "a black outline";
}

namespace {
// An annotation dictionary as qpdf reads it, references followed (to a depth), numbers to four
// decimals (the engine reads numbers in single precision, so the last digit of a real read from
// the file may move), and the keys that name other annotations (whose numbers change on
// saving) reduced to whether they are there. P is left out: the writer names every
// annotation's page, whether the file did or not.
QJsonValue comparable(const QJsonObject &objects, const QJsonValue &value, int depth = 0)
{
    if (value.isString()) {
        const QString text = value.toString();
        // A string counts as a reference when it ends in " R" and is also a key of the object
        // table. Ordinary text with that ending is normally no key and stays as it is, and so does
        // a reference to an object that does not exist. The depth limit ends chains that lead back
        // to themselves.
        if (text.endsWith(QLatin1String(" R")) && objects.contains(text))
            return depth > 8 ? QJsonValue(QStringLiteral("deep")) : comparable(objects, objects.value(text), depth + 1);
        return value;
    }
    if (value.isDouble())
        return std::round(value.toDouble() * 1e4) / 1e4;
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(comparable(objects, element, depth + 1));
        return out;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Of a stream, just the dictionary is compared, not its data.
        if (object.contains(QStringLiteral("stream")))
            return comparable(objects, object.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict")),
                              depth + 1);
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Length goes with the stream data, which is not compared here, so a stream stored in
            // another encoding makes no difference.
            if (it.key() == QLatin1String("/Length") || it.key() == QLatin1String("/P"))
                continue;
            // Following these keys would also run in circles, from a note to its pop-up and back
            // through Parent, until the depth limit.
            if (it.key() == QLatin1String("/Parent") || it.key() == QLatin1String("/Popup") || it.key() == QLatin1String("/IRT"))
                out.insert(it.key(), true);
            else
                out.insert(it.key(), comparable(objects, it.value(), depth + 1));
        }
        return out;
    }
    return value;
}

QJsonArray annotationsAsQpdfReadsThem(const QString &path)
{
    const ToolResult run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=1"), QStringLiteral("--json-key=objects"),
                                                            QStringLiteral("--json-key=pages"), path});
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QJsonObject objects = json.value(QStringLiteral("objects")).toObject();
    QJsonArray all;
    for (const QJsonValue &page : json.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject pageObject = objects.value(page.toObject().value(QStringLiteral("object")).toString()).toObject();
        QJsonValue annots = pageObject.value(QStringLiteral("/Annots"));
        // Annots may be an array in the page itself or a reference to one; the second form needs
        // one more lookup.
        if (annots.isString())
            annots = objects.value(annots.toString());
        // Entries that are no dictionaries (a null, a missing object) are no annotations.
        for (const QJsonValue &annotation : annots.toArray())
            if (const QJsonValue value = comparable(objects, annotation); value.isObject())
                all.append(value);
    }
    return all;
}
}

TEST(KVPDFNotesCorpusTest, SavingWithoutEditsKeepsEveryNoteAndFreeTextDictionary)
{
    const QDir pdfjs(corpusDir() + QStringLiteral("/pdfjs"));
    // The files with notes, pop-ups and free-text boxes (annotation-text-widget holds text
    // fields, which are no notes).
    const QStringList files =
        pdfjs.entryList({QStringLiteral("annotation-text-without-popup.pdf"), QStringLiteral("annotation-freetext*.pdf"),
                         QStringLiteral("annotation-popup*.pdf"), QStringLiteral("annotation-link-text-popup.pdf")},
                        QDir::Files, QDir::Name);
    // The corpus is optional: without its files the test is skipped, not failed.
    if (files.isEmpty())
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString in = pdfjs.filePath(file);
        const QString out = dir.filePath(file);
        auto document = openPdf(readFile(in));
        ASSERT_TRUE(document);
        // The annotations are made before saving although nothing is edited. Anything that reading
        // or pairing stored in a dictionary would then end up in the written file and show in the
        // comparison.
        for (const auto &page : document->pages())
            page->annotationImprints();
        ASSERT_TRUE(document->writeUpdatedDocument(out, {}));
        const QJsonArray before = annotationsAsQpdfReadsThem(in);
        // Two runs that both found nothing would compare equal, so the original must yield at
        // least one annotation.
        EXPECT_FALSE(before.isEmpty());
        const QJsonArray after = annotationsAsQpdfReadsThem(out);
        EXPECT_EQ(after, before) << QJsonDocument(after).toJson(QJsonDocument::Compact).constData() << "\n"
                                 << QJsonDocument(before).toJson(QJsonDocument::Compact).constData();
    }
}

TEST(KVPDFAnnotationNoteTest, ANoteWithoutALookOrAreaShowsTheStandardIconOfItsName)
{
    // standard says whether the built-in icon is shown instead of the file's own appearance; icon
    // is the name that iconName() must give. A name without a picture of its own, here Check,
    // falls back to Note, as does a missing Name.
    struct Case {
        const char *keys;
        bool standard;
        const char *icon;
    };
    const Case cases[] = {
        {"/Rect [10 10 30 28] /AP << /N 20 0 R >>", false, "Note"},
        {"/Rect [10 10 30 28]", true, "Note"},
        {"/Rect [10 10 30 28] /Name /Comment", true, "Comment"},
        {"/Rect [10 10 30 28] /Name /Key", true, "Key"},
        {"/Rect [10 10 30 28] /Name /Help", true, "Help"},
        {"/Rect [10 10 30 28] /Name /NewParagraph", true, "NewParagraph"},
        {"/Rect [10 10 30 28] /Name /Paragraph", true, "Paragraph"},
        {"/Rect [10 10 30 28] /Name /Insert", true, "Insert"},
        {"/Rect [10 10 30 28] /Name /Check", true, "Note"},
        {"/Rect [10 10 30 28] /AP << /N 21 0 R >>", true, "Note"},
        // A Rect without area: the stored look would draw into nothing.
        {"/Rect [10 10 10 10] /Name /Key /AP << /N 20 0 R >>", true, "Key"},
    };
    std::set<QByteArray> drawn;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // Object 20 is a form stream and so a usable look. Object 21 is a plain dictionary whose N
        // is a number, so the note that points to it has nothing to draw and gets the standard
        // icon.
        auto document = openPdf(pageWithAnnotations({QByteArray("<< /Type /Annot /Subtype /Text ") + c.keys + " >>"},
                                                 {{20, kIconStream}, {21, "<< /N 1 >>"}}));
        const auto notes = annotationsOf<KVPDFAnnotationText>(document);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->showsStandardIcon(), c.standard);
        EXPECT_EQ(notes[0]->iconName(), QByteArray(c.icon));
        const QByteArray icon = notes[0]->closedIcon();
        ASSERT_FALSE(icon.isEmpty());
        // A note with its own look still has a closed icon, but the checks on the standard picture
        // do not apply to it.
        if (!c.standard)
            continue;
        // Open or closed, the standard icon is the same.
        EXPECT_EQ(notes[0]->openIcon(), icon);
        drawn.insert(icon);
        // The icon is itself a PDF: it must open as a document of one page, 24 by 24 points.
        auto page = KVPDFDocument::documentWithData(icon, nullptr);
        ASSERT_TRUE(page && page->pageCount() == 1);
        EXPECT_EQ(page->pageAtIndex(0)->mediaBox(), QRectF(0, 0, 24, 24));
    }
    // Each name its own picture.
    EXPECT_EQ(drawn.size(), 7u);
}
