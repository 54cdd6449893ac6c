/*
 * Checks how the text view ties points on screen to places in its text: hit testing, line ranges,
 * caret moves, the caret's shape and scrolling. Most tests put a short Helvetica string through
 * the layout first and take their expected positions from the glyph rectangles and line paths of
 * that same layout, so few coordinates depend on the font's real metrics. The scrolling tests
 * collect what the view asks for through handlers instead of moving anything. The last two need no
 * text, as they check plain rectangle arithmetic and the view's frame.
 */
#include "JXTextView.h"

#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void setHelveticaText(QTextDocument &text, const QString &string)
{
    // Without this, a second call would put the new string in front of the old one, since a fresh
    // cursor starts at position 0.
    text.clear();
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    format.setFontPointSize(12);
    QTextCursor(&text).insertText(string, format);
}

// The text is declared before the view, so it is built first and destroyed last, and the view's
// pointer to it holds for the view's whole life. The constructor fills the text, attaches it, sets
// up the paths and then forces the layout, so the helpers below can be called at once.
struct Laid {
    QTextDocument text;
    JXTextView view{QRectF(0, 0, 200, 100)};
    explicit Laid(const QString &string)
    {
        setHelveticaText(text, string);
        view.setTextStorage(&text);
        view.initPaths();
        view.layoutManager().ensureLayout();
    }
    // An index with no rectangle gives a null QRectF instead of failing.
    QRectF glyph(int index) { return view.layoutManager().rectArrayForGlyphRange({index, 1}).value(0); }
    // The baseline of the line holding `index`: the line's path lies on it.
    double baseline(int index)
    {
        // The top of the glyph's rectangle picks the line. If no path is found the result is NAN,
        // which makes a comparison against it fail instead of passing by chance.
        JXBezierPathFlattener *path = view.firstPath()->pathForYLocation(float(glyph(index).y()));
        return path ? path->pointAtDistance(0, 0).y() : NAN;
    }
};

} // namespace

// Exact hits answer the index; misses the complement of the nearest character, which
// characterLocationAtPoint turns back into the index.
TEST(JXTextViewEditingTest, CharacterUnderAPointAndItsComplements)
{
    // The eleven characters have indexes 0 to 10, so 1 is the e and 10 is the final d.
    Laid laid(QStringLiteral("Hello world"));
    const QRectF e = laid.glyph(1);
    const QRectF d = laid.glyph(10);
    const double base = laid.baseline(1);
    struct Case {
        const char *name;
        QPointF point;
        int orNot;
    };
    // The complement is negative for index 0 too, which a minus sign could not manage: ~0 is -1,
    // ~1 is -2 and ~10 is -11. The sign alone therefore tells a miss from a hit.
    const Case cases[] = {
        {"inside the e", QPointF(e.center().x(), base - 3), 1},
        {"just left of the first glyph", QPointF(-3, base - 3), ~0},
        {"just right of the last glyph", QPointF(d.right() + 3, base - 3), ~10},
        {"far below the line", QPointF(e.center().x(), base + 60), ~1},
        {"above the line over the e", QPointF(e.center().x() + 1, base - e.height() - 4), ~1},
    };
    for (const Case &c : cases) {
        // Starts below zero, so the check on it passes only if the call has written a value.
        float distance = -1;
        EXPECT_EQ(laid.view.characterLocationAtPointOrNot(c.point, &distance), c.orNot) << c.name;
        EXPECT_EQ(laid.view.characterLocationAtPoint(c.point), c.orNot < 0 ? ~c.orNot : c.orNot) << c.name;
        EXPECT_GE(distance, 0) << c.name;
    }
    float fraction = -1;
    EXPECT_EQ(laid.view.characterLocationAtPointOrNot(QPointF(e.x() + e.width() * 0.25, base - 3), &fraction), 1);
    EXPECT_NEAR(fraction, 0.25, 0.05) << "the fraction of the way through the glyph";
    EXPECT_TRUE(laid.view.rangeContainsPoint({0, 2}, QPointF(e.center().x(), base - 3)));
    // The range {2, 3} covers characters 2 to 4, so the e at 1 lies just before it.
    EXPECT_FALSE(laid.view.rangeContainsPoint({2, 3}, QPointF(e.center().x(), base - 3)));
}

// The band of a line reaches half a point further left than the line's glyphs.
TEST(JXTextViewEditingTest, TheLineBandTakesPointsHalfAPointLeftOfIt)
{
    Laid laid(QStringLiteral("Hello\nworld"));
    // The break takes index 5, so the second line starts at 6 and {6, 5} covers its letters, 6 to
    // 10. Index 7 is the o of that line.
    const double base = laid.baseline(7);
    struct Case {
        const char *name;
        QPointF point;
        bool inside;
        JXGlyphRange range;
    };
    const Case cases[] = {
        {"on the second line", QPointF(10, base - 3), true, {6, 5}},
        {"0.4 left of the band", QPointF(-0.4, base - 3), true, {6, 5}},
        {"0.6 left of the band", QPointF(-0.6, base - 3), false, {JXTextView::kNotFound, JXTextView::kNotFound}},
        {"below the baseline", QPointF(10, base + 2), false, {JXTextView::kNotFound, JXTextView::kNotFound}},
    };
    for (const Case &c : cases) {
        // Set to the opposite of the expected answer, so a call that leaves it alone fails.
        bool inside = !c.inside;
        EXPECT_EQ(laid.view.rangeForLineAtPointOrNot(c.point, &inside), c.range) << c.name;
        EXPECT_EQ(inside, c.inside) << c.name;
    }
}

TEST(JXTextViewEditingTest, MovingUpAndDownStopsAtTheEndsOfTheText)
{
    Laid laid(QStringLiteral("Hello\nworld"));
    struct Case {
        const char *name;
        int caret;
        bool down;
        int expected; // -1: somewhere on the other line
    };
    // Where no line lies beyond, the caret goes to the start (0) or the end (11) of the text.
    // Between the lines the exact column depends on glyph widths, so -1 accepts 6 to 11 and -2
    // accepts 0 to 5.
    const Case cases[] = {
        {"up from the first line", 3, false, 0},
        {"down from the last line", 8, true, 11},
        {"down from the first line", 2, true, -1},
        {"up from the last line", 8, false, -2},
    };
    for (const Case &c : cases) {
        laid.view.setSelectedRange({c.caret, 0});
        const int moved = c.down ? laid.view.moveDownLocation() : laid.view.moveUpLocation();
        if (c.expected == -1)
            EXPECT_TRUE(moved >= 6 && moved <= 11) << c.name << " " << moved;
        else if (c.expected == -2)
            EXPECT_TRUE(moved >= 0 && moved <= 5) << c.name << " " << moved;
        else
            EXPECT_EQ(moved, c.expected) << c.name;
    }
}

TEST(JXTextViewEditingTest, TheCaretStandsOnItsLineAndNotWithASelection)
{
    Laid laid(QStringLiteral("Hello\n"));
    const QRectF first = laid.glyph(0);

    // Position 6 is after the break, where no glyph exists to take a place from.
    laid.view.setSelectedRange({6, 0});
    const QRectF onEmptyLine = laid.view.computeCursorPath().boundingRect();
    ASSERT_FALSE(laid.view.computeCursorPath().isEmpty()) << "a caret after a trailing paragraph break";
    EXPECT_GE(onEmptyLine.top(), first.bottom() - 0.5) << "on the empty last line";
    EXPECT_NEAR(onEmptyLine.left(), 0, 0.5);

    laid.view.setSelectedRange({5, 0});
    const QRectF atLineEnd = laid.view.computeCursorPath().boundingRect();
    EXPECT_NEAR(atLineEnd.height(), first.height(), 0.5) << "as tall as the line";
    EXPECT_NEAR(atLineEnd.left(), std::trunc(laid.glyph(4).right()), 0.01) << "at a whole distance along the path";

    laid.view.setSelectedRange({0, 3});
    EXPECT_TRUE(laid.view.computeCursorPath().isEmpty()) << "no caret with a selection";
    int scrolls = 0;
    laid.view.setScrollHandler([&scrolls](QPointF) { ++scrolls; });
    laid.view.scrollToCursor();
    EXPECT_EQ(scrolls, 0);

    // The selection {0, 3} is still set here, so only the drop position 2 can bring the caret
    // back.
    laid.view.setDrawInsertionPointOnDrag(2);
    EXPECT_FALSE(laid.view.computeCursorPath().isEmpty()) << "the drop indicator shows over a selection";

    Laid end(QStringLiteral("Hi"));
    end.view.setSelectedRange({2, 0});
    EXPECT_NEAR(end.view.computeCursorPath().boundingRect().left(), std::trunc(end.glyph(1).right()), 0.01)
        << "the end of a text without a final break is on its last line";
}

// A scroll asked for while the text is being changed waits for the first drawing after it.
TEST(JXTextViewEditingTest, AScrollRequestMidEditRunsAtTheNextDrawing)
{
    Laid laid(QStringLiteral("Hello"));
    // An origin away from zero makes superview coordinates differ from the view's own, so a
    // missing conversion would show in the final checks.
    laid.view.setFrame(QRectF(100, 200, 200, 100));
    std::vector<QPointF> scrolledTo;
    int redisplays = 0;
    laid.view.setScrollHandler([&scrolledTo](QPointF p) { scrolledTo.push_back(p); });
    laid.view.setNeedsDisplayHandler([&redisplays] { ++redisplays; });
    // This signal comes while the insertion below is still being processed. The request is made
    // twice to show that the second adds no further redisplay. After the insertion
    // characterCount() is 12, as it counts the final paragraph separator, so the range starts at
    // 11, the end of the text.
    QObject::connect(&laid.text, &QTextDocument::contentsChanged, &laid.text, [&laid] {
        laid.view.scrollRangeToVisible({laid.text.characterCount() - 1, 0});
        laid.view.scrollRangeToVisible({laid.text.characterCount() - 1, 0});
    });
    QTextCursor(&laid.text).insertText(QStringLiteral(" world"));
    EXPECT_TRUE(scrolledTo.empty()) << "not while the edit is processed";
    EXPECT_EQ(redisplays, 1) << "one redisplay while a request waits";
    EXPECT_TRUE(laid.view.hasScrollingRange());

    QImage image(200, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    laid.view.drawRect(painter, laid.view.bounds());
    EXPECT_TRUE(scrolledTo.empty()) << "a drawing off the screen (a rendering) leaves it waiting";
    // Only this flag differs from the drawing before.
    laid.view.setDrawsToScreen(true);
    laid.view.drawRect(painter, laid.view.bounds());
    painter.end();
    ASSERT_EQ(scrolledTo.size(), 1u);
    EXPECT_FALSE(laid.view.hasScrollingRange());
    // The end of " world" on the path, in the superview's y-up coordinates.
    const QPointF end = laid.view.locationForGlyphRange({10, 1});
    EXPECT_NEAR(scrolledTo[0].x(), 100 + end.x(), 0.01);
    // The view's top edge is at 200 + 100 = 300 in the superview, and the distance down to the
    // point is taken from that.
    EXPECT_NEAR(scrolledTo[0].y(), 200 + 100 - end.y(), 0.01);
}

TEST(JXTextViewEditingTest, ScrollOriginsKeepAPointInTheInnerPartInPlace)
{
    const QRectF visible(0, 0, 100, 200);
    struct Case {
        const char *name;
        QPointF point;
        QPointF origin;
    };
    // Each axis is decided by itself, and one that must scroll puts the point in the middle: 150 -
    // 100 / 2 = 100 across, while y stays 0. In the last case -20 - 50 = -70 and 300 - 200 / 2 =
    // 200.
    const Case cases[] = {
        {"in the middle", {50, 100}, {0, 0}},
        {"in the 10 % margin", {95, 100}, {0, 0}},
        {"right of the view", {150, 100}, {100, 0}},
        {"below and left", {-20, 300}, {-70, 200}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JXTextView::scrollOriginToShow(visible, c.point), c.origin) << c.name;
}

TEST(JXTextViewEditingTest, HitTestingTheViewInItsSuperview)
{
    // Unrotated, the view covers x 100 to 150 and y 100 to 120.
    JXTextView view(QRectF(100, 100, 50, 20));
    EXPECT_TRUE(view.hitTest(QPointF(110, 105)));
    EXPECT_FALSE(view.hitTest(QPointF(90, 105)));
    view.setFrameRotation(90);
    // Turned a quarter about its origin, the view covers x 80..100, y 100..150.
    EXPECT_TRUE(view.hitTest(QPointF(90, 140)));
    // This point was inside before the turn.
    EXPECT_FALSE(view.hitTest(QPointF(110, 105)));
    // (25, 10) is the view's centre in its own coordinates, so converting it must give a hit at
    // any rotation.
    EXPECT_TRUE(view.hitTest(view.convertToSuperview(QPointF(25, 10))));
}
