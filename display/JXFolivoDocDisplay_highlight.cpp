// Highlights over the text selection: text markups laid, found and removed.
#include "JXFolivoDocDisplay.h"

bool JXFolivoDocDisplay::highlightTextSelectionFromTool() { return false; }
