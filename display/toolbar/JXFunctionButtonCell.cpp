/*
 * Paints one button of a strip and, for buttons with a menu, manages the picture and the
 * press-and-hold timing. draw() lays a background chosen from place and state, then centres the
 * cell's image on it. The menu cell feeds that same image: choosing an item composes its picture
 * with the cell's badge and hands the result to the base class, so drawing needs no knowledge of
 * menus.
 */
#include "JXFunctionButtonCell.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

JXFunctionButtonCell::JXFunctionButtonCell(int tag, const QPixmap &image, QObject *parent)
    : QObject(parent), m_tag(tag), m_image(image)
{
}

// A name without a picture is remembered too, as a null pixmap, so it is looked up only once.
const QPixmap &JXFunctionButtonCell::background(const QString &name)
{
    // Kept for the process and never destroyed: a pixmap must not outlive the application object,
    // which static destruction would make it do.
    static auto *loaded = new QHash<QString, QPixmap>;
    const auto found = loaded->constFind(name);
    if (found != loaded->constEnd())
        return *found;
    return *loaded->insert(name, QPixmap(QStringLiteral(":/strip/") + name));
}

void JXFunctionButtonCell::draw(QPainter &painter, const QRect &frame, JXFunctionButtonRules::Place where,
                                const JXFunctionButtonRules::Cell &state, bool highlight, double opacity) const
{
    const bool on = state.displayHighlight() || highlight;
    const int place = where.place;
    const QPixmap &back = background(JXFunctionButtonRules::backgroundName(place, on, state.isLocked(), m_toolbar));
    // Clip, composition mode and opacity all change below; the restore at the end gives the
    // caller's painter back as it was.
    painter.save();
    painter.setClipRect(frame);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(opacity);
    // Joined cells outside a toolbar are assembled from end caps and centre pieces; single and
    // toolbar cells take one whole picture.
    if (!where.single && !m_toolbar) {
        const QPixmap &centre = background(on ? QStringLiteral("centercellm.png") : QStringLiteral("centercell.png"));
        for (const JXFunctionButtonRules::Piece &piece :
             JXFunctionButtonRules::stripPieces(place, frame, back.size(), centre.size()))
            painter.drawPixmap(piece.at, piece.cap ? back : centre, piece.source);
    } else if (!back.isNull()) {
        // A picture wider than the cell loses the overhang on the side away from the strip's end,
        // so the rounded end stays whole.
        const int excess = std::max(0, int(std::floor(back.width() - frame.width())));
        // A 40-wide picture in a 34-wide cell has an excess of 6: place 1 skips the 6 left
        // columns, other places lose the 6 right ones. A 30-wide one is uncut and starts 2 in.
        const int drawnWidth = back.width() - excess;
        const int sourceX = place == 1 ? excess : 0;
        const int x = frame.x() + (frame.width() - drawnWidth) / 2;
        // Floor matters when the picture is taller than the cell: 25 in 22 gives -1.5, hence -2,
        // where integer division would give -1.
        const int y = frame.y() + int(std::floor((frame.height() - back.height()) / 2.0));
        painter.drawPixmap(QPoint(x, y), back, QRect(sourceX, 0, drawnWidth, back.height()));
    }
    if (!m_image.isNull()) {
        // An absent tool shows faded unless it is the one chosen.
        if (!state.present && !state.on)
            painter.setOpacity(opacity * 0.5);
        // Logical size, so a 48-pixel image at ratio 2 is centred as 24.
        const QSize size = m_image.deviceIndependentSize().toSize();
        const QPoint at(frame.x() + int(std::floor((frame.width() - size.width()) / 2.0)),
                        frame.y() + int(std::floor((frame.height() - size.height()) / 2.0)));
        painter.drawPixmap(at, m_image);
    }
    painter.restore();
}

JXFunctionButtonMenuCell::JXFunctionButtonMenuCell(int tag, const QPixmap &badge, QObject *parent)
    : JXFunctionButtonCell(tag, badge, parent), m_menu(new QMenu)
{
    QFont font = m_menu->font();
    font.setPointSize(10);
    m_menu->setFont(font);
}

// A QMenu accepts only a widget as parent and the cell is not one, so the menu is deleted by hand.
JXFunctionButtonMenuCell::~JXFunctionButtonMenuCell() { delete m_menu; }

QAction *JXFunctionButtonMenuCell::addItem(int tag, const QString &title, const QPixmap &picture)
{
    QAction *item = m_menu->addAction(QIcon(picture), title);
    item->setData(tag);
    // The pixmap itself, not the icon's rendering of it: the cell draws it pixel for pixel.
    item->setProperty("picture", picture);
    return item;
}

QAction *JXFunctionButtonMenuCell::itemWithTag(int tag) const
{
    const QList<QAction *> items = m_menu->actions();
    // The first match wins, and an action without a number reads as 0.
    const auto found = std::find_if(items.begin(), items.end(), [tag](QAction *item) { return item->data().toInt() == tag; });
    return found == items.end() ? nullptr : *found;
}

// An item without a picture changes neither the selection nor the image.
void JXFunctionButtonMenuCell::setSelectedItem(QAction *item)
{
    if (!item || item == m_selectedItem)
        return;
    const QPixmap picture = item->property("picture").value<QPixmap>();
    if (picture.isNull())
        return;
    m_selectedItem = item;
    setImage(picture);
}

void JXFunctionButtonMenuCell::setImage(const QPixmap &image)
{
    // The badge is captured once, before the first composed image replaces it; otherwise earlier
    // pictures would show through later ones. A flag is used because a null badge is valid:
    // testing for null would take the first picture as the badge.
    if (!m_hasBase) {
        m_baseImage = this->image();
        m_hasBase = true;
    }
    if (m_baseImage.isNull()) {
        JXFunctionButtonCell::setImage(image);
        return;
    }
    // The result has the badge's size and ratio, so a larger picture is cut off; the badge is
    // painted last and stays on top.
    QPixmap composed(m_baseImage.size());
    composed.setDevicePixelRatio(m_baseImage.devicePixelRatio());
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(QPoint(0, 0), image);
    painter.drawPixmap(QPoint(0, 0), m_baseImage);
    painter.end();
    JXFunctionButtonCell::setImage(composed);
}

void JXFunctionButtonMenuCell::startHold()
{
    if (!m_popupTimer) {
        m_popupTimer = new QTimer(this);
        m_popupTimer->setSingleShot(true);
        m_popupTimer->setInterval(kHoldMs);
        connect(m_popupTimer, &QTimer::timeout, this, &JXFunctionButtonMenuCell::holdElapsed);
    }
    // Starting a running timer restarts it, so the hold counts from the latest call.
    m_popupTimer->start();
}

void JXFunctionButtonMenuCell::cancelHold()
{
    // No timer exists until the first hold.
    if (m_popupTimer)
        m_popupTimer->stop();
}
