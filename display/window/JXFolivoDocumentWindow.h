#pragma once
// The window of one open document: a QMainWindow whose content is a DBSourceSplitView with the
// document's scroll view (JXFolivoDocScrollingView, which makes the document view) on the left
// and the sidebar (JXSearchDrawer, a DBSourceView) on the right, with its search, contents, notes
// and thumbnail (JXFolivoThumbDisplay) panes and the thumbnails' zoom slider in its bottom bar.
//
// The views find each other by tag through viewWithTag(): 110 the document view, 111 its
// scroll view, 112 the sidebar, 113 the thumbnails. The sidebar is the document view's
// SidebarCommands.
//
// Notifications posted through the default centre, both with the document view as object:
// "JXFolivoDocDisplayDocumentClosed" once, when the window closes (the view then saves its view
// memory); "JXFolivoDocDisplayFirstResponderChanged" when the keyboard focus moves to another
// widget of this window (focus coming back to the widget that had it posts nothing, and focus
// in other windows is not this window's).
//
// Text boxes refit after an edit: postRefitEvent() queues a JXFolivoApplicationEvent of subtype
// 10101 for the imprint's window at high priority; the window calls the imprint's fitSizeBox()
// and releases it. Events of the kind with another subtype are left to QMainWindow.
//
// Child windows added with addChildWindow() are shown at opacity 0.8 while this window is
// active and hidden at 0 (still attached) while it is not.
//
// The toolbar (JXFolivoToolbar) is laid out from the user's settings; its items act on the
// document view. Its tools strip (JXFunctionButtonView, tag 100) is the document view's tool
// strip, sends the view's toolbarTools(), follows the view's "toolbarTools" posts (the toolbar is
// their sender), and lets the creation groups (tags 2 and above) lock; a copy of the strip added
// to the toolbar takes over as the view's strip.
//
// Ownership: holds the document (shared) and is its window (setWindow) while it lives; the
// views are its Qt children. The document closing (a cancelled password) closes the window.
// Threads: main thread only.
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <vector>

class DBSourceSplitView;
class DBSourceView;
class JXSearchDrawer;
class JXFolivoDocDisplay;
class JXFolivoDocScrollingView;
class JXFolivoDocument;
class JXFolivoImprint;
class JXFolivoThumbDisplay;
class JXFunctionButtonView;
class JXOCRPanel;
class QSlider;
class JXFolivoToolbar;

class JXFolivoDocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit JXFolivoDocumentWindow(std::shared_ptr<JXFolivoDocument> document, QWidget *parent = nullptr);
    ~JXFolivoDocumentWindow() override;

    static QString firstResponderChangedNotification(); // "JXFolivoDocDisplayFirstResponderChanged"

    JXFolivoDocument *document() const { return m_document.get(); }
    DBSourceSplitView *splitView() const { return m_splitView; }
    JXFolivoDocScrollingView *scrollView() const { return m_scrollView; }
    JXFolivoDocDisplay *docDisplay() const;
    JXSearchDrawer *sidebar() const { return m_sidebar; }
    JXFolivoThumbDisplay *thumbDisplay() const { return m_thumbDisplay; }
    QSlider *thumbZoomSlider() const { return m_thumbSlider; }
    JXFolivoToolbar *toolbar() const { return m_toolbar; }
    JXFunctionButtonView *toolsStrip() const { return m_toolsStrip; }
    // The progress sheet of text recognition, made on first use; window-modal, Escape cancels.
    JXOCRPanel *ocrPanel();
    // 110, 111, 112 or 113 (see above); null for any other tag.
    QWidget *viewWithTag(int tag) const;

    // Queues the refit of `imprint` for the window of its document, ahead of the events already
    // waiting. False, and nothing queued, for a null imprint or one whose page, document or
    // window is gone.
    static bool postRefitEvent(std::shared_ptr<JXFolivoImprint> imprint);

    void addChildWindow(QWidget *window);
    void removeChildWindow(QWidget *window);

    bool event(QEvent *event) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void makeToolbar();
    void followHighlightControl();
    // The toolbar's validation of one item; segments and cells are set here.
    static bool validateToolbarItem(JXFolivoDocDisplay &display, const QString &identifier, QWidget *control);
    void performToolbarItem(const QByteArray &selector, int segment);
    void focusChanged(QWidget *old, QWidget *now);

    std::shared_ptr<JXFolivoDocument> m_document;
    DBSourceSplitView *m_splitView = nullptr;
    JXFolivoDocScrollingView *m_scrollView = nullptr;
    JXSearchDrawer *m_sidebar = nullptr;
    JXFolivoThumbDisplay *m_thumbDisplay = nullptr;
    QSlider *m_thumbSlider = nullptr;
    JXFolivoToolbar *m_toolbar = nullptr;
    JXFunctionButtonView *m_toolsStrip = nullptr;
    QPointer<JXOCRPanel> m_ocrPanel;
    QPointer<QWidget> m_firstResponder;
    QMetaObject::Connection m_focusConnection;
    std::vector<QPointer<QWidget>> m_childWindows;
    bool m_closePosted = false;
};
