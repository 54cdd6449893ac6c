/*
 * Gives the document view's insertion entry points bodies that ignore their arguments; the
 * pasteboard one returns false, reporting nothing inserted.
 */
#include "JXFolivoDocDisplay.h"

#include "JXFolivoPage.h"

#include <QMimeData>

bool JXFolivoDocDisplay::insertFromPasteboard(const QMimeData *data)
{
    (void)data;
    return false;
}

void JXFolivoDocDisplay::insertItems(const std::vector<std::shared_ptr<JXFolivoPage>> &pages) { (void)pages; }

void JXFolivoDocDisplay::insertItemsCopyFirst(const std::vector<std::shared_ptr<JXFolivoPage>> &pages) { (void)pages; }
