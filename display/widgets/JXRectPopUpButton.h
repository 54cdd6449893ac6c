#pragma once
// A pop-up button that draws a picture behind its title: the picture of its menu's first item,
// which that item gives up, else the sidebar's "drawernotes" picture (viewTypeImage). The button
// is drawn as a tool button with a menu; the picture stands at the left of its bounds inset by
// one point, the title beside it, and while the enabled button is pressed the inset bounds are
// darkened by black at alpha 0.35.
//
// Call awakeFromNib() once the menu is set (setMenu does not call it: items added later would
// not be seen). Threads: main thread only.
#include <QPixmap>
#include <QToolButton>

class JXRectPopUpButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr double kHighlightAlpha = 0.35;

    explicit JXRectPopUpButton(QWidget *parent = nullptr);

    // The sidebar's view-type picture, loaded on first use and kept for the program's life.
    static QPixmap viewTypeImage();
    // Takes the first menu item's picture as the background (the item loses it), else
    // viewTypeImage().
    void awakeFromNib();
    const QPixmap &backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QPixmap &image);
    // The bounds the picture, title and highlight are drawn in: the rectangle inset by 1.
    static QRect imageArea(const QRect &bounds) { return bounds.adjusted(1, 1, -1, -1); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_backgroundImage;
};
