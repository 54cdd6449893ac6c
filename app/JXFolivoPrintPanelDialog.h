#pragma once
// The print panel as the platform's print dialog on the document's window
// (JXFolivoDocument::window(), a QWidget; without one it is application-modal), and the
// progress of composing the job as an application-modal progress dialog with Cancel.
//
// The dialog offers the print system's queues and "Print to File (PDF)" (only that without a
// print system), copies, page range (1 to the page count), paper and orientation, and the tab of
// the print accessory plug-in when it is installed; without it every option is at its default.
// What the user chose becomes a JXPrintRequest (requestFrom): the pages picked are composed into
// the job, so the dialog's own page range never reaches the print system as an option.
//
// Ownership: the dialog, its printer and the accessory live for one runPrintPanel call; the
// progress dialog from beginPrintProgress to endPrintProgress (or this object's end).
// Threads: main thread only.
#include "JXFolivoPrintPanel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class JXPrintAccessory;
class QPrintDialog;
class QPrinter;
class QProgressDialog;

class JXFolivoPrintPanelDialog : public QObject, public JXFolivoPrintPanel {
    Q_OBJECT
public:
    explicit JXFolivoPrintPanelDialog(QObject *parent = nullptr);
    ~JXFolivoPrintPanelDialog() override;

    // The accessory plug-in: "AnnotationPrintAccessory.so" in the program's plug-ins folder
    // unless set; a path with nothing loadable there means no accessory.
    static QString defaultAccessoryPath();
    void setAccessoryPath(const QString &path) { m_accessoryPath = path; }
    // Called with the dialog once it shows, before the user acts: tests and folivo-shot answer
    // it from here.
    void setShownHook(std::function<void(QPrintDialog &)> hook) { m_shownHook = std::move(hook); }
    // Called each time the progress moves, as a user watching it: false presses its Cancel.
    void setProgressHook(std::function<bool(size_t done, size_t total)> hook) { m_progressHook = std::move(hook); }

    std::optional<JXPrintRequest> runPrintPanel(JXFolivoDocument &document, JXPrintPageRange pages) override;
    void beginPrintProgress(JXFolivoDocument &document, size_t total) override;
    bool setPrintProgress(size_t done, size_t total) override;
    void endPrintProgress() override;

    // What an accepted dialog's printer holds as a request for a document of `pageCount` pages,
    // the options from `accessory` (none: all at their defaults).
    static JXPrintRequest requestFrom(QPrinter &printer, size_t pageCount, const JXPrintAccessory *accessory);

private:
    QString m_accessoryPath;
    std::function<void(QPrintDialog &)> m_shownHook;
    std::function<bool(size_t, size_t)> m_progressHook;
    QPointer<QProgressDialog> m_progress;
};
