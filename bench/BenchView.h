#pragma once
// The window benchmarks' view: a document shown as a window shows it, at actual size, settled
// before anything is timed.
#include "BenchSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"

namespace bench {

// Shows `view` 1000 x 900 at zoom 1 and lets its first drawing finish; its document view.
inline JXFolivoDocDisplay &shownAtActualSize(JXFolivoDocScrollingView &view)
{
    view.resize(1000, 900);
    view.show();
    settle(500);
    JXFolivoDocDisplay &display = *view.docDisplay();
    display.setZoom(1.0);
    settle(300);
    return display;
}

} // namespace bench
