#include "JXTextContainer.h"

#include "JXLayoutManager.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A text view whose line widths come from a script, recording what it was asked.
class ScriptedClient : public JXTextContainerClient {
public:
    double format = 500 + 10000000.0;
    std::function<float(float y, float h)> width = [](float, float) { return 100.0f; };
    double storedHeight = 20.0;
    std::vector<std::pair<float, float>> asked;

    double formatHeight() override { return format; }
    float lineWidthForLineAtY(float y, float h) override
    {
        asked.emplace_back(y, h);
        return width(y, h);
    }
    float storedLineWidthForLineAtY(double, double *h) override
    {
        *h = storedHeight;
        return 100.0f;
    }
};

struct Fixture {
    QTextDocument text;
    JXLayoutManager layoutManager;
    JXTextContainer container;
    ScriptedClient client;
    Fixture()
    {
        layoutManager.setDocument(&text);
        layoutManager.setTextContainer(&container);
        container.setClient(&client);
        container.setContainerSize(QSizeF(100, 1.0e30));
    }
};

} // namespace

TEST(JXTextContainerTest, AFreshRingNeverLooksRepetitive)
{
    JXTextContainer container;
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(container.history()[size_t(slot)].y, float(slot));
        EXPECT_EQ(container.history()[size_t(slot)].width, float(slot));
        EXPECT_FALSE(container.repeatingHistory(slot));
    }
    EXPECT_EQ(container.description(), QStringLiteral("0 0.000000 0.000000\n1 1.000000 1.000000\n2 2.000000 2.000000\n"
                                                      "3 3.000000 3.000000\n4 4.000000 4.000000\n5 5.000000 5.000000\n"));
}

TEST(JXTextContainerTest, SwingingLinesAreDampedOnlyWithTwoHeights)
{
    struct Case {
        const char *name;
        std::vector<float> heights;
        std::vector<float> widths;
        float sixthWidth; // what the sixth request answers
    };
    const Case cases[] = {
        // Slots 0, 2 and 4 hold 50, 70 and 90: the smallest wins over the sixth's own 100.
        {"two heights: the narrowest of slots 0, 2, 4", {14, 16, 14, 16, 14, 16}, {50, 60, 70, 80, 90, 100}, 50},
        {"three heights are not damped", {14, 16, 18, 14, 16, 18}, {50, 60, 70, 80, 90, 100}, 100},
        {"one height, equal widths in the even slots: nothing to damp",
         {14, 14, 14, 14, 14, 14},
         {80, 100, 80, 100, 80, 100},
         100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        size_t call = 0;
        f.client.width = [&](float, float) { return c.widths[call++]; };
        QRectF answer;
        for (size_t i = 0; i < 6; ++i)
            answer = f.container.lineFragmentRectForProposedRect(QRectF(0, 30, 100, c.heights[i]));
        EXPECT_EQ(answer.width(), c.sixthWidth);
        EXPECT_EQ(answer.y(), 30);
        EXPECT_EQ(answer.height(), c.heights[5]);
        EXPECT_EQ(f.container.historyIndex(), 0);
    }
}

// The same line laid again after the text changed (a box growing key by key) is no swing: each
// pass after the layout is dropped answers the line's own width.
TEST(JXTextContainerTest, ANewLayoutPassStartsWithAFreshRing)
{
    Fixture f;
    float width = 40;
    f.client.width = [&](float, float) { return width; };
    for (int pass = 0; pass < 8; ++pass) {
        width += 10;
        f.container.layoutInvalidated();
        EXPECT_EQ(f.container.lineFragmentRectForProposedRect(QRectF(0, 0, 1000, 14)).width(), width) << pass;
    }
}

TEST(JXTextContainerTest, WidthsAndCutOffs)
{
    struct Case {
        const char *name;
        QRectF proposed;
        float pathWidth;
        double formatHeight;
        QRectF expected;
    };
    const double g = 500 + 10000000.0 + 10000000.0;
    const Case cases[] = {
        {"the path's width less the proposed x", {4, 0, 100, 14}, 90, 500 + 1e7, {4, 0, 86, 14}},
        {"a path narrower than 0.5 takes the container's width", {0, 14, 100, 14}, 0.2f, 500 + 1e7, {0, 14, 100, 14}},
        {"past the formatting height + 10,000,000: the zero rectangle", {0, g + 10, 100, 14}, 90, 500 + 1e7, {}},
        {"a degenerate formatting height asks the client directly with no width", {0, 0, 100, 14}, 90, -3.0e7, {0, 0, 90, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.client.format = c.formatHeight;
        f.client.width = [&](float, float) { return c.pathWidth; };
        EXPECT_EQ(f.container.lineFragmentRectForProposedRect(c.proposed), c.expected);
    }
}

TEST(JXTextContainerTest, NestedRequestsBeyondDepthTwoBypassTheRing)
{
    Fixture f;
    int depth = 0;
    std::vector<QRectF> nestedAnswers;
    f.client.width = [&](float y, float) {
        // Answering a width asks the container again, as a layout may while it lays out.
        if (++depth < 3)
            nestedAnswers.push_back(f.container.lineFragmentRectForProposedRect(QRectF(0, y + 100, 100, 14)));
        --depth;
        return 80.0f;
    };
    const QRectF outer = f.container.lineFragmentRectForProposedRect(QRectF(0, 0, 100, 14));
    EXPECT_EQ(outer, QRectF(0, 0, 80, 14));
    ASSERT_EQ(nestedAnswers.size(), 2u);
    // The third level took its height from the stored path and left the ring alone: only the
    // two outer levels were written.
    EXPECT_EQ(nestedAnswers[0].height(), 20);
    EXPECT_EQ(f.container.historyIndex(), 2);
    EXPECT_EQ(f.container.history()[0].y, 100);
    EXPECT_EQ(f.container.history()[1].y, 0);
}

TEST(JXTextContainerTest, SavedHistoryIsRestoredOnlyAtTheOutermostLevel)
{
    Fixture f;
    const JXTextContainer::History fresh = f.container.history();
    f.container.saveHistory();
    f.container.lineFragmentRectForProposedRect(QRectF(0, 0, 100, 14));
    f.container.saveHistory(); // a nested save keeps the first copy
    f.container.lineFragmentRectForProposedRect(QRectF(0, 14, 100, 14));
    f.container.restoreHistory();
    EXPECT_EQ(f.container.historyIndex(), 2);
    f.container.restoreHistory();
    EXPECT_EQ(f.container.historyIndex(), 0);
    EXPECT_EQ(f.container.history()[0].y, fresh[0].y);
}

TEST(JXTextContainerTest, ALineTheContainerRefusesEndsTheLayout)
{
    Fixture f;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    format.setFontPointSize(12);
    QTextCursor(&f.text).insertText(QStringLiteral("one\ntwo\nthree"), format);
    // Room for lines whose bottom stays within 30 (the formatting height + 10,000,000).
    f.client.format = 30 - 10000000.0;
    const auto &fragments = f.layoutManager.lineFragments();
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments.front().range, (JXGlyphRange{0, 4}));
    EXPECT_EQ(f.layoutManager.fragmentIndexForGlyph(5), -1);
    EXPECT_TRUE(f.layoutManager.rectArrayForGlyphRange({5, 2}).isEmpty());
    EXPECT_EQ(f.layoutManager.glyphRangeForTextContainer(), (JXGlyphRange{0, 4}));
    // Nothing fits below the formatting height itself.
    EXPECT_EQ(f.container.drawnRange(), (JXGlyphRange{0, 0}));
    f.client.format = 500 + 10000000.0;
    f.layoutManager.invalidateLayout();
    EXPECT_EQ(f.container.drawnRange(), (JXGlyphRange{0, f.layoutManager.numberOfGlyphs()}));
}

// Where each glyph stands, as drawing asks for it (its start, then its start and end), must follow
// the text and the lines after they change: a layout asked before the change answers as a fresh
// one over the changed text does.
TEST(JXTextContainerTest, PlacesAskedAfterAChangeFollowTheNewLayout)
{
    struct Change {
        const char *name;
        std::function<void(Fixture &)> apply;
    };
    const auto fill = [](Fixture &f, const QString &string) {
        QTextCharFormat format;
        format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
        format.setFontPointSize(12);
        QTextCursor(&f.text).insertText(string, format);
    };
    const QString text = QStringLiteral("abcdef ghijkl mnopqr\nstuvwx yz");
    const Change changes[] = {
        {"text typed before the glyphs asked for", [](Fixture &f) { QTextCursor(&f.text).insertText(QStringLiteral("WWW ")); }},
        {"narrower lines", [](Fixture &f) {
             f.client.width = [](float, float) { return 40.0f; };
             f.layoutManager.invalidateLayout();
         }},
        {"the first paragraph removed", [](Fixture &f) {
             QTextCursor cursor(&f.text);
             cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
             cursor.removeSelectedText();
         }},
    };
    // Glyph 2 is asked for first and last, so that what was asked last before a change is what is
    // asked first after it.
    const auto places = [](JXLayoutManager &layout) {
        std::vector<double> found;
        const auto ask = [&](int glyph) {
            found.push_back(layout.locationForGlyphAtIndex(glyph).x());
            for (const QRectF &rect : layout.rectArrayForGlyphRange({glyph, 1}))
                found.insert(found.end(), {rect.x(), rect.y(), rect.width()});
        };
        ask(2);
        for (int glyph = 0; glyph < layout.numberOfGlyphs(); ++glyph)
            ask(glyph);
        ask(2);
        return found;
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        Fixture asked;
        fill(asked, text);
        (void)places(asked.layoutManager);
        change.apply(asked);
        Fixture fresh;
        fresh.client.width = asked.client.width;
        QTextCursor(&fresh.text).insertFragment(QTextDocumentFragment(&asked.text));
        EXPECT_EQ(places(asked.layoutManager), places(fresh.layoutManager));
    }
}
