/*
 * Parses the label's current text afresh at each left-button release inside it, so no stored link
 * can go stale.
 */
#include "KVTextLink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>

QUrl KVTextLink::link() const
{
    // Markup that the label shows literally counts as no link.
    if (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text())))
        return {};
    QTextDocument document;
    document.setHtml(text());
    // Blocks without text are passed over; the first fragment with text decides, even when its
    // link is empty.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && it.fragment().length() > 0)
                return QUrl(it.fragment().charFormat().anchorHref());
    return {};
}

void KVTextLink::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Qt sends the release to the pressed label even after the pointer leaves, so dragging off
    // cancels.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const QUrl url = link();
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}
