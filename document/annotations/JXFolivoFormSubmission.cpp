/*
 * Sends the values of a document's form fields where a submit button points, over HTTP or by mail,
 * and shows the outcome. The functions in JXFormSubmit decide without any user interface: which
 * road a URL and its flags take, how the values are encoded, what a reply means. One submitter
 * object per submission carries out the steps: it checks required fields, picks the road, asks
 * before posting to a URL not yet allowed, runs the transfer and hands the reply to the presenter.
 * Questions are answered through callbacks, possibly after the document has gone, so these hold a
 * guarded pointer and test it first. A submission ends in finish(), or with its document, which is
 * the submitter's parent.
 */
#include "JXFolivoFormSubmission.h"

#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDocument.h"
#include "JXFolivoMail.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFAnnotationWidgetButtonSubmit.h"
#include "KVPDFDocument.h"
#include "KVProcess.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

namespace {

// The defaults entry listing the URLs the user agreed to submit to without being asked again;
// isAllowedURL reads it and allowURL extends it.
const QString kAllowedURLsKey = QStringLiteral("allowedSubmitURLs");

// A localised text with `inserted` put in place of its first "%@", as it is: nothing in the
// inserted text is ever read as a format.
QString insertLiterally(const QString &key, const QString &inserted)
{
    // perhapsProString runs before the insertion, so it sees only our own wording and cannot alter
    // a URL or a server's status line.
    QString text = perhapsProString(KVLocalizedString(key));
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    // A translation without the placeholder is returned as it stands, and the inserted text is
    // then not shown.
    if (at >= 0)
        text.replace(at, 2, inserted);
    return text;
}

// Only the title is looked up here. The message is shown as given, so a caller localises its own
// wording first, and server text or system errors pass through untouched.
JXAlert makeAlert(const QString &titleKey, const QString &message)
{
    return JXAlert{JXAlertStyle::Warning, KVLocalizedString(titleKey), message};
}

// The static lives inside the function, so it is built at first use whatever the order of static
// initialisation. The reference returned serves both the setter and submitByMail; an empty handler
// means the document mails the file itself.
JXFolivoFormSubmitter::MailFile &mailFileHandler()
{
    static JXFolivoFormSubmitter::MailFile handler;
    return handler;
}

// The counterpart for mailing the whole document: while it is empty, submitForm calls the
// document's mailDocument().
JXFolivoFormSubmitter::MailDocument &mailDocumentHandler()
{
    static JXFolivoFormSubmitter::MailDocument handler;
    return handler;
}

std::shared_ptr<JXFolivoSubmitPresenter> &installedPresenter()
{
    static std::shared_ptr<JXFolivoSubmitPresenter> presenter;
    return presenter;
}

// Holds the path of the last data file written completely; a failed attempt leaves the earlier
// path in place.
QString &lastMailFilePath()
{
    static QString path;
    return path;
}

} // namespace

// ---- Rules ---------------------------------------------------------------------------------------

namespace JXFormSubmit {

// The result has two levels: a kind of field leads to a map from field name to value. Every page
// adds to the same map, and both encoders below expect this shape.
Contents filledFormContents(const JXFolivoDocument &document)
{
    QVariantMap values;
    // A copy: asking for the values may commit an edit in progress, which posts its change.
    const std::vector<std::shared_ptr<JXFolivoPage>> pages = document.pages();
    for (const auto &page : pages)
        page->widgetValuesInto(values);
    return values;
}

// Flattens a field's value to the texts to send: a string gives one, a list gives its strings in
// order. A value of another type gives an empty list, so the URL encoding leaves the field out,
// while XFDF writes its field element without a value.
QStringList valuesOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString: return {value.toString()};
    case QMetaType::QStringList: return value.toStringList();
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant &item : value.toList())
            if (item.metaType().id() == QMetaType::QString)
                texts.append(item.toString());
        return texts;
    }
    default: return {};
    }
}

// Encodes the UTF-8 bytes, so a separator inside a value cannot split a pair: "a&b=c" becomes
// "a%26b%3Dc". A space becomes "%20", not "+".
QByteArray escape(const QString &text) { return text.toUtf8().toPercentEncoding(); }

// Pairs follow the sorted order of the maps, by kind and then by name. A field with several values
// repeats its name: "x" holding "1" and "2" gives "x=1&x=2". Unlike the XFDF form, a name found
// under two kinds is sent for both. No fields give an empty array.
QByteArray makeHTMLSubmitData(const Contents &contents)
{
    QList<QByteArray> pairs;
    for (auto kind = contents.begin(); kind != contents.end(); ++kind) {
        const QVariantMap fields = kind.value().toMap();
        for (auto field = fields.begin(); field != fields.end(); ++field) {
            const QByteArray name = escape(field.key());
            for (const QString &value : valuesOf(field.value()))
                pairs.append(name + '=' + escape(value));
        }
    }
    return pairs.join('&');
}

// Works in two passes, because duplicates across kinds must be settled before the first field
// element is written. The stream writer escapes markup characters in names and values, so they are
// passed in raw.
QByteArray makeXFDFSubmitData(const Contents &contents, const QString &originalID, const QString &modifiedID)
{
    static const QString kNamespace = QStringLiteral("http://ns.adobe.com/xfdf/");
    // A later kind's field of the same name replaces an earlier one: one field element per name.
    QMap<QString, QStringList> byName;
    for (auto kind = contents.begin(); kind != contents.end(); ++kind) {
        const QVariantMap fields = kind.value().toMap();
        for (auto field = fields.begin(); field != fields.end(); ++field)
            byName.insert(field.key(), valuesOf(field.value()));
    }
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    // The elements are unprefixed in the format's namespace, which is also declared under the
    // prefix "xfdf" for readers that look for that.
    xml.writeDefaultNamespace(kNamespace);
    // Both namespace declarations come before any element is open, so the writer attaches them to
    // the next one started, the root. Made after a child had started, they would land on that
    // child.
    xml.writeNamespace(kNamespace, QStringLiteral("xfdf"));
    xml.writeStartElement(QStringLiteral("xfdf"));
    // An empty element closes itself but still takes the attributes written straight after it;
    // that is why only "fields" and "xfdf" are closed at the end.
    xml.writeEmptyElement(QStringLiteral("f"));
    xml.writeAttribute(QStringLiteral("href"), QStringLiteral("Test.pdf"));
    xml.writeEmptyElement(QStringLiteral("ids"));
    xml.writeAttribute(QStringLiteral("original"), originalID);
    xml.writeAttribute(QStringLiteral("modified"), modifiedID);
    xml.writeStartElement(QStringLiteral("fields"));
    for (auto field = byName.begin(); field != byName.end(); ++field) {
        xml.writeStartElement(QStringLiteral("field"));
        xml.writeAttribute(QStringLiteral("name"), field.key());
        for (const QString &value : field.value())
            xml.writeTextElement(QStringLiteral("value"), value);
        xml.writeEndElement();
    }
    xml.writeEndElement(); // fields
    xml.writeEndElement(); // xfdf
    xml.writeEndDocument();
    return data;
}

// The method is judged before the address: flags with none of the three bits give
// UnsupportedMethod, whatever the URL. An invalid URL yields an empty scheme and so
// UnsupportedScheme, as does a scheme in capitals, since the comparison is case-sensitive.
Road roadFor(const QString &urlString, uint64_t flags, uint64_t folivoFlags)
{
    if (!(flags & (SubmitPDF | XFDF | ExportFormat)))
        return Road::UnsupportedMethod;
    // As written: the URL parser would lower the scheme's case.
    const QString scheme = QUrl(urlString).isValid() ? urlString.section(QLatin1Char(':'), 0, 0) : QString();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return Road::HTTP;
    // Mail carries the whole document if either the standard PDF flag or the private one asks for
    // it; otherwise only the field data is attached.
    if (scheme == QLatin1String("mailto"))
        return (flags & SubmitPDF) || (folivoFlags & kPrivateIncludePDF) ? Road::MailDocument : Road::MailData;
    return Road::UnsupportedScheme;
}

// Only URL-encoded data can travel by GET. XFDF is posted even when the GET flag is set, as it
// needs a body and a content type of its own.
KVHTTPRequest httpRequest(const QString &urlString, uint64_t flags, const Contents &contents, const QString &originalID,
                          const QString &modifiedID)
{
    KVHTTPRequest request;
    request.maxReplyBytes = kMaxReplyBytes;
    const bool xfdf = flags & XFDF;
    if (!xfdf && (flags & GetMethod)) {
        const QByteArray data = makeHTMLSubmitData(contents);
        // The data goes into the query, ahead of any fragment, spliced as bytes so that
        // its percent-encoding reaches the server exactly as made.
        const QByteArray whole = urlString.toUtf8();
        const qsizetype hash = whole.indexOf('#');
        QByteArray url = hash < 0 ? whole : whole.left(hash);
        // With the data "n=v", "s#top" becomes "s?n=v#top" and "s?a=1#top" becomes
        // "s?a=1&n=v#top". Text added after the fragment mark would not be sent to the server.
        url += (url.contains('?') ? '&' : '?') + data;
        if (hash >= 0)
            url += whole.mid(hash);
        // The string is already percent-encoded, so it is parsed as such instead of being put
        // together from decoded parts.
        request.url = QUrl::fromEncoded(url);
        request.method = "GET";
        return request;
    }
    request.url = QUrl(urlString);
    request.method = "POST";
    request.body = xfdf ? makeXFDFSubmitData(contents, originalID, modifiedID) : makeHTMLSubmitData(contents);
    request.headers = {{"Content-Type", xfdf ? "application/vnd.adobe.xfdf" : "application/x-www-form-urlencoded"},
                       {"Content-Length", QByteArray::number(request.body.size())}};
    return request;
}

// Reduces a header such as "Text/HTML; charset=utf-8" to "text/html", so that replyKind can
// compare exactly. A missing header gives an empty string, which replyKind reports as Unexpected.
QString mediaType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return QString::fromLatin1(semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// The order of the tests matters. The outcome comes first, as a cancelled or failed transfer has
// no status to trust; the status comes before the type, so a 404 with an HTML body is reported as
// an error and its page is not shown.
ReplyKind replyKind(const KVHTTPReply &reply)
{
    if (reply.outcome == KVHTTPReply::Outcome::Cancelled)
        return ReplyKind::Nothing;
    if (reply.outcome != KVHTTPReply::Outcome::Completed)
        return ReplyKind::Failed;
    if (reply.status < 200 || reply.status > 299)
        return ReplyKind::HTTPError;
    // A success without content is complete as it is: the submission ends without a message,
    // whatever type the header names.
    if (reply.status == 204 || reply.body.isEmpty())
        return ReplyKind::Nothing;
    // An explicit table: by the platform's type tree HTML would count as plain text.
    const QString type = mediaType(reply.contentType);
    if (type == QLatin1String("text/plain"))
        return ReplyKind::Text;
    if (type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml"))
        return ReplyKind::HTML;
    if (type == QLatin1String("application/pdf"))
        return ReplyKind::PDF;
    return ReplyKind::Unexpected;
}

// Only the kinds shown as an alert get text here. For Nothing, HTML and PDF it returns an empty
// alert, which must not be displayed; replyArrived deals with those kinds itself.
JXAlert replyAlert(const KVHTTPReply &reply)
{
    switch (replyKind(reply)) {
    case ReplyKind::Failed: return makeAlert(QStringLiteral("Form Submit Failed"), reply.error);
    case ReplyKind::HTTPError:
        return makeAlert(QStringLiteral("Form Submit Failed"),
                         insertLiterally(QStringLiteral("Received response of:\r\r%@\r"), QString::fromLatin1(reply.statusLine)));
    case ReplyKind::Text: {
        // An alert holds a message, not a document: a long reply is cut.
        QString text = QString::fromUtf8(reply.body);
        if (text.size() > kMaxShownReplyCharacters)
            text = text.left(kMaxShownReplyCharacters) + QChar(0x2026);
        JXAlert alert = makeAlert(QStringLiteral("Response to Form Submission"), text);
        alert.style = JXAlertStyle::Informational;
        return alert;
    }
    case ReplyKind::Unexpected:
        return makeAlert(QStringLiteral("Unexepected Response"),
                         insertLiterally(QStringLiteral("Received content of type '%@'. Please contact the form author or "
                                                        "Folivo support."),
                                         mediaType(reply.contentType)));
    case ReplyKind::Nothing:
    case ReplyKind::HTML:
    case ReplyKind::PDF: break;
    }
    return {};
}

// The name is joined to a folder path, so a slash would point into a subfolder. "a/b" gives
// "a_b_data.xfdf" with the XFDF flag and "a_b_data.tmp" without it, the same flag by which
// submitByMail picks the contents.
QString mailFileName(const QString &displayName, uint64_t flags)
{
    QString name = displayName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name + ((flags & XFDF) ? QStringLiteral("_data.xfdf") : QStringLiteral("_data.tmp"));
}

// The whole string must match exactly: a URL that differs only in its query or in letter case is
// asked about again. Entries that are not strings are passed over.
bool isAllowedURL(const KVDefaults &defaults, const QString &url)
{
    for (const QVariant &each : defaults.arrayForKey(kAllowedURLsKey))
        if (each.metaType().id() == QMetaType::QString && each.toString() == url)
            return true;
    return false;
}

// Does not look for duplicates; submitHTMLForm gets here only after isAllowedURL has said no.
void allowURL(KVDefaults &defaults, const QString &url)
{
    QVariantList urls = defaults.arrayForKey(kAllowedURLsKey);
    urls.append(url);
    defaults.setObject(kAllowedURLsKey, urls);
    defaults.synchronize();
}

} // namespace JXFormSubmit

// ---- One submission ------------------------------------------------------------------------------

using namespace JXFormSubmit;

// URL and flags are copied from the button now, so changing the button while a question is open
// does not alter this submission. Being a child of the document, the submitter is destroyed with
// it. Null defaults mean the standard ones.
JXFolivoFormSubmitter::JXFolivoFormSubmitter(JXFolivoDocument &document,
                                             const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button,
                                             JXFolivoSubmitPresenter *presenter, KVDefaults *defaults)
    : QObject(&document),
      m_document(&document),
      m_button(button),
      m_presenter(presenter),
      m_defaults(defaults ? defaults : &KVDefaults::standardUserDefaults())
{
    if (auto widget = button->button()) {
        m_urlString = widget->submitURLString();
        m_flags = uint64_t(widget->flags());
    }
    if (auto submit = button->submitButton())
        m_folivoFlags = submit->folivoFlags();
}

JXFolivoFormSubmitter::~JXFolivoFormSubmitter() = default;

// Returns null without a document or a presenter. The submission may already be over on return,
// with the object waiting for deletion in the event loop, so a caller keeping the pointer must
// guard it.
JXFolivoFormSubmitter *JXFolivoFormSubmitter::submit(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &button,
                                                     JXFolivoSubmitPresenter *presenter, KVDefaults *defaults)
{
    JXFolivoDocument *document = button && button->page() ? button->page()->document() : nullptr;
    if (!document || !presenter)
        return nullptr;
    auto *submitter = new JXFolivoFormSubmitter(*document, button, presenter, defaults);
    submitter->doSubmit();
    return submitter;
}

// Drops the share held in the previous presenter. Submitters are given a plain pointer, which
// keeps nothing alive, so the presenter must outlast the submissions using it.
void JXFolivoFormSubmitter::setDefaultPresenter(std::shared_ptr<JXFolivoSubmitPresenter> presenter)
{
    installedPresenter() = std::move(presenter);
}
JXFolivoSubmitPresenter *JXFolivoFormSubmitter::defaultPresenter() { return installedPresenter().get(); }
void JXFolivoFormSubmitter::setMailFileHandler(MailFile handler) { mailFileHandler() = std::move(handler); }
void JXFolivoFormSubmitter::setMailDocumentHandler(MailDocument handler) { mailDocumentHandler() = std::move(handler); }
QString JXFolivoFormSubmitter::lastMailFile() { return lastMailFilePath(); }

// Deletion is left to the event loop because finish() is called from the submitter's own methods
// and callbacks, which still have to return through the object.
void JXFolivoFormSubmitter::finish()
{
    m_transfer.reset();
    deleteLater();
}

void JXFolivoFormSubmitter::doSubmit()
{
    std::shared_ptr<JXFolivoImprint> field;
    if (!m_document->formFieldRequiredAndNotFilled(&field)) {
        submitForm();
        return;
    }
    QPointer<JXFolivoFormSubmitter> self(this);
    // The callback shares ownership of the field, so the imprint still exists when the answer
    // comes, even if it was removed from the document meanwhile.
    m_presenter->askRequiredFields(*m_document, field->fieldName(), [self, field](int answer) {
        if (!self || !self->m_document)
            return;
        if (answer == JXFolivoSubmitPresenter::Submit) {
            self->submitForm();
            return;
        }
        if (answer == JXFolivoSubmitPresenter::Alternate) {
            // A negative number means the document no longer holds the field, so there is no page
            // to go to. Either way the submission ends here, and the user submits again after
            // filling the field.
            const long pageNo = self->m_document->pageNoForImprint(field.get());
            if (pageNo >= 0)
                self->m_presenter->goToPage(*self->m_document, pageNo);
        }
        self->finish();
    });
}

// Every road but HTTP is done when its call returns and is finished here. HTTP goes on in
// callbacks and calls finish() itself.
void JXFolivoFormSubmitter::submitForm()
{
    const QString unable = QStringLiteral("Unable To Submit Form");
    switch (roadFor(m_urlString, m_flags, m_folivoFlags)) {
    case Road::UnsupportedMethod:
        m_presenter->alert(*m_document, makeAlert(unable, perhapsProString(KVLocalizedString(QStringLiteral(
                                                              "Folivo does not support this submission method. Please "
                                                              "contact Folivo support.")))));
        finish();
        return;
    case Road::UnsupportedScheme:
        m_presenter->alert(*m_document, makeAlert(unable, insertLiterally(QStringLiteral("URL scheme of '%@' is not supported."),
                                                                          m_urlString.section(QLatin1Char(':'), 0, 0))));
        finish();
        return;
    case Road::MailDocument: {
        // The document tells the user itself when its copy cannot be written or mailed.
        if (MailDocument &mail = mailDocumentHandler())
            mail(*m_document);
        else
            m_document->mailDocument();
        finish();
        return;
    }
    case Road::MailData:
        submitByMail();
        finish();
        return;
    case Road::HTTP: submitHTMLForm(); return;
    }
}

void JXFolivoFormSubmitter::submitHTMLForm()
{
    if (m_flags & IncludeAnnotations)
        kvLog(QStringLiteral("Annotations cannot be included in XFDF form data; the fields alone are sent."));
    if (isAllowedURL(*m_defaults, m_urlString)) {
        performHTMLSubmit();
        return;
    }
    QPointer<JXFolivoFormSubmitter> self(this);
    // Three answers are possible: Cancel ends the submission, Alternate remembers the URL and
    // submits, and anything else submits this once. The URL is remembered before sending, so the
    // permission stays even if the transfer fails.
    m_presenter->askSubmitURL(*m_document, m_urlString, [self](int answer) {
        if (!self || !self->m_document)
            return;
        if (answer == JXFolivoSubmitPresenter::Cancel) {
            self->finish();
            return;
        }
        if (answer == JXFolivoSubmitPresenter::Alternate)
            allowURL(*self->m_defaults, self->m_urlString);
        // After the alert has gone, as its own event.
        QMetaObject::invokeMethod(
            self,
            [self] {
                // Tested again because the document, and the submitter with it, may go between the
                // answer and this queued call.
                if (self)
                    self->performHTMLSubmit();
            },
            Qt::QueuedConnection);
    });
}

void JXFolivoFormSubmitter::performHTMLSubmit()
{
    if (!m_document) {
        finish();
        return;
    }
    QString originalID;
    QString modifiedID;
    if (const auto &pdf = m_document->pdfDocument()) {
        originalID = pdf->docID(0);
        modifiedID = pdf->docID(1);
    }
    // The values are gathered now, not when the button was pressed, so they include whatever
    // changed while a question was open.
    const KVHTTPRequest request = httpRequest(m_urlString, m_flags, filledFormContents(*m_document), originalID, modifiedID);
    m_transfer = std::make_unique<KVHTTPTransfer>();
    QPointer<JXFolivoFormSubmitter> self(this);
    // Set before beginStatus, because the cancel callback clears it and replyArrived ignores a
    // reply while it is down.
    m_statusUp = true;
    m_presenter->beginStatus(*m_document, m_urlString, [self] {
        if (!self)
            return;
        // The user cancelled: the transfer stops and nothing is shown.
        self->m_statusUp = false;
        // The flag is already down, so a reply reported from inside cancel() is dropped by
        // replyArrived and finish() is not run twice.
        if (self->m_transfer)
            self->m_transfer->cancel();
        if (self->m_document)
            self->m_presenter->endStatus(*self->m_document);
        self->finish();
    });
    // A transfer that cannot start takes the same path as a reply, which removes the status
    // display and finishes the submission.
    if (!m_transfer->start(request, this, [this](const KVHTTPReply &reply) { replyArrived(reply); })) {
        KVHTTPReply failed;
        failed.error = QStringLiteral("The request could not be started.");
        replyArrived(failed);
    }
}

void JXFolivoFormSubmitter::replyArrived(const KVHTTPReply &reply)
{
    if (!m_statusUp || !m_document)
        return;
    m_statusUp = false;
    m_presenter->endStatus(*m_document);
    switch (replyKind(reply)) {
    case ReplyKind::Nothing: break;
    case ReplyKind::HTML: {
        // The prefix is matched in any letter case and its 8 characters are cut off: "text/html;
        // charset=ISO-8859-1" gives "ISO-8859-1". Without the parameter, or with a name the
        // decoder does not know, the page is read as UTF-8.
        const QByteArray charset = [&] {
            for (const QByteArray &part : reply.contentType.split(';')) {
                const QByteArray item = part.trimmed();
                if (item.toLower().startsWith("charset="))
                    return item.mid(8).trimmed();
            }
            return QByteArray("utf-8");
        }();
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString html = decoder.decode(reply.body);
        m_presenter->showHTML(*m_document, html, reply.effectiveURL.isValid() ? reply.effectiveURL : QUrl(m_urlString));
        break;
    }
    case ReplyKind::PDF: showPDFReply(reply.body); break;
    case ReplyKind::Failed:
    case ReplyKind::HTTPError:
    case ReplyKind::Text:
    case ReplyKind::Unexpected: m_presenter->alert(*m_document, replyAlert(reply)); break;
    }
    finish();
}

void JXFolivoFormSubmitter::showPDFReply(const QByteArray &data)
{
    const QString folder = kvTemporaryFolder();
    QTemporaryFile file(folder + QStringLiteral("/FolivoXXXXXX.pdf"));
    // The file must outlive this object, as openPDF gets only its name. That leaves the failure
    // branch to remove a partly written file by hand.
    file.setAutoRemove(false);
    // The folder is tested first, so nothing is created without one. The flush is part of the test
    // because write() may only fill a buffer, and a full disk would show up here.
    if (folder.isEmpty() || !file.open() || file.write(data) != data.size() || !file.flush()) {
        m_presenter->alert(*m_document, makeAlert(QStringLiteral("Form Submit Failed"), file.errorString()));
        if (file.isOpen())
            file.remove();
        return;
    }
    file.close();
    m_presenter->openPDF(file.fileName());
}

// Writes the data to a file in a folder of its own and hands it on. It does not call finish();
// submitForm does that for every way out.
void JXFolivoFormSubmitter::submitByMail()
{
    auto fail = [this](const QString &error) {
        const QString message = insertLiterally(QStringLiteral("Error generating HTML temp file: %@"), error);
        kvLog(message);
        m_presenter->alert(*m_document, makeAlert(QStringLiteral("Unable To Submit Form"), message));
    };
    // Not this run's private folder: that goes at exit, maybe before the mail program reads it.
    QString reason;
    const QString folderPath = JXMail::makeMailFolder(&reason);
    if (folderPath.isEmpty()) {
        fail(reason);
        return;
    }
    const QDir folder(folderPath);
    QByteArray data;
    if (m_flags & XFDF) {
        QString originalID;
        QString modifiedID;
        if (const auto &pdf = m_document->pdfDocument()) {
            originalID = pdf->docID(0);
            modifiedID = pdf->docID(1);
        }
        data = makeXFDFSubmitData(filledFormContents(*m_document), originalID, modifiedID);
    } else {
        data = makeHTMLSubmitData(filledFormContents(*m_document));
    }
    const QString path = folder.filePath(mailFileName(m_document->displayName(), m_flags));
    QFile file(path);
    // NewOnly refuses a file that already exists. The permissions are narrowed to the owner before
    // the first byte is written, so other users cannot read the form's values at any moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(data) != data.size()
        || !file.flush()) {
        // The error text is taken before close(), which resets it. The file goes before its
        // folder, since rmdir removes only an empty one.
        fail(file.errorString());
        file.close();
        QFile::remove(path);
        QDir().rmdir(folderPath);
        return;
    }
    file.close();
    lastMailFilePath() = path;
    // The document's mail road tells the user, with the kept file, when the mail program fails.
    if (const MailFile &handler = mailFileHandler()) {
        QString error;
        if (!handler(path, &error))
            m_presenter->alert(*m_document, makeAlert(QStringLiteral("Unable To Submit Form"), error));
        return;
    }
    m_document->mailFile(path);
}
