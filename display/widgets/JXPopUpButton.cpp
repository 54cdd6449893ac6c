/*
 * Paints a split button by hand and decides itself where the split lies. A press on the right part
 * opens the menu; one on the left goes to Qt's button logic, which asks hitButton whether the
 * pointer is inside and emits clicked on release. The constructor's handler then triggers whatever
 * the virtual selectedItem returns, which is null in this class.
 */
#include "JXPopUpButton.h"

#include <QAction>
#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

JXPopUpButton::JXPopUpButton(QWidget *parent) : QToolButton(parent)
{
    m_menu = new QMenu(this);
    m_face = new QAction(this);
    m_face->setData(0);
    setMenu(m_menu);
    setPopupMode(QToolButton::MenuButtonPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);
    // paintEvent reads the face's icon itself; copying it to the button makes Qt schedule the
    // repaint when the action changes.
    connect(m_face, &QAction::changed, this, [this] { setIcon(m_face->icon()); });
    connect(this, &QToolButton::clicked, this, [this] {
        if (QAction *item = selectedItem(); item && item->isEnabled())
            item->trigger();
    });
}

JXPopUpButton::~JXPopUpButton() = default;

// Data that is unset or not a number also reads as 0, the face's tag; a null item gives -1.
int JXPopUpButton::tagOf(const QAction *item) { return item ? item->data().toInt() : -1; }

QAction *JXPopUpButton::itemWithTag(int tag) const
{
    if (tag == 0)
        return m_face;
    // Of several items with the same tag the first in menu order wins, and submenus are not
    // searched.
    for (QAction *item : m_menu->actions())
        if (tagOf(item) == tag && item->data().isValid())
            return item;
    return nullptr;
}

QAction *JXPopUpButton::selectedItem() const { return nullptr; }

const QPixmap &JXPopUpButton::leftRightCell()
{
    // A soft raised plate with a rule between the button part and the arrow part.
    static const QPixmap cell = [] {
        QPixmap pixmap(kWidth, kHeight);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient shade(0, 0, 0, kHeight);
        shade.setColorAt(0, QColor(252, 252, 252));
        shade.setColorAt(1, QColor(214, 214, 214));
        QPainterPath plate;
        // The half-pixel inset centres the one-pixel outline on the outermost pixels, so no side
        // of it is cut off.
        plate.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 4, 4);
        painter.fillPath(plate, shade);
        painter.setPen(QColor(150, 150, 150));
        painter.drawPath(plate);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QColor(170, 170, 170));
        painter.drawLine(kButtonWidth, 3, kButtonWidth, kHeight - 4);
        return pixmap;
    }();
    return cell;
}

double JXPopUpButton::backgroundOpacity() const { return isActiveWindow() ? 1.0 : 0.5; }

QSize JXPopUpButton::sizeHint() const { return {kWidth, kHeight}; }

bool JXPopUpButton::hitButton(const QPoint &pos) const { return QRect(0, 0, kButtonWidth, kHeight).contains(pos); }

void JXPopUpButton::mousePressEvent(QMouseEvent *event)
{
    // The style would split the button where it likes; here the split is at 28 pixels.
    if (event->button() == Qt::LeftButton && event->position().x() > kButtonWidth) {
        showMenu();
        return;
    }
    // Calling QAbstractButton directly passes over QToolButton's handler, which goes by the
    // style's split.
    QAbstractButton::mousePressEvent(event);
}

void JXPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(backgroundOpacity());
    painter.drawPixmap(0, 0, leftRightCell());
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    // Icons are not scaled up, so the picture may be smaller than the 24 x 20 asked for and is
    // centred: 16 x 16 lands at (6, 4).
    const QPixmap face = m_face->icon().pixmap(QSize(kButtonWidth - 4, kHeight - 4), 1.0);
    QPoint at((kButtonWidth - face.width()) / 2, (kHeight - face.height()) / 2);
    // Held down inside the button part: the face sinks by a pixel.
    if (isDown())
        at += QPoint(1, 1);
    painter.drawPixmap(at, face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60));
    // The middle of the arrow part: 28 + 12 / 2 = 34, so the triangle spans x 30.5 to 37.5.
    const double mid = kButtonWidth + (kWidth - kButtonWidth) / 2.0;
    painter.drawPolygon(QPolygonF{QPointF(mid - 3.5, kHeight / 2.0 - 1.5), QPointF(mid + 3.5, kHeight / 2.0 - 1.5),
                                  QPointF(mid, kHeight / 2.0 + 2.5)});
}

void JXPopUpButton::changeEvent(QEvent *event)
{
    // backgroundOpacity depends on the window's activation, so the plate has to be painted again.
    if (event->type() == QEvent::ActivationChange)
        update();
    QToolButton::changeEvent(event);
}
