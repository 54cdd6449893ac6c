#pragma once
// A note's window: not a window of its own but a child of the document view, over the pages,
// showing one note (JXFolivoAnnotationText). A pale yellow body with a painted shadow to the
// right and below, a title bar with a close box, the author and the date, a plain text editor
// and a size grip, all drawn here.
//
// Its frame is the note's window rectangle in page points of its page; the view places it in
// widget pixels at every paint pass (scrolling and zooming move it). Everything in it, title
// bar, close box, grip, fonts and text, is laid out in page points and scaled by the zoom, so
// it grows and shrinks with the page as its stored rectangle does. A press in the title bar
// or the border moves it, one in the grip sizes it, within JXFolivoNoteWindowRules' limits; a
// release in the close box closes the note. Moves and sizes are reported to the note when the
// press ends; text changes as they are typed. Opening and closing animate over 0.25 s in 0.025-s
// steps from and to the icon, with one start time shared by all note windows.
//
// Focus: the window shows its focused title bar while the application is active and the
// keyboard is inside it; it follows the application's state and the document window's
// "JXFolivoDocDisplayFirstResponderChanged".
//
// Ownership: the document view owns it (a child widget); it holds its note (shared) until it is
// destroyed. Threads: the main thread only.
#include "KVNotificationCenter.h"

#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <memory>

class JXFolivoAnnotationText;
class JXEditorHost;
class JXFolivoDocDisplay;
class QTextEdit;

class JXSizeDragView : public QWidget {
    Q_OBJECT
public:
    JXSizeDragView(const std::shared_ptr<JXFolivoAnnotationText> &note, size_t pageNo, JXFolivoDocDisplay *display);
    ~JXSizeDragView() override;

    const std::shared_ptr<JXFolivoAnnotationText> &annotation() const { return m_note; }
    size_t pageNo() const { return m_pageNo; }
    void setPageNo(size_t pageNo) { m_pageNo = pageNo; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QTextEdit *textEdit() const { return m_text; }
    // Page points of the note's page.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    // Takes the note's text, author, date, colour and editability.
    void refresh();
    // Places the view in widget pixels from its frame.
    void place();
    void animateOpen(const QRectF &from, const QRectF &to);
    void animateClosed(const QRectF &to);
    bool isAnimating() const { return m_animation.isActive(); }
    // Ends an animation where it stands: the window is then placed by the caller.
    void stopAnimation() { m_animation.stop(); }
    bool hasFocusInside() const;
    // The note's close, as the close box does.
    void performClose();
    // Lets go of the note without telling it (the view is being taken away on its request).
    void detach();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void step();
    void layoutChildren();
    void focusMaybeChanged();
    // The document view's zoom (1 without one): the window is drawn in page points scaled by it.
    double zoom() const;
    // The widget's size in page points.
    QSizeF pointSize() const;
    void applyZoomToText();
    // The pointer's move in page points since the press.
    QPointF pageDelta(QPointF widgetPoint) const;
    void dragTo(QPointF widgetPoint);

    std::shared_ptr<JXFolivoAnnotationText> m_note;
    size_t m_pageNo = 0;
    JXFolivoDocDisplay *m_display = nullptr;
    // The display as the note knows it, kept apart: the display may be half gone when this goes.
    JXEditorHost *m_host = nullptr;
    QTextEdit *m_text = nullptr;
    double m_textZoom = 0;
    QString m_title;
    QRectF m_frame;
    QPointF m_mouseDownPos;
    QRectF m_startingFrame;
    bool m_isSizing = false;
    bool m_isClosing = false;
    bool m_isCloseDown = false;
    bool m_mouseDown = false;
    bool m_frameChanged = false;
    bool m_lastFocusDrawn = false;
    bool m_settingText = false;
    QTimer m_animation;
    QRectF m_animationStart;
    QRectF m_animationEnd;
    bool m_closing = false;
    KVObservation m_responder;
};
