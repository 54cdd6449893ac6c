// Properties of the selection on a shown view: each family set, named, undone and redone over a
// mixed selection, values reaching only the items that have the property, alignment and
// underline undone to the exact text, font size steps through the font manager, the selection
// tests, and a saved file that keeps the new colours and widths.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXFontManager.h"
#include "KVLocalizedStrings.h"
#include "KVPDFImprint.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/ImagerServices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using Imprints = JXFolivoDocDisplay::Imprints;
using Family = JXFolivoDocDisplay::PropertyFamily;

// Drives the property commands of a shown document view over text boxes, scribbles, a square and a
// line, and checks the values, undo names, undo and redo, alerts and a saved file. The free
// functions build single items; the fixture's show puts them on a one-page document and returns
// the view, whose docDisplay takes the selection and the commands. A typical test selects, sets a
// value, calls endOfEvent, reads the value back and then undoes. The endOfEvent between two
// commands matters where each is to be undone as a step of its own.
std::shared_ptr<JXFolivoImprint> image(QRectF rect)
{
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    imprint->setPDFImprint(std::make_shared<KVPDFImprint>());
    return imprint;
}

// The format is merged over the whole document after the words are in, so a box starts out as text
// of one look. The default of 12 points is the size the font tests count their steps from.
std::shared_ptr<JXFolivoTextImprint> textBox(JXFolivoPage *page, const QString &words, QRectF rect, double pointSize = 12)
{
    QTextDocument text;
    text.setPlainText(words);
    QTextCursor cursor(&text);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    // Naming the family keeps the font that the tests compare independent of the application's
    // default font.
    format.setFontFamilies({QStringLiteral("DejaVu Sans")});
    format.setFontPointSize(pointSize);
    cursor.mergeCharFormat(format);
    auto box = JXFolivoTextImprint::imprintWithTextStorage(text, page);
    box->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return box;
}

// The same three-point path is used for every rect; the rect only sets the control points. No fill
// is set, and the test of the missing colour relies on that to start from none.
std::shared_ptr<JXFolivoScribbleImprint> scribble(QRectF rect, const QColor &color, double width)
{
    auto stroke = std::make_shared<JXFolivoScribbleImprint>();
    stroke->initWith(nullptr, nullptr);
    auto path = std::make_shared<JXBezierPath>();
    path->moveTo({0, 0});
    path->lineTo({40, 30});
    path->lineTo({80, 0});
    stroke->setBezierPaths({path});
    stroke->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    stroke->setColor(color);
    stroke->setStrokeWidthF(width);
    return stroke;
}

// The HTML carries the formatting along with the words, so two equal strings mean that look and
// text both came back, not just the words.
QString html(const JXFolivoTextImprint &box) { return box.textStorage().toHtml(); }

// The text as runs of one look each: what a reader sees, whichever way the runs are split.
std::string runsOf(const JXFolivoTextImprint &box)
{
    std::string runs;
    std::string lastKey;
    for (QTextBlock block = box.textStorage().begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // The key holds the four things compared: family, size, underline and colour, as in
            // "[DejaVu Sans 14 u1 #000000]". Text without a foreground of its own reads as
            // #000000, because a default brush is black.
            const std::string key = QStringLiteral("[%1 %2 u%3 %4]")
                                        .arg(format.font().family())
                                        .arg(format.font().pointSizeF())
                                        .arg(format.fontUnderline())
                                        .arg(format.foreground().color().name())
                                        .toStdString();
            // The key is written only where the look changes. Fragments "Half" and " underlined"
            // with the same format therefore give one key followed by "Half underlined", just as a
            // single fragment would.
            if (key != lastKey)
                runs += key;
            lastKey = key;
            runs += it.fragment().text().toStdString();
        }
        runs += "\n";
        // Forgetting the key at the end of a block makes the next paragraph state its look again,
        // even if it is the same.
        lastKey.clear();
    }
    return runs;
}

class JXFolivoDocPropertiesTest : public testing::Test {
protected:
    // The defaults are reset both before and after a test, so it neither inherits settings from an
    // earlier one nor leaves its own behind.
    void SetUp() override { resetViewDefaults(); }
    void TearDown() override { resetViewDefaults(); }

    // A one-page document whose page gets what `make` puts on it, shown at zoom 1.
    std::unique_ptr<JXFolivoDocScrollingView> show(const std::function<Imprints(JXFolivoPage *)> &make)
    {
        // The page has to exist before the items do, since make gets it as an argument and text
        // boxes and annotations are built with it.
        m_document = documentWithImprints(1, {});
        JXFolivoPage *page = m_document->pages()[0].get();
        // Inserting at the current end keeps the order in which make listed the items. Tests that
        // select the page's whole list get them in that order.
        for (const auto &imprint : make(page))
            page->insertImprint(imprint, page->imprints().size());
        // Cleared after the items are in, so that isDocumentEdited reports only what the commands
        // under test do, and an undo can bring it back to false.
        m_document->updateChangeCount(JXDocumentChange::Cleared);
        return showAtZoomOne(m_document, {700, 800});
    }

    // Kept in the fixture because show returns only the view, while the tests also ask the
    // document for its pages and its edited state.
    std::shared_ptr<JXFolivoDocument> m_document;
    // Built with the fixture, so the services are in place before SetUp and the test body run, and
    // stay until the fixture is destroyed.
    KVPDFServices::Installer m_services{imagerServices()};
};

// A text box, a scribble, a square and a line: every family has at least one of them.
Imprints mixedItems(JXFolivoPage *page)
{
    auto square = JXFolivoAnnotationShape::markupWithRect(QRectF(300, 300, 80, 60), page);
    square->setRectControlPointsOrigin(QPointF(300, 300), QPointF(380, 360), 0);
    // The starting width of 3 differs from the 5.5 and 4 that the tests set, so a command that
    // passed over the square would show.
    square->setStrokeWidthF(3);
    auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(100, 100, 200, 40), page);
    // The end points are two opposite corners of the rect the line was made with: 100 + 200 = 300
    // across and 100 + 40 = 140 up.
    line->setLineControlPointsOrigin(QPointF(100, 100), QPointF(300, 140));
    return {textBox(page, QStringLiteral("Quarterly report"), QRectF(72, 600, 200, 40)),
            scribble(QRectF(72, 400, 120, 60), Qt::darkGreen, 2), square, line};
}

} // namespace

// Each row gets a new view and document, so no value or undo step carries over. The row reads the
// family's values, sets one, and then goes through undo and redo twice while comparing the whole
// list each time.
TEST_F(JXFolivoDocPropertiesTest, EachFamilySetsItsItemsAndUndoesAndRedoesUnderItsName)
{
    struct Row {
        const char *name;
        Family family;
        // Goes through the public command rather than a general setter, so the row also covers the
        // command's choice of family and undo name.
        std::function<void(JXFolivoDocDisplay &)> set;
        QVariant value;
        // Items of the mixed selection that have the property.
        int count;
        // The key of the localized undo name. Null means that the command gives its step no name,
        // and an empty string is expected then.
        const char *actionKey;
    };
    const QColor red(200, 10, 10);
    const QList<qreal> dash{6, 3};
    const QStringList ends{QStringLiteral("OpenArrow"), QStringLiteral("Circle")};
    // The counts follow from the four mixed items. Colour reaches all 4, line width 3 because the
    // text box has none, and the text families just the 1 text box. In the last row
    // makeWrap(false) is expected to leave 1 in the box, much as underline(false) underlines.
    const std::vector<Row> rows{
        {"colour", Family::Color, [&](JXFolivoDocDisplay &d) { d.setColorOfSelection(red); }, QVariant(red), 4,
         "FolivoMenuSetColor"},
        {"fill", Family::FillColor, [&](JXFolivoDocDisplay &d) { d.setFillColorOfSelection(red); }, QVariant(red), 3,
         "FolivoMenuSetColor"},
        {"text colour", Family::TextColor, [&](JXFolivoDocDisplay &d) { d.setTextColorOfSelection(red); }, QVariant(red), 1,
         "FolivoMenuSetTextColor"},
        {"text background", Family::TextBackgroundColor, [&](JXFolivoDocDisplay &d) { d.setTextBackgroundColorOfSelection(red); },
         QVariant(red), 1, "FolivoMenuSetTextBackgroundColor"},
        {"line width", Family::StrokeWidth, [](JXFolivoDocDisplay &d) { d.setStrokeWidth(5.5); }, QVariant(5.5), 3,
         "FolivoMenuSetLineWidth"},
        {"dash pattern", Family::PatternArray,
         [&](JXFolivoDocDisplay &d) { d.setPatternArrayOfSelection(QVariant::fromValue(dash)); }, QVariant::fromValue(dash), 3,
         "FolivoMenuSetLinePattern"},
        {"line ends", Family::StrokeEndpoints, [&](JXFolivoDocDisplay &d) { d.setStrokeEndpointsOfSelection(ends); },
         QVariant(ends), 1, "FolivoMenuSetStrokeEndPoints"},
        {"wrap", Family::Wrap, [](JXFolivoDocDisplay &d) { d.makeWrap(false); }, QVariant(1), 1, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto view = show(mixedItems);
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select(m_document->pages()[0]->imprints());
        endOfEvent();
        const QVariantList before = display.propertiesOfSelection(row.family);
        // Checked before anything is set, because the list expected afterwards is built to this
        // length. A wrong count would otherwise look like a wrong value.
        ASSERT_EQ(before.size(), row.count);
        const std::vector<QByteArray> pointsBefore = display.positionsOfSelection();

        row.set(display);
        endOfEvent();
        const QVariantList after = display.propertiesOfSelection(row.family);
        // Every item with the property must have taken the value: for the line width that is 5.5
        // three times.
        EXPECT_EQ(after, QVariantList(row.count, row.value));
        EXPECT_EQ(display.selectedProperty(row.family), row.value);
        EXPECT_EQ(display.undoManager().undoActionName(),
                  row.actionKey ? KVLocalizedString(QString::fromLatin1(row.actionKey)) : QString());
        EXPECT_TRUE(m_document->isDocumentEdited());

        display.undoManager().undo();
        EXPECT_EQ(display.propertiesOfSelection(row.family), before);
        // Only the wrap refits boxes; its undo puts them back as they were.
        EXPECT_EQ(display.positionsOfSelection(), pointsBefore);
        // The count was cleared in show, so taking back the only step must leave the document
        // unedited again.
        EXPECT_FALSE(m_document->isDocumentEdited());
        display.undoManager().redo();
        EXPECT_EQ(display.propertiesOfSelection(row.family), after);
        // The second round shows that the redo left a working undo behind it, and that undo a
        // working redo.
        display.undoManager().undo();
        display.undoManager().redo();
        EXPECT_EQ(display.propertiesOfSelection(row.family), after);
        EXPECT_TRUE(m_document->isDocumentEdited());
    }
}

// Values are matched to items by position among those that have the property, and the order of the
// selection counts, not the order on the page.
TEST_F(JXFolivoDocPropertiesTest, ValuesReachOnlyTheItemsThatHaveThePropertyCountedInSelectionOrder)
{
    std::shared_ptr<JXFolivoTextImprint> first, second;
    std::shared_ptr<JXFolivoScribbleImprint> a, b;
    auto view = show([&](JXFolivoPage *page) {
        first = textBox(page, QStringLiteral("First"), QRectF(72, 600, 150, 30));
        second = textBox(page, QStringLiteral("Second"), QRectF(72, 500, 150, 30));
        a = scribble(QRectF(300, 600, 80, 40), Qt::darkGreen, 2);
        b = scribble(QRectF(300, 500, 80, 40), Qt::darkBlue, 2);
        return Imprints{first, second, a, b};
    });
    JXFolivoDocDisplay &display = *view->docDisplay();

    // A text box with a scribble: one text colour, and the scribble keeps its own colour.
    display.select({a, first});
    // Two items are selected but the list has one entry: the scribble is left out rather than
    // answered with an empty value.
    EXPECT_EQ(display.textColorsOfSelection(), QVariantList{QVariant(QColor(Qt::black))});
    display.setTextColorOfSelection(Qt::red);
    EXPECT_EQ(first->textColor(), QColor(Qt::red));
    EXPECT_EQ(a->color(), QColor(Qt::darkGreen));

    // Two values over scribble, text, scribble, text: the k-th text box takes value k.
    display.select({b, second, a, first});
    // Traced over b, second, a, first: b is passed over without using up a value, second takes
    // magenta, a is passed over, and first takes cyan.
    display.setTextColorsOfSelection({display.selection(), {QVariant(QColor(Qt::magenta)), QVariant(QColor(Qt::cyan))}, {}});
    EXPECT_EQ(second->textColor(), QColor(Qt::magenta));
    EXPECT_EQ(first->textColor(), QColor(Qt::cyan));
    EXPECT_EQ(a->color(), QColor(Qt::darkGreen));
    EXPECT_EQ(b->color(), QColor(Qt::darkBlue));
    // Fewer values than items: those past the values stay as they are.
    display.setStrokeWidthsOfSelection({display.selection(), {QVariant(7.0)}, {}});
    // Here b comes before a in the selection although a was put on the page first, so b takes the
    // single value 7 and a keeps its 2.
    EXPECT_EQ(b->strokeWidthF(), 7.0);
    EXPECT_EQ(a->strokeWidthF(), 2.0);
}

// An invalid QColor means no colour here. It has to survive as a value of its own, since turning
// it into a real colour on the way through undo would paint something that was empty.
TEST_F(JXFolivoDocPropertiesTest, NoColourIsKeptAsNoneThroughUndoAndRedo)
{
    std::shared_ptr<JXFolivoScribbleImprint> stroke;
    auto view = show([&](JXFolivoPage *) {
        stroke = scribble(QRectF(72, 400, 120, 60), Qt::black, 2);
        return Imprints{stroke};
    });
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({stroke});
    // No fill: the one-value getter answers none, and a fill set and undone leaves none again
    // (not black, which would fill the drawing).
    EXPECT_FALSE(display.selectedFillColor().isValid());
    // The list still has an entry for the stroke, a null QVariant, instead of being empty. That
    // keeps the values lined up with the items.
    EXPECT_EQ(display.fillColorsOfSelection(), QVariantList{QVariant()});
    display.setFillColorOfSelection(Qt::yellow);
    endOfEvent();
    EXPECT_EQ(stroke->fillColor(), QColor(Qt::yellow));
    display.undoManager().undo();
    EXPECT_FALSE(stroke->fillColor().isValid());
    // Setting none and undoing gives the yellow back; redoing clears it again.
    display.setFillColorOfSelection(Qt::yellow);
    // Ends the yellow step before the fill is cleared. The single undo below must take back only
    // the clearing and stop at yellow, not go on to no fill.
    endOfEvent();
    // An invalid colour is a value to set like any other: it clears the fill and gets an undo
    // step.
    display.setFillColorOfSelection(QColor());
    endOfEvent();
    EXPECT_FALSE(stroke->fillColor().isValid());
    display.undoManager().undo();
    EXPECT_EQ(stroke->fillColor(), QColor(Qt::yellow));
    display.undoManager().redo();
    EXPECT_FALSE(stroke->fillColor().isValid());
}

// The first recorder covers a command on an unchanged selection, the second an undo that must
// change both the selection and the value. Each may post just one notification.
TEST_F(JXFolivoDocPropertiesTest, UndoReselectsTheItemsAndAnnouncesTheSelectionOnce)
{
    std::shared_ptr<JXFolivoScribbleImprint> stroke, other;
    auto view = show([&](JXFolivoPage *) {
        stroke = scribble(QRectF(72, 400, 120, 60), Qt::black, 2);
        other = scribble(QRectF(300, 400, 120, 60), Qt::black, 2);
        return Imprints{stroke, other};
    });
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({stroke});
    {
        // Unchanged selection: announced once after the values are set.
        JXNotificationRecorder recorder({JXFolivoDocDisplay::selectionChangedNotification()});
        // The recorder is made after the selection and lives only in this block, so neither select
        // call adds to its count.
        display.setStrokeWidth(4);
        EXPECT_EQ(recorder.posted.size(), 1u);
    }
    endOfEvent();
    display.select({other});
    // Made after the other stroke is selected, so that change is not counted. The undo then has to
    // move the selection back to the first stroke and restore its width in one announcement.
    JXNotificationRecorder recorder({JXFolivoDocDisplay::selectionChangedNotification()});
    display.undoManager().undo();
    EXPECT_EQ(display.selection(), Imprints{stroke});
    EXPECT_EQ(stroke->strokeWidthF(), 2.0);
    // Stops the test if nothing was posted, since the next line reads the first entry.
    ASSERT_EQ(recorder.posted.size(), 1u);
    EXPECT_EQ(recorder.posted[0].userInfo.value(QStringLiteral("selection")).toList().size(), 1);
}

// The first part checks the answers for an empty selection, the second which item wins when the
// values differ.
TEST_F(JXFolivoDocPropertiesTest, OneValueGettersTakeTheLastValueAndAnswerDefaultsForNone)
{
    std::shared_ptr<JXFolivoScribbleImprint> thin, thick;
    std::shared_ptr<JXFolivoTextImprint> box;
    auto view = show([&](JXFolivoPage *page) {
        thin = scribble(QRectF(72, 400, 120, 60), Qt::red, 1.5);
        thick = scribble(QRectF(300, 400, 120, 60), Qt::blue, 6);
        box = textBox(page, QStringLiteral("Words"), QRectF(72, 600, 150, 30));
        return Imprints{thin, thick, box};
    });
    JXFolivoDocDisplay &display = *view->docDisplay();

    display.selectNone();
    // The defaults differ by property: width 1, alignment 4, an invalid colour, no wrap and a null
    // pattern. The scribbles below use 1.5 and 6, so the default of 1 cannot be taken for one of
    // theirs.
    EXPECT_EQ(display.selectedStrokeWidth(), 1.0);
    EXPECT_EQ(display.selectionAlignment(), 4);
    EXPECT_FALSE(display.isSelectionUnderlined());
    EXPECT_FALSE(display.selectedColor().isValid());
    EXPECT_FALSE(display.selectedWrap());
    EXPECT_TRUE(display.selectedPatternArray().isNull());

    display.select({thick, thin});
    // The last item selected decides: thick then thin gives 1.5, and the same two the other way
    // round give 6.
    EXPECT_EQ(display.selectedStrokeWidth(), 1.5);
    EXPECT_EQ(display.selectedColor(), QColor(Qt::red));
    display.select({thin, thick});
    EXPECT_EQ(display.selectedStrokeWidth(), 6.0);
    // A text box alone has no line width.
    display.select({box});
    EXPECT_EQ(display.selectedStrokeWidth(), 1.0);
    EXPECT_FALSE(display.isSelectionUnderlined());
}

// The numbers used here are 0 left, 1 right, 2 centre, 3 justified and 4 natural. As a result for
// a selection, 4 has another meaning: the boxes disagree, or there are none.
TEST_F(JXFolivoDocPropertiesTest, SelectionAlignmentCountsNaturalAsLeftAndMixedAsFour)
{
    struct Row {
        const char *name;
        std::vector<int> alignments;
        int expected;
    };
    // Natural counts as left before the boxes are compared. So {0, 4} agrees on 0 and {4} alone
    // gives 0 rather than 4, while {0, 2} disagrees and gives 4.
    const std::vector<Row> rows{
        {"left and natural", {0, 4}, 0}, {"left and centre", {0, 2}, 4}, {"centre twice", {2, 2}, 2},
        {"natural alone", {4}, 0},       {"justified", {3}, 3},          {"no text box", {}, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Imprints boxes;
        auto view = show([&](JXFolivoPage *page) {
            // A scribble is in every row. It has no alignment and must not make the result mixed;
            // in the last row it is the only item, which gives the answer for no text box.
            Imprints items{scribble(QRectF(300, 100, 50, 50), Qt::black, 1)};
            for (size_t i = 0; i < row.alignments.size(); ++i) {
                // The boxes are stacked downwards, at 600 and 540 for two of them. At 30 high they
                // do not overlap.
                auto box = textBox(page, QStringLiteral("Line"), QRectF(72, 600 - 60 * double(i), 150, 30));
                box->align(row.alignments[i]);
                boxes.push_back(box);
                items.push_back(box);
            }
            return items;
        });
        JXFolivoDocDisplay &display = *view->docDisplay();
        display.select(m_document->pages()[0]->imprints());
        EXPECT_EQ(display.selectionAlignment(), row.expected);
    }
}

TEST_F(JXFolivoDocPropertiesTest, AlignmentChangeUndoesToEachBoxsOwnAlignment)
{
    std::shared_ptr<JXFolivoTextImprint> left, right;
    std::shared_ptr<JXFolivoScribbleImprint> stroke;
    auto view = show([&](JXFolivoPage *page) {
        left = textBox(page, QStringLiteral("Left"), QRectF(72, 600, 150, 30));
        right = textBox(page, QStringLiteral("Right"), QRectF(72, 500, 150, 30));
        stroke = scribble(QRectF(300, 500, 50, 50), Qt::black, 1);
        return Imprints{left, stroke, right};
    });
    // Set on the boxes directly and not through the display, which leaves neither an undo step nor
    // an edit. The checks on the lone stroke below depend on that.
    left->align(0);
    right->align(1);
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Without a text box there is nothing to align: no step, no edit.
    display.select({stroke});
    display.alignCenter();
    endOfEvent();
    EXPECT_FALSE(display.undoManager().canUndo());
    EXPECT_FALSE(m_document->isDocumentEdited());

    // The stroke sits between the two boxes, so a command that stopped at the first item without
    // an alignment would miss the right one.
    display.select({left, stroke, right});
    display.alignCenter();
    endOfEvent();
    EXPECT_EQ(left->alignment(), 2);
    EXPECT_EQ(right->alignment(), 2);
    EXPECT_EQ(display.selectionAlignment(), 2);
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuAlignmentChange")));
    // The selection is emptied so that the undo has to restore it. It comes back with the stroke
    // too, although the command changed nothing on that item.
    display.selectNone();
    display.undoManager().undo();
    EXPECT_EQ(left->alignment(), 0);
    EXPECT_EQ(right->alignment(), 1);
    EXPECT_EQ(display.selection(), (Imprints{left, stroke, right}));
    display.undoManager().redo();
    EXPECT_EQ(left->alignment(), 2);
    EXPECT_EQ(right->alignment(), 2);
    display.undoManager().undo();
    // The boxes are at 0 and 1 again, so they disagree and the selection reads 4.
    EXPECT_EQ(display.selectionAlignment(), 4);
}

// The argument is the state the sender shows now, not the one wanted: false puts the underline on
// and true takes it off. One box starts plain and the other partly underlined, so a simple flip
// per box could not restore them.
TEST_F(JXFolivoDocPropertiesTest, UnderlineFollowsTheSendersStateAndUndoGivesTheExactTextBack)
{
    std::shared_ptr<JXFolivoTextImprint> plain, mixed;
    auto view = show([&](JXFolivoPage *page) {
        plain = textBox(page, QStringLiteral("Plain words"), QRectF(72, 600, 200, 30));
        mixed = textBox(page, QStringLiteral("Half underlined"), QRectF(72, 500, 200, 30), 14);
        return Imprints{plain, mixed};
    });
    // The second box is underlined in its first word only.
    QTextCursor cursor(&mixed->textStorage());
    // From 0 to 4 covers the four letters of "Half". KeepAnchor leaves the start where it is, so
    // the second call selects instead of just moving the cursor.
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    QTextCharFormat under;
    under.setFontUnderline(true);
    cursor.mergeCharFormat(under);
    // The cursor wrote straight into the box's document, and this sends the same text through the
    // box's own setter. The clone has no parent, so the unique_ptr owns it and frees it once the
    // call is over.
    mixed->replaceTextStorage(*std::unique_ptr<QTextDocument>(mixed->textStorage().clone()));
    // Both the live text and the stored bytes are kept, taken after the partial underline is in,
    // so that the last undo is measured against this exact state.
    const QString plainBefore = html(*plain), mixedBefore = html(*mixed);
    const QByteArray plainBytes = plain->textData(), mixedBytes = mixed->textData();

    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({plain, mixed});
    // One box is plain and the other only partly underlined, which is not enough for the selection
    // to count as underlined.
    EXPECT_FALSE(display.isSelectionUnderlined());
    // A sender showing off underlines everything.
    display.underline(false);
    endOfEvent();
    EXPECT_TRUE(display.isSelectionUnderlined());
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuFontChange")));
    // The live text may split a run where its stored form does not: what an undo or redo gives
    // back is compared run by run.
    const std::string plainAfter = runsOf(*plain), mixedAfter = runsOf(*mixed);
    // One key for the whole line: the word that was underlined before and the rest now have the
    // same look, at the box's own 14 points.
    EXPECT_EQ(mixedAfter, "[DejaVu Sans 14 u1 #000000]Half underlined\n");
    // A sender showing on takes them all away, the half-underlined word too.
    display.underline(true);
    endOfEvent();
    EXPECT_FALSE(plain->underline());
    EXPECT_FALSE(mixed->underline());

    // The first undo takes back the removal and leaves everything underlined. The second takes
    // back the underlining and must return the text from before both commands.
    display.undoManager().undo();
    EXPECT_EQ(runsOf(*plain), plainAfter);
    EXPECT_EQ(runsOf(*mixed), mixedAfter);
    display.undoManager().undo();
    EXPECT_EQ(html(*plain), plainBefore);
    EXPECT_EQ(html(*mixed), mixedBefore);
    EXPECT_EQ(plain->textData(), plainBytes);
    EXPECT_EQ(mixed->textData(), mixedBytes);
    // Only the first command is redone, so the text is underlined throughout. The call without an
    // argument below starts from that state.
    display.undoManager().redo();
    EXPECT_EQ(runsOf(*mixed), mixedAfter);
    EXPECT_TRUE(display.isSelectionUnderlined());

    // The menu's form reads the state from the selection: underlined now, so it takes it away.
    display.underline();
    EXPECT_FALSE(display.isSelectionUnderlined());
}

// Sizes go 12, 13, 12, 11 and back again, and the shared font manager has to follow the selection
// through commands and undo alike.
TEST_F(JXFolivoDocPropertiesTest, FontSizeStepsGoThroughTheFontManagerAndUndoExactly)
{
    std::shared_ptr<JXFolivoTextImprint> box, big;
    auto view = show([&](JXFolivoPage *page) {
        box = textBox(page, QStringLiteral("Twelve point"), QRectF(72, 600, 200, 30), 12);
        big = textBox(page, QStringLiteral("Twenty"), QRectF(72, 500, 200, 40), 20);
        return Imprints{box, big};
    });
    JXFolivoDocDisplay &display = *view->docDisplay();
    // One manager is shared by the whole process, so it may still hold the state of an earlier
    // test. The empty selection below puts it in a known one first.
    JXFontManager &manager = JXFontManager::sharedFontManager();

    display.selectNone();
    display.increaseFontSize();
    endOfEvent();
    EXPECT_FALSE(display.undoManager().canUndo());
    // Passes the selection's fonts to the manager. With no text box selected there is no font to
    // pass, and the manager is disabled.
    display.setFontManagerFont();
    EXPECT_FALSE(manager.isEnabled());

    display.select({box});
    // Fits the box to its 12-point text before anything is measured. Otherwise the starting height
    // would be that of the rect it was given, and the growth check would not compare two fitted
    // boxes.
    box->fitSizeBox();
    const QString before = html(*box);
    const std::vector<QByteArray> pointsBefore = display.positionsOfSelection();
    const double heightBefore = box->drawnBounds().height();
    display.increaseFontSize();
    endOfEvent();
    EXPECT_EQ(display.fontsOfSelection().at(0).pointSizeF(), 13.0);
    EXPECT_EQ(manager.selectedFont().pointSizeF(), 13.0);
    EXPECT_FALSE(manager.isMultiple());
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(display.undoManager().undoActionName(), KVLocalizedString(QStringLiteral("FolivoMenuFontChange")));
    // The box grew with its type.
    EXPECT_GT(box->drawnBounds().height(), heightBefore);
    display.decreaseFontSize();
    endOfEvent();
    display.decreaseFontSize();
    endOfEvent();
    // One step up and two down from 12 end at 11, below the start, so the undo steps have to pass
    // through 12 and 13 on their way back.
    EXPECT_EQ(display.fontsOfSelection().at(0).pointSizeF(), 11.0);

    // The three commands each ended their own event, so three undos are needed: 11 to 12, 12 to
    // 13, and 13 to the original 12.
    for (int i = 0; i < 3; ++i)
        display.undoManager().undo();
    EXPECT_EQ(html(*box), before);
    EXPECT_EQ(display.positionsOfSelection(), pointsBefore);
    EXPECT_EQ(manager.selectedFont().pointSizeF(), 12.0);
    // Leaves the box at 13 points, which is the size the family change below must keep.
    display.undoManager().redo();
    EXPECT_EQ(display.fontsOfSelection().at(0).pointSizeF(), 13.0);

    // A family chosen in the font controls changes the family and keeps each box's own size.
    display.select({box, big});
    JXFontChange family;
    // Only the family is named, so the size is left to each font that gets converted.
    family.family = QStringLiteral("DejaVu Serif");
    // The manager holds the change and calls the action with itself as sender; changeFont then
    // applies it to the selected boxes.
    manager.changeFontTo(family, [&display](JXFontManager &sender) { display.changeFont(sender); });
    const QList<QFont> fonts = display.fontsOfSelection();
    ASSERT_EQ(fonts.size(), 2);
    EXPECT_EQ(fonts[0].family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(fonts[0].pointSizeF(), 13.0);
    EXPECT_EQ(fonts[1].pointSizeF(), 20.0);
    // Both boxes now share the family, but 13 and 20 points still differ, and that is enough to
    // count as multiple.
    EXPECT_TRUE(manager.isMultiple());
}

// Checks convert on its own, without a view. Each row starts from the same base of 12 points,
// italic and not bold.
TEST(JXFontChangeTest, AChangeSetsOnlyWhatItNamesAndSizeStepsStopAtOnePoint)
{
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPointSizeF(12);
    // Italic is on in the base so that a row which does not name it shows it being kept, not
    // merely absent.
    base.setItalic(true);
    struct Row {
        const char *name;
        JXFontChange change;
        QString family;
        double size;
        bool bold;
        bool italic;
    };
    // Tag 3 steps up by one and tag 4 down by one, after a named size has been applied: 20 with
    // tag 3 gives 21, and no size with tag 4 gives 12 - 1 = 11. From 1 a step down stays at 1.
    // Setting italic to false is not the same as leaving it out, which keeps the base's italic.
    const std::vector<Row> rows{
        {"nothing", {}, QStringLiteral("DejaVu Sans"), 12, false, true},
        {"bold", {.bold = true}, QStringLiteral("DejaVu Sans"), 12, true, true},
        {"size and a step up", {.pointSize = 20, .sizeTag = 3}, QStringLiteral("DejaVu Sans"), 21, false, true},
        {"step down", {.sizeTag = 4}, QStringLiteral("DejaVu Sans"), 11, false, true},
        {"family, not italic",
         {.family = QStringLiteral("DejaVu Serif"), .italic = false},
         QStringLiteral("DejaVu Serif"),
         12,
         false,
         false},
        {"step down from one point", {.pointSize = 1, .sizeTag = 4}, QStringLiteral("DejaVu Sans"), 1, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QFont converted = row.change.convert(base);
        EXPECT_EQ(converted.family(), row.family);
        EXPECT_EQ(converted.pointSizeF(), row.size);
        EXPECT_EQ(converted.bold(), row.bold);
        EXPECT_EQ(converted.italic(), row.italic);
    }
}

// The four tests are asked about the same page with different selections, so a changed answer
// comes from the selection alone.
TEST_F(JXFolivoDocPropertiesTest, SelectionTestsTellImagesFromTextAndFromOtherKinds)
{
    std::shared_ptr<JXFolivoImprint> picture;
    std::shared_ptr<JXFolivoTextImprint> box;
    std::shared_ptr<JXFolivoScribbleImprint> stroke;
    auto view = show([&](JXFolivoPage *page) {
        picture = image(QRectF(300, 300, 100, 80));
        box = textBox(page, QStringLiteral("Words"), QRectF(72, 600, 150, 30));
        stroke = scribble(QRectF(72, 400, 120, 60), Qt::black, 1);
        return Imprints{picture, box, stroke};
    });
    JXFolivoDocDisplay &display = *view->docDisplay();
    struct Row {
        const char *name;
        Imprints selection;
        bool singleImage, singleImageOrImages, singleText, anyText;
    };
    // The page holds the picture in every row, yet only the empty selection gets the page's
    // contents looked at. With the text box or the stroke selected, the picture lying elsewhere on
    // the page does not count.
    const std::vector<Row> rows{
        {"one image", {picture}, true, true, false, false},
        {"image and text", {picture, box}, false, false, false, true},
        {"one text box", {box}, false, false, true, true},
        // A stroke is built on the image class but is no image.
        {"one stroke", {stroke}, false, false, false, false},
        // Nothing selected: the page holds an image.
        {"nothing", {}, false, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        display.select(row.selection);
        EXPECT_EQ(display.hasSingleImageSelected(), row.singleImage);
        EXPECT_EQ(display.hasSingleImageSelectedOrContainsImages(), row.singleImageOrImages);
        EXPECT_EQ(display.hasSingleTextItemSelected(), row.singleText);
        EXPECT_EQ(display.hasAtLeastOneTextItemSelected(), row.anyText);
    }
    // Without the image the empty selection finds none.
    m_document->pages()[0]->removeImprint(picture);
    // The box and the stroke are still on the page, and neither of them counts as an image.
    display.selectNone();
    EXPECT_FALSE(display.hasSingleImageSelectedOrContainsImages());
}

// Goes from the commands to a file on disk and checks it three ways: its structure with qpdf, its
// values by reading it into a new document, and its look with another renderer.
TEST_F(JXFolivoDocPropertiesTest, ASavedFileKeepsTheNewColoursAndWidths)
{
    auto view = show(mixedItems);
    JXFolivoDocDisplay &display = *view->docDisplay();
    const Imprints items = m_document->pages()[0]->imprints();
    display.select(items);
    // The colour reaches all four items, while the width set next reaches just the three that have
    // a line.
    display.setColorOfSelection(QColor(0, 0, 255));
    endOfEvent();
    display.setStrokeWidth(4.0);
    endOfEvent();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("recoloured.pdf"));
    QString error;
    ASSERT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    // With --check, qpdf ends with 0 only if it finds neither errors nor warnings, so a file it
    // merely manages to repair fails here too.
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData();

    // A separate document, so the values compared can only come from the file and not from the
    // items still in memory.
    JXFolivoDocument reopened;
    ASSERT_TRUE(reopened.readFromFile(path, JXFolivoDocument::pdfTypeName()));
    int strokes = 0;
    for (const auto &imprint : reopened.pages()[0]->imprints()) {
        SCOPED_TRACE(imprint->className().toStdString());
        // The items are told apart by class and not by position, so the order they are read back
        // in does not matter. One that matches none of the three, such as a text box, is passed
        // over.
        if (auto *stroke = dynamic_cast<JXFolivoStrokeImprint *>(imprint.get())) {
            EXPECT_EQ(stroke->color(), QColor(0, 0, 255));
            EXPECT_EQ(stroke->strokeWidthF(), 4.0);
            ++strokes;
        } else if (auto *square = dynamic_cast<JXFolivoAnnotationShape *>(imprint.get())) {
            EXPECT_EQ(square->color(), QColor(0, 0, 255));
            EXPECT_EQ(square->strokeWidthF(), 4.0);
            ++strokes;
        } else if (auto *line = dynamic_cast<JXFolivoAnnotationLine *>(imprint.get())) {
            EXPECT_EQ(line->color(), QColor(0, 0, 255));
            EXPECT_EQ(line->strokeWidthF(), 4.0);
            ++strokes;
        }
    }
    // Without this count, a file that had lost its items would pass, since the loop would have
    // nothing to compare.
    EXPECT_EQ(strokes, 3);

    // Other readers draw the square's new border: blue, 4 points wide, on its left edge (x 300 to
    // 304, page height 792), white just inside it.
    const QString root = folder.filePath(QStringLiteral("page"));
    // At 72 dots per inch one pixel is one point, so page coordinates can be used on the image
    // directly. The -singlefile option keeps the page number out of the name, which makes the
    // output root plus ".png".
    const ToolResult drawn =
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"), QStringLiteral("-png"), path, root});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err.toStdString();
    const QImage page(root + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // PDF counts y upwards from the bottom and the image downwards from the top, hence 792 - 330 =
    // 462. At 330 the sample is halfway up the square, which runs from 300 to 360, and 302 is the
    // middle of its border.
    const QColor border = page.pixelColor(302, 792 - 330);
    // The border is held to limits rather than an exact blue, which leaves the renderer some room
    // in how it mixes the colour.
    EXPECT_LT(border.red(), 60);
    EXPECT_LT(border.green(), 60);
    EXPECT_GT(border.blue(), 200);
    // At 310 the sample is 6 points past the inner edge of the border, far enough from its
    // smoothed edge to expect pure white.
    EXPECT_EQ(page.pixelColor(310, 792 - 330), QColor(Qt::white));
}

// Each kind of command must be refused with one alert, and the items, the change count and the
// undo stack must be as they were before the first.
TEST_F(JXFolivoDocPropertiesTest, WithoutPermissionToModifyEveryCommandAlertsAndChangesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = writeFile(folder, QStringLiteral("plain.pdf"), PdfBuilder::withPages(1).build());
    const QString locked = folder.filePath(QStringLiteral("locked.pdf"));
    ASSERT_EQ(runTool(QStringLiteral("qpdf"),
                      {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QString(), QStringLiteral("o"),
                       QStringLiteral("128"), QStringLiteral("--modify=none"), QStringLiteral("--"), plain, locked})
                  .exitCode,
              0);
    // Replaces the fixture's document by hand, since show would build a new one without
    // restrictions.
    m_document = std::make_shared<JXFolivoDocument>();
    auto prompter = std::make_shared<JXScriptedPrompter>();
    m_document->setPrompter(prompter);
    ASSERT_TRUE(m_document->readFromFile(locked, JXFolivoDocument::pdfTypeName()));
    // If the file allowed changes, every row below would fail for the wrong reason, so the test
    // stops here instead.
    ASSERT_FALSE(m_document->canModify());
    JXFolivoPage *page = m_document->pages()[0].get();
    auto box = textBox(page, QStringLiteral("Locked"), QRectF(72, 600, 150, 30));
    auto stroke = scribble(QRectF(72, 400, 120, 60), Qt::darkGreen, 2);
    // The items go straight onto the page, past the display's commands, so there is something to
    // select and to leave unchanged.
    page->insertImprint(box, 0);
    page->insertImprint(stroke, 1);
    auto view = showAtZoomOne(m_document, {700, 800});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.select({box, stroke});
    const QString text = html(*box);
    // Taken after the insertions and compared at the end, so the test does not depend on whether
    // those count as changes.
    const int count = m_document->changeCount();

    // Each entry would change at least one of the two selected items if it were allowed. The
    // lambdas hold the display by reference and run while the view is still alive.
    const std::vector<std::pair<const char *, std::function<void()>>> commands{
        {"colour", [&] { display.setColorOfSelection(Qt::red); }},
        {"text colour", [&] { display.setTextColorOfSelection(Qt::red); }},
        {"line width", [&] { display.setStrokeWidth(9); }},
        {"wrap", [&] { display.makeWrap(false); }},
        {"alignment", [&] { display.alignCenter(); }},
        {"underline", [&] { display.underline(false); }},
        {"bigger", [&] { display.increaseFontSize(); }},
    };
    for (const auto &[name, command] : commands) {
        SCOPED_TRACE(name);
        // The prompter gathers the alerts of all rows, so each row compares with the number before
        // it. Exactly one more is allowed, although two items are selected.
        const size_t alerts = prompter->alerts.size();
        command();
        endOfEvent();
        ASSERT_EQ(prompter->alerts.size(), alerts + 1);
        EXPECT_EQ(prompter->alerts.back().message, QStringLiteral("Document permissions do not allow this action."));
    }
    EXPECT_EQ(stroke->color(), QColor(Qt::darkGreen));
    EXPECT_EQ(stroke->strokeWidthF(), 2.0);
    // An accepted makeWrap(false) would have left 1 here, as the wrap row of the first test shows.
    EXPECT_EQ(box->wrap(), 0);
    EXPECT_EQ(html(*box), text);
    EXPECT_EQ(m_document->changeCount(), count);
    // A refused command must not leave an empty step behind either, or the user could undo
    // something that never happened.
    EXPECT_FALSE(display.undoManager().canUndo());
}
