#pragma once
// Sending a filled form: what a submit button does when pressed. The rules are widget-free
// functions here (what the request holds, which road a button takes, what a reply means), and
// JXFolivoFormSubmitter runs one submission through them, asking the user through a
// JXFolivoSubmitPresenter that the display layer installs.
//
// The road: required fields not filled -> an alert (Submit, Go to Page, Cancel); a method the
// action's flags do not name -> an alert; then by the URL's scheme (compared exactly): http and
// https ask for confirmation unless the URL was allowed for good ("allowedSubmitURLs"), send
// the request with a status sheet up and show the reply; mailto writes the data to a file in a
// folder of the private temporary folder and hands it to the mail program, or mails the
// whole document; any other scheme -> an alert.
//
// Encoding: every byte of a name's or value's UTF-8 outside the unreserved set (letters, digits,
// "-", ".", "_", "~") is percent-escaped and nothing is decoded first, so "+", "=", "&", "%",
// "?" and "/" typed into a field reach the server as typed. XFDF always goes by POST, even
// when the action asks for GET, since a GET could carry none of it.
//
// Replies: any 2xx is success. A 204, or a 2xx without body, shows nothing; otherwise the
// content type (lower-cased, parameters cut) picks by an explicit table: text/plain is shown in
// an alert (decoded as UTF-8, bad bytes as replacement characters, cut after
// kMaxShownReplyCharacters), text/html and application/xhtml+xml in a browser panel that runs no scripts and
// loads nothing from the network, application/pdf is saved to the private temporary folder and
// opened here; anything else is reported. Any other status, a network failure and a reply too
// large are "Form Submit Failed" alerts. Inserted texts are shown literally.
//
// Threads: main thread only; the request runs on KVHTTPTransfer's worker and its result comes
// back through the event loop.
#include "KVHTTPTransfer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

class JXFolivoDocument;
class JXFolivoAnnotationWidgetButton;
class JXFolivoImprint;
class KVDefaults;
struct JXAlert;

namespace JXFormSubmit {

// The SubmitForm action's Flags used here.
enum Flag : uint64_t {
    ExportFormat = 0x4,
    GetMethod = 0x8,
    XFDF = 0x20,
    IncludeAnnotations = 0x80,
    SubmitPDF = 0x100,
};
// The button's private flag that mails the whole document.
constexpr uint64_t kPrivateIncludePDF = 0x1;
// The largest reply kept.
constexpr int64_t kMaxReplyBytes = 32 * 1024 * 1024;
// The most of a plain-text reply an alert shows; the rest is cut, marked by an ellipsis.
constexpr qsizetype kMaxShownReplyCharacters = 4000;

// class name -> field name -> value: a text, or a list of texts (a list box with several chosen).
using Contents = QVariantMap;

// Every page's fields in page order, by class and name (JXFolivoPage::widgetValuesInto).
Contents filledFormContents(const JXFolivoDocument &document);
// A text gives itself, a list its items, anything else nothing.
QStringList valuesOf(const QVariant &value);
// The percent-encoding of the text's UTF-8 (see the header comment).
QByteArray escape(const QString &text);
// "name=value" pairs joined by "&", one pair per item of a list; empty without fields.
QByteArray makeHTMLSubmitData(const Contents &contents);
// The XFDF document of the contents: one field element per name, one value element per text.
QByteArray makeXFDFSubmitData(const Contents &contents, const QString &originalID, const QString &modifiedID);

enum class Road { UnsupportedMethod, UnsupportedScheme, HTTP, MailDocument, MailData };
// The road a submit action takes: the flags are checked first, then the URL's scheme.
Road roadFor(const QString &urlString, uint64_t flags, uint64_t folivoFlags);

// The request a submission sends: POST with the data as body and its Content-Type and
// Content-Length, or, for GetMethod without XFDF, GET with the data after "?" ("&" when the
// URL already has a query) and no body.
KVHTTPRequest httpRequest(const QString &urlString, uint64_t flags, const Contents &contents, const QString &originalID,
                          const QString &modifiedID);

enum class ReplyKind { Nothing, Failed, HTTPError, Text, HTML, PDF, Unexpected };
// The content type's media type: lower-cased, cut before ";", trimmed.
QString mediaType(const QByteArray &contentType);
// What the reply is (see the header comment).
ReplyKind replyKind(const KVHTTPReply &reply);
// The alert for a reply shown as an alert (Failed, HTTPError, Text, Unexpected); inserted text
// literal.
JXAlert replyAlert(const KVHTTPReply &reply);

// The mail file's name for a document shown as `displayName`: "<name>_data.xfdf" with XFDF,
// else "<name>_data.tmp".
QString mailFileName(const QString &displayName, uint64_t flags);

// "allowedSubmitURLs": whether `url` is in it (exact), and adding it (stored at once).
bool isAllowedURL(const KVDefaults &defaults, const QString &url);
void allowURL(KVDefaults &defaults, const QString &url);

} // namespace JXFormSubmit

// What a submission asks of the user and the desktop. The display layer shows each as a
// window-modal dialog on the document's window; tests script it. Answers come through the
// callbacks, later or at once.
class JXFolivoSubmitPresenter {
public:
    virtual ~JXFolivoSubmitPresenter() = default;
    enum Answer { Cancel = 0, Submit = 1, Alternate = 2 }; // Alternate: Go to Page, Always Allow

    // "This document has form fields that are required but not yet filled." with the field's
    // name; Submit, Go to Page (Alternate), Cancel.
    virtual void askRequiredFields(JXFolivoDocument &document, const QString &fieldName, std::function<void(int)> done) = 0;
    // "Submit Form Data via Internet" with the URL; Submit, Always Allow This URL (Alternate),
    // Cancel.
    virtual void askSubmitURL(JXFolivoDocument &document, const QString &url, std::function<void(int)> done) = 0;
    virtual void alert(JXFolivoDocument &document, const JXAlert &alert) = 0;
    // The status sheet while the request to `url` runs; `cancelled` runs when the user cancels it.
    virtual void beginStatus(JXFolivoDocument &document, const QString &url, std::function<void()> cancelled) = 0;
    virtual void endStatus(JXFolivoDocument &document) = 0;
    // An HTML reply, shown without scripts or network access; links go to the link opener.
    virtual void showHTML(JXFolivoDocument &document, const QString &html, const QUrl &baseURL) = 0;
    // Shows page `pageNo` (0-based) of the document in its window.
    virtual void goToPage(JXFolivoDocument &document, long pageNo) = 0;
    // Opens a PDF file in this program.
    virtual void openPDF(const QString &path) = 0;
};

// One submission of one button's form, from the press to the reply. It deletes itself when the
// road ends (or with the document, its parent).
class JXFolivoFormSubmitter : public QObject {
    Q_OBJECT
public:
    // Starts the road for `button` (a submit button on a page of a document). Nothing without
    // document or presenter. Answers the submitter, which lives until its road ends.
    static JXFolivoFormSubmitter *submit(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button,
                                         JXFolivoSubmitPresenter *presenter, KVDefaults *defaults = nullptr);
    ~JXFolivoFormSubmitter() override;
    // The presenter submit buttons use (the display layer installs one at start); none at first,
    // and a press then submits nothing.
    static void setDefaultPresenter(std::shared_ptr<JXFolivoSubmitPresenter> presenter);
    static JXFolivoSubmitPresenter *defaultPresenter();

    // Replaces the document's mailFile for the form data's mail road (tests); empty restores it.
    using MailFile = std::function<bool(const QString &path, QString *error)>;
    static void setMailFileHandler(MailFile handler);
    // Replaces the document's own mail road (mailDocument) for the whole-document mail road
    // (tests); empty restores it.
    using MailDocument = std::function<bool(JXFolivoDocument &document)>;
    static void setMailDocumentHandler(MailDocument handler);
    // Where the last mail road wrote its file; empty before one (tests).
    static QString lastMailFile();

    // Whether a request is running (the status sheet is up).
    bool isRequesting() const { return m_transfer && m_transfer->isRunning(); }

private:
    JXFolivoFormSubmitter(JXFolivoDocument &document, const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button,
                          JXFolivoSubmitPresenter *presenter, KVDefaults *defaults);
    void doSubmit();
    void submitForm();
    void submitHTMLForm();
    void performHTMLSubmit();
    void replyArrived(const KVHTTPReply &reply);
    void submitByMail();
    void showPDFReply(const QByteArray &data);
    void finish();

    QPointer<JXFolivoDocument> m_document;
    std::shared_ptr<JXFolivoAnnotationWidgetButton> m_button;
    JXFolivoSubmitPresenter *m_presenter = nullptr;
    KVDefaults *m_defaults = nullptr;
    QString m_urlString;
    uint64_t m_flags = 0;
    uint64_t m_folivoFlags = 0;
    std::unique_ptr<KVHTTPTransfer> m_transfer;
    bool m_statusUp = false;
};
