#pragma once
// The save panel and the progress sheet as widgets on the document's window
// (JXFolivoDocument::window(), a QWidget; without one both are application-modal).
//
// The panel is a non-native file dialog with the save accessory below it. Accepting it runs the
// document's password confirm step first: a mismatch shows the "Password Mismatch" alert on the
// panel, which stays open. The path returned always ends in the extension the chosen format
// requires.
//
// The progress sheet is a window-modal progress dialog whose bar moves only forward. Progress
// arrives from inside the engine's write, so the bar is repainted directly and the event loop
// never runs: no input may reach the document while it is written.
//
// Ownership: the panel dialog lives for one runSavePanel call; the progress dialog from
// beginSaveProgress to endSaveProgress (or this object's end). Threads: main thread only.
#include "JXFolivoSavePanel.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <vector>

class JXFolivoSaveAccessory;
struct JXSaveFilterChoice;
class QMessageBox;
class QProgressBar;

// A file dialog whose accept first asks `confirm`; false keeps it open.
class JXSaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit JXSaveFileDialog(QWidget *parent = nullptr);
    void setConfirm(std::function<bool()> confirm) { m_confirm = std::move(confirm); }
    JXFolivoSaveAccessory *accessory() const { return m_accessory; }

public slots:
    void accept() override;

private:
    JXFolivoSaveAccessory *m_accessory = nullptr;
    std::function<bool()> m_confirm;
};

class JXFolivoSavePanelDialog : public QObject, public JXFolivoSavePanel {
    Q_OBJECT
public:
    explicit JXFolivoSavePanelDialog(QObject *parent = nullptr);
    ~JXFolivoSavePanelDialog() override;

    // Where the filter popup's items come from, asked each time the panel opens: the installed
    // save filters unless set.
    using FilterSource = std::function<std::vector<JXSaveFilterChoice>()>;
    void setFilterSource(FilterSource source) { m_filterSource = std::move(source); }

    std::optional<JXSaveRequest> runSavePanel(JXFolivoDocument &document, const QString &suggestedPath) override;
    void beginSaveProgress(JXFolivoDocument &document) override;
    void setSaveProgress(double percent) override;
    void endSaveProgress() override;

    // The progress dialog while it is up, else null.
    QProgressDialog *progressDialog() const { return m_progress; }
    int progressValue() const;

    // `path` with the extension `suffix` requires: kept when it has it ("tif" counts for
    // "tiff"), appended otherwise.
    static QString pathWithSuffix(const QString &path, const QString &suffix);

signals:
    // Emitted once the panel is up and waiting: tests drive it here.
    void panelShown(JXSaveFileDialog *panel);
    // Emitted when the mismatch alert is up, before it waits for its answer.
    void messageBoxShown(QMessageBox *box);

private:
    FilterSource m_filterSource;
    QPointer<QProgressDialog> m_progress;
    QProgressBar *m_progressBar = nullptr;
};
