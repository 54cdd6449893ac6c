/*
 * Puts a form submission's questions, alerts, progress and HTML reply on screen without blocking,
 * and passes the user's answers back through callbacks. The two questions share one three-button
 * path, ask, which answers at most once. Status sheets are kept in a map by document, one for
 * each, and leave it when the status ends or the document is destroyed. Links in a reply, and PDF
 * files, go to the installed link opener first and fall back to other means without one. Dialogs
 * are announced through dialogShown after they were opened.
 */
#include "JXFolivoSubmitDialogs.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoPrompter.h"
#include "KVLocalizedStrings.h"
#include "JXDialogParent.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using jxfolivo::windowOf;

using jxfolivo::makeModal;

// The alert texts use carriage returns as line breaks.
QString lines(const QString &text)
{
    QString shown = text;
    // A "\r\r" in an alert text thus becomes an empty line between two paragraphs.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// A message box whose texts are never read as markup.
QMessageBox *plainBox(QWidget *window, QMessageBox::Icon icon, const QString &title, const QString &message)
{
    auto *box = new QMessageBox(window);
    // The deletion also matters to ask, which takes the box's destruction without a click as
    // Cancel.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(lines(message));
    // The box's text format covers its main text; the informative text sits in a label of its own,
    // found by the name Qt gives it. That label is created by setInformativeText, so the search
    // has to come after it.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    makeModal(*box, window);
    box->setProperty("folivoSheet", true);
    return box;
}

// The installed opener wins over the one of the window's own document view. The result is null
// when there is neither, or when no opener is installed and the window is gone.
JXFolivoLinkOpener *openerFor(QWidget *window)
{
    if (JXFolivoLinkOpener *installed = JXFolivoLinkOpener::installed().get())
        return installed;
    if (window)
        if (auto *view = window->findChild<JXFolivoDocDisplay *>())
            return view->linkOpener();
    return nullptr;
}

} // namespace

QVariant JXSubmitReplyBrowser::loadResource(int, const QUrl &)
{
    ++m_refused;
    // The base class is not called, as it would read local files; an empty variant leaves the
    // resource without content.
    return {};
}

JXSubmitStatusSheet::JXSubmitStatusSheet(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(KVLocalizedString(QStringLiteral("Submitting Form")));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(KVLocalizedString(QStringLiteral("Sending the form to:")), this);
    title->setTextFormat(Qt::PlainText);
    m_url = new QLabel(this);
    m_url->setTextFormat(Qt::PlainText);
    m_url->setWordWrap(true);
    auto *progress = new QProgressBar(this);
    // An empty range makes the bar run without an end, since the sheet is told no amount of
    // progress.
    progress->setRange(0, 0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    layout->addWidget(title);
    layout->addWidget(m_url);
    layout->addWidget(progress);
    layout->addWidget(buttons);
    // Cancel ends in the dialog's rejected signal, which beginStatus turns into the caller's
    // cancelled callback.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(380);
    setProperty("folivoSheet", true);
}

void JXSubmitStatusSheet::setURL(const QString &url) { m_url->setText(url); }

JXFolivoDialogSubmitPresenter::JXFolivoDialogSubmitPresenter(QObject *parent) : QObject(parent) { }

JXFolivoDialogSubmitPresenter::~JXFolivoDialogSubmitPresenter()
{
    // The sheets belong to the documents' windows, which can outlive the presenter. Entries whose
    // sheet went with its window hold null, and deleting null does nothing.
    for (auto &[document, sheet] : m_statusSheets)
        delete sheet.data();
}

// Expects the button titles in the order of the kDefaultButton, kAlternateButton and kOtherButton
// indexes; a missing title gives an empty one. The caller goes on at once, and done gets the
// answer later.
void JXFolivoDialogSubmitPresenter::ask(JXFolivoDocument &document, const QString &title, const QString &message,
                                        const QStringList &buttons, std::function<void(int)> done)
{
    QMessageBox *box = plainBox(windowOf(document), QMessageBox::Warning, title, message);
    QPushButton *submit = box->addButton(buttons.value(kDefaultButton), QMessageBox::AcceptRole);
    QPushButton *alternate = box->addButton(buttons.value(kAlternateButton), QMessageBox::ActionRole);
    QPushButton *cancel = box->addButton(buttons.value(kOtherButton), QMessageBox::RejectRole);
    box->setDefaultButton(submit);
    box->setEscapeButton(cancel);
    // Shared by both handlers below, because a clicked box is also destroyed afterwards: the click
    // sets the flag and calls done, and the destruction then finds it set and stays silent.
    auto answered = std::make_shared<bool>(false);
    connect(box, &QMessageBox::buttonClicked, this, [=](QAbstractButton *clicked) {
        // The flag is set before done runs, so an answer that arrives during done is dropped as
        // well.
        if (std::exchange(*answered, true))
            return;
        done(clicked == submit      ? JXFolivoSubmitPresenter::Submit
             : clicked == alternate ? JXFolivoSubmitPresenter::Alternate
                                    : JXFolivoSubmitPresenter::Cancel);
    });
    // Closed any other way (the window went): cancelled.
    connect(box, &QObject::destroyed, this, [answered, done] {
        if (!std::exchange(*answered, true))
            done(JXFolivoSubmitPresenter::Cancel);
    });
    box->open();
    emit dialogShown(box);
}

void JXFolivoDialogSubmitPresenter::askRequiredFields(JXFolivoDocument &document, const QString &fieldName,
                                                      std::function<void(int)> done)
{
    ask(document, KVLocalizedString(QStringLiteral("This document has form fields that are required but not yet filled.")),
        KVLocalizedString(QStringLiteral("The first field not filled is named: ")) + fieldName,
        {KVLocalizedString(QStringLiteral("Submit")), KVLocalizedString(QStringLiteral("Go to Page")),
         KVLocalizedString(QStringLiteral("Cancel"))},
        std::move(done));
}

void JXFolivoDialogSubmitPresenter::askSubmitURL(JXFolivoDocument &document, const QString &url, std::function<void(int)> done)
{
    QString message = perhapsProString(
        KVLocalizedString(QStringLiteral("Folivo will submit data from this form via the Internet to this URL:\r\r%@\r")));
    // The URL goes in after perhapsProString, which therefore never sees it, and by plain
    // replacement, so percent sequences in it such as "%20" stay as they are. A translated text
    // without the placeholder is shown unchanged.
    const qsizetype at = message.indexOf(QLatin1String("%@"));
    if (at >= 0)
        message.replace(at, 2, url);
    ask(document, KVLocalizedString(QStringLiteral("Submit Form Data via Internet")), message,
        {KVLocalizedString(QStringLiteral("Submit")), KVLocalizedString(QStringLiteral("Always Allow This URL")),
         KVLocalizedString(QStringLiteral("Cancel"))},
        std::move(done));
}

void JXFolivoDialogSubmitPresenter::alert(JXFolivoDocument &document, const JXAlert &alert)
{
    // Styles other than critical and warning get the information icon.
    QMessageBox *box = plainBox(windowOf(document),
                                alert.style == JXAlertStyle::Critical  ? QMessageBox::Critical
                                : alert.style == JXAlertStyle::Warning ? QMessageBox::Warning
                                                                       : QMessageBox::Information,
                                alert.title, alert.message);
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
    emit dialogShown(box);
}

JXSubmitStatusSheet *JXFolivoDialogSubmitPresenter::statusSheet(const JXFolivoDocument &document) const
{
    const auto it = m_statusSheets.find(&document);
    // Null also when the entry is still there but its sheet was deleted along with the window.
    return it == m_statusSheets.end() ? nullptr : it->second.data();
}

void JXFolivoDialogSubmitPresenter::beginStatus(JXFolivoDocument &document, const QString &url, std::function<void()> cancelled)
{
    // Ends an earlier sheet of the same document first; otherwise its entry would be overwritten
    // below and the sheet left up with nothing to end it.
    endStatus(document);
    QWidget *window = windowOf(document);
    auto *sheet = new JXSubmitStatusSheet(window);
    sheet->setURL(url);
    makeModal(*sheet, window);
    m_statusSheets[&document] = sheet;
    // By the time destroyed is emitted the document's own part is gone, so its address serves only
    // as a map key and is not dereferenced. The lookup finds nothing if endStatus already removed
    // the entry.
    connect(&document, &QObject::destroyed, this, [this, key = &document] {
        if (auto it = m_statusSheets.find(key); it != m_statusSheets.end()) {
            delete it->second.data();
            m_statusSheets.erase(it);
        }
    });
    connect(sheet, &QDialog::rejected, this, [cancelled] { cancelled(); });
    sheet->open();
    emit dialogShown(sheet);
}

void JXFolivoDialogSubmitPresenter::endStatus(JXFolivoDocument &document)
{
    const auto it = m_statusSheets.find(&document);
    if (it == m_statusSheets.end())
        return;
    // Copied before the erase, which destroys the pointer held in the map.
    QPointer<JXSubmitStatusSheet> sheet = it->second;
    m_statusSheets.erase(it);
    if (sheet) {
        // From here on closing the sheet can no longer call cancelled, so a finished submission is
        // not reported as cancelled by the user.
        sheet->disconnect(this);
        sheet->hide();
        // Deferred, because this can be reached from the sheet's own rejected signal through the
        // cancelled callback, and deleting the sender there would pull it away under its running
        // code.
        sheet->deleteLater();
    }
}

void JXFolivoDialogSubmitPresenter::showHTML(JXFolivoDocument &document, const QString &html, const QUrl &baseURL)
{
    QWidget *window = windowOf(document);
    auto *panel = new QDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(KVLocalizedString(QStringLiteral("Response to Form Submission")));
    makeModal(*panel, window);
    auto *layout = new QVBoxLayout(panel);
    auto *browser = new JXSubmitReplyBrowser(panel);
    browser->setObjectName(QStringLiteral("replyBrowser"));
    // With this off the browser does not navigate; it only emits anchorClicked, which the handler
    // below needs.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setHtml(html);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, panel);
    layout->addWidget(browser);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, panel, &QDialog::accept);
    // The handler may run when the window is already being taken down; the guarded pointer then
    // reads null and just the installed opener is considered.
    QPointer<QWidget> owner(window);
    // A relative link means the page it came from.
    connect(browser, &QTextBrowser::anchorClicked, panel, [owner, baseURL](const QUrl &url) {
        // With a base path of /forms/send, a link to "done.html" leads to /forms/done.html; an
        // absolute link is followed as it stands.
        if (JXFolivoLinkOpener *opener = openerFor(owner))
            JXFolivoLinkOpener::follow(*opener, url.isRelative() ? baseURL.resolved(url) : url);
    });
    panel->resize(560, 420);
    panel->setProperty("folivoSheet", true);
    // A further reply replaces this pointer but leaves the earlier panel open, which deletes
    // itself when closed.
    m_htmlPanel = panel;
    panel->open();
    emit dialogShown(panel);
}

void JXFolivoDialogSubmitPresenter::goToPage(JXFolivoDocument &document, long pageNo)
{
    // Does nothing without a window or without a document view in it; the page number is passed on
    // unchanged.
    if (QWidget *window = windowOf(document))
        if (auto *view = window->findChild<JXFolivoDocDisplay *>())
            view->gotoPageNo(pageNo);
}

void JXFolivoDialogSubmitPresenter::openPDF(const QString &path)
{
    // Tries the installed opener, then the program's document opener, and last starts a second,
    // independent process of this program with the path as its only argument.
    if (JXFolivoLinkOpener *installed = JXFolivoLinkOpener::installed().get()) {
        installed->openDocumentHere(path);
        return;
    }
    if (!JXFolivoLinkOpener::openWithDocumentOpener(path))
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {path});
}
