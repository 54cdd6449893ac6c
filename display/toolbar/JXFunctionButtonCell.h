#pragma once
// The cells of a strip of function buttons: what one button of the strip looks like and, for a
// cell that stands for several tools, the menu of its variants. State (on, locked, present,
// active) lives in the strip's JXFunctionButtonRules; a cell keeps its pictures and its menu
// and draws what the rules say.
//
// JXFunctionButtonCell draws its background (the left end, right end or middle picture, off, on
// or on-and-locked; or the toolbar look; in a strip of one-column matrices an end's cap and
// tiles of the middle picture, which has no locked look) and its picture centred on it, at half opacity while
// its window is not the active one, and its picture at half opacity when the tool is absent.
//
// JXFunctionButtonMenuCell adds a QMenu of variants (each a QAction whose data is its item tag
// and whose icon is its picture) and the 0.25-s hold timer that opens it. The first picture a
// menu cell is given is its badge, laid over every variant's picture after that.
//
// The backgrounds are loaded once, from the ":/strip/" resources drawn by
// resources/make-strip.py; a missing one draws nothing. Ownership: QObject children of the
// strip; the menu is the cell's. Threads: main thread only.
#include "JXFunctionButtonRules.h"

#include <QObject>
#include <QPixmap>
#include <QTimer>

class QMenu;
class QAction;
class QPainter;

class JXFunctionButtonCell : public QObject {
    Q_OBJECT
public:
    JXFunctionButtonCell(int tag, const QPixmap &image, QObject *parent = nullptr);

    int tag() const { return m_tag; }
    const QPixmap &image() const { return m_image; }
    virtual void setImage(const QPixmap &image) { m_image = image; }
    bool isToolbar() const { return m_toolbar; }
    void setIsToolbar() { m_toolbar = true; }
    virtual bool isMenuCell() const { return false; }
    // A disabled cell is drawn faded and takes no presses.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // Draws the cell in `frame` at `place` (JXFunctionButtonRules::place) as `state` says: one
    // background picture, or a cap and tiles of the middle picture. `highlight` adds the pressed
    // look; `opacity` is the window's (1 active, 0.5 not).
    void draw(QPainter &painter, const QRect &frame, JXFunctionButtonRules::Place place, const JXFunctionButtonRules::Cell &state,
              bool highlight, double opacity) const;

    // The background picture of that name, loaded once; a null pixmap when there is none.
    static const QPixmap &background(const QString &name);

private:
    int m_tag;
    QPixmap m_image;
    bool m_toolbar = false;
    bool m_enabled = true;
};

class JXFunctionButtonMenuCell : public JXFunctionButtonCell {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 250;

    JXFunctionButtonMenuCell(int tag, const QPixmap &badge, QObject *parent = nullptr);
    ~JXFunctionButtonMenuCell() override;

    bool isMenuCell() const override { return true; }
    QMenu *menu() const { return m_menu; }
    // Adds a variant: the item `tag` titled `title` with its picture.
    QAction *addItem(int tag, const QString &title, const QPixmap &picture);
    QAction *itemWithTag(int tag) const;
    QAction *selectedItem() const { return m_selectedItem; }
    // Ignored for the current item, null, or an item without a picture; otherwise the item is
    // selected and the cell's picture becomes the item's under the badge.
    void setSelectedItem(QAction *item);
    // The first call keeps the current picture as the badge; every picture is then drawn at the
    // badge's size with the badge over it.
    void setImage(const QPixmap &image) override;
    const QPixmap &baseImage() const { return m_baseImage; }

    // The hold: `popup` runs once after 0.25 s unless cancelled first; a new hold replaces one
    // still waiting.
    void startHold();
    void cancelHold();
    bool holdPending() const { return m_popupTimer && m_popupTimer->isActive(); }

signals:
    void holdElapsed();

private:
    QMenu *m_menu = nullptr;
    QAction *m_selectedItem = nullptr;
    QPixmap m_baseImage;
    bool m_hasBase = false;
    QTimer *m_popupTimer = nullptr;
};
