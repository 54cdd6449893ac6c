// Text selection on pages: the text tools' gestures, the selection's drawing and copying its text.
#include "JXFolivoDocDisplay.h"
#include "JXFolivoTextSelection.h"
