#pragma once
// What a print asks of the user: where to print, which pages, on what paper, with which
// options (the print panel), and the progress of composing the job, which the user may cancel.
// The document layer has no widgets; the application installs a panel that shows them on the
// document's window, and tests install answering ones.
//
// Threads: main thread only. The progress calls come from inside the composing, between two
// pages; an implementation may run the event loop there to let the user reach Cancel, and
// nothing else may be reached meanwhile (the progress is application-modal: a quit or a close
// from another window must not pull the document away under the job).
#include "JXFolivoPrintSheet.h"
#include "JXPrintSystem.h"

#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class JXFolivoDocument;

// The pages a print starts with in its panel, numbered from 1, both ends included.
struct JXPrintPageRange {
    size_t firstPage = 1;
    size_t lastPage = 1;
    bool operator==(const JXPrintPageRange &) const = default;
};

// What the print panel answered.
struct JXPrintRequest {
    // Printing to a file when set: the file the job is written to (replaced once whole).
    // Otherwise the job goes to `job.printer`.
    QString filePath;
    JXPrintSystem::Job job;
    // The pages chosen, numbered from 1, both ends included.
    JXPrintPageRange pages;
    // The paper in points as it lies, its sides exchanged for landscape.
    QSizeF paper{612, 792};
    // What the options panel holds: each option it holds no value for acts as its default.
    JXFolivoPrintSettings settings;
};

class JXFolivoPrintPanel {
public:
    virtual ~JXFolivoPrintPanel();

    // Shows the print panel for `document` with `pages` chosen (any page range the user picks is
    // answered within 1..pageCount). nullopt when cancelled.
    virtual std::optional<JXPrintRequest> runPrintPanel(JXFolivoDocument &document, JXPrintPageRange pages) = 0;
    // The application-modal progress of composing `total` pages; setPrintProgress answers false once
    // the user cancelled.
    virtual void beginPrintProgress(JXFolivoDocument &document, size_t total) = 0;
    virtual bool setPrintProgress(size_t done, size_t total) = 0;
    virtual void endPrintProgress() = 0;
};

// Asks nobody: the panel is cancelled and the progress shown nowhere. What a document uses until
// a panel is installed.
class JXFolivoSilentPrintPanel : public JXFolivoPrintPanel {
public:
    std::optional<JXPrintRequest> runPrintPanel(JXFolivoDocument &document, JXPrintPageRange pages) override;
    void beginPrintProgress(JXFolivoDocument &document, size_t total) override;
    bool setPrintProgress(size_t done, size_t total) override;
    void endPrintProgress() override;
};
