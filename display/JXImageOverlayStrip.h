#pragma once
// The strip of controls the image overlays (crop, resample, deskew) lay over the lower edge of
// the document window's scroll view while they serve its document view. This base places,
// shows and closes the strip; a subclass adds its controls and its action.
//
// Placement. A child of the scroll view, laid out again whenever the scroll view or the
// document view changes size: the scroll view's full width less the vertical scroll bar when
// that is shown, the strip's own height, directly above the horizontal scroll bar. The bar's
// height is taken from its size hint whether it is shown or not: a hidden QScrollBar reports
// a height of its own (30) that is not the height it takes when shown.
//
// Lifecycle. Closed (hidden, no document view) -> showFor -> shown -> closeAfterApplying,
// cancel or cancelIfActive -> closed; the same strip is shown again for the next edit. Closing
// hides the strip before returning the view to the select tool, since the tool change itself
// cancels active overlays (JXFolivoDocDisplay::hideOverlays).
//
// Ownership: the scroll view owns the strip (a Qt child); the strip holds the document view
// weakly (a QPointer). Threads: the main thread only.
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class JXFolivoDocDisplay;
class JXFolivoDocScrollingView;

class JXImageOverlayStrip : public QWidget {
    Q_OBJECT
public:
    explicit JXImageOverlayStrip(QWidget *parent = nullptr);
    ~JXImageOverlayStrip() override;

    // Where the strip lies in a scroll view of `scrollSize`: above a horizontal bar of
    // `horizontalBarHeight`, leaving `verticalBarWidth` free at the right (0 when that bar is
    // hidden). Never a negative width or a strip above the top.
    static QRect stripGeometry(QSize scrollSize, int stripHeight, int horizontalBarHeight, int verticalBarWidth);

    // The document view served while shown; null when closed.
    JXFolivoDocDisplay *docDisplay() const { return m_docDisplay; }
    // Shown over `view`'s scroll view and laid out; watching that view and its scroll view for
    // size changes. A view without a scroll view shows nothing.
    void showFor(JXFolivoDocDisplay *view);
    // Lays the strip out in its scroll view again.
    void resizedParent();
    // Shown and serving a view.
    bool isActive() const;
    // Closes without a change; the view returns to the select tool and takes the keyboard.
    void cancel();
    virtual void cancelIfActive();

protected:
    // The end of an applied edit: closed, the view back on the select tool and redrawn; with
    // `focusView` the view takes the keyboard.
    void closeAfterApplying(bool focusView);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Stops watching, hides; the view, if any, is handed back.
    JXFolivoDocDisplay *detach();

    QPointer<JXFolivoDocDisplay> m_docDisplay;
    QPointer<JXFolivoDocScrollingView> m_scrollView;
};
