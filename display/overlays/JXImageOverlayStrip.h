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
// Applying (the resample and deskew strips). An image object is one whose kind is exactly the
// plain picture or the page's own placed image (a proxy); kinds made from them (a correctable
// scan) are not. apply() changes the one selected object, or with none or several selected
// every image object of the page being edited, last to first, as one undo step.
// applyToDocument() changes every image object of every page with no undo step, and empties
// the undo history after: older steps name the placed images it replaced. Each placed image is
// first made a plain picture through the view (only that placement of its image leaves the
// page's content; other pages drawing the same image keep it). What a subclass changes in one
// picture is its applyToImprint. A selected object that is not an image is left as it was
// (a beep), since only pictures can take a new picture.
//
// Ownership: the scroll view owns the strip (a Qt child); the strip holds the document view
// weakly (a QPointer). Threads: the main thread only; a document run keeps the window's events
// flowing through its progress dialog between pictures.
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class JXFolivoDocDisplay;
class JXFolivoDocScrollingView;
class JXFolivoImprint;
class JXFolivoPage;
class QPushButton;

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
    // cancel() when shown, except while the strip applies its change: the selection changes that
    // change makes (a placed image becoming a plain picture) must not close the strip under it.
    void cancelIfActive();

    // JXFolivoImprint::isImageObject; null is none.
    static bool isImageObject(const JXFolivoImprint *imprint);
    // The image objects of `page`, last to first in its list.
    static std::vector<std::shared_ptr<JXFolivoImprint>> imageObjectsOf(JXFolivoPage &page);
    // The one selected object, whatever it is; otherwise the first image object of the page
    // being edited. Null without a view or such an object.
    std::shared_ptr<JXFolivoImprint> selectedImprint() const;

    // The strip's Apply: see above. True when at least one picture changed; the strip then
    // closes with the view taking the keyboard. Nothing to change beeps and leaves it open.
    bool apply();
    // What a document run did.
    struct DocumentRun {
        int changed = 0;
        // "page N" for each picture refused (too large to edit as pixels, unreadable).
        QStringList skipped;
        bool cancelled = false;
    };
    // The strip's Apply to Document: see above. A window-modal progress dialog counts the
    // pictures and its Cancel stops between two of them (those changed stay changed); the
    // pictures skipped are named in one message at the end. The strip closes after the run.
    DocumentRun applyToDocument();
    // Called between pictures of a document run with (done, total); answering false stops the
    // run. Tests set it in place of the dialog; unset, the dialog is shown.
    void setDocumentProgressHandler(std::function<bool(int, int)> handler) { m_progressHandler = std::move(handler); }

protected:
    // What the strip does to one picture, already a plain picture on its page. False, with the
    // reason in *error, when the picture is refused: nothing changed. The base refuses all.
    virtual bool applyToImprint(const std::shared_ptr<JXFolivoImprint> &picture, QString *error);

    // The end of an applied edit: closed, the view back on the select tool and redrawn; with
    // `focusView` the view takes the keyboard.
    void closeAfterApplying(bool focusView);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // A button of the strip titled `title` (localised), named `name` for tests and scripted runs,
    // leaving the keyboard with the view; a click runs `action`.
    QPushButton *stripButton(const QString &title, const QString &name, std::function<void()> action);
    // Cancel, Apply to Document and Apply (the default button), wired to cancel(),
    // applyToDocument() and apply().
    struct ApplyButtons {
        QPushButton *cancel = nullptr;
        QPushButton *applyToDocument = nullptr;
        QPushButton *apply = nullptr;
    };
    ApplyButtons makeApplyButtons();
    // Set while the strip applies its change (see cancelIfActive).
    bool isApplying() const { return m_applying; }
    void setApplying(bool applying) { m_applying = applying; }

private:
    // Stops watching, hides; the view, if any, is handed back.
    JXFolivoDocDisplay *detach();
    // A placed image made a plain picture, then applyToImprint on it.
    bool applyToObject(const std::shared_ptr<JXFolivoImprint> &imprint, QString *error);

    QPointer<JXFolivoDocDisplay> m_docDisplay;
    QPointer<JXFolivoDocScrollingView> m_scrollView;
    std::function<bool(int, int)> m_progressHandler;
    bool m_applying = false;
};
