/*
 * Paints a menu button in layers: the style's button without its label, the picture, the title,
 * then the pressed shade. awakeFromNib chooses the picture and hands it to setBackgroundImage,
 * whose stored pixmap both sizeHint and paintEvent read.
 */
#include "JXRectPopUpButton.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

JXRectPopUpButton::JXRectPopUpButton(QWidget *parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QPixmap JXRectPopUpButton::viewTypeImage()
{
    static const QPixmap image(QStringLiteral(":/drawer/drawernotes.png"));
    return image;
}

void JXRectPopUpButton::awakeFromNib()
{
    QAction *first = menu() && !menu()->actions().isEmpty() ? menu()->actions().constFirst() : nullptr;
    QPixmap image;
    if (first && !first->icon().isNull()) {
        const QList<QSize> sizes = first->icon().availableSizes();
        image = first->icon().pixmap(sizes.isEmpty() ? QSize(16, 16) : sizes.constFirst());
        // The pixmap has to be taken before the icon is cleared. A second call finds no icon on
        // the item and falls back to viewTypeImage, so one call per menu is the rule.
        first->setIcon(QIcon());
    }
    setBackgroundImage(image.isNull() ? viewTypeImage() : image);
}

void JXRectPopUpButton::setBackgroundImage(const QPixmap &image)
{
    m_backgroundImage = image;
    // sizeHint counts the picture, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize JXRectPopUpButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    if (!m_backgroundImage.isNull()) {
        const QSize image = m_backgroundImage.deviceIndependentSize().toSize();
        size.rwidth() += image.width() + 4;
        size.setHeight(std::max(size.height(), image.height() + 2));
    }
    return size;
}

void JXRectPopUpButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QString title = option.text;
    // The button itself first, without its label: the picture goes between it and the title.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QRect r = imageArea(rect());
    int textLeft = r.left() + 4;
    if (!m_backgroundImage.isNull()) {
        const QSize image = m_backgroundImage.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(r.topLeft(), image), m_backgroundImage);
        textLeft = r.left() + image.width() + 4;
    }
    // The title stops 12 pixels short of the right and its width is held at 0 or more. At 100 x 24
    // with a picture 16 wide, textLeft is 21 and the width 98 - 21 - 12 = 65.
    const QRect textArea(textLeft, r.top(), std::max(0, r.right() - textLeft - 12), r.height());
    painter.drawItemText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(), isEnabled(),
                         fontMetrics().elidedText(title, Qt::ElideRight, textArea.width()), QPalette::ButtonText);
    // Painted last, so the shade darkens the picture and the title too.
    if (isEnabled() && isDown()) {
        QColor shade(Qt::black);
        shade.setAlphaF(float(kHighlightAlpha));
        painter.fillRect(r, shade);
    }
}
