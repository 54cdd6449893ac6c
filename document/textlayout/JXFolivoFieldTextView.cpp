#include "JXFolivoFieldTextView.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXLayoutManager.h"
#include "KVColor.h"
#include "KVPDFAnnotationWidgetText.h"
#include "KVPDFExceptions.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// The margin between the border and the text: 1 point across, 2 points down.
constexpr double kMarginX = 1.0;
constexpr double kMarginY = 2.0;

// The lighter and darker bands' colours of the beveled and inset styles, as readers draw them.
QColor darker(const QColor &color) { return QColor::fromRgbF(color.redF() / 2, color.greenF() / 2, color.blueF() / 2); }

} // namespace

// ---- Border --------------------------------------------------------------------------------------

JXFolivoFieldBorder::Style JXFolivoFieldBorder::styleFromName(QByteArrayView name)
{
    if (name == "D")
        return Style::Dashed;
    if (name == "B")
        return Style::Beveled;
    if (name == "I")
        return Style::Inset;
    if (name == "U")
        return Style::Underline;
    return Style::Solid;
}

JXFolivoFieldBorder JXFolivoFieldBorder::fromWidget(KVPDFAnnotationWidgetText &widget)
{
    JXFolivoFieldBorder border;
    border.width = widget.strokeWidth();
    for (double length : widget.strokePattern())
        border.dashes.append(length);
    if (const std::optional<KVColor> color = widget.color(); color && color->isValid())
        border.color = color->toQColor();
    if (const std::optional<KVColor> fill = widget.fillColor(); fill && fill->isValid())
        border.background = fill->toQColor();
    if (const auto &annotation = widget.annotDict()) {
        try {
            if (auto bs = kv_cast<KVPDFObjectDictionary>(annotation->resolvedObjectForKey("BS")))
                if (auto style = kv_cast<KVPDFObjectName>(bs->resolvedObjectForKey("S")))
                    border.style = styleFromName(style->bytes());
        } catch (const FolivoException &) {
            // An unreadable BS reads as absent: the widget drew it solid already.
        }
    }
    // A pattern without the dashed style is what the widget writes for a dashed border too.
    if (border.style == Style::Solid && border.dashes.size() >= 2)
        border.style = Style::Dashed;
    return border;
}

bool JXFolivoFieldBorder::drawn() const { return color.isValid() && std::isfinite(width) && width > 0; }

double JXFolivoFieldBorder::insetWidth() const { return std::isfinite(width) && width > 0 ? std::trunc(width + 0.99) : 0.0; }

void JXFolivoFieldBorder::draw(QPainter &painter, const QRectF &box) const
{
    if (!drawn() || box.width() <= 0 || box.height() <= 0)
        return;
    const double w = std::min({width, box.width() / 2, box.height() / 2});
    painter.save();
    if (style == Style::Underline) {
        QPen pen(color, w, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        const double y = box.bottom() - w / 2;
        painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        painter.restore();
        return;
    }
    if (style == Style::Beveled || style == Style::Inset) {
        // The two bands lie inside the outer rectangle, each as wide as the border: the upper
        // left one lit, the lower right one in shadow.
        const QColor light = style == Style::Beveled ? QColor(Qt::white) : QColor::fromRgbF(0.5, 0.5, 0.5);
        const QColor shade = style == Style::Inset  ? QColor::fromRgbF(0.75, 0.75, 0.75)
                             : background.isValid() ? darker(background)
                                                    : QColor::fromRgbF(0.5, 0.5, 0.5);
        const QRectF outer = box.adjusted(w, w, -w, -w);
        const QRectF inner = outer.adjusted(w, w, -w, -w);
        QPainterPath upperLeft;
        upperLeft.moveTo(outer.bottomLeft());
        upperLeft.lineTo(outer.topLeft());
        upperLeft.lineTo(outer.topRight());
        upperLeft.lineTo(inner.topRight());
        upperLeft.lineTo(inner.topLeft());
        upperLeft.lineTo(inner.bottomLeft());
        upperLeft.closeSubpath();
        QPainterPath lowerRight;
        lowerRight.moveTo(outer.topRight());
        lowerRight.lineTo(outer.bottomRight());
        lowerRight.lineTo(outer.bottomLeft());
        lowerRight.lineTo(inner.bottomLeft());
        lowerRight.lineTo(inner.bottomRight());
        lowerRight.lineTo(inner.topRight());
        lowerRight.closeSubpath();
        if (inner.width() > 0 && inner.height() > 0) {
            painter.fillPath(upperLeft, light);
            painter.fillPath(lowerRight, shade);
        }
    }
    QPen pen(color, w);
    JXBezierPathAttributeExtensions::setLineJoin(pen);
    if (style == Style::Dashed) {
        // A dashed border without its own pattern takes the default dash of three on, three off.
        pen.setCapStyle(Qt::FlatCap);
        JXBezierPathAttributeExtensions::setLinePatternFromArray(pen, dashes.isEmpty() ? QList<qreal>{3, 3} : dashes);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    painter.restore();
}

// ---- Text view -----------------------------------------------------------------------------------

JXFolivoFieldTextView::JXFolivoFieldTextView(const QRectF &frame, QTextDocument *textStorage) : JXTextView(frame, textStorage) { }

void JXFolivoFieldTextView::rebuildPaths()
{
    // A change of the multiline flag drops the paths and the layout at once.
    setMultiline(!multiline());
    setMultiline(!multiline());
}

void JXFolivoFieldTextView::setBorder(const JXFolivoFieldBorder &border)
{
    const bool moved = border.insetWidth() != m_border.insetWidth();
    m_border = border;
    if (moved)
        rebuildPaths();
}

void JXFolivoFieldTextView::setScrolls(bool scrolls)
{
    if (scrolls == m_scrolls)
        return;
    m_scrolls = scrolls;
    m_scroll = QPointF();
    rebuildPaths();
}

void JXFolivoFieldTextView::setComb(int cells)
{
    cells = std::max(0, cells);
    if (cells == m_comb)
        return;
    m_comb = cells;
    m_scroll = QPointF();
    layoutManager().setCombCells(cells);
    rebuildPaths();
}

void JXFolivoFieldTextView::setScrollOffset(QPointF offset)
{
    if (!m_scrolls || m_comb > 0)
        offset = QPointF();
    if (offset == m_scroll)
        return;
    m_scroll = offset;
    rebuildPaths();
}

double JXFolivoFieldTextView::lineWidth() const
{
    if (m_comb > 0)
        return std::max(1.0, bounds().width() - 2 * m_border.insetWidth());
    const double inside = std::max(1.0, textRect().width());
    if (!m_scrolls || multiline() || !textStorage() || textStorage()->isEmpty())
        return inside;
    // A scrolling single line is as long as its text, so it never wraps and an alignment
    // still places a text shorter than the field. A field has one font: the first
    // character's measures the line.
    QTextCursor first(textStorage());
    first.setPosition(1);
    const QFontMetricsF metrics(JXLayoutManager::layoutFont(first.charFormat()), JXLayoutManager::layoutDevice());
    return std::max(inside, std::ceil(metrics.horizontalAdvance(textStorage()->toPlainText())) + 2.0);
}

bool JXFolivoFieldTextView::scrollToCaret()
{
    if (!m_scrolls || m_comb > 0)
        return false;
    if (!multiline() && (!firstPath() || std::abs(firstPath()->length() - lineWidth()) > 0.5))
        rebuildPaths();
    const QRectF caret = computeCursorPath().boundingRect();
    if (caret.isNull() && caret.topLeft().isNull())
        return false;
    const QRectF inside = textRect();
    QPointF offset = m_scroll;
    if (caret.right() > inside.right())
        offset.rx() += caret.right() - inside.right();
    else if (caret.left() < inside.left())
        offset.rx() -= inside.left() - caret.left();
    if (multiline()) {
        if (caret.bottom() > inside.bottom())
            offset.ry() += caret.bottom() - inside.bottom();
        else if (caret.top() < inside.top())
            offset.ry() -= inside.top() - caret.top();
    }
    offset = QPointF(std::max(0.0, offset.x()), std::max(0.0, offset.y()));
    if (offset == m_scroll)
        return false;
    setScrollOffset(offset);
    return true;
}

QRectF JXFolivoFieldTextView::textRect() const { return textRectIn(bounds(), m_border); }

QRectF JXFolivoFieldTextView::textRectIn(const QRectF &all, const JXFolivoFieldBorder &border)
{
    const double inset = border.insetWidth();
    const double dx = std::min(inset + kMarginX, all.width() / 2);
    const double dy = std::min(inset + kMarginY, all.height() / 2);
    return all.adjusted(dx, dy, -dx, -dy);
}

void JXFolivoFieldTextView::drawRect(QPainter &painter, const QRectF &rect)
{
    m_border.draw(painter, bounds());
    painter.save();
    // Text scrolled or run past the box never covers the border.
    const double inset = m_border.insetWidth();
    painter.setClipRect(bounds().adjusted(inset, inset, -inset, -inset), Qt::IntersectClip);
    JXTextView::drawRect(painter, rect);
    painter.restore();
}

std::unique_ptr<JXBezierPathFlattener> JXFolivoFieldTextView::computePath(float y, float height)
{
    const QRectF inside = textRect();
    const float width = float(lineWidth());
    // Every line moves down by what the first one needs: one line sits in the middle of the
    // space inside the border however tall the field, lines of a multi-line field below the
    // top margin.
    if (y == 0) {
        double top = inside.top();
        if (!multiline()) {
            const double room = bounds().height() - 2 * m_border.insetWidth();
            top = m_border.insetWidth() + std::max(0.0, (room - height) / 2);
        }
        m_shift = float(top - m_scroll.y());
    }
    const float baseline = baselineStartingLineAtY(y, width, height);
    const double onLine = m_shift + y + height - baseline;
    QPainterPath line;
    // A comb's cells reach the border: other readers cut the whole space inside it.
    const double left = m_comb > 0 ? std::min(m_border.insetWidth(), bounds().width() / 2) : inside.left() - m_scroll.x();
    line.moveTo(left, onLine);
    line.lineTo(left + width, onLine);
    std::unique_ptr<JXBezierPathFlattener> path = JXBezierPathFlattener::create(line, height - baseline);
    path->setYLocation(y);
    path->setYOffset(height);
    return path;
}
