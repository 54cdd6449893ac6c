#pragma once
// The rules of a strip of function buttons, apart from any widget: which cell is active, when a
// cell is on and when it is locked, what a press of the strip sends, how the strip follows a
// "toolbarTools" post, what a press on a menu cell does, which cell the matrix tracks through a
// press, drag and release, and which background picture each cell draws. JXFunctionButtonView
// carries them out; tests drive them by tables.
//
// Cells are kept in matrix order (left to right) and named by index; tags are the cells' own.
// Where the strip would send its action, the call answers true and the caller sends it, after
// the state it reads is in place.
//
// Bad input: an index or tag that names no cell is ignored (-1 or false comes back); a menu item
// tag the cell does not list is not chosen. Threads: one strip's, no shared state.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <vector>

class JXFunctionButtonRules {
public:
    struct Cell {
        int tag = 0;
        // Tags of the menu's items in order; empty for a plain cell.
        std::vector<int> items;
        int selectedItem = -1;
        bool present = true;
        bool storesState = true;
        bool allowsLocking = false;
        bool lastClickLocked = false;
        bool on = false;
        // Pressed and tracked by the matrix.
        bool highlighted = false;
        bool isLocked() const { return allowsLocking && lastClickLocked; }
        bool displayHighlight() const { return on || highlighted; }
        bool isMenu() const { return !items.empty(); }
    };

    // The event under way when a cell is set on: a left mouse-up and its click count, or anything
    // else; and whether the setting "keepToolsSelected" is present and true at that moment.
    struct Event {
        bool leftMouseUp = false;
        int clickCount = 0;
        bool keepToolsSelected = false;
        static Event mouseUp(int count, bool keep = false) { return {true, count, keep}; }
        static Event other(bool keep = false) { return {false, 0, keep}; }
    };

    explicit JXFunctionButtonRules(std::vector<Cell> cells = {});

    const std::vector<Cell> &cells() const { return m_cells; }
    const Cell *cell(int index) const;
    int indexOfTag(int tag) const;
    // The active cell's index, -1 while none is.
    int active() const { return m_active; }
    // The active cell's tag, -1 while none is.
    int currentFunction() const;
    // Whether any cell is locked.
    bool isLocked() const;
    // The item tag the cell tagged `tag` shows; -1 when there is no such cell or it shows none.
    int selectedItemTag(int tag) const;

    // Appends a cell at the right end.
    void addCell(Cell cell) { m_cells.push_back(std::move(cell)); }
    // Takes the cell out; those to its right move one place left. When it was active no cell is
    // (the next press of the strip starts from cell 0), and a press tracking it ends.
    void removeCell(int index);
    void setAllowsLocking(bool allows, int fromTag = 0);
    void setPresent(int index, bool present);
    void setStoresState(int index, bool stores);

    // The cell's state and lock. On at a left mouse-up: locked when "keepToolsSelected" is
    // true, else exactly on a double click; on at any other event: locked when the setting is
    // true, else the lock is kept. Off drops the lock. A cell that does not store state keeps
    // its visible state.
    void setState(int index, bool on, const Event &event);

    // A cell pressed as the sender (a variant chosen from its menu): the active cell, if another,
    // goes off and this one on; it becomes active. Always sends.
    bool pressCell(int index, const Event &event);
    // The matrix pressed with cell `selected` selected: the active cell again is set on again
    // and nothing is sent; another becomes active, on, and the strip sends.
    bool pressMatrix(int selected, const Event &event);
    // Selects the cell tagged `tag` and presses the matrix.
    bool activate(int tag, const Event &event);

    // Makes the cell tagged `tag` active and on showing `itemTag`, the active one before off,
    // sending nothing.
    void choose(int tag, int itemTag);
    // Shows item `itemTag` in the cell: false (nothing changes) when it already shows it or does
    // not list it.
    bool chooseItem(int index, int itemTag);

    // A "toolbarTools" post's userInfo. {"viewState": g, "menuState": m} shows item m in cell g
    // and activates it; {"viewState": g, "menuStateOnly": m} only shows the item; "viewState"
    // alone only activates. The item is in place before the activation, so the tool change it
    // starts reads the new item. Answers whether the strip sends its action; `followed` (when
    // given) whether the post was one the strip follows at all.
    bool follow(const QVariantMap &userInfo, const Event &event, bool *followed = nullptr);

    // ---- Menu cells --------------------------------------------------------------------------
    enum class MenuPress {
        None,     // a plain cell, or the second press of a double click on the active cell
        PopupNow, // the active cell: its menu opens at once
        Hold,     // another cell: its menu opens when the press is held 0.25 s
    };
    MenuPress menuPress(int index, int clickCount) const;

    // ---- Matrix tracking -----------------------------------------------------------------------
    // What the matrix does after a mouse event. `stopped` and `started`: the cells that stop and
    // start tracking (-1 none); `press`: the started cell's menu decision; `send`: the strip
    // sends its action (at a release only).
    struct Track {
        int stopped = -1;
        int started = -1;
        MenuPress press = MenuPress::None;
        bool send = false;
        bool operator==(const Track &) const = default;
    };
    // `under`: the cell under the pointer, -1 for none. A press away from every cell starts
    // nothing, and moves and a release without a press under way do nothing.
    Track mouseDown(int under, int clickCount);
    Track mouseDragged(int under);
    Track mouseUp(int under, const Event &event);
    // The press ended elsewhere (a menu opened and took the release, or it closed without a
    // choice): tracking stops and the active cell shows on again.
    Track abandonTracking();
    int downCell() const { return m_down; }
    int selectedCell() const { return m_selected; }

    // ---- Drawing ---------------------------------------------------------------------------------
    // Where a cell sits in its strip (0 the left end, 1 the right end, 2 the middle) and whether
    // its background is one picture. In a matrix of two or more columns: its first cell the left
    // end, its last the right end, one picture each. A one-column matrix is one piece of a strip
    // of such matrices, `matrixIndex` of `matrices` among the strip's subviews: the first is the
    // right end, the last the left end, the others the middle, drawn from a cap and tiles.
    struct Place {
        int place = 2;
        bool single = true;
        bool operator==(const Place &) const = default;
    };
    static Place place(int index, int columns, int matrixIndex = 0, int matrices = 1);
    // One piece of a background that is no single picture: the part `source` of the cap (the
    // place's own picture) or of the middle picture, drawn with its top left at `at`.
    struct Piece {
        bool cap = false;
        QRect source;
        QPoint at;
        bool operator==(const Piece &) const = default;
    };
    // The pieces of a cell at `place` in `frame`, in drawing order, for a cap of `cap` and a middle
    // picture of `centre` pixels, each centred vertically. At an end the cap comes first, at the
    // frame's left edge for the left end and against its right edge for the right end; tiles of
    // the middle picture cover the rest: after the cap at the left end, from the left edge over
    // all but the cap's width less 2 at the right end (the first tile overlaps the cap by 2), the
    // whole frame in the middle. Tiles join on the middle picture's first 2 pixels, which only the
    // first tile of the right end and of the middle shows; the last tile is cut to what is left.
    static std::vector<Piece> stripPieces(int place, const QRect &frame, QSize cap, QSize centre);
    // The background picture's file name for a place, state and lock, or the toolbar look.
    static QString backgroundName(int place, bool on, bool locked, bool toolbarLook);

private:
    Cell *mutableCell(int index);

    std::vector<Cell> m_cells;
    int m_active = -1;
    int m_selected = -1;
    int m_down = -1;
    // A press of the strip is under way (its pointer may be off every cell for now).
    bool m_pressing = false;
    int m_downClicks = 0;
};
