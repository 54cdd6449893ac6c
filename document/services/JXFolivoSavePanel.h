#pragma once
// What a save asks of the user: the file name with its format, filter and password (the save
// panel), and the progress of a long write (a window-modal progress sheet). The document layer
// has no widgets; the display layer installs a panel that shows them on the document's window,
// and tests install recording ones.
//
// Threads: main thread only. The progress calls come synchronously from inside the write, so an
// implementation repaints its bar itself and never spins the event loop: no input may reach the
// document while the engine writes it.
#include <QString>

#include <memory>
#include <optional>

class JXFolivoDocument;

// What the save panel answered.
struct JXSaveRequest {
    QString path;
    // 1 PDF, 4 TIFF at 72 pixels per inch, 3 TIFF at 200, any other TIFF at 300.
    int formatTag = 1;
    // The chosen filter's description file; empty for none. Only a PDF save uses it.
    QString filterPath;
};

class JXFolivoSavePanel {
public:
    virtual ~JXFolivoSavePanel();

    // Shows the save panel for `document` (filter menu, format, password; the password confirm
    // goes through JXFolivoDocument::confirmSavePassword). nullopt when cancelled.
    virtual std::optional<JXSaveRequest> runSavePanel(JXFolivoDocument &document, const QString &suggestedPath) = 0;
    // The window-modal progress sheet, begun at 0; setSaveProgress gets rising percentages in
    // 0..100 only.
    virtual void beginSaveProgress(JXFolivoDocument &document) = 0;
    virtual void setSaveProgress(double percent) = 0;
    virtual void endSaveProgress() = 0;
};

// Asks nobody: the panel is cancelled and the progress shown nowhere. What a document uses until
// a panel is installed.
class JXFolivoSilentSavePanel : public JXFolivoSavePanel {
public:
    std::optional<JXSaveRequest> runSavePanel(JXFolivoDocument &document, const QString &suggestedPath) override;
    void beginSaveProgress(JXFolivoDocument &document) override;
    void setSaveProgress(double percent) override;
    void endSaveProgress() override;
};
