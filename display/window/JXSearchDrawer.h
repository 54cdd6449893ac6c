#pragma once
// The document window's sidebar: a stack of four panes (search, contents, notes, thumbnails)
// chosen by a pop-up menu of checkable items tagged 0 to 3, above the sidebar's bar, whose
// accessory is the thumbnails' zoom slider, shown only with the thumbnails. It starts on the
// thumbnails. The contents and notes panes are empty so far.
//
// The search pane: a field searched live as the user types (Escape empties it, which ends the
// search), a summary ("N found", the pages searched of the pages, while a search runs), and the
// results table, whose rows a JXFolivoDocumentSearch keeps; the match in each snippet is bold.
// Selecting a row shows its result in the document view: page text found again near where it
// was and selected there, a match inside a text box, note or field by opening the object with the
// match selected. The drawer only shows: the search runs in the search object.
//
// It is the document view's SidebarCommands: the pane chooser, the Find commands (tags 1 show
// find, 2 next, 3 previous, 7 use the selection; next and previous beep at the ends, the
// selection is cut at its first control character and a missing one beeps), and the thumbnails'
// hooks. The view's text-change requests reach it through setSearchResultsRefresher: one page's
// rows are searched again, else the search is marked out of date and caught up when shown.
//
// Ownership: a Qt child of the window's split view; it holds the document (shared). The view
// must outlive it or be told (the window unhooks it). Threads: main thread only.
#include "DBSourceView.h"
#include "JXFolivoDocDisplay.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class JXFolivoDocument;
class JXFolivoDocumentSearch;
class JXFolivoPage;
class JXFolivoThumbDisplay;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QStackedWidget;
class QTableView;
class QToolButton;

class JXSearchDrawer : public DBSourceView, public JXFolivoDocDisplay::SidebarCommands {
    Q_OBJECT
public:
    enum Segment : int { kSearch = 0, kContents = 1, kNotes = 2, kThumbnails = 3 };

    JXSearchDrawer(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocDisplay *display, QWidget *parent = nullptr);
    ~JXSearchDrawer() override;

    JXFolivoThumbDisplay *thumbDisplay() const { return m_thumbs; }
    QSlider *zoomSlider() const { return m_slider; }
    JXFolivoDocumentSearch *search() const { return m_search; }
    QLineEdit *searchField() const { return m_field; }
    QTableView *resultsTable() const { return m_table; }
    QLabel *summaryLabel() const { return m_summary; }
    QMenu *paneMenu() const { return m_menu; }
    bool isOpen() const { return width() > 0 && isVisible(); }

    // SidebarCommands.
    int selectedSegment() const override;
    void selectSegment(int segment) override;
    void focusThumbnailIfNeeded() override;
    void setThumbDisplayedViaDraw(long page) override;
    bool validate(const QByteArray &selector) const override;
    void perform(const QByteArray &selector) override;
    void performFind(int tag) override;

    // Shows row `row`'s result in the document view; nothing for a row beyond the rows.
    void showResult(int row);
    // The view's request after page text changed (null: anywhere). A search still running is
    // stopped (its pages may be stale) and run again whole once the edits pause
    // (kRestartDelayMs after the last one) while the search pane shows.
    void recomputeActiveResults(JXFolivoPage *page);
    static constexpr int kRestartDelayMs = 500;
    // Reruns the search when it is marked out of date.
    void makeSearchUpToDate();
    // The text Use Selection for Find takes: the selected text of the field or of the object
    // being edited in place when either has the keyboard, else the view's text selection.
    QString selectionForFind() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPane(int segment);
    void updateSummary();
    void fieldChanged(const QString &text);

    std::shared_ptr<JXFolivoDocument> m_document;
    QPointer<JXFolivoDocDisplay> m_display;
    JXFolivoDocumentSearch *m_search = nullptr;
    QToolButton *m_chooser = nullptr;
    QMenu *m_menu = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    JXFolivoThumbDisplay *m_thumbs = nullptr;
    QSlider *m_slider = nullptr;
    QTimer m_restart;
    // The result last shown, so that rows moving under the selection do not show it again.
    struct Shown {
        int page = -1;
        int location = -1;
        const void *object = nullptr;
        bool operator==(const Shown &) const = default;
    } m_shown;
};
