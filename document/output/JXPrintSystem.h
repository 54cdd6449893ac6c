#pragma once
// The print system: the CUPS scheduler named by CUPS_SERVER (or the client configuration), its
// queues, and handing it a composed print job. A job is always a finished PDF file of sheets
// (JXFolivoPrintJob): the queue's filters fit it to the media and the printer, so nothing here
// draws.
//
// Threads: any one thread at a time (libcups keeps its connection per thread); the calls block
// while the scheduler answers. Bad input and a missing or refusing scheduler answer false, 0 or
// empty with the reason, for the user, in `*error` when given; nothing is sent then.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace JXPrintSystem {

// Whether a scheduler answers. Without one the program offers only printing to a file.
bool available();

// The queues the scheduler offers, and which of them is the default (empty when none is).
QStringList printers(QString *defaultPrinter = nullptr);

// One print job as the print dialog chose it.
struct Job {
    QString printer; // the queue
    QString title;   // the job's name in the queue: the document's display name
    int copies = 1;
    bool collate = true;
    // "one-sided", "two-sided-long-edge" or "two-sided-short-edge"; empty leaves the queue's own.
    QString sides;
    // A media name the scheduler knows ("iso_a4_210x297mm", "na_letter_8.5x11in", "A4");
    // empty leaves the queue's own.
    QString media;
    // Further job options as the dialog's printer properties hold them, name and value.
    QList<QPair<QByteArray, QByteArray>> options;
};

// Sends the PDF at `pdfPath` to `job.printer`. The job's id, or 0 with the reason in `*error`,
// naming the printer and saying what the scheduler said: a queue that does not exist or does
// not accept jobs, a scheduler that cannot be reached, a file that cannot be read.
int submit(const QString &pdfPath, const Job &job, QString *error = nullptr);

} // namespace JXPrintSystem
