// The document view's side of links: following a page link, the link sheet, and the desktop's
// link opener.
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLinkOpener.h"
#include "JXLinkPanel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

namespace {

// Carries out link actions through the desktop's URL handling, a new process of this program, and
// a question box.
class JXDesktopLinkOpener : public JXFolivoLinkOpener {
public:
    void setWindow(QWidget *window) { m_window = window; }
    void openURL(const QUrl &url) override { QDesktopServices::openUrl(url); }
    void openDocumentHere(const QString &path) override
    {
        // The path travels as one list element, so spaces in it need no quoting.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {path});
    }
    void revealInFileManager(const QString &path) override
    {
        // The folder, not the file: opening the file itself could run it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
    bool confirm(const QString &question) override
    {
        // No is the default button, and any answer but Yes counts as refusal.
        return QMessageBox::question(m_window, QCoreApplication::translate("JXFolivoDocDisplay", "Follow Link"), question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    }

private:
    // The opener is static and can outlive the window; QPointer then turns null instead of
    // dangling.
    QPointer<QWidget> m_window;
};

} // namespace

void JXFolivoDocDisplay::linkForwardToPage(size_t pageIndex) { gotoPageNo(long(pageIndex)); }

void JXFolivoDocDisplay::editLinkTarget(const std::shared_ptr<JXFolivoAnnotationLink> &link)
{
    if (!link)
        return;
    JXLinkPanel *panel = JXLinkPanel::panelForWindow(window());
    panel->setDocument(document());
    if (const std::optional<JXFolivoAnnotationLink::SheetFill> fill = link->sheetFill()) {
        if (fill->page)
            panel->setPageNumber(fill->pageNumber, fill->max);
        else
            panel->setLinkURLString(fill->url, fill->max);
    }
    QPointer<JXFolivoDocDisplay> view(this);
    // The lambda's shared pointer keeps the link alive while the sheet is open. The connection
    // fires once: if the window's panel is used again, a lasting one would apply the next result
    // to this link too.
    connect(
        panel, &QDialog::finished, this,
        [view, panel, link](int code) {
            // The result is applied first; only a true return with the view still there triggers a
            // redraw.
            if (link->applySheetResult(code, panel->isPage(), panel->pageNumber(), panel->urlString()) && view)
                view->imprintNeedsDisplay(*link);
        },
        Qt::SingleShotConnection);
    // Returns at once, so the result arrives through the connection made above.
    panel->open();
}

JXFolivoLinkOpener *JXFolivoDocDisplay::linkOpener()
{
    if (JXFolivoLinkOpener *installed = JXFolivoLinkOpener::installed().get())
        return installed;
    // One opener serves every view, so its window is set again on each call; callers must not
    // delete it.
    static JXDesktopLinkOpener desktop;
    desktop.setWindow(window());
    return &desktop;
}
