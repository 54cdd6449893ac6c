#pragma once
// The object library's panel: one for the whole program, a parentless tool window that never
// takes the keyboard (a dock would belong to one document window), showing the items of
// JXLibraryStore as a table of icons under the strip of five category cells (built-ins,
// scribbles, images, text, proofreader marks). Proofreader marks lie in a grid of three
// columns; switching to them widens the panel by 2 × (the table's width − 16), switching away
// gives the width back.
//
// Items leave by a drag onto a page or a double click, which inserts the item into the last
// document view that posted a selection change, while its window shows. Drags carry the
// document view's library formats ("JXFolivoBezier", "JXFolivoText") or plain PDF or TIFF,
// always with the data-less marker "Folivo"; the panel refuses any drop carrying that marker.
// Items come in from the selection (Add, enabled while the selection qualifies), from picture
// files (Add from File, and files, PDF or TIFF dropped on the table) and leave by Remove (in
// Scribbles, Images and Text, with a row selected). An empty proofreader cell gives nothing to
// drag or insert; a double click on a text item beeps.
//
// Following the views: only through "JXPDFDocChangedSelection" and
// "JXFolivoDocDisplayDocumentClosed"; the last view is held by a guarded pointer.
//
// Settings: "libraryCategory" ("%d", held to 0–4, restored 0.1 s after the panel is made,
// stored at each switch) and "libraryPaletteRect" (KVDefaultsFrame's text; read when the panel
// shows, written when it hides or closes).
//
// Failures (a picture that does not read or is too large, EPS, a library folder that cannot be
// written) are told through the alert hook (a message box by default) and logged; nothing in
// the library is changed by them.
//
// Ownership: made and owned by the application delegate. Threads: main thread only.
#include "JXLibraryStore.h"
#include "KVNotificationCenter.h"

#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>

class JXCategoryStrip;
class JXFolivoDocDisplay;
class JXFolivoImprint;
class JXLibraryPanel;
class KVDefaults;
class QAction;
class QFont;
class QMimeData;
class QPushButton;
class QStandardItemModel;
class QToolButton;

// The item table: remembers the cell of the last click (the grid's chosen mark), starts drags
// and takes drops for its panel.
class JXLibraryTable : public QTableView {
    Q_OBJECT
public:
    explicit JXLibraryTable(JXLibraryPanel &panel);
    int selectedColumn() const { return m_selectedColumn; }
    int selectedRowIndex() const { return m_selectedRowIndex; }
    // A click at the viewport point `at`, as mousePressEvent takes it; `clickCount` 2 for the
    // second click of a double click.
    void clickAt(QPoint at, int clickCount);
    // The list shown changed: no cell was clicked in it yet.
    void forgetClicks()
    {
        m_selectedColumn = -1;
        m_selectedRowIndex = -1;
    }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    JXLibraryPanel &m_panel;
    int m_selectedColumn = -1;
    int m_selectedRowIndex = -1;
    QPoint m_pressAt;
    bool m_pressed = false;
};

class JXLibraryPanel : public QWidget {
    Q_OBJECT
public:
    // `defaults` must outlive the panel; `libraryPath` empty: the user's library. Made hidden.
    explicit JXLibraryPanel(KVDefaults &defaults, const QString &libraryPath = QString());
    ~JXLibraryPanel() override;

    static JXLibraryPanel *libraryPanel();
    static QString libraryCategoryKey() { return QStringLiteral("libraryCategory"); }
    static QString paletteRectKey() { return QStringLiteral("libraryPaletteRect"); }
    // The marker every library drag carries.
    static QString markerType() { return QStringLiteral("Folivo"); }
    // The panel's width: 130 in French, else 144.
    static int panelWidthForLanguage(const QString &isoLangCode);
    // The width a panel needs for the window manager's title bar to show `title` whole in
    // `titleFont`: the text as the bar shows it (the toolkit adds " — " and the program's shown
    // name), and on each side room for a button `titleBarHeight` square and its margins (a title
    // is centred, so the room is kept on both sides).
    static int widthForTitle(const QString &title, const QFont &titleFont, int titleBarHeight);

    JXLibraryStore &store() { return m_store; }
    JXCategoryStrip *categoryStrip() const { return m_matrix; }
    JXLibraryTable *tableView() const { return m_tableView; }
    QPushButton *removeButton() const { return m_removeButton; }
    QToolButton *addButton() const { return m_addButton; }
    QAction *addSelectionItem() const { return m_addSelectionItem; }

    // ---- Categories -------------------------------------------------------------------------------
    int category() const { return m_category; }
    // Held to 0–4; selects the cell, stores the category and shows it.
    void setCategory(int n);
    void initCategory();
    void reloadTableView();
    void tableSelectionChanged();
    QString toolTipForRow(int row) const;

    // ---- Visibility ---------------------------------------------------------------------------------
    void setIsVisible(bool visible);
    void toggle() { setIsVisible(!isVisible()); }

    // ---- Following the views --------------------------------------------------------------------------
    void selectionChanged(JXFolivoDocDisplay *view);
    void documentClosed(JXFolivoDocDisplay *view);
    JXFolivoDocDisplay *lastSelectedDocument() const;

    // ---- Actions -------------------------------------------------------------------------------------------
    // Keeps the qualifying selection; false when there is none or it could not be stored.
    bool add();
    void addFromFile();
    // Stores the picture files; reloads the images when one was stored. The number stored.
    int addDataFromFiles(const QStringList &paths);
    bool remove();
    // A click on the table at (row, column): a double click (count 2) inserts the item into the
    // last view when its window shows. True when something was inserted.
    bool clickAction(int row, int column, int clickCount);

    // ---- Drags and drops --------------------------------------------------------------------------------
    // What a drag of the cell carries; null when it gives nothing (an empty cell, an unreadable
    // picture).
    std::unique_ptr<QMimeData> mimeDataForCell(int row, int column);
    // What a drop of `data` on the table may do: copy for what the drop reads, none else.
    static Qt::DropAction validateDrop(const QMimeData &data);
    // Stores what `data` holds; true when something was stored (the images then show).
    bool acceptDrop(const QMimeData &data);

    // Where failures are told (title, message). By default a message box beside the panel.
    void setAlertHook(std::function<void(const QString &, const QString &)> hook) { m_alert = std::move(hook); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void toolbarItemChanged(int n);
    void reloadCategory(int category);
    void alert(const QString &title, const QString &message);
    JXFolivoDocDisplay *targetView() const;

    KVDefaults &m_defaults;
    JXLibraryStore m_store;
    JXCategoryStrip *m_matrix = nullptr;
    JXLibraryTable *m_tableView = nullptr;
    QStandardItemModel *m_model = nullptr;
    QToolButton *m_addButton = nullptr;
    QAction *m_addSelectionItem = nullptr;
    QPushButton *m_removeButton = nullptr;
    std::vector<std::shared_ptr<JXFolivoImprint>> m_selectedLast;
    QPointer<JXFolivoDocDisplay> m_lastSelectedDocument;
    int m_originalFrameWidth = 0;
    // How much wider than its language's width the panel is made for its titles: the proofreader
    // grid's columns keep the language's width, not the titles'.
    int m_widthForTitles = 0;
    // How far the grid moved the panel in from the screen's right edge.
    int m_movedInBy = 0;
    int m_category = 0;
    int m_columns = 1;
    std::function<void(const QString &, const QString &)> m_alert;
    KVObservation m_selectionObservation;
    KVObservation m_closedObservation;
};
