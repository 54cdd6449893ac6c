#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoThumbDisplay.h"

bool JXFolivoDocDisplay::printDocument(const QString &title)
{
    if (!m_document || m_document->pageCount() == 0)
        return false;
    if (!m_document->canPrint()) {
        showPermissionsDisallowDialog(title);
        return false;
    }
    QWidget *focus = window() ? window()->focusWidget() : nullptr;
    std::optional<JXPrintPageRange> pages;
    if (JXFolivoThumbDisplay *thumbs = JXFolivoThumbDisplay::focusedIn(window()))
        if (const auto range = thumbs->printableSelectedRange())
            pages = JXPrintPageRange{size_t(range->first) + 1, size_t(range->first + range->second)};
    // A range left from printing the thumbnails' selection must not hold back a later print of
    // the whole document.
    m_document->setPrintPageRange(pages);
    resignViews();
    if (!focus || focus == window() || window()->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    return m_document->printDocument();
}
