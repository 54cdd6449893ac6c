/*
 * Shows one note as a child widget over the pages and keeps its rectangle in page points, from
 * which pixel geometry, text size and painting are worked out by the zoom. Drags and animation
 * steps change m_frame and then call place(), which also runs whenever the display reports a
 * paint. A press fixes what a drag will do, dragTo() carries it out, and the release reports the
 * result to the note. Text goes both ways: refresh() brings it in from the note, typing sends it
 * back, and m_settingText keeps the first from setting off the second.
 */
#include "JXSizeDragView.h"

#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocumentWindow.h"
#include "KVPDFAnnotationText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace rules = JXFolivoNoteWindowRules;

namespace {

// Page points, multiplied by the zoom where they are used. The shadow's room lies inside the
// frame, so a frame of 200 x 150 has a body of 190 x 140.
constexpr int kShadow = 10;
constexpr int kTitleHeight = 16;
constexpr int kInfoHeight = 14;
constexpr int kGripStrip = 16;
constexpr double kTextPointSize = 11;
constexpr double kTextMargin = 4;

// The same colour as rgb(255, 251, 186) in the editor's style sheet (0.984 x 255 is about 251,
// 0.73 x 255 about 186). Change both together, or the editor stands out from the body around it.
const QColor &bodyColor()
{
    static const QColor color = QColor::fromRgbF(1.0f, 0.984f, 0.73f);
    return color;
}

// One start time for every note window's animation.
QElapsedTimer &animationClock()
{
    // A start by any note window sets the elapsed time back to zero for every window that is still
    // animating.
    static QElapsedTimer clock;
    return clock;
}

} // namespace

JXSizeDragView::JXSizeDragView(const std::shared_ptr<JXFolivoAnnotationText> &note, size_t pageNo, JXFolivoDocDisplay *display)
    : QWidget(display), m_note(note), m_pageNo(pageNo), m_display(display), m_host(display), m_title(tr("Note"))
{
    setObjectName(QStringLiteral("JXSizeDragView"));
    // The shadow is half transparent and the strip around it stays unpainted, so the pages must
    // show through there.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is held, and the close box could not
    // light up under the pointer.
    setMouseTracking(true);
    // An explicit hide keeps the window out of sight when its parent is shown; the animation's
    // steps show it.
    hide();
    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("noteText"));
    // Only plain text is handed to the note, so pasted formatting is not taken in at all.
    m_text->setAcceptRichText(false);
    m_text->setFrameShape(QFrame::NoFrame);
    // The style's focus frame would show as a blue line along the body's left edge.
    m_text->setStyleSheet(QStringLiteral("QTextEdit { border: none; background: rgb(255, 251, 186); }"));
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, bodyColor());
    palette.setColor(QPalette::Text, Qt::black);
    m_text->setPalette(palette);
    applyZoomToText();
    // Every edit goes to the note at once, except the text that refresh() has just taken from it.
    connect(m_text, &QTextEdit::textChanged, this, [this] {
        if (!m_settingText && m_note)
            m_note->noteTextEdited(m_text->toPlainText());
    });
    m_animation.setInterval(rules::kAnimationStepMs);
    connect(&m_animation, &QTimer::timeout, this, &JXSizeDragView::step);
    // Application state, focus widget and first responder can each change without the others, so
    // all three lead to the same check.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { focusMaybeChanged(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { focusMaybeChanged(); });
    m_responder = KVNotificationCenter::defaultCenter().observe(JXFolivoDocumentWindow::firstResponderChangedNotification(),
                                                                display, [this](const KVNotification &) { focusMaybeChanged(); });
    // The view moves its children with scrolling and zooming at its paint passes.
    connect(display, &JXFolivoDocDisplay::painted, this, [this] {
        if (isVisible())
            place();
    });
    refresh();
}

JXSizeDragView::~JXSizeDragView()
{
    // Destroyed with the document view: the note must not reach for it any more.
    if (m_note)
        m_note->hostWentAway(m_host);
}

// With m_note cleared, the destructor skips hostWentAway(), and typing, drags, closing and
// painting, which all test m_note, leave the note alone until the widget is gone.
void JXSizeDragView::detach()
{
    m_note.reset();
    m_animation.stop();
}

void JXSizeDragView::setTitle(const QString &title)
{
    m_title = title;
    if (isVisible())
        update();
}

// Only stores the rectangle; the widget moves at the next place().
void JXSizeDragView::setFrame(const QRectF &frame) { m_frame = frame; }

// Safe to call with nothing changed: the text is replaced only when it differs, because
// setPlainText() throws away the cursor position, the selection and the undo history. Author, date
// and colour are not stored here but read from the note at each paint, hence the update() at the
// end.
void JXSizeDragView::refresh()
{
    if (!m_note)
        return;
    const QString text = m_note->windowText();
    if (m_text->toPlainText() != text) {
        // textChanged is emitted inside setPlainText(), so the flag needs to be up only for that
        // call.
        m_settingText = true;
        m_text->setPlainText(text);
        m_settingText = false;
    }
    m_text->setReadOnly(!m_note->editable());
    update();
}

// Turns m_frame into the widget's geometry. It may be called at any time and changes nothing when
// the rectangle and the zoom are as before.
void JXSizeDragView::place()
{
    if (!m_display)
        return;
    // Rounds outwards so that no part is cut off: edges at 10.2 and 110.6 become 10 and 111.
    const QRect rect = m_display->widgetRectForPageRect(long(m_pageNo), m_frame).toAlignedRect();
    // A move alone brings no resize event, and a zoom may only move the note (rounded to the same size).
    const bool resizes = geometry().size() != rect.size();
    if (geometry() != rect)
        setGeometry(rect);
    // A new size reaches layoutChildren() through resizeEvent(). This covers the other case, and
    // m_textZoom, which the layout brings up to date, makes the test fail the next time.
    if (!resizes && zoom() != m_textZoom) {
        layoutChildren();
        update();
    }
}

void JXSizeDragView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Always above zero, so the other methods can divide by it without a test.
double JXSizeDragView::zoom() const { return m_display && m_display->zoom() > 0 ? m_display->zoom() : 1.0; }

// Taken from the real pixel size, which place() has rounded, so it can differ a little from
// m_frame: 101 pixels at zoom 2 are 50.5 points.
QSizeF JXSizeDragView::pointSize() const { return QSizeF(width() / zoom(), height() / zoom()); }

void JXSizeDragView::applyZoomToText()
{
    const double z = zoom();
    // m_textZoom starts at 0, a value zoom() never returns, so the constructor's call always sets
    // the font.
    if (z == m_textZoom)
        return;
    m_textZoom = z;
    QFont font = m_text->font();
    // QFont takes no size of zero or less. At zoom 0.05 the product is 0.55, and 1 is used.
    font.setPointSizeF(std::max(1.0, kTextPointSize * z));
    m_text->setFont(font);
    // The document's margin does not follow the font, so it is scaled separately.
    m_text->document()->setDocumentMargin(kTextMargin * z);
}

// Fits the editor between the info line and the grip strip, one point inside the border on each
// side. The strip is left free so that presses there reach this widget and not the editor. A frame
// of 200 x 150 gives the editor 188 x 94 points at (1, 30); at zoom 2 that is 376 x 188 pixels at
// (2, 60). A frame too small for its parts gives an empty editor, not a negative size.
void JXSizeDragView::layoutChildren()
{
    applyZoomToText();
    // Laid out in the window's points, then scaled like the page under it.
    const double z = zoom();
    const QSizeF points = pointSize();
    const double top = kTitleHeight + kInfoHeight;
    const QRectF text(1, top, std::max(0.0, points.width() - kShadow - 2),
                      std::max(0.0, points.height() - kShadow - top - kGripStrip));
    m_text->setGeometry(QRectF(text.topLeft() * z, text.size() * z).toAlignedRect());
}

// The clock must start before the first step(), which reads it to find how far the animation has
// come.
void JXSizeDragView::animateOpen(const QRectF &from, const QRectF &to)
{
    m_closing = false;
    m_animationStart = from;
    m_animationEnd = to;
    animationClock().start();
    m_animation.start();
    // The first step is taken here, not one interval later, so the window already stands at its
    // starting place when it appears.
    step();
    // The keyboard goes to the text at once: what is typed during the animation is kept.
    show();
    m_text->setFocus(Qt::OtherFocusReason);
    // With all of it selected, the first key typed in an editable note replaces the old text.
    m_text->selectAll();
}

// Starts from m_frame as it stands, so a close during the opening goes back from the point
// reached, without a jump.
void JXSizeDragView::animateClosed(const QRectF &to)
{
    m_closing = true;
    m_animationStart = m_frame;
    m_animationEnd = to;
    animationClock().start();
    m_animation.start();
    step();
}

// One tick of the animation. Progress comes from the elapsed time and not from counting ticks, so
// late ticks skip ahead and do not make it longer: 100 ms gives 4 x 0.1 = 0.4, and 250 ms gives
// 1.0, the end. A clock that was never started counts as finished.
void JXSizeDragView::step()
{
    const double t = animationClock().isValid() ? 4.0 * double(animationClock().elapsed()) / 1000.0 : 1.0;
    if (t < 1.0) {
        m_frame = rules::animationFrame(m_animationStart, m_animationEnd, t);
        place();
        show();
        return;
    }
    m_animation.stop();
    if (m_closing) {
        hide();
        // The editor may have had the keyboard; it goes back to the document view and does not
        // stay with a hidden widget.
        if (m_display)
            m_display->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The last timed step usually falls short of the end, at 225 ms for example t is 0.9, so the
    // final rectangle is set exactly.
    m_frame = m_animationEnd;
    place();
    show();
    raise();
    if (!hasFocusInside())
        m_text->setFocus(Qt::OtherFocusReason);
}

// True for the view itself or a child such as the editor. The focus widget alone is not enough:
// the application and the window around the view must be active too.
bool JXSizeDragView::hasFocusInside() const
{
    if (qApp->applicationState() != Qt::ApplicationActive)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus)) && window() && window()->isActiveWindow();
}

// Runs at every focus change in the application, so it compares with the state the last paint used
// and repaints only on a difference.
void JXSizeDragView::focusMaybeChanged()
{
    if (hasFocusInside() != m_lastFocusDrawn)
        update();
}

// Only tells the note. The view does not hide or delete itself here.
void JXSizeDragView::performClose()
{
    if (m_note)
        m_note->windowWillClose();
}

// ---- Drawing ---------------------------------------------------------------------------------------

void JXSizeDragView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn in the window's points: at any zoom it looks as the page under it does, enlarged.
    painter.scale(zoom(), zoom());
    const QSizeF points = pointSize();
    const QRectF body(0, 0, points.width() - kShadow, points.height() - kShadow);
    if (body.width() <= 0 || body.height() <= 0)
        return;
    // The shadow: offset 5 right and 5 down, softened over 5 points.
    for (int i = 5; i >= 1; --i) {
        // Five layers, the widest first. Layer 5 is grown by 4 points with alpha 14, layer 1 is
        // not grown and has alpha 70; where they overlap the shades add up, so the shadow is
        // darkest inside. Its outer edge is 5 + 4 = 9 points past the body, within kShadow.
        QColor shade(0, 0, 0, 14 * (6 - i));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(body.translated(5, 5).adjusted(-i + 1, -i + 1, i - 1, i - 1), i, i);
    }
    // Straight edges and fills stay sharp without smoothing; it is turned on again for the round
    // button and the slanted lines.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(body, bodyColor());
    painter.setPen(QColor(170, 170, 170));
    painter.setBrush(Qt::NoBrush);
    // An outline is drawn along its right and bottom coordinates, so one point is taken off each
    // to keep it inside the body.
    painter.drawRect(body.adjusted(0, 0, -1, -1));

    // Title bar: warm when focused, grey when not.
    const bool focused = hasFocusInside();
    // Must be stored at each paint: focusMaybeChanged() compares against it to decide on the next
    // one.
    m_lastFocusDrawn = focused;
    const QRectF bar(0, 0, body.width(), kTitleHeight);
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    if (focused) {
        gradient.setColorAt(0, QColor(250, 236, 130));
        gradient.setColorAt(1, QColor(226, 200, 60));
    } else {
        gradient.setColorAt(0, QColor(236, 236, 236));
        gradient.setColorAt(1, QColor(200, 200, 200));
    }
    painter.fillRect(bar, gradient);
    painter.setPen(focused ? QColor(170, 140, 30) : QColor(160, 160, 160));
    painter.drawLine(bar.bottomLeft(), bar.bottomRight());

    QFont titleFont(QStringLiteral("Lucida Grande"));
    titleFont.setPointSizeF(10);
    painter.setFont(titleFont);
    const QFontMetricsF titleMetrics(titleFont);
    const double textWidth = titleMetrics.horizontalAdvance(m_title);
    // Centred, but never starting left of 20 points. In a bar of 190 a title 40 wide starts at 75;
    // one 180 wide would start at 5 and is moved to 20.
    const double x = bar.left() + std::max(20.0, (bar.width() - textWidth) / 2);
    painter.setPen(focused ? Qt::black : QColor(90, 90, 90));
    painter.drawText(QRectF(x, bar.top(), bar.width() - x, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);

    // The close box: a round button with a cross.
    const QRectF close = rules::closeBox(points).adjusted(2, 2, -2, -2);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor button = focused ? QColor(235, 90, 80) : QColor(190, 190, 190);
    // Darkest while held down inside the box, lighter while the pointer only hovers or has been
    // dragged out of it with the button held.
    if (m_isClosing && m_isCloseDown)
        button = QColor(160, 40, 35);
    else if (m_isClosing)
        button = QColor(250, 120, 105);
    painter.setPen(button.darker(140));
    painter.setBrush(button);
    painter.drawEllipse(close);
    if (m_isClosing || focused) {
        painter.setPen(QPen(QColor(90, 20, 15), 1.3));
        const QRectF cross = close.adjusted(3.5, 3.5, -3.5, -3.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Author and date on the note's colour.
    const QRectF info(1, kTitleHeight, body.width() - 2, kInfoHeight);
    QColor infoColor = m_note ? m_note->fillColor() : bodyColor();
    if (!infoColor.isValid())
        infoColor = bodyColor();
    painter.fillRect(info, infoColor);
    if (m_note) {
        QFont small = font();
        small.setPointSizeF(8.5);
        painter.setFont(small);
        painter.setPen(Qt::black);
        QString author;
        QString date;
        // Without an annotation both strings stay empty and only the coloured strip shows.
        if (auto note = m_note->annotationText()) {
            author = note->title();
            date = QLocale().toString(note->modified(), QLocale::ShortFormat);
        }
        const QRectF inner = info.adjusted(4, 0, -4, 0);
        // The date keeps its room; the author gives way to it.
        const QFontMetricsF metrics(small);
        const double dateWidth = metrics.horizontalAdvance(date);
        // With a body of 190 the inner width is 180; a date 70 wide leaves the author 180 - 70 - 8
        // = 102, and a longer name ends in an ellipsis.
        const double authorRoom = std::max(0.0, inner.width() - dateWidth - 8);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, date);
        painter.drawText(QRectF(inner.left(), inner.top(), authorRoom, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(author, Qt::ElideRight, authorRoom));
    }

    // The size grip: three diagonal ridges.
    const QRectF grip = rules::resizeCorner(points);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        // Offsets 4, 8 and 12 from the top and the left: the larger the offset, the shorter the
        // ridge and the nearer to the corner.
        const double offset = 4 + 4 * i;
        painter.setPen(QPen(QColor(150, 130, 60), 1));
        painter.drawLine(QPointF(grip.right(), grip.top() + offset), QPointF(grip.left() + offset, grip.bottom()));
    }
}

// ---- The pointer -----------------------------------------------------------------------------------

QPointF JXSizeDragView::pageDelta(QPointF widgetPoint) const
{
    // Measured in the parent's coordinates, because this widget moves under the pointer during a
    // drag and its own would move along. At zoom 2, a move of 30 pixels right and 10 down gives
    // (15, -5).
    const QPointF moved = mapToParent(widgetPoint) - m_mouseDownPos;
    // Widget rows run down, page points up.
    return QPointF(moved.x() / zoom(), -moved.y() / zoom());
}

void JXSizeDragView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // With the control modifier held, the window can be dragged while the keyboard stays where it
    // is.
    if (!(event->modifiers() & Qt::ControlModifier))
        m_text->setFocus(Qt::MouseFocusReason);
    m_mouseDown = true;
    m_frameChanged = false;
    m_mouseDownPos = mapToParent(event->position());
    m_startingFrame = m_frame;
    const QPointF at = event->position() / zoom();
    // What the press does is settled here, once. The pointer may leave the grip or the box later
    // without changing the kind of drag.
    m_isSizing = rules::resizeCorner(pointSize()).contains(at);
    m_isClosing = m_isCloseDown = rules::closeBox(pointSize()).contains(at);
    if (m_isClosing)
        update();
}

// Works from the frame at the press and the whole distance since then, not from the last step, so
// rounding does not add up over a long drag.
void JXSizeDragView::dragTo(QPointF widgetPoint)
{
    if (!m_note)
        return;
    const QPointF delta = pageDelta(widgetPoint);
    const QRectF limits = m_note->windowLimits();
    if (m_isSizing) {
        m_frame = rules::resized(m_startingFrame, delta, limits);
        m_frameChanged = true;
        place();
        update();
    } else if (m_isClosing) {
        const bool inside = rules::closeBox(pointSize()).contains(widgetPoint / zoom());
        // Dragging out of the box lets the button up and dragging back presses it again; only the
        // state at the release counts.
        if (inside != m_isCloseDown) {
            m_isCloseDown = inside;
            update();
        }
    } else {
        m_frame = rules::moved(m_startingFrame, delta, limits);
        m_frameChanged = true;
        place();
    }
}

void JXSizeDragView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mouseDown) {
        dragTo(event->position());
        return;
    }
    // Hover over the close box.
    const bool over = rules::closeBox(pointSize()).contains(event->position() / zoom());
    // With no button down, m_isClosing means that the pointer is over the box; during a press it
    // means that the press began there.
    if (over != m_isClosing) {
        m_isClosing = over;
        update();
    }
}

void JXSizeDragView::leaveEvent(QEvent *event)
{
    // During a press the flag must last until the release, even when the pointer leaves the
    // widget.
    if (!m_mouseDown && m_isClosing) {
        m_isClosing = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void JXSizeDragView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_mouseDown) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_mouseDown = false;
    // The release can lie beyond the last move event, so the drag is brought up to this point
    // first.
    dragTo(event->position());
    // Read before the next line clears both flags.
    const bool close = m_isClosing && m_isCloseDown;
    m_isClosing = m_isCloseDown = m_isSizing = false;
    update();
    // The note may take this view away: nothing of it is used after these.
    const bool changed = m_frameChanged;
    // A copy of its own keeps the note alive during the call, even if the note has this view
    // detached and m_note is reset.
    std::shared_ptr<JXFolivoAnnotationText> note = m_note;
    if (close && note)
        note->windowWillClose();
    else if (changed && note)
        note->windowFrameChanged(m_frame);
}
