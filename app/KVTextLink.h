#pragma once
// A line of text that opens its link when clicked, as a link in a dialog does: the link of the
// text's first character (rich text, "<a href=…>…</a>"), opened with the desktop's handler when
// the left button is released over the field. A text whose first character carries no link
// opens nothing.
//
// Threads: main thread only.
#include <QLabel>
#include <QUrl>

class KVTextLink : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The link of the first character, empty when it has none.
    QUrl link() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
