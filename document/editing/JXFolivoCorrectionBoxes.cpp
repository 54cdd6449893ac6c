#include "JXFolivoCorrectionBoxes.h"

#include "JXFolivoTextImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextSelection.h"
#include "JXLayoutManager.h"
#include "KVRTF.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// Room the box keeps beyond its lines: below them for descenders the clearing rectangle leaves
// out, and on the right for the last glyph's overhang.
constexpr double kBoxMargin = 2.0;

// The width of the text's longest line, laid out without wrapping, as a box that grows with
// its text measures it.
double unwrappedWidth(QTextDocument &text)
{
    JXLayoutManager layout;
    layout.setDocument(&text);
    double width = 0;
    for (const JXLayoutManager::LineFragment &fragment : layout.lineFragments()) {
        const QList<QRectF> used = layout.rectArrayForGlyphRange(fragment.range);
        if (!used.isEmpty())
            width = std::max(width, used.first().right());
    }
    return width;
}

// The same kerning on every character and paragraph mark; none at all for 0, as the stored RTF
// would give it back.
void setKerning(QTextDocument &text, double kern)
{
    auto kerned = [kern](QTextCharFormat format) {
        if (kern == 0)
            format.clearProperty(kvrtf::kKernProperty);
        else
            format.setProperty(kvrtf::kKernProperty, kern);
        return format;
    };
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Gathered first: setting a run's format may merge it with its neighbours under an iterator.
    std::vector<Run> runs;
    std::vector<int> blocks;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        blocks.push_back(block.position());
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            runs.push_back({it.fragment().position(), it.fragment().length(), it.fragment().charFormat()});
    }
    QTextCursor cursor(&text);
    cursor.beginEditBlock();
    for (const Run &run : runs) {
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(kerned(run.format));
    }
    for (const int position : blocks) {
        cursor.setPosition(position);
        cursor.setBlockCharFormat(kerned(cursor.block().charFormat()));
    }
    cursor.endEditBlock();
}

KVPDFPageString withoutTrailingBreak(KVPDFPageString text)
{
    qsizetype cut = 0;
    if (text.text.endsWith(QLatin1String("\r\n")))
        cut = 2;
    else if (text.text.endsWith(u'\n') || text.text.endsWith(u'\r') || text.text.endsWith(QChar::LineSeparator)
             || text.text.endsWith(QChar::ParagraphSeparator))
        cut = 1;
    return cut ? text.substring(0, text.size() - cut) : text;
}

std::shared_ptr<JXFolivoTextImprint> boxOver(JXFolivoPage &page, const KVPDFPageString &text, const QRectF &lines)
{
    const std::unique_ptr<QTextDocument> storage = JXFolivoTextSelection::textStorageFor(withoutTrailingBreak(text));
    JXFolivoCorrectionBoxes::kerningToFit(*storage, lines.width());
    std::shared_ptr<JXFolivoTextImprint> box = JXFolivoTextImprint::imprintWithTextStorage(*storage, &page);
    // The text space is y up with its bottom at y: the margin goes below the lines and to their
    // right. The box is laid in the lines' own frame and turned with them into the page as the
    // user sees it, so that on a turned page its text still runs along the lines it replaces.
    const QRectF placed(lines.x(), lines.y() - kBoxMargin, lines.width() + kBoxMargin, lines.height() + kBoxMargin);
    const QPointF corner = placed.topLeft() - page.textSpaceOffset();
    const std::vector<QPointF> turned = page.quadPointsWithPageRotation({corner, corner + QPointF(1, 0)});
    const QPointF along = turned[1] - turned[0];
    const double angle = std::round(std::atan2(along.y(), along.x()) * 180.0 / M_PI);
    box->setRectControlPointsOrigin(turned[0], turned[0] + QPointF(placed.width(), placed.height()), float(angle));
    return box;
}

} // namespace

std::vector<std::shared_ptr<JXFolivoTextImprint>> JXFolivoCorrectionBoxes::boxesForLines(JXFolivoPage &page,
                                                                                         const std::vector<Line> &lines)
{
    std::vector<std::shared_ptr<JXFolivoTextImprint>> boxes;
    KVPDFPageString text;
    QRectF united;
    bool building = false;
    double previousY = 0;
    for (const Line &line : lines) {
        // A line above the one before starts a new column or block: each gets a box over its
        // own lines, or one box would stretch across the gutter and cover what lies between.
        if (building && line.rect.y() > previousY) {
            boxes.push_back(boxOver(page, text, united));
            text = {};
            building = false;
        }
        text.append(line.text);
        united = building ? united.united(line.rect) : line.rect;
        building = true;
        previousY = line.rect.y();
    }
    if (building)
        boxes.push_back(boxOver(page, text, united));
    return boxes;
}

double JXFolivoCorrectionBoxes::kerningToFit(QTextDocument &text, double width)
{
    // Kerning in whole steps from 0, each the exact value the stored RTF reads back (twips).
    const double stepsPerPoint = std::round(1.0 / kKerningStep);
    const int maxSteps = int(std::lround(-kKerningFloor * stepsPerPoint));
    int steps = 0;
    setKerning(text, 0);
    // The floor bounds the loop: a text far wider than its place would otherwise be squeezed
    // step after step for ever, its glyphs piling up on each other long before it fitted.
    while (steps < maxSteps && unwrappedWidth(text) > width) {
        ++steps;
        setKerning(text, -double(steps) / stepsPerPoint);
    }
    return steps == 0 ? 0.0 : -double(steps) / stepsPerPoint;
}
