#pragma once
// The document window's sidebar: a stack of four panes (search, contents, notes, thumbnails)
// chosen by a pop-up menu of checkable items tagged 0 to 3, above the sidebar's bar. The bar
// holds the contents pane's action button (shown only with the contents, a light grey line 1
// point wide right of it) and the thumbnails' zoom slider (shown only with the thumbnails). It
// starts on the thumbnails.
//
// The search pane: a field searched live as the user types (Escape empties it, which ends the
// search), a summary ("N found", the pages searched of the pages, while a search runs), and the
// results table, whose rows a JXFolivoDocumentSearch keeps; the match in each snippet is bold.
// Selecting a row shows its result in the document view: page text found again near where it
// was and selected there, a match inside a text box, note or field by opening the object with the
// match selected. The drawer only shows: the search runs in the search object. The field keeps
// its left margin (kLeftSearchGap) and is its row's width less twice that margin, or 50 points.
//
// The search-and-replace area: a disclosure under the field opens it above the results, with a
// choice of its two pages (replace 0, redact 1). While it is open the sidebar is held at 249
// points or more, and a narrower one is widened at the document pane's cost; closing restores the
// split's usual rule and the sidebar keeps its width. selectedSegment() answers 4 or 5 while it
// is open on its replace or redact page, and selectSegment(4 or 5) opens it on that page.
//
// The notes pane lists the document's notes, text boxes and free text (JXFolivoNotesList),
// gathered when the pane shows and out of date; its column header counts them as they come.
// Selecting a row goes to its page and opens its object (a note's window, a box edited with the
// caret at its start); a row whose object has gone since beeps and the list is gathered again.
//
// Replace and redact: the area's replace page holds the replacement field with Replace and
// Replace All, its redact page the style pop-up (0 blocks the text out, 1 erases it) with Redact
// and Redact All. One acts on the selected row's match; all act on every row, the last first, as
// one undo step (none when nothing matched), the search rerun once at the end. Page text goes
// through the view's correction (replace 2, redact 3 or 4); matches on one line are replaced by
// one correction of the stretch from the first to the last, each match in it replaced. A match
// in a text box, free text or text field is replaced in its text (JXFolivoTextImprint::
// replaceCharacters); one in a note, a refused change or a row whose object is gone is left.
// Redacting a match in a text box, free text or text field turns its characters into spaces and
// lays a black box over them (none when erasing), in the same step; a note's match is taken out
// of its text (JXFolivoAnnotationText::redactCharacters), the copies the file keeps with it too.
// A correction the view refuses ends the run; what was done stays one step. A long run shows
// "n of N" with Stop; a stopped run keeps what it did, one step. A redaction that leaves any
// match, and a replacement the view refused or the user stopped, end with one alert that says what was done on
// which pages and which matches are left where and why; the view's own alert is not shown then.
//
// The contents pane: the document's outline as a tree (JXTOCOutlineView over a
// JXFolivoOutlineModel). Selecting or clicking an entry follows it: a page shown without taking
// the keyboard (not while undoing or redoing), an address through the view's link opener
// (JXFolivoLinkOpener::follow), no destination a beep. The action button's menu and the view's
// forwarded commands add an entry (for the page being edited, titled from the text selection),
// remove, demote and promote; each needs the right to assemble the document, else the view's
// permission alert titled with the command. Open states go into the entries as the user opens
// and closes them, and again when the engine is about to write the outline.
//
// It is the document view's SidebarCommands: the pane chooser, the Find commands (tags 1 show
// find, 2 next, 3 previous, 7 use the selection; next and previous beep at the ends, the
// selection is cut at its first control character and a missing one beeps), and the thumbnails'
// hooks. The view's text-change requests reach it through setSearchResultsRefresher: one page's
// rows are searched again, else the search is marked out of date and caught up when shown; the
// notes list is gathered again at once while it shows, else marked out of date.
//
// Ownership: a Qt child of the window's split view; it holds the document (shared). The view
// must outlive it or be told (the window unhooks it). Threads: main thread only.
#include "DBSourceView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocumentSearch.h"

#include "KVNotificationCenter.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class JXFolivoDocument;
class JXFolivoOutlineModel;
class KVPDFOutline;
class JXTOCOutlineView;
class QComboBox;
class QPushButton;
class JXFolivoDocumentSearch;
class JXFolivoNotesList;
class JXRectPopUpButton;
class JXFolivoPage;
class JXFolivoThumbDisplay;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolButton;

class JXSearchDrawer : public DBSourceView, public JXFolivoDocDisplay::SidebarCommands {
    Q_OBJECT
public:
    enum Segment : int { kSearch = 0, kContents = 1, kNotes = 2, kThumbnails = 3, kSearchReplace = 4, kSearchRedact = 5 };
    // The search field's left margin in its row.
    static constexpr int kLeftSearchGap = 6;
    // The search-and-replace area's height.
    static constexpr int kSearchReplaceHeight = 120;

    JXSearchDrawer(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocDisplay *display, QWidget *parent = nullptr);
    ~JXSearchDrawer() override;

    JXFolivoThumbDisplay *thumbDisplay() const { return m_thumbs; }
    QSlider *zoomSlider() const { return m_slider; }
    JXFolivoDocumentSearch *search() const { return m_search; }
    QLineEdit *searchField() const { return m_field; }
    QTableView *resultsTable() const { return m_table; }
    QLabel *summaryLabel() const { return m_summary; }
    QMenu *paneMenu() const { return m_menu; }
    JXRectPopUpButton *paneChooser() const { return m_chooser; }
    JXRectPopUpButton *tocActionButton() const { return m_tocActionButton; }
    JXFolivoNotesList *notesList() const { return m_notes; }
    QTableView *imprintsTable() const { return m_imprintsTable; }
    QToolButton *searchReplaceDisclosureButton() const { return m_disclosure; }
    QTabBar *searchReplaceChoice() const { return m_replaceChoice; }
    QStackedWidget *searchReplaceTabs() const { return m_replaceTabs; }
    QWidget *searchReplaceView() const { return m_replaceView; }
    QWidget *searchResultsView() const { return m_resultsView; }
    bool searchReplaceOpen() const;
    // How much the sidebar was widened when the area last opened (0: it was wide enough).
    int searchDisclosureAdjust() const { return m_searchDisclosureAdjust; }
    // The shown pane: 1 search, 2 contents, 3 notes, 4 thumbnails (0: none).
    int drawerContents() const;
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
    // The shown pane's catch-up: the search rerun, or the notes gathered, when out of date.
    void makeResultsUpToDate();
    // The notes table's selection changed: its row's object is opened, or a row whose object
    // has gone beeps and the list is gathered again.
    void imprintsSelectionDidChange();
    // The disclosure turned on or off: the area opens (widening the sidebar) or closes.
    void searchDisclosureChanged(bool open);
    // The text Use Selection for Find takes: the selected text of the field or of the object
    // being edited in place when either has the keyboard, else the view's text selection.
    QString selectionForFind() const;

    // ---- Replace and redact ------------------------------------------------------------------------
    QLineEdit *replaceField() const { return m_replaceField; }
    QComboBox *redactStylePopup() const { return m_redactStyle; }
    QPushButton *stopButton() const { return m_stopButton; }
    QString replaceString() const;
    QString redactString() const;
    void replaceNext();
    void replaceAll();
    void redactNext();
    void redactAll();
    // Asks a running replace all or redact all to end after the match in hand.
    void stopRun() { m_stopRequested = true; }
    bool duringRedact() const { return m_duringRedact; }
    // What the last replace all or redact all did: matches changed and the pages they were on
    // (from 0, ascending), matches left, each group of them with why, and whether the run was
    // stopped or ended by a refusal.
    struct RunOutcome {
        struct Left {
            QString why;
            int count = 0;
            std::vector<int> pages;
        };
        int done = 0;
        int left = 0;
        bool stopped = false;
        bool refused = false;
        std::vector<int> pagesDone;
        std::vector<Left> leftBy;
    };
    const RunOutcome &lastRun() const { return m_lastRun; }
    // Above this many matches a run shows its progress and answers Stop.
    static constexpr int kProgressThreshold = 20;

    // ---- Contents --------------------------------------------------------------------------------
    JXTOCOutlineView *tocOutline() const { return m_tocOutline; }
    JXFolivoOutlineModel *outlineModel() const { return m_outlineModel; }
    // Rebuilds the tree from the document, opening the entries marked open.
    void updateTOC();
    // Stores each shown entry's open state in the entry (when `sender` is this document's engine document).
    void willSaveOutline(const void *sender);
    bool hasSelectedTOCEntry() const;
    void addTOCEntry();
    void removeTOCEntry();
    void tabRightTOCEntry();
    void tabLeftTOCEntry();
    // Follows the entry at `index`: a click (beeps without destination) or a selection (pages only).
    void clickTOC(const QModelIndex &index);
    void outlineSelectionDidChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPane(int segment, int checkedTag);
    int checkedTag() const;
    void applySidebarConstraint();
    void layOutSearchField();
    void updateNotesHeader();
    void updateSummary();
    void fieldChanged(const QString &text);

    enum class RunKind { Replace, Redact };
    void runAll(RunKind kind);
    // Counts matches done, or left with why, on `page`.
    void noteDone(int count, int page);
    void noteLeft(int count, int page, const QString &why);
    // The alert after a run that left matches: what was done where, what is left where and why.
    void reportRun(RunKind kind);
    // Redacts a match inside a text object (box, free text, text field) with `operation`: its
    // characters become spaces and, blocking, a black box lies over them, one step with the run.
    // Empty when done, else why the match is left.
    QString redactInObject(const JXFolivoDocumentSearch::Row &row, int operation);
    void showRowAgain(int row);
    // Checks the right to assemble; false after the permission alert titled `actionKey`'s text.
    bool mayEditOutline(const QString &actionKey);
    void buildReplaceArea();
    void buildContentsPane(QWidget *pane);
    void updateTOCActionMenu();
    // Every row of the tree, open or not, with its entry.
    void forEachTOCRow(const std::function<void(const QModelIndex &, KVPDFOutline *)> &visit);

    std::shared_ptr<JXFolivoDocument> m_document;
    QPointer<JXFolivoDocDisplay> m_display;
    JXFolivoDocumentSearch *m_search = nullptr;
    JXRectPopUpButton *m_chooser = nullptr;
    QMenu *m_menu = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_fieldRow = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_replaceView = nullptr;
    QTabBar *m_replaceChoice = nullptr;
    QStackedWidget *m_replaceTabs = nullptr;
    QWidget *m_resultsView = nullptr;
    int m_searchDisclosureAdjust = 0;
    JXFolivoNotesList *m_notes = nullptr;
    QTableView *m_imprintsTable = nullptr;
    JXRectPopUpButton *m_tocActionButton = nullptr;
    bool m_notesSelectionChangedByPress = false;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    JXFolivoThumbDisplay *m_thumbs = nullptr;
    QSlider *m_slider = nullptr;
    QTimer m_restart;
    QLineEdit *m_replaceField = nullptr;
    QComboBox *m_redactStyle = nullptr;
    QPushButton *m_stopButton = nullptr;
    bool m_duringRedact = false;
    bool m_stopRequested = false;
    RunOutcome m_lastRun;
    JXTOCOutlineView *m_tocOutline = nullptr;
    JXFolivoOutlineModel *m_outlineModel = nullptr;
    bool m_tocOutOfDate = true;
    KVObservation m_willSaveOutline;
    // The result last shown, so that rows moving under the selection do not show it again.
    struct Shown {
        int page = -1;
        int location = -1;
        const void *object = nullptr;
        bool operator==(const Shown &) const = default;
    } m_shown;
};
