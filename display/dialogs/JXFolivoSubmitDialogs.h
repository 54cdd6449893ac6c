#pragma once
// The form submission's questions and panels as window-modal dialogs on the document's window
// (JXFolivoDocument::window(); application-modal without one): the required-fields alert, the
// URL confirmation, alerts, the status sheet with its Cancel, and the panel that shows an HTML
// reply. Every text is shown as plain text: a field name, URL or reply never becomes markup.
//
// The HTML panel is a QTextBrowser that loads no resource at all (no network, no local files:
// images and style sheets the reply names stay empty) and runs no scripts; a clicked link goes
// through the link opener's rules (JXFolivoLinkOpener::follow), never inside the panel.
//
// None of them blocks: each opens and answers through its callback, and each carries the
// property "folivoSheet" so that folivo-shot leaves it up for its pictures (its sheet= step
// clicks their buttons).
//
// Ownership: each dialog is a child of the document's window (or of nothing) and deletes itself
// when closed; the status sheet is deleted when ended. Threads: main thread only.
#include "JXFolivoFormSubmission.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>

class QMessageBox;

// A text browser that fetches nothing: every resource the page names answers empty.
class JXSubmitReplyBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl &name) override;
    // How many resources the page asked for (tests).
    int refusedResources() const { return m_refused; }

private:
    int m_refused = 0;
};

// The status sheet: what is being sent where, an endless progress bar and Cancel.
class JXSubmitStatusSheet : public QDialog {
    Q_OBJECT
public:
    explicit JXSubmitStatusSheet(QWidget *parent = nullptr);
    void setURL(const QString &url);

private:
    class QLabel *m_url = nullptr;
};

class JXFolivoDialogSubmitPresenter : public QObject, public JXFolivoSubmitPresenter {
    Q_OBJECT
public:
    explicit JXFolivoDialogSubmitPresenter(QObject *parent = nullptr);
    ~JXFolivoDialogSubmitPresenter() override;

    void askRequiredFields(JXFolivoDocument &document, const QString &fieldName, std::function<void(int)> done) override;
    void askSubmitURL(JXFolivoDocument &document, const QString &url, std::function<void(int)> done) override;
    void alert(JXFolivoDocument &document, const JXAlert &alert) override;
    void beginStatus(JXFolivoDocument &document, const QString &url, std::function<void()> cancelled) override;
    void endStatus(JXFolivoDocument &document) override;
    void showHTML(JXFolivoDocument &document, const QString &html, const QUrl &baseURL) override;
    void goToPage(JXFolivoDocument &document, long pageNo) override;
    void openPDF(const QString &path) override;

    // The status sheet up for `document`, else null.
    JXSubmitStatusSheet *statusSheet(const JXFolivoDocument &document) const;
    // The last HTML panel shown, while it lives.
    QDialog *htmlPanel() const { return m_htmlPanel; }

    // The buttons of the three-button alerts, in this order: default, alternate, other.
    static constexpr int kDefaultButton = 0;
    static constexpr int kAlternateButton = 1;
    static constexpr int kOtherButton = 2;

signals:
    // A dialog was opened (after it is shown): tests answer it here.
    void dialogShown(QDialog *dialog);

private:
    void ask(JXFolivoDocument &document, const QString &title, const QString &message, const QStringList &buttons,
             std::function<void(int)> done);

    std::map<const JXFolivoDocument *, QPointer<JXSubmitStatusSheet>> m_statusSheets;
    QPointer<QDialog> m_htmlPanel;
};
