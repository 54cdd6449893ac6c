// The parts of the view's selection layer fed from outside: the text selection and the highlight
// preview (from stand-in sources), the focus ring of a focused field or of an editor inside the
// view, the imprint being created and the deskew overlay's selection. Colour rules in tables,
// then shown views checked by pixels, by what the stand-ins were asked and by the repaints.
#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocDrawing.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDefaults.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace JXFolivoDocDrawing;

namespace {


// An imprint that shows as a red box and notes how the view hands it round.
class RecordingImprint : public JXFolivoImprint {
public:
    // A field rather than a constant, so that a test can pass the imprint off as another class, as
    // the creation test does with JXFolivoScribbleImprint.
    QString name = QStringLiteral("JXFolivoImprint");
    int drawn = 0;
    QTransform drawTransform;
    JXEditorHost *preparedBy = nullptr;
    // The largest size_t stands for "not prepared yet", so a check for page 0 cannot pass by
    // default.
    size_t preparedPage = size_t(-1);
    int resigned = 0;

    QString className() const override { return name; }
    // Notes the painter's transform before painting, for comparison with the page-to-widget
    // transform. The box is pure red so that a single pixel shows whether it was drawn.
    void drawIn(QPainter &painter) override
    {
        ++drawn;
        drawTransform = painter.worldTransform();
        painter.fillRect(bounds(), Qt::red);
    }
    void prepareForDrawing(JXEditorHost *view, size_t pageNo) override
    {
        preparedBy = view;
        preparedPage = pageNo;
    }
    // Calls without a view are not counted, so the count covers just the times a view was named.
    void resignViews(JXEditorHost *view) override
    {
        if (view)
            ++resigned;
    }
};

// Sets the shape from two opposite corners in page coordinates: QRectF(200, 400, 120, 40) gives
// the points (200, 400) and (320, 440).
std::shared_ptr<RecordingImprint> recording(QRectF rect)
{
    auto imprint = std::make_shared<RecordingImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

// A text selection of fixed shapes that notes which pages it was asked about.
class FakeTextSelection : public JXTextSelectionSource {
public:
    QRectF lines = QRectF(100, 500, 200, 40);
    long linesPage = 0;
    RectCharSelection rect;
    // -1 is an unset end. With either end unset the highlight preview shows on no page, so a test
    // that wants a preview has to set both.
    long starting = -1, ending = -1;
    // Mutable because the interface's path method is const and still has to note the call.
    mutable std::vector<long> pathsAsked;

    // Notes the page before looking at it, so pages without a selection are recorded too and the
    // list gives the order in which the view went through them.
    QPainterPath pathForCharSelectionInPage(long pageNo) const override
    {
        pathsAsked.push_back(pageNo);
        QPainterPath path;
        if (pageNo == linesPage)
            path.addRect(lines);
        return path;
    }
    // A QRectF's bottom is its larger y, so the default lines give (100, 540), (300, 540), (100,
    // 500), (300, 500). In PDF coordinates, where y grows upwards, that is the upper edge first,
    // each edge from left to right.
    std::vector<QPointF> quadPointsForCharSelectionInPage(long pageNo) const override
    {
        if (pageNo != linesPage)
            return {};
        return {lines.bottomLeft(), lines.bottomRight(), lines.topLeft(), lines.topRight()};
    }
    RectCharSelection rectCharSelection() const override { return rect; }
    long startingSelectionPageIndex() const override { return starting; }
    long endingSelectionPageIndex() const override { return ending; }
};

// Counts its calls and keeps the transform it was handed, noted before it shifts the painter
// itself. With shown set to false it stays installed but reports itself hidden.
class FakeOverlay : public JXSelectionOverlay {
public:
    bool shown = true;
    int calls = 0;
    QTransform transform;
    bool overlayShown() const override { return shown; }
    void drawSelection(QPainter &painter) override
    {
        ++calls;
        transform = painter.worldTransform();
        // The view must get its painter back as it was.
        painter.translate(1000, 1000);
        painter.setPen(QPen(Qt::green, 40));
    }
};

// The largest difference in a single channel, alpha ignored: white against pure red gives 255.
// Tests use a small upper limit to match a colour despite rounding, and a lower limit to see that
// something was painted at all.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// `color` at its alpha over white.
QRgb overWhite(const QColor &color)
{
    // Ordinary blending for each channel: a grey of 2/3 at alpha 0.7 gives 170 * 0.7 + 255 * 0.3,
    // about 195.5 before rounding. The painter may round differently, hence the tolerance of 2
    // where this is compared.
    const double a = color.alphaF();
    const auto mix = [a](double c) { return int(std::lround(c * 255 * a + 255 * (1 - a))); };
    return qRgb(mix(color.redF()), mix(color.greenF()), mix(color.blueF()));
}

class JXFolivoDocSelectionLayerTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }
    // Some tests write continuousScrolling to the shared defaults or leave a window active, so
    // both are undone here and do not reach the next test.
    void TearDown() override
    {
        QApplication::setActiveWindow(nullptr);
        resetViewDefaults();
    }

    // The document is kept in the fixture, so it outlives the view, which the test holds as a
    // local and destroys first.
    std::unique_ptr<JXFolivoDocScrollingView> show(int pages, const std::vector<std::shared_ptr<JXFolivoImprint>> &imprints,
                                                   QSize size = {900, 1000})
    {
        m_document = documentWithImprints(pages, imprints);
        return showAtZoomOne(m_document, size);
    }

    // Sets the active window in Qt directly besides asking the window system, which may grant
    // activation late or not at all. The wait lets the resulting events reach the widgets.
    static void makeKey(QWidget *window, bool key)
    {
        if (key) {
            window->activateWindow();
            QApplication::setActiveWindow(window);
        } else {
            QApplication::setActiveWindow(nullptr);
        }
        QTest::qWait(50);
    }

    // Depends on the zoom and scroll position at the time of the call, so a point has to be
    // computed again after either changes.
    static QPoint widgetPoint(const JXFolivoDocDisplay &display, QPointF pagePoint, long page = 0)
    {
        return display.framing().pageToWidgetTransform(page, display.canvasOrigin()).map(pagePoint).toPoint();
    }

    // The point is in widget coordinates and is used as an image position unchanged, which fits a
    // device pixel ratio of 1.
    static QRgb pixelAt(JXFolivoDocDisplay &display, QPoint point)
    {
        display.repaint();
        return display.grab().toImage().pixel(point);
    }

    // Sends the event straight to the display, so it has been handled when this returns. The point
    // is on page 0. The held buttons are those after the event, as Qt reports them: left for a
    // press, none for a release.
    static void mouse(JXFolivoDocDisplay &display, QEvent::Type type, QPointF pagePoint)
    {
        const QPointF at = display.framing().pageToWidgetTransform(0, display.canvasOrigin()).map(pagePoint);
        const bool press = type == QEvent::MouseButtonPress;
        QMouseEvent event(type, at, display.mapToGlobal(at), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&display, &event);
    }

    std::shared_ptr<JXFolivoDocument> m_document;
    // Initialised when the fixture is constructed, so it is in place before SetUp() runs and
    // before a test builds its document.
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

// ---- Rules ---------------------------------------------------------------------------------------

TEST(JXFolivoDocSelectionLayerRules, TheTextSelectionFillFollowsTheWindowAndTheFocus)
{
    const QColor selected = QColor::fromRgbF(0.2f, 0.4f, 0.9f);
    const double grey = 2.0 / 3.0;
    // The window decides first: not key means grey at 0.5 whatever the focus. In a key window the
    // focus chooses between the selection colour and grey, both at 0.7.
    struct Row {
        bool key, textHasFocus;
        QColor expected;
    } rows[] = {
        {true, true, QColor::fromRgbF(0.2f, 0.4f, 0.9f, 0.7f)},
        {true, false, QColor::fromRgbF(grey, grey, grey, 0.7)},
        {false, true, QColor::fromRgbF(grey, grey, grey, 0.5)},
        {false, false, QColor::fromRgbF(grey, grey, grey, 0.5)},
    };
    for (const Row &row : rows) {
        const QColor fill = textSelectionFill(row.key, row.textHasFocus, selected);
        // Compared as 8-bit channels, so tiny differences between float and double alphas do not
        // matter.
        EXPECT_EQ(fill.rgba(), row.expected.rgba()) << row.key << row.textHasFocus;
    }
}

TEST(JXFolivoDocSelectionLayerRules, TheHighlightPreviewsKindAndPages)
{
    // A colour means Highlight even with the Underline tag 5000. Without one, 5000 to 5002 pick
    // the three line kinds and other tags, such as 0 or 5003, fall back to Highlight.
    struct Subtype {
        bool hasColor;
        int tag;
        const char *subtype;
    } subtypes[] = {{true, 5000, "Highlight"}, {false, 5000, "Underline"}, {false, 5001, "StrikeOut"},
                    {false, 5002, "Squiggly"}, {false, 0, "Highlight"},    {false, 5003, "Highlight"}};
    for (const Subtype &row : subtypes)
        EXPECT_EQ(highlightSubtype(row.hasColor, row.tag), QString::fromLatin1(row.subtype)) << row.tag;

    // A rectPage of -1 means there is no rectangle and the character range decides, both ends
    // included: start 5 and end 1 cover pages 1 to 5, so page 3 is shown while 0 and 6 are not.
    struct Range {
        long page, rectPage, start, end;
        bool shown;
    } ranges[] = {
        {2, 2, 0, 5, true},    // a rectangle's page alone
        {3, 2, 0, 5, false},   // ... even inside the character range
        {3, 2, -1, -1, false}, //
        {3, -1, 5, 1, true},   // the ends in either order
        {1, -1, 5, 1, true},   //
        {0, -1, 5, 1, false},  //
        {6, -1, 1, 5, false},  //
        {0, -1, -1, 3, false}, // an unset end starts the range below 0
        {0, -1, -1, -1, false},
    };
    for (const Range &row : ranges)
        EXPECT_EQ(highlightPreviewOnPage(row.page, row.rectPage, row.start, row.end), row.shown)
            << row.page << " " << row.rectPage << " " << row.start << " " << row.end;
}

// ---- Text selection and highlight preview ---------------------------------------------------------

TEST_F(JXFolivoDocSelectionLayerTest, TheTextSelectionIsFilledInTheKeyAndOtherColoursAndItsRectangleFramed)
{
    auto view = show(1, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto source = std::make_shared<FakeTextSelection>();
    // The rectangle lies on page 0 and spans x 100 to 250 and y 200 to 300, clear of the lines at
    // y 500 to 540. So (175, 250) is its centre and (100, 250) the middle of its left edge.
    source->rect = {0, QRectF(100, 200, 150, 100)};
    display.setTextSelectionSource(source);
    const QPoint inLines = widgetPoint(display, source->lines.center());
    const QPoint inRect = widgetPoint(display, QPointF(175, 250));
    const QPoint onRectEdge = widgetPoint(display, QPointF(100, 250));

    // The select tool shows no text selection and does not ask for it.
    display.setToolItemTag(1);
    EXPECT_EQ(pixelAt(display, inLines), qRgb(255, 255, 255));
    EXPECT_TRUE(source->pathsAsked.empty());

    display.setToolItemTag(3);
    makeKey(view.get(), true);
    display.setFocus();
    QTest::qWait(50);
    // The coloured fill needs both a key window and the focus in the display. Without this check a
    // focus failure would look like a wrong colour.
    ASSERT_TRUE(display.hasFocus());
    // Read from the Active group by name, so the value does not depend on whether the window is
    // active at this moment.
    const QColor selected = display.palette().color(QPalette::Active, QPalette::Highlight);
    display.repaint();
    QImage image = display.grab().toImage();
    EXPECT_LE(channelDistance(image.pixel(inLines), overWhite(textSelectionFill(true, true, selected))), 2);
    EXPECT_EQ(image.pixel(inRect), qRgb(255, 255, 255)) << "a rectangle selection is framed, not filled";
    // Checks that a frame is painted here without fixing its shade.
    EXPECT_GT(channelDistance(image.pixel(onRectEdge), qRgb(255, 255, 255)), 20);

    // The focus argument below does not affect the result, since a window that is not key gives
    // the same grey either way.
    makeKey(view.get(), false);
    display.repaint();
    image = display.grab().toImage();
    EXPECT_LE(channelDistance(image.pixel(inLines), overWhite(textSelectionFill(false, false, selected))), 2);
    display.setToolItemTag(1);
}

TEST_F(JXFolivoDocSelectionLayerTest, ContinuousPagesEachShowTheirTextSelectionOnceAndTheOverlayOnlyOnce)
{
    // Set before the view is created so that it can start in this mode; the action below is called
    // only if it did not.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    auto view = show(3, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    if (!display.continuousScrolling())
        display.continuousScrolling(nullptr);
    // Small enough for several pages to show at once. The test needs at least two in one pass,
    // which is asserted below.
    display.setZoom(0.4);
    QTest::qWait(600);
    auto source = std::make_shared<FakeTextSelection>();
    display.setTextSelectionSource(source);
    FakeOverlay overlay;
    display.setDeskewImageOverlay(&overlay);
    display.setToolItemTag(3);
    // Setting the source and changing the tool may already have caused painting, so the list is
    // emptied right before the pass under test.
    source->pathsAsked.clear();
    display.repaint();
    ASSERT_GE(display.pagesDrawnInLastPass().size(), 2u);
    // Pages in the order drawn, the current one last, from the final call of the pass.
    EXPECT_EQ(source->pathsAsked, display.pagesDrawnInLastPass());
    EXPECT_EQ(display.pagesDrawnInLastPass().back(), display.startingPageInView());
    EXPECT_EQ(overlay.calls, 1);
    EXPECT_EQ(overlay.transform, display.framing().pageToWidgetTransform(display.startingPageInView(),
                                                                          display.canvasOrigin()));
    // Another page's selection shows on that page.
    const long other = display.pagesDrawnInLastPass().front();
    ASSERT_NE(other, display.startingPageInView());
    source->linesPage = other;
    display.repaint();
    const QImage image = display.grab().toImage();
    EXPECT_GT(channelDistance(image.pixel(widgetPoint(display, source->lines.center(), other)), qRgb(255, 255, 255)),
              10);
    // The overlay is a local destroyed before the view, and the display was given its bare
    // address, so it is taken out first.
    display.setDeskewImageOverlay(nullptr);
    display.setToolItemTag(1);
}

TEST_F(JXFolivoDocSelectionLayerTest, TheHighlightPreviewShowsOnlyWhileTheButtonIsDownInTheControlsKind)
{
    auto view = show(2, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto source = std::make_shared<FakeTextSelection>();
    // Both ends on page 0 make a range of that page alone, so the two-page document still gives a
    // single preview in a pass. Left at -1, they would give none.
    source->starting = 0;
    source->ending = 0;
    display.setTextSelectionSource(source);
    std::vector<JXMarkupPreview> drawn;
    display.setMarkupDrawer([&drawn](QPainter &painter, const JXMarkupPreview &preview) {
        drawn.push_back(preview);
        painter.setPen(QPen(Qt::green, 30)); // handed back restored
    });
    display.setToolItemTag(5);

    display.repaint();
    EXPECT_TRUE(drawn.empty()) << "no preview without the button held";

    const QColor blue = QColor::fromRgbF(0, 0, 1, 1);
    // A valid colour is used as it is and forces Highlight, even with tag 5001. An invalid
    // QColor() turns into blue and leaves the kind to the tag, where the unknown 17 gives
    // Highlight.
    struct Row {
        JXHighlightChoice choice;
        const char *subtype;
        QColor color;
    } rows[] = {
        {{QColor(255, 220, 0), 0}, "Highlight", QColor(255, 220, 0)},
        {{QColor(255, 220, 0), 5001}, "Highlight", QColor(255, 220, 0)},
        {{QColor(), 5000}, "Underline", blue},
        {{QColor(), 5002}, "Squiggly", blue},
        {{QColor(), 17}, "Highlight", blue},
    };
    // The button stays down through all the rows and is released near the end, because the preview
    // depends on it.
    mouse(display, QEvent::MouseButtonPress, QPointF(150, 520));
    ASSERT_TRUE(display.mouseButtonIsDown());
    EXPECT_TRUE(display.selection().empty()) << "the highlight tool selects no imprints";
    for (const Row &row : rows) {
        // The lambda owns a copy of the row's choice. The display asks for it when it paints, so a
        // repaint is enough to show the new choice.
        display.setHighlightChoiceSource([choice = row.choice] { return choice; });
        drawn.clear();
        display.repaint();
        ASSERT_EQ(drawn.size(), 1u) << row.subtype;
        EXPECT_EQ(drawn[0].subtype, QString::fromLatin1(row.subtype));
        EXPECT_EQ(drawn[0].color.rgba(), row.color.rgba()) << row.subtype;
        EXPECT_EQ(drawn[0].rect, source->lines);
        // Page 0 has no crop offset here, so the quads arrive exactly as the source gave them.
        EXPECT_EQ(drawn[0].quadPoints, source->quadPointsForCharSelectionInPage(0));
    }
    // Without a control the preview is a blue highlight.
    display.setHighlightChoiceSource(nullptr);
    drawn.clear();
    display.repaint();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].subtype, QStringLiteral("Highlight"));
    EXPECT_EQ(drawn[0].color.rgba(), blue.rgba());

    // A rectangle selection on another page shows nothing on this one.
    source->rect = {1, QRectF(10, 10, 50, 50)};
    drawn.clear();
    display.repaint();
    EXPECT_TRUE(drawn.empty());

    mouse(display, QEvent::MouseButtonRelease, QPointF(150, 520));
    EXPECT_FALSE(display.mouseButtonIsDown());
    // With the rectangle gone the range would allow a preview on page 0 again, so what keeps the
    // list empty now is the released button.
    source->rect = {};
    display.repaint();
    EXPECT_TRUE(drawn.empty());
    display.setToolItemTag(1);
}

// The preview's quads are in the stored coordinates of the page they are drawn on: a page cropped
// apart from the one being edited moves its own, and only its own, by its crop box's corner.
TEST_F(JXFolivoDocSelectionLayerTest, TheHighlightPreviewOfEachPageTakesThatPagesOwnCropOffset)
{
    // The two rows tell the pages' offsets apart: if the edited page's crop box were used for the
    // drawn page, the expected shifts would be swapped.
    struct Row {
        int croppedPage;
        QPointF expectedShift;
    } rows[] = {
        {1, QPointF(36, 36)}, // edited page whole, drawn page cropped
        {0, QPointF(0, 0)},   // edited page cropped, drawn page whole
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.croppedPage);
        PdfBuilder b = PdfBuilder::withPages(2);
        // Replaces one page object with a cropped one: number 3 for page 0, number 4 for page 1.
        // The crop box's lower left corner (36, 36) is the shift to expect.
        b.add(3 + row.croppedPage, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [36 36 576 756] >>");
        m_document = std::make_shared<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
        KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
        auto view = showAtZoomOne(m_document, {900, 1000});
        JXFolivoDocDisplay &display = *view->docDisplay();
        if (!display.continuousScrolling())
            display.continuousScrolling(nullptr);
        display.setZoom(0.4);
        QTest::qWait(600);
        auto source = std::make_shared<FakeTextSelection>();
        // The range covers both pages, but the source has quads on page 1 alone. Page 0's preview
        // therefore comes without quads and the drawer below skips it.
        source->starting = 0;
        source->ending = 1;
        source->linesPage = 1;
        display.setTextSelectionSource(source);
        std::vector<JXMarkupPreview> drawn;
        display.setMarkupDrawer([&drawn](QPainter &, const JXMarkupPreview &preview) {
            if (!preview.quadPoints.empty())
                drawn.push_back(preview);
        });
        display.setToolItemTag(5);
        mouse(display, QEvent::MouseButtonPress, QPointF(150, 520));
        ASSERT_TRUE(display.mouseButtonIsDown());
        // The press on page 0 must leave that page as the edited one, otherwise the rows would not
        // compare an edited page with a different drawn page.
        ASSERT_EQ(display.editingPage(), m_document->pages()[0].get());
        display.repaint();
        ASSERT_EQ(drawn.size(), 1u) << "the second page's preview";
        // In the first row the corner (100, 540) becomes (136, 576); in the second the quads stay
        // as they are. The preview's rect is not shifted in either.
        std::vector<QPointF> expected = source->quadPointsForCharSelectionInPage(1);
        for (QPointF &point : expected)
            point += row.expectedShift;
        EXPECT_EQ(drawn[0].quadPoints, expected);
        EXPECT_EQ(drawn[0].rect, source->lines);
        mouse(display, QEvent::MouseButtonRelease, QPointF(150, 520));
        display.setToolItemTag(1);
    }
}

// ---- Focus ring ----------------------------------------------------------------------------------

TEST_F(JXFolivoDocSelectionLayerTest, TheFocusRingGoesRoundTheFocusedFieldOrEditorAndErasingRepaintsItsReach)
{
    // Goes through four focus holders in one view. For each it checks where the ring lies, whether
    // it is painted, and that clearing it repaints the ring's area exactly once. Each turn ends by
    // giving the focus back to the display.
    auto field = recording(QRectF(200, 400, 120, 40));
    auto view = show(1, {field});
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto source = std::make_shared<FakeTextSelection>();
    source->lines = QRectF(200, 400, 120, 40); // under the field: the ring is drawn instead
    display.setTextSelectionSource(source);
    display.setToolItemTag(3);
    makeKey(view.get(), true);

    enum Kind { Field, LineEdit, EditorInScrollArea, ComboBox };
    struct Row {
        Kind kind;
        const char *name;
        // The combo box gets a ring rectangle like the others, and clearing it repaints the same
        // area, but no ring is painted round it.
        bool ringPainted;
    } rows[] = {{Field, "field", true},
                {LineEdit, "line edit", true},
                {EditorInScrollArea, "editor in a scroll area", true},
                {ComboBox, "combo box", false}};
    const QRect editorFrame(260, 300, 140, 30);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> child;
        QWidget *focused = &display;
        QRect expected;
        switch (row.kind) {
        case Field:
            // A field is no widget: the display itself keeps the keyboard focus and the imprint
            // focus names the field.
            display.setImprintFocus(field);
            expected = display.framing()
                           .pageToWidgetTransform(0, display.canvasOrigin())
                           .mapRect(field->drawnBounds())
                           .toRect();
            break;
        case LineEdit:
            child = std::make_unique<QLineEdit>(&display);
            focused = child.get();
            break;
        case EditorInScrollArea: {
            auto area = std::make_unique<QScrollArea>(&display);
            auto *editor = new QLineEdit;
            // The scroll area takes ownership of the editor. The editor has the focus, yet the
            // ring is expected round the area, the view's direct child.
            area->setWidget(editor);
            focused = editor;
            child = std::move(area);
            break;
        }
        case ComboBox:
            child = std::make_unique<QComboBox>(&display);
            focused = child.get();
            break;
        }
        if (child) {
            child->setGeometry(editorFrame);
            child->show();
            expected = editorFrame;
        }
        QTest::qWait(50);
        focused->setFocus();
        QTest::qWait(50);
        ASSERT_EQ(view->focusWidget(), focused);

        // Two pixels left of the frame, within the four by which the ring's repaint area reaches
        // beyond it.
        const QPoint justOutside(expected.left() - 2, expected.center().y());
        // The ring's rectangle is worked out while painting, so a pass has to come before it is
        // read.
        display.repaint();
        const QImage image = display.grab().toImage();
        ASSERT_TRUE(display.hasFocusRingRect());
        // The rectangle is stored in view coordinates and has to be mapped to the widget's before
        // it can be compared with the expected frame.
        const QRectF ring =
            display.framing().viewToWidgetTransform(display.canvasOrigin()).mapRect(display.focusRingRect());
        EXPECT_NEAR(ring.left(), expected.left(), 0.01);
        EXPECT_NEAR(ring.top(), expected.top(), 0.01);
        EXPECT_NEAR(ring.width(), expected.width(), 0.01);
        EXPECT_NEAR(ring.height(), expected.height(), 0.01);
        const bool painted = channelDistance(image.pixel(justOutside), qRgb(255, 255, 255)) > 20;
        EXPECT_EQ(painted, row.ringPainted);
        if (row.kind == Field) {
            const QColor fill =
                textSelectionFill(true, true, display.palette().color(QPalette::Active, QPalette::Highlight));
            EXPECT_GT(channelDistance(image.pixel(widgetPoint(display, QPointF(210, 410))), overWhite(fill)), 10)
                << "the text selection under the field is not drawn";
        }

        std::vector<QRect> dirty;
        display.setDirtyRectRecorder([&dirty](const QRect &rect) { dirty.push_back(rect); });
        display.clearFocusRingIfPresent();
        display.clearFocusRingIfPresent();
        display.setDirtyRectRecorder({});
        EXPECT_FALSE(display.hasFocusRingRect());
        ASSERT_EQ(dirty.size(), 1u) << "a second clear has nothing to erase";
        // Four pixels more on each side: the editor frame (260, 300, 140 x 30) gives a repaint of
        // (256, 296, 148 x 38).
        EXPECT_EQ(dirty[0], expected.adjusted(-4, -4, 4, 4));

        display.setImprintFocus(nullptr);
        // Moves the focus back before the child widget is destroyed at the end of this turn.
        display.setFocus();
    }
}

TEST_F(JXFolivoDocSelectionLayerTest, InvalidatingTheFocusRingRepaintsTheFieldAndHandsEditorsBack)
{
    auto field = recording(QRectF(200, 400, 120, 40));
    auto view = show(1, {field});
    JXFolivoDocDisplay &display = *view->docDisplay();
    makeKey(view.get(), true);
    display.setFocus();
    display.setImprintFocus(field);
    display.repaint();
    QTest::qWait(50); // the page is prepared after the pass
    // Rounded outwards to whole pixels, so the rectangle covers the whole field; the repaints
    // below are expected to be this plus four pixels a side.
    const QRect fieldRect =
        display.framing().pageToWidgetTransform(0, display.canvasOrigin()).mapRect(field->drawnBounds()).toAlignedRect();
    std::vector<QRect> dirty;
    display.setDirtyRectRecorder([&dirty](const QRect &rect) { dirty.push_back(rect); });

    // Only the fill-forms tool has a ring to erase.
    const int resigned = field->resigned;
    display.setToolItemTag(1);
    display.invalidateFocusRing();
    EXPECT_TRUE(dirty.empty());
    EXPECT_EQ(field->resigned, resigned);

    display.setToolItemTag(3);
    // The ring has to be painted again under this tool before there is anything to invalidate.
    display.repaint();
    ASSERT_TRUE(display.hasFocusRingRect());
    dirty.clear();
    display.invalidateFocusRing();
    EXPECT_FALSE(display.hasFocusRingRect());
    ASSERT_FALSE(dirty.empty());
    // Other repaints may be recorded first, so just the last one is compared with the ring's area.
    EXPECT_EQ(dirty.back(), fieldRect.adjusted(-4, -4, 4, 4));
    EXPECT_EQ(field->resigned, resigned + 1);

    // A pass in a window that is not key erases the ring and drops the focused field.
    display.repaint();
    ASSERT_TRUE(display.hasFocusRingRect());
    // Emptied before the window loses its key state, so the comparison below covers the change of
    // state and the pass together: the ring's area is the one repaint asked for.
    dirty.clear();
    makeKey(view.get(), false);
    display.repaint();
    EXPECT_FALSE(display.hasFocusRingRect());
    EXPECT_EQ(display.imprintFocus(), nullptr);
    EXPECT_EQ(dirty, std::vector<QRect>{fieldRect.adjusted(-4, -4, 4, 4)});
    display.setDirtyRectRecorder({});

    // The focus does not keep an imprint that has gone.
    auto gone = recording(QRectF(10, 10, 10, 10));
    display.setImprintFocus(gone);
    // Drops the sole owner. A null result then shows that the display held no share in the imprint
    // and noticed that it was gone.
    gone.reset();
    EXPECT_EQ(display.imprintFocus(), nullptr);
    display.setToolItemTag(1);
}

// ---- The imprint being created and the deskew overlay ----------------------------------------------

TEST_F(JXFolivoDocSelectionLayerTest, TheImprintBeingCreatedShowsWithItsHandlesUnderEveryToolButAScribble)
{
    auto view = show(1, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    makeKey(view.get(), true);
    // Computed once for all the rows, since nothing in the loop scrolls or zooms.
    const QTransform toWidget = display.framing().pageToWidgetTransform(0, display.canvasOrigin());
    // The first and last rows use the same tool, so it is the class name that hides the scribble.
    struct Row {
        int tool;
        const char *className;
        bool shown;
    } rows[] = {{1, "JXFolivoImprint", true},
                {3, "JXFolivoTextImprint", true},
                {4, "JXFolivoImprint", true},
                {1, "JXFolivoScribbleImprint", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.className);
        display.setToolItemTag(row.tool);
        auto item = recording(QRectF(200, 300, 100, 80));
        item->name = QString::fromLatin1(row.className);
        std::vector<QRect> dirty;
        display.setDirtyRectRecorder([&dirty](const QRect &rect) { dirty.push_back(rect); });
        display.setNewCreateItem(item);
        display.setDirtyRectRecorder({});
        ASSERT_EQ(dirty.size(), 1u);
        // Setting the item asks for one repaint, covering its selection bounds at the view's zoom
        // of 1 and not merely its own box.
        EXPECT_EQ(dirty[0], toWidget.mapRect(item->selectionBoundsWithZoom(1.0f)).toAlignedRect());

        display.repaint();
        // Checked before grab(), which renders the display again and would raise the count.
        EXPECT_EQ(item->drawn, row.shown ? 1 : 0) << "once a pass";
        const QImage image = display.grab().toImage();
        if (row.shown) {
            EXPECT_EQ(item->drawTransform, toWidget);
            EXPECT_EQ(item->preparedBy, &display);
            EXPECT_EQ(item->preparedPage, 0u);
            // (250, 340) is the centre of the box, which spans x 200 to 300 and y 300 to 380, so
            // the red fill shows there.
            EXPECT_EQ(image.pixel(toWidget.map(QPointF(250, 340)).toPoint()), qRgb(255, 0, 0));
            // A handle, white inside, on the corner.
            EXPECT_EQ(image.pixel(toWidget.map(QPointF(200, 300)).toPoint()), qRgb(255, 255, 255));
        } else {
            EXPECT_EQ(image.pixel(toWidget.map(QPointF(250, 340)).toPoint()), qRgb(255, 255, 255));
        }
        // Clears what the pass and the grab counted, so the check after the item is removed starts
        // from zero.
        item->drawn = 0;
        display.setNewCreateItem(nullptr);
        display.repaint();
        EXPECT_EQ(item->drawn, 0) << "a cleared item is drawn no more";
    }
    display.setToolItemTag(1);
}

TEST_F(JXFolivoDocSelectionLayerTest, TheDeskewOverlayDrawsItsSelectionInPageCoordinatesWhileShown)
{
    auto view = show(2, {});
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Moves off page 0 so that the transform check proves the overlay follows the current page and
    // not simply the first.
    display.gotoPageNo(1);
    QTest::qWait(100);
    FakeOverlay overlay;
    display.setDeskewImageOverlay(&overlay);
    for (int tool : {1, 3, 4, 5}) {
        display.setToolItemTag(tool);
        // Reset after the tool change, which may repaint by itself, so that exactly one call from
        // the next pass is counted.
        overlay.calls = 0;
        display.repaint();
        EXPECT_EQ(overlay.calls, 1) << tool;
        EXPECT_EQ(overlay.transform, display.framing().pageToWidgetTransform(1, display.canvasOrigin())) << tool;
    }
    // The overlay stays installed, so this shows that the display asks overlayShown() at painting
    // time.
    overlay.shown = false;
    overlay.calls = 0;
    display.repaint();
    EXPECT_EQ(overlay.calls, 0);
    // Removed before the local overlay goes out of scope, which happens ahead of the view.
    display.setDeskewImageOverlay(nullptr);
    display.setToolItemTag(1);
}
