#include "JXTextView.h"

#include "JXPDFImageRenderer.h"
#include "KVRTF.h"
#include "support/MutoolTrace.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const QString kSample = QStringLiteral("Hello w\u00f6rld office");

// A text in one font (no font at all for an empty family), optionally sized.
void setText(QTextDocument &text, const QString &string, const QString &family = QStringLiteral("Helvetica"), double size = 12)
{
    text.clear();
    QTextCharFormat format;
    if (!family.isEmpty()) {
        format.setFontFamilies(QStringList{family});
        format.setFontPointSize(size);
    }
    QTextCursor(&text).insertText(string, format);
}

// Where each drawn cluster's origin lies in the view, as its layout places it.
struct Placed {
    QString characters;
    QPointF origin; // view coordinates, y down
};

std::vector<Placed> layoutOrigins(JXTextView &view)
{
    std::vector<Placed> placed;
    JXLayoutManager &layout = view.layoutManager();
    const QString &text = layout.text();
    for (const JXLayoutManager::LineFragment &fragment : layout.lineFragments()) {
        for (int glyph = fragment.range.location; glyph < fragment.range.end();) {
            const JXGlyphRange cluster = layout.clusterAtGlyph(glyph);
            glyph += std::max(1, cluster.length);
            if (cluster.length == 0 || cluster.location >= text.size() || text.at(cluster.location).isSpace())
                continue;
            const QPointF location = layout.locationForGlyphAtIndex(cluster.location);
            placed.push_back({text.mid(cluster.location, cluster.length),
                              QPointF(fragment.rect.x() + location.x(), fragment.rect.y() + location.y())});
        }
    }
    return placed;
}

QByteArray pdfOf(JXTextView &view)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(view.bounds().size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        view.drawRect(painter, view.bounds());
    }
    return buffer.data();
}

MutoolPage traced(const QTemporaryDir &dir, const QString &name, const QByteArray &pdf)
{
    const QString path = writeFile(dir, name, pdf);
    QString error;
    const std::optional<MutoolPage> page = mutoolTracePage(path, 1, {}, &error);
    EXPECT_TRUE(page.has_value()) << error.toStdString();
    return page.value_or(MutoolPage{});
}

QString pdfText(const QTemporaryDir &dir, const QString &name, const QByteArray &pdf)
{
    const QString path = writeFile(dir, name, pdf);
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out).trimmed();
}

// The direction of a glyph's baseline in user space, in degrees counter-clockwise.
double angleOf(const MutoolGlyph &glyph)
{
    const QPointF along = glyph.toUser.map(QPointF(1, 0)) - glyph.toUser.map(QPointF(0, 0));
    return std::atan2(along.y(), along.x()) * 180.0 / M_PI;
}

double angleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180)
        d -= 360;
    if (d < -180)
        d += 360;
    return std::abs(d);
}

// A view whose lines follow an arch shorter than the line: the line still lays out as wide as
// the view, so its last glyphs fall past the path's end.
class ArchView : public JXTextView {
public:
    using JXTextView::JXTextView;
    static constexpr float kChord = 60;

    std::unique_ptr<JXBezierPathFlattener> computePath(float y, float height) override
    {
        const float baseline = y + height - baselineStartingLineAtY(y, computedTextRegionWidth(), height);
        QPainterPath arch;
        arch.moveTo(0, baseline);
        arch.cubicTo(kChord / 3, baseline - 12, 2 * kChord / 3, baseline - 12, kChord, baseline);
        std::unique_ptr<JXBezierPathFlattener> path = JXBezierPathFlattener::create(arch, 0);
        path->setYLocation(y);
        path->setYOffset(height);
        return path;
    }
    float lineWidthForLineAtY(float y, float height) override
    {
        JXTextView::lineWidthForLineAtY(y, height);
        return computedTextRegionWidth();
    }
};

// The dark rows of column `x`: first and count.
std::pair<int, int> darkRows(const QImage &image, int x)
{
    int first = -1;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        if (qGray(image.pixel(x, y)) < 128) {
            if (first < 0)
                first = y;
            ++count;
        }
    }
    return {first, count};
}

} // namespace

TEST(JXTextViewTest, LayoutIsMeasuredAtSeventyTwoDpiWithoutHinting)
{
    QTextDocument text;
    setText(text, QStringLiteral("Hxg"));
    JXTextView view(QRectF(0, 0, 300, 100), &text);
    const QList<QRectF> rects = view.layoutManager().rectArrayForGlyphRange({0, 3});
    ASSERT_EQ(rects.size(), 1);
    EXPECT_NEAR(rects.first().width(), 21.33, 0.01);
}

TEST(JXTextViewTest, FamiliesResolveToTheFacesTheEngineMeasures)
{
    struct Case {
        const char *family;
        bool bold;
        const char *resolved; // what the face's family name starts with
    };
    const Case cases[] = {
        {"Helvetica", false, "Nimbus Sans"},        {"Arial", false, "Nimbus Sans"},
        {"Times New Roman", false, "Nimbus Roman"}, {"Helvetica-Bold", false, "Nimbus Sans"},
        {"DejaVu Sans", false, "DejaVu Sans"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        QTextCharFormat format;
        format.setFontFamilies(QStringList{QString::fromLatin1(c.family)});
        const QFont font = JXLayoutManager::layoutFont(format);
        EXPECT_TRUE(font.families().value(0).startsWith(QLatin1String(c.resolved))) << font.families().value(0).toStdString();
        EXPECT_TRUE(font.styleStrategy() & QFont::PreferNoShaping);
    }
    QTextCharFormat bold;
    bold.setFontFamilies(QStringList{QStringLiteral("Helvetica-Bold")});
    EXPECT_EQ(JXLayoutManager::layoutFont(bold).weight(), QFont::Bold);
}

TEST(JXTextViewTest, EveryLinePathLiesOnItsLinesBaseline)
{
    // Lines of three sizes, wrapped and broken: each line path runs along the baseline the
    // layout gives the line, whatever the heights of the lines above.
    QTextDocument text;
    QTextCursor cursor(&text);
    const double sizes[] = {12, 24, 9};
    for (double size : sizes) {
        QTextCharFormat format;
        format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
        format.setFontPointSize(size);
        cursor.insertText(QStringLiteral("Some words that wrap over more than one line here "), format);
        cursor.insertText(QStringLiteral("\n"));
    }
    JXTextView view(QRectF(0, 0, 160, 400), &text);
    view.performLayoutForDrawRect(view.bounds());
    const auto &fragments = view.layoutManager().lineFragments();
    ASSERT_GT(fragments.size(), 6u);
    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        SCOPED_TRACE(fragment.rect.y());
        // The empty line after the last paragraph break has no text to measure: the text ran
        // out above it, and it takes the fixed fallback (checked in BaselineRules).
        if (fragment.range.length == 0)
            continue;
        JXBezierPathFlattener *path = view.firstPath()->pathForYLocation(float(fragment.rect.y()));
        ASSERT_NE(path, nullptr);
        EXPECT_FLOAT_EQ(path->yLocation(), float(fragment.rect.y()));
        EXPECT_NEAR(path->pointAtDistance(0, 0).y(), fragment.rect.y() + fragment.ascent, 1e-3);
        EXPECT_FLOAT_EQ(path->length(), 160);
    }
    EXPECT_EQ(view.textContainer().drawnRange(), (JXGlyphRange{0, view.layoutManager().numberOfGlyphs()}));

    // The walk kept between lines answers as a fresh one does: asked bottom up, each question
    // starts again from the top.
    for (auto it = fragments.rbegin(); it != fragments.rend(); ++it) {
        if (it->range.length == 0 || it->rect.y() == 0)
            continue;
        SCOPED_TRACE(it->rect.y());
        const float height = float(it->rect.height());
        EXPECT_NEAR(view.baselineStartingLineAtY(float(it->rect.y()), 160, height), height - it->ascent, 1e-3);
    }
}

TEST(JXTextViewTest, BaselineRules)
{
    struct Case {
        const char *name;
        QString text;
        double width;
        bool trackingInside;
        float y;
        float expected; // -1: the layout's own answer (checked separately)
    };
    const float h = 12;
    const Case cases[] = {
        {"a path shorter than 10: a sixth of the height", QStringLiteral("ab cd ef gh"), 8, false, 20, h / 6},
        {"the same with trackingInside: five sixths", QStringLiteral("ab cd ef gh"), 8, true, 20, 5 * h / 6},
        {"text that ends above the line: a sixth", QStringLiteral("one line"), 200, false, 60, h / 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        setText(text, c.text);
        JXTextView view(QRectF(0, 0, c.width, 300), &text);
        view.setTrackingInside(c.trackingInside);
        view.performLayoutForDrawRect(view.bounds());
        ASSERT_NE(view.firstPath(), nullptr);
        EXPECT_FLOAT_EQ(view.baselineStartingLineAtY(c.y, float(c.width), h), c.expected);
    }

    // An empty text: the first line is measured on a space, and a line inside the first answers
    // the fixed offset of 12 from its top.
    QTextDocument empty;
    JXTextView view(QRectF(0, 0, 200, 300), &empty);
    view.performLayoutForDrawRect(view.bounds());
    ASSERT_EQ(view.layoutManager().lineFragments().size(), 1u);
    const JXLayoutManager::LineFragment line = view.layoutManager().lineFragments().front();
    EXPECT_GT(line.ascent, 5);
    EXPECT_NEAR(view.firstPath()->pointAtDistance(0, 0).y(), line.ascent, 1e-3);
    EXPECT_FLOAT_EQ(view.baselineStartingLineAtY(5, 200, h), float(line.rect.height()) - 12.0f);
    view.setTrackingInside(true);
    EXPECT_FLOAT_EQ(view.baselineStartingLineAtY(5, 200, h), 12.0f);
}

TEST(JXTextViewTest, TrackingInsideRebuildsThePathsAtTheNextDrawingOnly)
{
    QTextDocument text;
    setText(text, QStringLiteral("first line\nsecond line"));
    JXTextView view(QRectF(0, 0, 200, 100), &text);
    view.performLayoutForDrawRect(view.bounds());
    const auto fragments = view.layoutManager().lineFragments();
    ASSERT_EQ(fragments.size(), 2u);
    const float second = float(fragments[1].rect.y());
    const double before = view.firstPath()->pathForYLocation(second)->pointAtDistance(0, 0).y();
    EXPECT_NEAR(before, fragments[1].rect.y() + fragments[1].ascent, 1e-3);

    view.setTrackingInside(false); // unchanged: nothing happens
    view.setTrackingInside(true);
    EXPECT_NEAR(view.firstPath()->pathForYLocation(second)->pointAtDistance(0, 0).y(), before, 1e-6);

    QImage image(200, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    view.drawRect(painter, view.bounds());
    painter.end();
    // Now the second line's baseline sits its ascent above the bottom of the line.
    const auto &now = view.layoutManager().lineFragments();
    const double after = view.firstPath()->pathForYLocation(float(now[1].rect.y()))->pointAtDistance(0, 0).y();
    EXPECT_NEAR(after, now[1].rect.y() + now[1].rect.height() - now[1].ascent, 1e-3);
}

TEST(JXTextViewTest, LastDisplayedIndexWithAttribute)
{
    struct Case {
        const char *name;
        QString text;
        int underlinedFrom;
        int underlinedLength;
        int attribute;
        int expected;
    };
    const Case cases[] = {
        {"empty text", QString(), 0, 0, -1, -1},
        {"no character carries the attribute", QStringLiteral("hello world"), 0, 0, QTextFormat::TextUnderlineStyle, -1},
        {"the last one that does", QStringLiteral("hello world"), 2, 5, QTextFormat::TextUnderlineStyle, 6},
        {"any attribute: the last character", QStringLiteral("hello world"), 0, 0, -1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        setText(text, c.text);
        if (c.underlinedLength > 0) {
            QTextCursor cursor(&text);
            cursor.setPosition(c.underlinedFrom);
            cursor.setPosition(c.underlinedFrom + c.underlinedLength, QTextCursor::KeepAnchor);
            QTextCharFormat underline;
            underline.setFontUnderline(true);
            cursor.mergeCharFormat(underline);
        }
        JXTextView view(QRectF(0, 0, 200, 100), &text);
        EXPECT_EQ(view.lastDisplayedIndexWithAttribute(c.attribute), c.expected);
        EXPECT_TRUE(view.textContainer().doesEnd());
    }
}

TEST(JXTextViewTest, DrawsOneGlyphPerCharacterOnTheBaselinesIntoPDF)
{
    QTemporaryDir dir;
    const char *families[] = {"Helvetica", "Arial", "DejaVu Sans"};
    for (const char *family : families) {
        SCOPED_TRACE(family);
        QTextDocument text;
        setText(text, kSample, QString::fromLatin1(family));
        JXTextView view(QRectF(0, 0, 220, 40), &text);
        const QByteArray pdf = pdfOf(view);
        const MutoolPage page = traced(dir, QStringLiteral("sample.pdf"), pdf);
        const std::vector<Placed> expected = layoutOrigins(view);
        // Every character but the two blanks, which leave no ink.
        ASSERT_EQ(expected.size(), size_t(kSample.size() - 2));
        ASSERT_EQ(page.glyphs.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const MutoolGlyph &glyph = page.glyphs[i];
            EXPECT_EQ(glyph.unicode, expected[i].characters);
            EXPECT_NEAR(glyph.position.x(), expected[i].origin.x(), 0.05);
            EXPECT_NEAR(glyph.position.y(), 40 - expected[i].origin.y(), 0.05);
            EXPECT_NEAR(angleOf(glyph), 0, 1e-3);
            if (QByteArray(family) != "DejaVu Sans")
                EXPECT_TRUE(glyph.font.contains(QLatin1String("NimbusSans"))) << glyph.font.toStdString();
        }
        EXPECT_EQ(pdfText(dir, QStringLiteral("sample.pdf"), pdf), kSample);
    }
}

TEST(JXTextViewTest, ACombiningAccentIsDrawnOnceWithItsBase)
{
    QTemporaryDir dir;
    const QString string = QStringLiteral("ae\u0301b");
    for (const char *family : {"Helvetica", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        QTextDocument text;
        setText(text, string, QString::fromLatin1(family));
        JXTextView view(QRectF(0, 0, 100, 30), &text);
        const MutoolPage page = traced(dir, QStringLiteral("accent.pdf"), pdfOf(view));
        QString drawn;
        for (const MutoolGlyph &glyph : page.glyphs)
            drawn += glyph.unicode;
        // The base and its accent come once each (in either order: the accent may come from a
        // fallback face, drawn as a run of its own), or once as one precomposed glyph.
        auto sorted = [](QString s) {
            std::sort(s.begin(), s.end());
            return s;
        };
        EXPECT_TRUE(sorted(drawn) == sorted(string) || drawn == string.normalized(QString::NormalizationForm_C))
            << drawn.toStdString();
    }
}

TEST(JXTextViewTest, GlyphsFollowACurvedPathAndStopAtItsEnd)
{
    QTemporaryDir dir;
    QTextDocument text;
    setText(text, kSample);
    ArchView view(QRectF(0, 0, 220, 40), &text);
    const QByteArray pdf = pdfOf(view);
    const MutoolPage page = traced(dir, QStringLiteral("arch.pdf"), pdf);

    // What the view should have drawn: each cluster whose centre lies on the arch, turned by
    // the arch's direction there.
    JXLayoutManager &layout = view.layoutManager();
    const auto &fragment = layout.lineFragments().front();
    JXBezierPathFlattener *path = view.firstPath()->pathForYLocation(float(fragment.rect.y()));
    ASSERT_NE(path, nullptr);
    std::vector<double> angles;
    QString drawn;
    for (int glyph = 0; glyph < kSample.size(); ++glyph) {
        const float width = float(layout.rectArrayForGlyphRange({glyph, 1}).first().width());
        const float middle = float(layout.locationForGlyphAtIndex(glyph).x()) + width / 2;
        if (middle > path->length())
            break;
        if (kSample.at(glyph).isSpace())
            continue;
        drawn += kSample.at(glyph);
        const int segment = path->lineSegmentAtDistance(middle);
        angles.push_back(path->angleDegreesOfLineSegment(segment, path->pointAtDistance(middle, segment)));
    }
    ASSERT_GT(angles.size(), 4u);
    ASSERT_LT(angles.size(), size_t(kSample.size() - 2)); // some glyphs fall past the end
    ASSERT_EQ(page.glyphs.size(), angles.size());
    for (size_t i = 0; i < angles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.glyphs[i].unicode, drawn.mid(int(i), 1));
        // Turned clockwise on the y-down view is turned the other way in PDF's y-up space.
        EXPECT_LT(angleDifference(angleOf(page.glyphs[i]), -angles[i]), 0.1) << angleOf(page.glyphs[i]) << " " << angles[i];
    }
    // The arch rises then falls: the first glyph leans up, the last drawn one down.
    EXPECT_GT(angleOf(page.glyphs.front()), 5);
    EXPECT_LT(angleOf(page.glyphs.back()), -5);
}

TEST(JXTextViewTest, TheRendererDrawsTheViewIntoPDFUnchanged)
{
    QTemporaryDir dir;
    QTextDocument text;
    setText(text, kSample);
    JXTextView view(QRectF(0, 0, 220, 40), &text);
    const MutoolPage direct = traced(dir, QStringLiteral("direct.pdf"), pdfOf(view));

    JXPDFImageRenderer renderer(QRectF(0, 0, 220, 40));
    renderer.setTextView(&view, QPointF(), QPointF());
    const QByteArray rendered = renderer.pdfDataInsideRect(renderer.bounds());
    const MutoolPage page = traced(dir, QStringLiteral("rendered.pdf"), rendered);
    EXPECT_EQ(pdfText(dir, QStringLiteral("rendered.pdf"), rendered), kSample);
    ASSERT_EQ(page.glyphs.size(), direct.glyphs.size());
    for (size_t i = 0; i < page.glyphs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.glyphs[i].unicode, direct.glyphs[i].unicode);
        EXPECT_NEAR(page.glyphs[i].position.x(), direct.glyphs[i].position.x(), 0.05);
        EXPECT_NEAR(page.glyphs[i].position.y(), direct.glyphs[i].position.y(), 0.05);
    }

    // A bare document given to the renderer is drawn by a view on baselines too: one glyph per
    // character, no ligature in "office" even where the face has one.
    QTextDocument dejavu;
    setText(dejavu, kSample, QStringLiteral("DejaVu Sans"));
    JXPDFImageRenderer documentRenderer(QRectF(0, 0, 220, 40));
    documentRenderer.setTextView(&dejavu, QPointF(), QPointF());
    const QByteArray documentPdf = documentRenderer.pdfDataInsideRect(documentRenderer.bounds());
    EXPECT_EQ(traced(dir, QStringLiteral("document.pdf"), documentPdf).glyphs.size(), size_t(kSample.size() - 2));
    EXPECT_EQ(pdfText(dir, QStringLiteral("document.pdf"), documentPdf), kSample);
}

TEST(JXTextViewTest, UnderlinesHangBelowTheBaselineByTheFontsMetrics)
{
    struct Case {
        const char *name;
        QString family; // empty: the run has no font
        double offset;  // below the baseline
        double width;
    };
    QTextCharFormat helvetica;
    helvetica.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    helvetica.setFontPointSize(12);
    const QFontMetricsF metrics(JXLayoutManager::layoutFont(helvetica), JXLayoutManager::layoutDevice());
    const Case cases[] = {
        {"no font: 1.0 below, 0.5 wide", QString(), 1.0, 0.5},
        {"Helvetica: the face's own position and thickness", QStringLiteral("Helvetica"), metrics.underlinePos(),
         metrics.lineWidth()},
    };
    const int zoom = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        setText(text, QStringLiteral("a          b"), c.family);
        QTextCursor cursor(&text);
        cursor.setPosition(2);
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        cursor.mergeCharFormat(underline);
        JXTextView view(QRectF(0, 0, 200, 30), &text);
        QImage image(200 * zoom, 30 * zoom, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        view.drawRect(painter, view.bounds());
        painter.end();
        const JXLayoutManager::LineFragment line = view.layoutManager().lineFragments().front();
        const double x = view.layoutManager().locationForGlyphAtIndex(6).x();
        const auto [first, count] = darkRows(image, int(x * zoom));
        const double centre = (line.rect.y() + line.ascent + c.offset) * zoom;
        EXPECT_NEAR(first + count / 2.0, centre, 1.0);
        EXPECT_NEAR(count, c.width * zoom, 1.0);
    }
}

TEST(JXTextViewTest, SelectionBandCoversExactlyItsCharacters)
{
    const QString string = QStringLiteral("a fi b e\u0301 c");
    QTextDocument text;
    setText(text, string);
    JXTextView view(QRectF(0, 0, 200, 30), &text);
    struct Case {
        const char *name;
        JXGlyphRange range;
    };
    const Case cases[] = {{"fi", {2, 2}}, {"e with a combining accent", {7, 2}}};
    const int zoom = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(200 * zoom, 30 * zoom, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        view.setDrawsToScreen(true);
        view.colorRange(painter, view.layoutManager().numberOfGlyphs(), c.range, Qt::red);
        painter.end();
        const QRectF expected = view.layoutManager().rectArrayForGlyphRange(c.range).first();
        // The characters' own extent: from the first one's place to the next character's.
        EXPECT_NEAR(expected.x(), view.layoutManager().locationForGlyphAtIndex(c.range.location).x(), 1e-6);
        EXPECT_NEAR(expected.right(), view.layoutManager().locationForGlyphAtIndex(c.range.end()).x(), 1e-6);
        QRect red;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60)
                    red |= QRect(x, y, 1, 1);
        EXPECT_NEAR(red.left(), expected.left() * zoom, 1.0);
        EXPECT_NEAR(red.right() + 1, expected.right() * zoom, 1.0);
        EXPECT_NEAR(red.top(), expected.top() * zoom, 1.0);
        EXPECT_NEAR(red.bottom() + 1, expected.bottom() * zoom, 1.0);
    }
}

TEST(JXTextViewTest, ALongTextBreaksTheSameLinesAtEveryZoom)
{
    QStringList words;
    const char *vocabulary[] = {"lorem", "ipsum", "dolor", "sit", "amet", "office", "baseline", "wörld", "fjord", "quick"};
    for (int i = 0; i < 200; ++i)
        words << QString::fromUtf8(vocabulary[(i * 7) % 10]);
    QTextDocument text;
    setText(text, words.join(QLatin1Char(' ')));
    JXTextView view(QRectF(0, 0, 250, 600), &text);

    std::vector<std::vector<JXGlyphRange>> breaks;
    std::vector<QRect> ink;
    for (int zoom : {1, 2}) {
        QImage image(250 * zoom, 600 * zoom, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(zoom, zoom);
        view.drawRect(painter, view.bounds());
        painter.end();
        std::vector<JXGlyphRange> ranges;
        for (const JXLayoutManager::LineFragment &fragment : view.layoutManager().lineFragments())
            ranges.push_back(fragment.range);
        breaks.push_back(ranges);
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        ink.push_back(box);
        // Each zoom starts from a fresh layout.
        view.setFrame(QRectF(0, 0, 250, 600 + zoom));
        view.setFrame(QRectF(0, 0, 250, 600));
        view.initPaths();
    }
    EXPECT_GT(breaks[0].size(), 20u);
    EXPECT_EQ(breaks[0], breaks[1]);
    EXPECT_NEAR(ink[1].left(), ink[0].left() * 2, 2);
    EXPECT_NEAR(ink[1].bottom(), ink[0].bottom() * 2, 3);
}

TEST(JXTextViewTest, FrameChangesAndMultilineRebuildThePaths)
{
    QTextDocument text;
    setText(text, QStringLiteral("some words to wrap in a narrow view"));
    JXTextView view(QRectF(0, 0, 300, 100), &text);
    view.performLayoutForDrawRect(view.bounds());
    EXPECT_EQ(view.layoutManager().lineFragments().size(), 1u);
    view.setFrame(QRectF(0, 0, 60, 100));
    QImage image(300, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    view.drawRect(painter, view.bounds());
    EXPECT_GT(view.layoutManager().lineFragments().size(), 2u);
    EXPECT_FLOAT_EQ(view.firstPath()->length(), 60);
    view.setMultiline(false);
    EXPECT_EQ(view.firstPath(), nullptr);
    // An unusable frame draws nothing and does not fail.
    view.setFrame(QRectF(0, 0, NAN, 10));
    view.drawRect(painter, view.bounds());
}

namespace {

void kernAll(QTextDocument &text, double kern)
{
    QTextCursor all(&text);
    all.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setProperty(kvrtf::kKernProperty, kern);
    all.mergeCharFormat(format);
}

} // namespace

// Kerning is an advance the layout adds after each character itself (Qt's letter spacing
// changes nothing on the 72-dpi device): places, rectangles, the caret, hit-testing and the
// glyphs drawn into PDF all move by it.
TEST(JXTextViewTest, KerningIsAnAdvanceAfterEachCharacter)
{
    QTemporaryDir dir;
    const QString hello = QStringLiteral("Hello world");
    QTextDocument text;
    setText(text, hello);
    JXTextView view(QRectF(0, 0, 220, 40), &text);
    std::vector<double> natural;
    for (int i = 0; i < hello.size(); ++i)
        natural.push_back(view.layoutManager().locationForGlyphAtIndex(i).x());
    const double naturalWidth = view.layoutManager().rectArrayForGlyphRange({0, int(hello.size())}).value(0).width();
    EXPECT_NEAR(naturalWidth, 59.28, 0.05);

    kernAll(text, -2);
    JXLayoutManager &layout = view.layoutManager();
    for (int i = 0; i < hello.size(); ++i)
        EXPECT_NEAR(layout.locationForGlyphAtIndex(i).x(), natural[size_t(i)] - 2 * i, 1e-3) << i;
    const QList<QRectF> whole = layout.rectArrayForGlyphRange({0, int(hello.size())});
    ASSERT_EQ(whole.size(), 1);
    EXPECT_NEAR(whole.first().width(), naturalWidth - 22, 1e-3);
    // The caret after the last character, as editing asks for it.
    EXPECT_NEAR(view.locationForGlyphRange({int(hello.size()) - 1, 1}).x(), naturalWidth - 22, 1e-3);

    // A point just inside each character's kerned place finds that character.
    const double middle = layout.lineFragments().at(0).rect.center().y();
    for (int i = 0; i < hello.size(); ++i)
        EXPECT_EQ(view.characterLocationAtRectPoint(QPointF(natural[size_t(i)] - 2 * i + 0.1, middle)), i) << i;

    // Drawn into PDF, each glyph sits where the kerned layout puts it: "d" 20 points early.
    const QByteArray pdf = pdfOf(view);
    const MutoolPage page = traced(dir, QStringLiteral("kerned.pdf"), pdf);
    const std::vector<Placed> expected = layoutOrigins(view);
    ASSERT_EQ(page.glyphs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page.glyphs[i].unicode, expected[i].characters);
        EXPECT_NEAR(page.glyphs[i].position.x(), expected[i].origin.x(), 0.05) << i;
    }
    EXPECT_NEAR(page.glyphs.back().position.x(), natural[10] - 20, 0.05);
}

// Lines break where the kerned text fits, alignment spreads what the kerned line leaves, and
// the baseline walk breaks the lines the layout breaks.
TEST(JXTextViewTest, KernedLinesBreakAndAlignByTheirKernedWidth)
{
    struct Case {
        const char *name;
        double kern;
        double width;
        int alignment; // Qt::Alignment
        int lines;
    };
    const Case cases[] = {
        {"unkerned, 59.28 wraps in 50", 0, 50, Qt::AlignLeft, 2},
        {"tightened to 37.28 it fits", -2, 50, Qt::AlignLeft, 1},
        {"but not in 36", -2, 36, Qt::AlignLeft, 2},
        {"widened to 70.28 it wraps in 65", 1, 65, Qt::AlignLeft, 2},
        {"right aligned", -2, 100, Qt::AlignRight, 1},
        {"centred", -2, 100, Qt::AlignHCenter, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument text;
        setText(text, QStringLiteral("Hello world"));
        kernAll(text, c.kern);
        QTextCursor cursor(&text);
        QTextBlockFormat block;
        block.setAlignment(Qt::Alignment(c.alignment));
        cursor.mergeBlockFormat(block);
        JXTextView view(QRectF(0, 0, c.width, 100), &text);
        view.performLayoutForDrawRect(view.bounds());
        JXLayoutManager &layout = view.layoutManager();
        const auto &fragments = layout.lineFragments();
        ASSERT_EQ(int(fragments.size()), c.lines);
        for (const JXLayoutManager::LineFragment &fragment : fragments) {
            QString visible = layout.text().mid(fragment.range.location, fragment.range.length);
            const int inked = int(QStringView(visible).trimmed().size());
            const QRectF used = layout.rectArrayForGlyphRange({fragment.range.location, inked}).first();
            EXPECT_LE(used.right(), c.width + 1e-3);
            if (c.alignment == Qt::AlignRight)
                EXPECT_NEAR(used.right(), c.width, 1e-3);
            if (c.alignment == Qt::AlignHCenter)
                EXPECT_NEAR(used.center().x(), c.width / 2, 1e-3);
        }
    }

    // Justified: every line but the last runs to the right edge.
    QTextDocument text;
    setText(text, QStringLiteral("Hello world again and again and once more"));
    kernAll(text, -1);
    QTextCursor cursor(&text);
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    cursor.mergeBlockFormat(justified);
    JXTextView view(QRectF(0, 0, 80, 200), &text);
    view.performLayoutForDrawRect(view.bounds());
    JXLayoutManager &layout = view.layoutManager();
    const auto &fragments = layout.lineFragments();
    ASSERT_GE(fragments.size(), 3u);
    for (size_t i = 0; i + 1 < fragments.size(); ++i) {
        const QString line = layout.text().mid(fragments[i].range.location, fragments[i].range.length);
        const int inked = int(QStringView(line).trimmed().size());
        EXPECT_NEAR(layout.rectArrayForGlyphRange({fragments[i].range.location, inked}).first().right(), 80, 0.01) << i;
    }

    // A long tightened paragraph: every line fits, and none could have taken the next word.
    QStringList words;
    const char *vocabulary[] = {"lorem", "ipsum", "dolor", "sit", "amet", "office", "baseline", "fjord", "a", "quick"};
    for (int i = 0; i < 150; ++i)
        words << QString::fromLatin1(vocabulary[(i * 7) % 10]);
    QTextDocument tight;
    setText(tight, words.join(QLatin1Char(' ')));
    kernAll(tight, -2);
    JXTextView tightView(QRectF(0, 0, 90, 2000), &tight);
    tightView.performLayoutForDrawRect(tightView.bounds());
    JXLayoutManager &tightLayout = tightView.layoutManager();
    const auto &tightLines = tightLayout.lineFragments();
    ASSERT_GT(tightLines.size(), 10u);
    const double kernedSpace = 3.336 - 2;
    for (size_t i = 0; i < tightLines.size(); ++i) {
        SCOPED_TRACE(i);
        const JXGlyphRange range = tightLines[i].range;
        const int inked = int(QStringView(tightLayout.text()).mid(range.location, range.length).trimmed().size());
        const double right = tightLayout.rectArrayForGlyphRange({range.location, inked}).first().right();
        EXPECT_LE(right, 90 + 1e-3);
        if (i + 1 == tightLines.size())
            continue;
        const JXGlyphRange next = tightLines[i + 1].range;
        const int word = int(QStringView(tightLayout.text()).mid(next.location, next.length).indexOf(u' '));
        const double nextWord =
            tightLayout.rectArrayForGlyphRange({next.location, word < 0 ? next.length : word}).first().width();
        EXPECT_GT(right + kernedSpace + nextWord, 90 - 0.01);
    }

    // Two sizes, the first paragraph kerned so that it breaks into fewer lines than unkerned:
    // each line's path lies on that line's baseline only if the walk broke the same lines.
    QTextDocument mixed;
    QTextCursor mixer(&mixed);
    QTextCharFormat small;
    small.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
    small.setFontPointSize(12);
    small.setProperty(kvrtf::kKernProperty, -1.5);
    mixer.insertText(QStringLiteral("Some words that wrap over more than one line here and there too\n"), small);
    QTextCharFormat big = small;
    big.setFontPointSize(24);
    big.clearProperty(kvrtf::kKernProperty);
    mixer.insertText(QStringLiteral("Big words wrap too"), big);
    JXTextView mixedView(QRectF(0, 0, 160, 400), &mixed);
    mixedView.performLayoutForDrawRect(mixedView.bounds());
    auto smallLines = [](JXTextView &laid) {
        return std::count_if(laid.layoutManager().lineFragments().begin(), laid.layoutManager().lineFragments().end(),
                             [](const JXLayoutManager::LineFragment &fragment) { return fragment.block == 0; });
    };
    QTextDocument unkerned;
    setText(unkerned, mixed.firstBlock().text());
    JXTextView unkernedView(QRectF(0, 0, 160, 400), &unkerned);
    EXPECT_LT(smallLines(mixedView), smallLines(unkernedView));
    for (const JXLayoutManager::LineFragment &fragment : mixedView.layoutManager().lineFragments()) {
        SCOPED_TRACE(fragment.rect.y());
        JXBezierPathFlattener *path = mixedView.firstPath()->pathForYLocation(float(fragment.rect.y()));
        ASSERT_NE(path, nullptr);
        EXPECT_NEAR(path->pointAtDistance(0, 0).y(), fragment.rect.y() + fragment.ascent, 1e-3);
    }
}

// Paragraph indents and spacing, as RTF states them, move the lines they belong to: the first
// line starts at the first-line indent and the others at the left one, lines end short of the
// right indent, and a paragraph's space before and the one above's space after lie between
// them. The paths still run along the lines' baselines, and written out and read back as RTF
// the text lays out the same.
TEST(JXTextViewTest, ParagraphIndentsAndSpacingAreLaidOut)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\fs24 "
                           "\\li720\\fi360\\ri1440\\sa120 One two three four five six seven eight nine ten\\par "
                           "\\pard\\sb240 Eleven twelve\\par "
                           "\\pard Thirteen}";
    QTextDocument text;
    ASSERT_TRUE(kvrtf::read(rtf, text).complete);
    JXTextView view(QRectF(0, 0, 240, 400), &text);
    view.performLayoutForDrawRect(view.bounds());
    JXLayoutManager &layout = view.layoutManager();
    const std::vector<JXLayoutManager::LineFragment> fragments = layout.lineFragments();
    ASSERT_GE(fragments.size(), 4u);
    const auto lineStart = [&layout](const JXLayoutManager::LineFragment &fragment) {
        return layout.locationForGlyphAtIndex(fragment.range.location).x();
    };
    const auto lineRight = [&layout](const JXLayoutManager::LineFragment &fragment) {
        const QList<QRectF> used = layout.rectArrayForGlyphRange({fragment.range.location, fragment.range.length - 1});
        return used.isEmpty() ? 0.0 : used.first().right();
    };
    EXPECT_NEAR(lineStart(fragments[0]), 54, 1e-3) << "first-line indent";
    EXPECT_NEAR(lineStart(fragments[1]), 36, 1e-3) << "left indent";
    EXPECT_EQ(fragments[1].block, 0) << "the first paragraph wraps";
    EXPECT_LE(lineRight(fragments[0]), 240 - 72 + 1e-3) << "right indent";
    size_t second = 0;
    while (second < fragments.size() && fragments[second].block != 1)
        ++second;
    ASSERT_LT(second + 1, fragments.size());
    const QRectF above = fragments[second - 1].rect;
    EXPECT_NEAR(fragments[second].rect.y(), above.bottom() + 6 + 12, 1e-3) << "6 after, then 12 before";
    EXPECT_NEAR(lineStart(fragments[second]), 0, 1e-3) << "\\pard drops the indents";
    EXPECT_NEAR(fragments[second + 1].rect.y(), fragments[second].rect.bottom(), 1e-3) << "no space of its own";

    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        SCOPED_TRACE(fragment.rect.y());
        JXBezierPathFlattener *path = view.firstPath()->pathForYLocation(float(fragment.rect.y()));
        ASSERT_NE(path, nullptr);
        EXPECT_NEAR(path->pointAtDistance(0, 0).y(), fragment.rect.y() + fragment.ascent, 1e-3);
    }

    QTextDocument back;
    ASSERT_TRUE(kvrtf::read(kvrtf::write(text), back).complete);
    JXTextView reread(QRectF(0, 0, 240, 400), &back);
    reread.performLayoutForDrawRect(reread.bounds());
    const std::vector<JXLayoutManager::LineFragment> again = reread.layoutManager().lineFragments();
    ASSERT_EQ(again.size(), fragments.size());
    for (size_t k = 0; k < again.size(); ++k) {
        EXPECT_EQ(again[k].range, fragments[k].range);
        EXPECT_EQ(again[k].rect, fragments[k].rect);
        EXPECT_EQ(reread.layoutManager().locationForGlyphAtIndex(again[k].range.location),
                  layout.locationForGlyphAtIndex(fragments[k].range.location));
    }
}

namespace {

// A few paragraphs of several lines each, some words underlined.
void setParagraphs(QTextDocument &text)
{
    QString string;
    for (int paragraph = 0; paragraph < 3; ++paragraph) {
        if (paragraph > 0)
            string += QChar(u'\n');
        for (int word = 0; word < 24; ++word)
            string += QStringLiteral("fox%1 ").arg(paragraph * 100 + word);
    }
    setText(text, string);
    QTextCursor underline(&text);
    underline.setPosition(40);
    underline.setPosition(60, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setFontUnderline(true);
    underline.mergeCharFormat(format);
}

constexpr int kZoom = 2;

// The view drawn on white at kZoom, its drawing asked for `rect` and clipped to `clip`.
QImage drawnView(JXTextView &view, const QRectF &rect, const QRectF &clip)
{
    QImage image((view.bounds().size() * kZoom).toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(kZoom, kZoom);
    painter.setClipRect(clip);
    view.drawRect(painter, rect);
    return image;
}

// The pixels (at kZoom) where two drawings differ, as one rectangle in view coordinates.
QRectF differing(const QImage &a, const QImage &b)
{
    QRect pixels;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                pixels |= QRect(x, y, 1, 1);
    return pixels.isEmpty() ? QRectF()
                            : QRectF(double(pixels.x()) / kZoom, double(pixels.y()) / kZoom,
                                     double(pixels.width()) / kZoom, double(pixels.height()) / kZoom);
}

bool inked(const QImage &image, const QRectF &rect)
{
    const QRect pixels = QRectF(rect.topLeft() * kZoom, rect.size() * kZoom).toAlignedRect() & image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

} // namespace

// A pass that repaints part of the view (what a keystroke marked) draws there what the whole
// drawing draws, and leaves the far lines undrawn, upright or reflected.
TEST(JXTextViewTest, DrawingPartOfTheViewDrawsItAsTheWholeDrawingDoes)
{
    for (const bool reflect : {false, true}) {
        SCOPED_TRACE(reflect ? "reflected" : "upright");
        QTextDocument text;
        setParagraphs(text);
        JXTextView view(QRectF(0, 0, 180, 320), &text);
        view.setReflectVertically(reflect);
        const QImage whole = drawnView(view, view.bounds(), view.bounds());
        const std::vector<JXLayoutManager::LineFragment> lines = view.layoutManager().lineFragments();
        ASSERT_GT(lines.size(), 10u);
        // A band across the middle line, cut through the lines above and below it.
        const QRectF middle = lines[lines.size() / 2].rect;
        QRectF band(20, middle.y() - middle.height() / 2, 100, 2 * middle.height());
        if (reflect)
            band.moveTop(view.bounds().height() - band.bottom());
        const QImage part = drawnView(view, band, band);
        const QImage clipped = drawnView(view, view.bounds(), band);
        EXPECT_EQ(differing(part, clipped), QRectF());
        EXPECT_TRUE(inked(part, band));
        // The first and last lines lie far from the band: not drawn when nothing clips them.
        const QImage unclipped = drawnView(view, band, view.bounds());
        for (const JXLayoutManager::LineFragment &far : {lines.front(), lines.back()}) {
            const QRectF shown = reflect ? QRectF(far.rect.x(), view.bounds().height() - far.rect.bottom(), far.rect.width(), far.rect.height())
                                         : far.rect;
            EXPECT_TRUE(inked(whole, shown));
            EXPECT_FALSE(inked(unclipped, shown));
        }
    }
}

// After an edit the lines it changed are told, old and new places: every pixel that differs
// between the drawings before and after lies inside them, and a letter typed at the end of a
// paragraph leaves the lines above alone.
TEST(JXTextViewTest, AnEditTellsTheLinesItChanged)
{
    struct Edit {
        const char *name;
        int location;
        int removed;
        QString inserted;
        bool endsAtTheParagraph; // the change reaches no line above the edit's paragraph's last
    };
    QTextDocument probe;
    setParagraphs(probe);
    const int firstBreak = int(probe.toPlainText().indexOf(QChar(u'\n')));
    const Edit edits[] = {
        {"a letter at a paragraph's end", firstBreak, 0, QStringLiteral("x"), true},
        {"a word early in the first line", 3, 0, QStringLiteral("wide "), false},
        {"a line's worth deleted", 10, 60, QString(), false},
        {"a paragraph break", 20, 0, QStringLiteral("\n"), false},
        {"the second paragraph joined to the first", firstBreak, 1, QString(), false},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        QTextDocument text;
        setParagraphs(text);
        JXTextView view(QRectF(0, 0, 180, 300), &text);
        const QImage before = drawnView(view, view.bounds(), view.bounds());
        const JXTextView::LineSnapshot snapshot = view.snapshotLines();
        ASSERT_TRUE(snapshot.laidOut);
        QTextCursor cursor(&text);
        cursor.setPosition(edit.location);
        cursor.setPosition(edit.location + edit.removed, QTextCursor::KeepAnchor);
        cursor.insertText(edit.inserted);
        const std::optional<QRectF> changed =
            view.changedLinesRect(snapshot, edit.location, edit.removed, int(edit.inserted.size()));
        ASSERT_TRUE(changed);
        const QImage after = drawnView(view, view.bounds(), view.bounds());
        const QRectF differs = differing(before, after);
        ASSERT_FALSE(differs.isEmpty());
        EXPECT_TRUE(changed->contains(differs)) << "changed " << changed->y() << "+" << changed->height() << ", differs "
                                                << differs.y() << "+" << differs.height();
        if (edit.endsAtTheParagraph)
            EXPECT_GT(changed->top(), view.layoutManager().lineFragments().front().rect.bottom());
    }
    // Without a layout taken before, nothing is told: the caller redraws the whole view.
    QTextDocument text;
    setParagraphs(text);
    JXTextView view(QRectF(0, 0, 180, 300), &text);
    EXPECT_FALSE(view.changedLinesRect(view.snapshotLines(), 0, 0, 1));
}
