/*
 * Tests how text notes and free-text boxes of a PDF behave from reading through editing to saving.
 * The shared fixture reads a small PDF built in memory, and the tests then drive the imprints
 * found on its page, with a recording host standing in for the view and its note windows. Results
 * are checked on the live annotation, in the host's records, or in a saved file that separate
 * command-line programs read back. A save gives the document new pages, so an imprint must be
 * fetched again after it. Window geometry and text insets are tested as plain functions, and the
 * last test compares drawn corpus pages with another rasteriser.
 */
#include "JXFolivoAnnotationText.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVFolivoPreferences.h"
#include "KVPDFAnnotationFreeText.h"
#include "KVPDFAnnotationText.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/PdfStreamText.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace rules = JXFolivoNoteWindowRules;

namespace {

// One page of 400 x 400: a red note with a closed pop-up, a note lying 10 points off the left
// edge without pop-up, a note whose pop-up is open over [0 0 1e300 1e300], a free-text box with
// its appearance, and one in a font no system has, without appearance.
QByteArray notesFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    // Object 3 is the page itself. The order of Annots is the order the tests count in: note(0) to
    // note(2) are objects 10, 12 and 13, box(0) and box(1) are 15 and 16, and the pop-ups are 11
    // and 14.
    b.add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] >>");
    // Popup here and Parent in object 11 point at each other. The author Ann matters later:
    // closing the window must replace it with the user's full name.
    b.add(10, "<< /Type /Annot /Subtype /Text /Rect [100 300 120 318] /C [1 0 0] /Contents (hello) /T (Ann)"
              " /Popup 11 0 R /F 28 /AP << /N 20 0 R >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Popup /Rect [150 200 300 300] /Parent 10 0 R /F 28 >>");
    b.add(12, "<< /Type /Annot /Subtype /Text /Rect [-10 50 10 68] /Contents (edge) /F 28 /AP << /N 20 0 R >> >>");
    b.add(13, "<< /Type /Annot /Subtype /Text /Rect [200 100 220 118] /Contents (huge) /Popup 14 0 R /AP << /N 20 0 R >> >>");
    // The far corner is a finite number yet far outside any window limits, so this pop-up
    // exercises the fallback position. Open makes it the one note shown without a click.
    b.add(14, "<< /Type /Annot /Subtype /Popup /Rect [0 0 1e300 1e300] /Open true /Parent 13 0 R >>");
    b.add(15, "<< /Type /Annot /Subtype /FreeText /Rect [50 150 250 190] /Contents (Box text) /DA (1 0 0 rg /Helv 12 Tf)"
              " /AP << /N 21 0 R >> >>");
    b.add(16,
          "<< /Type /Annot /Subtype /FreeText /Rect [50 20 250 45] /Contents (Odd font) /DA (0 0 1 rg /ZqNoSuchFont 14 Tf) >>");
    // One icon serves all three notes. Its box of 20 by 18 has the size of their rectangles, so it
    // is drawn unscaled.
    b.add(20, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 20 18]", "1 0 0 rg 0 0 20 18 re f"));
    // The stored appearance is blue with white text while DA names red, so what is painted and
    // what the annotation's entries say differ on purpose. It draws with the font resource that
    // object 40 supplies.
    b.add(21, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /Helv 40 0 R >> >>",
                        "0 0 1 rg 0 0 200 40 re f BT /Helv 12 Tf 1 g 4 14 Td (Box text) Tj ET"));
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.build();
}

// A host recording what the note asks of it.
class NoteRecordingHost : public JXStandInEditorHost {
public:
    // One request to show a window. An empty from means that the window appears at once, without
    // growing out of the icon.
    struct Shown {
        QRectF frame;
        std::optional<QRectF> from;
    };
    std::vector<Shown> shown;
    // The rectangle each closing window shrinks to, in the order of the calls; empty when it
    // closes without one.
    std::vector<std::optional<QRectF>> hidden;
    int removed = 0;
    int repaints = 0;

    void imprintNeedsDisplay(const JXFolivoImprint &) override { ++repaints; }
    void showNoteWindow(const std::shared_ptr<JXFolivoAnnotationText> &, size_t, const QRectF &frame,
                        const std::optional<QRectF> &from) override
    {
        shown.push_back({frame, from});
    }
    void hideNoteWindow(const JXFolivoAnnotationText *, const std::optional<QRectF> &to) override { hidden.push_back(to); }
    void removeNoteWindow(const JXFolivoAnnotationText *) override { ++removed; }
};

// Has the separate probe program read the file and returns the annotations of its first page as
// JSON. Reading the saved file this way keeps the check independent of the document in memory. If
// the probe fails the expectation is recorded and the test goes on, with an empty array when there
// is no usable JSON.
QJsonArray probedAnnots(const QString &path)
{
    const ToolResult run = runTool(FOLIVO_KVPROBE, {QStringLiteral("annots"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object().value(QStringLiteral("pages")).toArray().at(0).toArray();
}

// Turns a JSON array into doubles so that a rectangle or colour can be compared in one
// expectation. An entry that is no number becomes 0, and a missing key gives an empty vector.
std::vector<double> numbers(const QJsonValue &array)
{
    std::vector<double> values;
    for (const QJsonValue &each : array.toArray())
        values.push_back(each.toDouble());
    return values;
}

// Finds the annotation of a subtype by its zero-based place among those of the same subtype. The
// countdown stands behind &&, so it runs on a matching subtype only: with nth 2, two matches are
// passed over and the third is returned. Too few matches give an empty object, whose values then
// read as empty strings.
QJsonObject withSubtype(const QJsonArray &annots, const QString &subtype, int nth = 0)
{
    for (const QJsonValue &each : annots)
        if (each.toObject().value(QStringLiteral("subtype")).toString() == subtype && nth-- == 0)
            return each.toObject();
    return {};
}

// Gives each test its own document, freshly read from the fixture bytes, and a temporary directory
// for what it saves.
class JXFolivoAnnotationTextTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests may use m_document
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(notesFixture(), JXFolivoDocument::pdfTypeName()));
        ASSERT_TRUE(m_document->canModifyAnnotations());
    }

    // Asked for each time: a save gives the document new pages.
    JXFolivoPage *page() const { return m_document->pages()[0].get(); }

    // Collects the page's imprints of one kind in page order. The list is built anew on each call,
    // so it follows insertions, removals and the new pages after a save.
    template <class Kind> std::vector<std::shared_ptr<Kind>> imprintsOf()
    {
        std::vector<std::shared_ptr<Kind>> found;
        for (const auto &imprint : page()->imprints())
            if (auto kind = std::dynamic_pointer_cast<Kind>(imprint))
                found.push_back(kind);
        return found;
    }
    // An index past the end throws from at(), which fails the test instead of reading beyond the
    // list.
    std::shared_ptr<JXFolivoAnnotationText> note(int n) { return imprintsOf<JXFolivoAnnotationText>().at(size_t(n)); }
    std::shared_ptr<JXFolivoAnnotationFreeText> box(int n) { return imprintsOf<JXFolivoAnnotationFreeText>().at(size_t(n)); }

    // Writes the document under a fresh name, saved1.pdf, then saved2.pdf and so on, so an earlier
    // result stays readable. The path comes back even when writing failed; the expectation has
    // reported that by then.
    QString save()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved%1.pdf").arg(++m_saves));
        QString error;
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        return path;
    }

    // A double click on the icon as the view tracks it.
    static void doubleClick(JXFolivoAnnotationText &note, JXEditorHost &host)
    {
        const QPointF centre = note.bounds().center();
        // The first press and release carry click count 1 and the second pair count 2, the order a
        // view delivers them in. The open icon is expected only between the second press and its
        // release, which is when the window is toggled.
        note.mouseDown(&host, centre, 1);
        note.mouseUp(&host, centre, 1);
        note.mouseDown(&host, centre, 2);
        EXPECT_TRUE(note.showsOpenIcon());
        note.mouseUp(&host, centre, 2);
        EXPECT_FALSE(note.showsOpenIcon());
    }

    // Declared before the document, so it is destroyed after it and the directory outlives
    // anything the document may still hold there.
    QTemporaryDir m_dir;
    std::unique_ptr<JXFolivoDocument> m_document;
    int m_saves = 0;
};

} // namespace

TEST_F(JXFolivoAnnotationTextTest, NotesAndFreeTextBecomeTheirImprintsAndPopUpsNone)
{
    // These two are assertions because note() and box() below index into the same lists. Seven
    // annotations less two pop-ups leave the five imprints.
    ASSERT_EQ(imprintsOf<JXFolivoAnnotationText>().size(), 3u);
    ASSERT_EQ(imprintsOf<JXFolivoAnnotationFreeText>().size(), 2u);
    EXPECT_EQ(page()->imprints().size(), 5u);
    EXPECT_EQ(note(0)->className(), QStringLiteral("JXFolivoAnnotationText"));
    EXPECT_EQ(note(0)->fillColor(), QColor(Qt::red));
    EXPECT_EQ(note(0)->windowText(), QStringLiteral("hello"));
    EXPECT_FALSE(note(0)->isOpen());
    EXPECT_TRUE(note(2)->isOpen());
    EXPECT_EQ(box(0)->textStorage().toPlainText(), QStringLiteral("Box text"));
    EXPECT_FALSE(box(0)->updated());
    // The one change reading makes: the note 10 points off the left edge is moved onto the page.
    EXPECT_EQ(note(1)->annotationText()->rect(), QRectF(0, 50, 20, 18));
    // The rectangle [-10 50 10 68] is 20 wide and 18 high. It is shifted by 10 and not cut off, so
    // the size stays and the left edge becomes 0.
    EXPECT_EQ(note(1)->bounds(), QRectF(0, 50, 20, 18));
    // Moving the note while reading must not count as an edit, or merely opening such a file would
    // ask to be saved.
    EXPECT_FALSE(m_document->isDocumentEdited());
}

TEST_F(JXFolivoAnnotationTextTest, SavedWithoutEditsEveryDictionaryIsAsReadButTheMovedNote)
{
    const QString input = m_dir.filePath(QStringLiteral("input.pdf"));
    {
        // The inner block closes the file, and so flushes it, before the probe opens the same
        // path.
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(notesFixture());
    }
    NoteRecordingHost host;
    // Drawing and preparing write nothing.
    for (const auto &imprint : page()->imprints()) {
        // Preparation also runs for the note saved open, so asking the host for its window is
        // covered by the claim that nothing is written.
        imprint->prepareForDrawing(&host, 0);
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        imprint->drawIn(painter);
    }
    const QJsonArray before = probedAnnots(input);
    const QJsonArray after = probedAnnots(save());
    // An assertion, since the loop pairs the two lists by index and would run past the shorter
    // one.
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        QJsonObject was = before.at(i).toObject();
        QJsonObject is = after.at(i).toObject();
        // These entries refer to other objects, and object numbers may differ between two files
        // with the same content. They are dropped on both sides before comparing.
        for (const char *key : {"Parent", "Popup", "P"}) {
            was.remove(QLatin1String(key));
            is.remove(QLatin1String(key));
        }
        // The writer's business, not the note's: a Rect of 1e300 is not written back as read.
        if (was.value(QStringLiteral("rect")).toArray().at(2).toDouble() > 1e30)
            continue;
        // The moved note is the one permitted difference. Its new left edge is checked first, then
        // rect is taken out of both objects so that its other entries still go through the full
        // comparison.
        if (was.value(QStringLiteral("Contents")).toString() == QStringLiteral("u:edge")) {
            EXPECT_EQ(is.value(QStringLiteral("rect")).toArray().at(0).toDouble(), 0.0);
            was.remove(QStringLiteral("rect"));
            is.remove(QStringLiteral("rect"));
        }
        // QJsonObject keeps its keys sorted, so equal content gives equal text, and a failure
        // prints both dictionaries in readable form.
        EXPECT_EQ(QJsonDocument(was).toJson(QJsonDocument::Compact).toStdString(),
                  QJsonDocument(is).toJson(QJsonDocument::Compact).toStdString())
            << i;
    }
}

TEST_F(JXFolivoAnnotationTextTest, ADoubleClickOpensTheWindowAndTheCloseBoxStoresTextRectAndClosedState)
{
    NoteRecordingHost host;
    auto first = note(0);
    // Preparing a closed note must not ask for a window; the fixture's first pop-up has no Open
    // entry.
    first->prepareForDrawing(&host, 0);
    EXPECT_TRUE(host.shown.empty());
    doubleClick(*first, host);
    ASSERT_EQ(host.shown.size(), 1u);
    // Animated from the icon to the stored pop-up rectangle.
    EXPECT_EQ(host.shown[0].from, std::optional<QRectF>(first->bounds()));
    // The stored corners 150 200 300 300 become an origin of (150, 200) and a size of 150 by 100.
    EXPECT_EQ(host.shown[0].frame, QRectF(150, 200, 150, 100));
    EXPECT_TRUE(first->isOpen());
    EXPECT_TRUE(first->windowShown());
    // Opening alone marks the document edited: Open changed.
    EXPECT_TRUE(m_document->isDocumentEdited());
    // The edited mark is cleared between the steps so that the next check can only be met by the
    // step it follows, here the typing.
    m_document->updateChangeCount(JXDocumentChange::Cleared);

    first->noteTextEdited(QStringLiteral("hello there"));
    EXPECT_TRUE(m_document->isDocumentEdited());
    EXPECT_EQ(first->annotationText()->contents(), QStringLiteral("hello")) << "stored when the window closes";
    first->windowFrameChanged(QRectF(160, 150, 120, 90));
    // Cleared once more after the typing and the frame change, so the mark expected below must
    // come from closing the window.
    m_document->updateChangeCount(JXDocumentChange::Cleared);

    // Saved times are compared in whole seconds. Without the second taken off, a close within the
    // same second could seem to lie before this moment.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    first->windowWillClose();
    EXPECT_TRUE(m_document->isDocumentEdited());
    ASSERT_EQ(host.hidden.size(), 1u);
    EXPECT_EQ(host.hidden[0], std::optional<QRectF>(first->bounds()));
    EXPECT_FALSE(first->windowShown());
    EXPECT_FALSE(first->isOpen());

    const QJsonObject saved = withSubtype(probedAnnots(save()), QStringLiteral("Text"));
    EXPECT_EQ(saved.value(QStringLiteral("Contents")).toString(), QStringLiteral("u:hello there"));
    // The author is now the user who edited the note, no longer the Ann of the fixture.
    EXPECT_EQ(saved.value(QStringLiteral("T")).toString(), QStringLiteral("u:") + JXFolivoAnnotationText::userFullName());
    EXPECT_GE(QDateTime::fromString(saved.value(QStringLiteral("modified")).toString(), Qt::ISODate), before);
    // Reads the file written by the save() above, the first of this test, and not a second save.
    const QJsonObject popup = withSubtype(probedAnnots(m_dir.filePath(QStringLiteral("saved1.pdf"))), QStringLiteral("Popup"));
    // The frame at (160, 150) of 120 by 90 is stored as corners: 160 + 120 = 280 and 150 + 90 =
    // 240.
    EXPECT_EQ(numbers(popup.value(QStringLiteral("rect"))), std::vector<double>({160, 150, 280, 240}));

    // The next opening takes the stored rectangle.
    first = note(0);
    // The note was fetched again because the save replaced the pages. The host is still the same
    // one, so this opening is its second record.
    doubleClick(*first, host);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[1].frame, QRectF(160, 150, 120, 90));
}

TEST_F(JXFolivoAnnotationTextTest, ClosingByTheIconKeepsWhatWasTyped)
{
    NoteRecordingHost host;
    auto first = note(0);
    doubleClick(*first, host);
    first->noteTextEdited(QStringLiteral("typed"));
    // The same gesture closes a window that is open. Nothing calls windowWillClose here, so the
    // icon's own path has to store the typed text.
    doubleClick(*first, host);
    EXPECT_FALSE(first->windowShown());
    EXPECT_EQ(first->annotationText()->contents(), QStringLiteral("typed"));
}

TEST_F(JXFolivoAnnotationTextTest, AnUnusablePopUpRectangleOpensCentredUnderTheIcon)
{
    NoteRecordingHost host;
    // Saved open: shown at the first preparation, without animation.
    auto huge = note(2);
    huge->prepareForDrawing(&host, 0);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_FALSE(host.shown[0].from);
    const QRectF icon = huge->bounds();
    // Page coordinates grow upwards, so top() of a QRectF, the smaller y, is the icon's lower
    // edge. For the icon at (200, 100) of 20 by 18 the frame is x 210 - 75 = 135 and y 100 - 100 =
    // 0, hanging right below it.
    EXPECT_EQ(host.shown[0].frame, QRectF(icon.center().x() - 75, icon.top() - 100, 150, 100));

    // A note without pop-up opens the same way, and adds nothing to the file.
    auto edge = note(1);
    doubleClick(*edge, host);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[1].frame.size(), QSizeF(150, 100));
    EXPECT_EQ(edge->popup(), nullptr);
}

TEST(JXFolivoNoteWindowRules, SizesAndMovesStayWithinTheirLimits)
{
    const QRectF limits = rules::limitsForPage(QRectF(0, 0, 400, 400));
    // The limits reach 150 points beyond the page on each side: from -150, and 400 + 2 * 150 = 700
    // across.
    EXPECT_EQ(limits, QRectF(-150, -150, 700, 700));
    const QRectF start(100, 100, 150, 100); // top at y 200
    // Sizing drags the lower right corner, so the left edge and the top at y 200 must stay put.
    // Growing by (30, -40) gives width 180 and height 140 with y falling to 60; shrinking stops at
    // 80 by 60, which puts y at 200 - 60 = 140. Moving keeps the size and clamps the position
    // instead.
    struct Row {
        const char *what;
        bool sizing;
        QPointF delta;
        QRectF expected;
    } rows[] = {
        {"grown down and right", true, {30, -40}, {100, 60, 180, 140}},
        {"shrunk past the minimum", true, {-500, 500}, {100, 140, 80, 60}},
        {"grown past the right limit", true, {900, 0}, {100, 100, 450, 100}},
        {"grown past the bottom limit", true, {0, -900}, {100, -150, 150, 350}},
        {"moved freely", false, {10, 20}, {110, 120, 150, 100}},
        {"moved past the left", false, {-900, 0}, {-150, 100, 150, 100}},
        {"moved past the top right", false, {900, 900}, {400, 450, 150, 100}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QRectF got = row.sizing ? rules::resized(start, row.delta, limits) : rules::moved(start, row.delta, limits);
        EXPECT_EQ(got, row.expected);
    }
    // A usable frame needs finite coordinates, a size above nothing and a place within the limits.
    // The last case fails only by its left edge at -200, which lies beyond -150.
    EXPECT_TRUE(rules::usable(QRectF(150, 200, 150, 100), limits));
    EXPECT_FALSE(rules::usable(QRectF(0, 0, 1e300, 1e300), limits));
    EXPECT_FALSE(rules::usable(QRectF(0, 0, 0, 0), limits));
    EXPECT_FALSE(rules::usable(QRectF(std::nan(""), 0, 10, 10), limits));
    EXPECT_FALSE(rules::usable(QRectF(-200, 0, 100, 100), limits));
    // Animation: linear, never below 40 x 40.
    EXPECT_EQ(rules::animationFrame(QRectF(0, 0, 20, 18), QRectF(100, 100, 200, 100), 0.5), QRectF(50, 50, 110, 59));
    EXPECT_EQ(rules::animationFrame(QRectF(0, 0, 20, 18), QRectF(100, 100, 200, 100), 0), QRectF(0, 0, 40, 40));
}

TEST_F(JXFolivoAnnotationTextTest, ANewNoteIsSavedWithAuthorSubjectColourAndItsPopUp)
{
    auto fresh = JXFolivoAnnotationText::imprintWithString(QStringLiteral("A new note"), page());
    // The position is set before the note joins the page; the pixel check further down relies on
    // this place.
    fresh->setXPosition(100);
    fresh->setYPosition(300);
    // Inserted behind all others, so in the saved file it is the fourth Text annotation, index 3,
    // and its pop-up the third, index 2.
    page()->insertImprint(fresh, page()->imprints().size());
    EXPECT_EQ(fresh->annotationText()->rect().size(), QSizeF(24, 20));
    const QString path = save();
    const QJsonArray annots = probedAnnots(path);
    const QJsonObject saved = withSubtype(annots, QStringLiteral("Text"), 3);
    EXPECT_EQ(saved.value(QStringLiteral("Contents")).toString(), QStringLiteral("u:A new note"));
    EXPECT_EQ(saved.value(QStringLiteral("Subj")).toString(), QStringLiteral("u:Note"));
    EXPECT_EQ(saved.value(QStringLiteral("T")).toString(), QStringLiteral("u:") + JXFolivoAnnotationText::userFullName());
    EXPECT_EQ(numbers(saved.value(QStringLiteral("C"))), std::vector<double>({1, 1, 0}));
    // A minute of tolerance in either direction covers the time the save and the probe take.
    EXPECT_LE(std::abs(QDateTime::fromString(saved.value(QStringLiteral("modified")).toString(), Qt::ISODate)
                           .secsTo(QDateTime::currentDateTime())),
              60);
    // The peer draws its icon in yellow where it was put.
    const ToolResult peer =
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), path, m_dir.filePath(QStringLiteral("peer"))});
    ASSERT_EQ(peer.exitCode, 0);
    const QImage drawn(m_dir.filePath(QStringLiteral("peer.png")));
    int yellow = 0;
    // At 72 dpi one pixel is one point, but image rows run downwards. The note from y 300 to 320
    // therefore covers rows 80 to 99, and columns 100 to 123. Of these 480 pixels more than 100
    // must be yellow, which leaves room for the icon's outline and lines.
    for (int y = 400 - 320; y < 400 - 300; ++y)
        for (int x = 100; x < 124; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    EXPECT_GT(yellow, 100);
    const QJsonObject popup = withSubtype(annots, QStringLiteral("Popup"), 2);
    EXPECT_EQ(popup.value(QStringLiteral("flags")).toInt(), 28);
    EXPECT_TRUE(popup.contains(QStringLiteral("rect")));
    EXPECT_FALSE(popup.value(QStringLiteral("Parent")).toString().isEmpty());
}

TEST_F(JXFolivoAnnotationTextTest, RemovingAndPuttingBackANoteBringsItsPopUpBack)
{
    auto first = note(0);
    // Copied before the removal, since the note has no pop-up to ask while it is off the page.
    const QRectF popupRect = first->popup()->rect();
    // Counts the pop-ups in the engine's own page list. They have no imprints, so the document's
    // page could not show whether one was left behind.
    auto popups = [this] {
        int count = 0;
        for (const auto &record : page()->pdfPage()->imprints())
            if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(record))
                count += annotation->annotationType() == KVPDFAnnotation::AnnotationPopup;
        return count;
    };
    EXPECT_EQ(popups(), 2);
    page()->removeImprint(first);
    EXPECT_EQ(first->popup(), nullptr);
    EXPECT_EQ(popups(), 1);
    page()->insertImprint(first, 0);
    ASSERT_NE(first->popup(), nullptr);
    EXPECT_EQ(first->popup()->rect(), popupRect);
    const auto &listed = page()->pdfPage()->imprints();
    // Having a pop-up on the note is not enough: it must also be listed on the engine's page
    // again.
    EXPECT_NE(std::find(listed.begin(), listed.end(), first->popup()), listed.end());
}

// ---- Free text -------------------------------------------------------------------------------------

TEST_F(JXFolivoAnnotationTextTest, ANewBoxIsAHundredByFiftyWhiteByTheUser)
{
    auto fresh = JXFolivoAnnotationFreeText::imprintWithString(QStringLiteral("Fresh"), page());
    auto annotation = fresh->freeText();
    ASSERT_NE(annotation, nullptr);
    EXPECT_EQ(fresh->bounds().size(), QSizeF(100, 50));
    EXPECT_EQ(annotation->fillColor().value_or(KVColor()).toQColor(), QColor(Qt::white));
    EXPECT_EQ(annotation->title(), JXFolivoAnnotationText::userFullName());
    EXPECT_LE(std::abs(annotation->modified().secsTo(QDateTime::currentDateTime())), 60);
    // The box's rich text is kept in its dictionary under this key from the moment it is made.
    EXPECT_TRUE(annotation->dictionary().contains(QStringLiteral("freeText")));
    EXPECT_EQ(fresh->textStorage().toPlainText(), QStringLiteral("Fresh"));
}

TEST_F(JXFolivoAnnotationTextTest, AnUnknownFontGivesTheDefaultFontAtTheStoredSize)
{
    auto odd = box(1);
    const QFont font = JXFolivoAnnotationFreeText::boxFont(*odd->freeText());
    EXPECT_EQ(font.family(), KVFolivoDefaultFont().name);
    EXPECT_EQ(font.pointSizeF(), 14.0);
    // A size of 0 cannot be used for text, so the default font's size takes its place. The 14
    // above came from the DA entry although its font is unknown.
    odd->freeText()->setFontSize(0);
    EXPECT_EQ(JXFolivoAnnotationFreeText::boxFont(*odd->freeText()).pointSizeF(), KVFolivoDefaultFont().size);
}

TEST_F(JXFolivoAnnotationTextTest, SettersWriteColourBackgroundBorderAndPattern)
{
    auto first = box(0);
    auto annotation = first->freeText();
    // One call sets both the border colour and the text colour.
    first->setColor(QColor(0, 128, 0));
    ASSERT_TRUE(annotation->borderColor());
    EXPECT_EQ(annotation->borderColor()->toQColor(), QColor(0, 128, 0));
    EXPECT_EQ(first->textColor(), QColor(0, 128, 0));

    // The colour's opacity ends up in the annotation's alpha, apart from the fill colour. The
    // tolerance allows for the rounding on the way.
    first->setTextBackgroundColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f));
    ASSERT_TRUE(annotation->fillColor());
    EXPECT_NEAR(annotation->alpha(), 0.5, 1e-3);
    // An invalid QColor stands for no background: the fill goes away and alpha returns to 1, so
    // the half transparency set before doesn't linger.
    first->setTextBackgroundColor(QColor());
    EXPECT_FALSE(annotation->fillColor());
    EXPECT_EQ(annotation->alpha(), 1.0f);
    // A script's background reaches the annotation as the panel's does.
    first->setTextBackgroundColorFromScript({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")});
    ASSERT_TRUE(annotation->fillColor());
    EXPECT_EQ(annotation->fillColor()->toQColor(), QColor(255, 0, 0));
    first->setTextBackgroundColor(QColor());

    first->setStrokeWidthF(1.2f);
    EXPECT_FLOAT_EQ(annotation->strokeWidth(), 1.2f);
    first->setPatternArray({3});
    EXPECT_TRUE(first->patternArray().isEmpty()) << "one number reads as solid";
    first->setPatternArray({3, 2});
    EXPECT_EQ(first->patternArray(), QList<qreal>({3, 2}));
    const QJsonObject saved = withSubtype(probedAnnots(save()), QStringLiteral("FreeText"));
    EXPECT_TRUE(saved.contains(QStringLiteral("BS")));
}

TEST_F(JXFolivoAnnotationTextTest, AnEditedBoxRebuildsItsAppearanceWithTheNewText)
{
    auto first = box(0);
    {
        // The cursor changes the text document directly, as typing in an editor would; the box
        // takes the new text over in rerenderImprint below.
        QTextCursor cursor(&first->textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(QStringLiteral("Quite new words"));
    }
    first->rerenderImprint();
    EXPECT_TRUE(first->updated());
    const QString path = save();
    // The dash sends the text to standard output. Finding the words there shows that they are in
    // the drawn appearance, while the probe below checks the Contents entry separately.
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains("Quite new words")) << text.out.toStdString();
    const QJsonObject saved = withSubtype(probedAnnots(path), QStringLiteral("FreeText"));
    EXPECT_EQ(saved.value(QStringLiteral("Contents")).toString(), QStringLiteral("u:Quite new words"));
    // The box's font and the text's colour (the DA's red).
    EXPECT_FALSE(saved.value(QStringLiteral("DA")).toObject().value(QStringLiteral("font")).toString().isEmpty());
    EXPECT_EQ(saved.value(QStringLiteral("DS")).toObject().value(QStringLiteral("color")).toString(), QStringLiteral("#000000"));
}

// The text keeps the box's margin (1 across, 2 down) plus the border rounded up to a point.
TEST(JXFolivoAnnotationFreeTextInsets, TheTextFrameLosesTheMarginAndTheRoundedBorder)
{
    const QSizeF margin(1, 2);
    struct Row {
        const char *what;
        QRectF frame;
        double border;
        QRectF inside;
    } rows[] = {
        {"no border: the margin alone", {10, 20, 100, 50}, 0, {11, 22, 98, 46}},
        {"a border of 2 after rounding", {10, 20, 100, 50}, 2, {13, 24, 94, 42}},
        {"too small for the insets: empty in the middle", {0, 0, 4, 3}, 2, {2, 1.5, 0, 0}},
        {"no height: left as it is", {5, 5, 40, 0}, 2, {5, 5, 40, 0}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JXFolivoAnnotationFreeText::insetTextFrame(row.frame, margin, row.border), row.inside) << row.what;
}

TEST_F(JXFolivoAnnotationTextTest, ABorderWidthIsRoundedUpForTheInsets)
{
    auto first = box(0);
    EXPECT_EQ(first->margin(), QSizeF(1, 2));
    // Rounding goes up to whole points, so 0.5 gives 1 and 1.2 gives 2. Negative and NaN widths
    // count as no border, and a huge width is capped at 14400 so that the insets stay finite.
    const struct {
        float width;
        double rounded;
    } rows[] = {{0, 0}, {0.5f, 1}, {1.2f, 2}, {3, 3}, {-1, 0}, {NAN, 0}, {1e30f, 14400}};
    for (const auto &row : rows) {
        first->setStrokeWidthF(row.width);
        EXPECT_EQ(first->textBorderWidth(), row.rounded) << row.width;
    }
    // Sets an ordinary width again after the capped one. It rounds to 2, and with the margin of 1
    // and 2 each side loses 3 across and 4 down, which the last two checks subtract twice.
    first->setStrokeWidthF(1.2f);
    double rotation = 0;
    const QRectF frame = first->computeTextViewFrameRotation(&rotation);
    const QRectF box = first->bounds();
    EXPECT_NEAR(frame.width(), box.width() - 2 * 3, 1e-6);
    EXPECT_NEAR(frame.height(), box.height() - 2 * 4, 1e-6);
}

TEST_F(JXFolivoAnnotationTextTest, TheFontPanelConvertsEveryRunAndTheEngineKeepsTheLastOne)
{
    auto first = box(0);
    // Derives the new size from the font it is given, so the results show that the conversion
    // starts from the current font: 12 becomes 24, and a second pass 48.
    const auto doubled = [](const QFont &font) {
        QFont serif(QStringLiteral("DejaVu Serif"));
        serif.setPointSizeF(font.pointSizeF() * 2);
        return serif;
    };
    first->convertFontWithSender(doubled);
    // Measured after the first conversion, so the growth checked further down is that from 24 to
    // 48 points alone.
    const double before = first->bounds().height();
    EXPECT_TRUE(first->updated());
    QList<QFont> fonts;
    first->fontAttributesInto(fonts);
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(fonts.front().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(first->freeText()->fontName(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(first->freeText()->fontSize(), 24.0);
    first->convertFontWithSender(doubled);
    EXPECT_EQ(first->freeText()->fontSize(), 48.0);
    EXPECT_GT(first->bounds().height(), before * 1.5) << "the box refits to the larger text";

    // An empty box offers its own font, and a conversion gives the engine the font typing starts with.
    auto fresh = JXFolivoAnnotationFreeText::imprintWithString(QString(), page());
    fonts.clear();
    fresh->fontAttributesInto(fonts);
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(fonts.front(), JXFolivoAnnotationFreeText::boxFont(*fresh->freeText()));
    // The given font is ignored on purpose: with no text there is no run to convert, and the
    // engine must still receive the returned name and size.
    fresh->convertFontWithSender([](const QFont &) {
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPointSizeF(9);
        return mono;
    });
    EXPECT_EQ(fresh->freeText()->fontName(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(fresh->freeText()->fontSize(), 9.0);
}

TEST_F(JXFolivoAnnotationTextTest, AnEmptyBoxWithoutBackgroundOrBorderDrawsNothing)
{
    auto fresh = JXFolivoAnnotationFreeText::imprintWithString(QString(), page());
    fresh->setTextBackgroundColor(QColor());
    fresh->setStrokeWidthF(0);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared for the alpha test to mean
    // anything.
    image.fill(Qt::transparent);
    {
        // The painter has to end before the pixels are read, hence the block around it.
        QPainter painter(&image);
        fresh->drawIn(painter);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

// Corpus notes and free text, drawn through their imprints, against the peer rasteriser at 72 dpi.
TEST(JXFolivoAnnotationTextCorpus, NotesAndFreeTextDrawAsThePeerDoes)
{
    const char *files[] = {"pdfjs/annotation-link-text-popup.pdf", "pdfjs/annotation-text-without-popup.pdf",
                           "pdfjs/annotation-freetext.pdf"};
    // Installed ahead of the loop, so the services are in place before the first document is read
    // and stay for all of them.
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QString path = QDir(corpusDir()).filePath(QString::fromLatin1(file));
        // Skipping leaves the whole test, not just this round, so one absent file also ends the
        // comparison for those after it.
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        JXFolivoDocument document;
        QFile input(path);
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        ASSERT_TRUE(document.readFromData(input.readAll(), JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        // Makes sure that the page really holds a note or a box. Without this the comparison could
        // pass on a page that exercises neither.
        int kinds = 0;
        for (const auto &imprint : page.imprints())
            kinds += std::dynamic_pointer_cast<JXFolivoAnnotationText>(imprint)
                     || std::dynamic_pointer_cast<JXFolivoAnnotationFreeText>(imprint);
        EXPECT_GT(kinds, 0);
        const QSizeF size = page.bounds().size();
        const ToolResult peer = runTool(QStringLiteral("pdftoppm"),
                                        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("peer"))});
        ASSERT_EQ(peer.exitCode, 0);
        // Both images use the same format and size, so they can be compared pixel by pixel.
        const QImage reference = QImage(dir.filePath(QStringLiteral("peer.png"))).convertToFormat(QImage::Format_RGB32);
        QImage ours(reference.size(), QImage::Format_RGB32);
        // The peer paints on white paper, so the own image must start white as well.
        ours.fill(Qt::white);
        {
            QPainter painter(&ours);
            // Qt applies the left factor first: the page is scaled to pixels with y turned over,
            // then moved down by the image height. Page y 0 lands on the bottom edge, and the
            // page's top at -height + height = 0.
            painter.setTransform(QTransform::fromScale(reference.width() / size.width(), -reference.height() / size.height())
                                 * QTransform::fromTranslate(0, reference.height()));
            const QRectF all(QPointF(0, 0), size);
            page.drawIn(painter, false, 1.0f, &all);
        }
        qint64 differing = 0;
        for (int y = 0; y < reference.height(); ++y)
            for (int x = 0; x < reference.width(); ++x) {
                const QRgb a = reference.pixel(x, y), b = ours.pixel(x, y);
                // A pixel counts as different when its worst channel is off by more than 64 of
                // 255. That forgives the softer edges of another rasteriser but not a missing or
                // wrongly coloured shape.
                differing +=
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 64;
            }
        const double share = double(differing) / double(reference.width() * reference.height());
        std::printf("%s: %.3f %% of pixels differ\n", file, share * 100);
        // Less than one pixel in a hundred may differ: on a page of 612 by 792, 484704 pixels, at
        // most 4847. The share is printed above even when it passes, so a slow drift can be seen.
        EXPECT_LT(share, 0.01);
    }
}
