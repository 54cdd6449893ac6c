#include "JXPrintSystem.h"

#include "KVLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cups/cups.h>

#include <iterator>
#include <memory>

namespace {

// Long enough for a busy scheduler on this machine, short enough that a dead address does not
// hang the print command.
constexpr int kConnectMilliseconds = 5000;

QString tr(const char *text) { return QCoreApplication::translate("JXPrintSystem", text); }

struct ConnectionCloser {
    void operator()(http_t *http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, ConnectionCloser>;

struct MessageDeleter {
    void operator()(ipp_t *message) const { ippDelete(message); }
};
using Message = std::unique_ptr<ipp_t, MessageDeleter>;

struct OptionsDeleter {
    int count = 0;
    void operator()(cups_option_t *options) const { cupsFreeOptions(count, options); }
};

// What the scheduler said last on this thread, without the closing full stop our sentences add.
QString lastSchedulerError()
{
    QString said = QString::fromUtf8(cupsLastErrorString()).trimmed();
    while (said.endsWith(u'.'))
        said.chop(1);
    return said.isEmpty() ? tr("the print system gave no reason") : said;
}

// A connection to the scheduler the environment names now. libcups keeps the server it read
// first for the rest of the thread's life; forgetting it makes a changed CUPS_SERVER (or client
// configuration) count from the next call on.
Connection connectToScheduler(QString *reason)
{
    cupsSetServer(nullptr);
    const char *server = cupsServer();
    Connection http(httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMilliseconds, nullptr));
    if (!http && reason)
        *reason = tr("the print system at “%1” does not answer").arg(QString::fromLocal8Bit(server));
    return http;
}

// Whether `queue` takes jobs now: empty when it does, else why not.
QString refusalOf(http_t *http, const QByteArray &queue)
{
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                         queue.constData())
        < HTTP_URI_STATUS_OK)
        return tr("there is no such printer");
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char *const wanted[] = {"printer-is-accepting-jobs", "printer-state-message", "printer-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)), nullptr, wanted);
    // cupsDoRequest takes the request whatever happens.
    const Message response(cupsDoRequest(http, request, "/"));
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return tr("there is no such printer");
    if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return lastSchedulerError();
    ipp_attribute_t *accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (!accepting || ippGetBoolean(accepting, 0))
        return {};
    // The reason an administrator gave when rejecting, else the scheduler's own words for it.
    QString why;
    if (ipp_attribute_t *message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT))
        why = QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed();
    if (why.isEmpty())
        if (ipp_attribute_t *reasons = ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD))
            why = QString::fromUtf8(ippGetString(reasons, 0, nullptr));
    return why.isEmpty() ? tr("it is not accepting jobs") : tr("it is not accepting jobs (%1)").arg(why);
}

} // namespace

namespace JXPrintSystem {

bool available()
{
    const Connection http = connectToScheduler(nullptr);
    return bool(http);
}

QStringList printers(QString *defaultPrinter)
{
    if (defaultPrinter)
        defaultPrinter->clear();
    const Connection http = connectToScheduler(nullptr);
    if (!http)
        return {};
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    const Message response(cupsDoRequest(http.get(), request, "/"));
    QStringList names;
    // A scheduler without queues answers "not found" and no list.
    if (!response)
        return names;
    for (ipp_attribute_t *name = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); name;
         name = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME))
        names << QString::fromUtf8(ippGetString(name, 0, nullptr));
    // The user's choice (LPDEST, PRINTER, lpoptions) before the scheduler's, as lp takes it; a
    // default naming a queue the scheduler does not list is none.
    if (defaultPrinter && !names.isEmpty())
        if (cups_dest_t *dest = cupsGetNamedDest(http.get(), nullptr, nullptr)) {
            const QString name = QString::fromUtf8(dest->name);
            cupsFreeDests(1, dest);
            if (names.contains(name))
                *defaultPrinter = name;
        }
    return names;
}

int submit(const QString &pdfPath, const Job &job, QString *error)
{
    const auto refuse = [&](const QString &why) {
        const QString message = job.printer.isEmpty() ? tr("No printer was chosen for the job.")
                                                      : tr("The printer “%1” did not take the job: %2.").arg(job.printer, why);
        kvLog(message);
        if (error)
            *error = message;
        return 0;
    };
    if (job.printer.isEmpty())
        return refuse({});
    if (job.copies < 1)
        return refuse(tr("%1 is no number of copies").arg(job.copies));
    for (const auto &[name, value] : job.options)
        if (name.trimmed().isEmpty())
            return refuse(tr("a job option has no name"));
    // Checked here, where the reason can name the file, rather than left to libcups.
    QFile file(pdfPath);
    if (pdfPath.isEmpty() || !QFileInfo(pdfPath).isFile() || !file.open(QIODevice::ReadOnly))
        return refuse(tr("the file “%1” cannot be read").arg(pdfPath));
    file.close();

    QString reason;
    const Connection http = connectToScheduler(&reason);
    if (!http)
        return refuse(reason);
    const QByteArray queue = job.printer.toUtf8();
    // The scheduler refuses a job for a queue that rejects jobs too, but only once the whole
    // file has gone over; asking first sends nothing.
    reason = refusalOf(http.get(), queue);
    if (!reason.isEmpty())
        return refuse(reason);

    int count = 0;
    cups_option_t *options = nullptr;
    // The dialog's own choices after its further options, so that they win over a stale one.
    for (const auto &[name, value] : job.options)
        count = cupsAddOption(name.constData(), value.constData(), count, &options);
    count = cupsAddOption("copies", QByteArray::number(job.copies).constData(), count, &options);
    // The IPP attribute for queues that read it, the PPD option for the filters of those that
    // do not.
    count = cupsAddOption("multiple-document-handling",
                          job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", count,
                          &options);
    count = cupsAddOption("Collate", job.collate ? "True" : "False", count, &options);
    if (!job.sides.isEmpty())
        count = cupsAddOption("sides", job.sides.toUtf8().constData(), count, &options);
    if (!job.media.isEmpty())
        count = cupsAddOption("media", job.media.toUtf8().constData(), count, &options);
    const std::unique_ptr<cups_option_t, OptionsDeleter> owned(options, OptionsDeleter{count});

    const QString title = job.title.isEmpty() ? QFileInfo(pdfPath).fileName() : job.title;
    const int id = cupsPrintFile2(http.get(), queue.constData(), QFile::encodeName(pdfPath).constData(),
                                  title.toUtf8().constData(), count, options);
    if (id <= 0)
        return refuse(lastSchedulerError());
    if (error)
        error->clear();
    return id;
}

} // namespace JXPrintSystem
