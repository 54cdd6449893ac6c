#pragma once
// The rules of paging through the document view, apart from any widget: which pages a spread
// shows, where page up and page down go, and whether a page lies after what is shown. The
// menu items, the toolbar's segments and the keys all ask the same question (pageDownOK), so
// Page Down and End are never offered where they would do nothing, nor withheld where a page is
// still unseen.
//
// Spreads follow the framing (JXFolivoDocFraming::facingPageOne): with facingPageOne pages pair
// (0, 1), (2, 3), ...; without it page 0 stands alone and pages pair (1, 2), (3, 4), ...
//
// Bad input: a current page outside the document is held to it; no pages answer -1 and false;
// nothing throws. Threads: pure functions, any thread.

namespace JXFolivoNavigationRules {

struct Shown {
    long pageCount = 0;
    long current = 0;
    bool facing = false;
    bool facingPageOne = true;
};

// The first and last page of the page or spread shown, held to the document; -1 without pages.
long firstPageShown(const Shown &shown);
long lastPageShown(const Shown &shown);
// A page lies after the page or spread shown.
bool pageDownOK(const Shown &shown);
// Where page down goes: the current page + 1 (+ 2 facing), at most the last page; -1 when no
// page lies after what is shown.
long pageDownTarget(const Shown &shown);
// Where page up goes: the current page - 1 (- 2 facing), at least 0; -1 on page 0.
long pageUpTarget(const Shown &shown);

// The wheel outside continuous scrolling: while the page is scrolled to its end in the wheel's
// direction (or fits), the turns gather in `pending` (eighths of a degree, as Qt gives them);
// one notch (120) past the end turns the page as page down (+1) or page up (-1) does. A turn
// the page can still scroll by, or one the other way, starts the gathering afresh. 0: the
// scroll view scrolls (or, at the document's ends, nothing happens).
int wheelPageTurn(int &pending, int angleDeltaY, bool atTop, bool atBottom);

} // namespace JXFolivoNavigationRules
