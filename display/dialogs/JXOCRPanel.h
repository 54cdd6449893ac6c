#pragma once
// The progress sheet of a text recognition run over one document window: what is being
// recognised (the page, or the whole document for a run of two pages or more), a bar from 0 to
// 100 and Cancel. The panel knows nothing of pages or workers: the run resets it, feeds it the
// overall percent, asks it whether the user has cancelled and closes it at the end.
//
// Cancel, the Escape key and closing the sheet only set the cancel flag; the run notices it,
// stops, and closes the panel itself. The flag stays set until reset, resetForDocument or
// closeWindow.
//
// Threads: everything that touches the controls runs on the main thread; isCanceled reads an
// atomic flag and may be asked from any thread.
#include <QDialog>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

class JXOCRPanel : public QDialog {
    Q_OBJECT
public:
    // Window-modal over `parent`'s window.
    explicit JXOCRPanel(QWidget *parent = nullptr);

    // A run over fewer than two pages: the page text, the bar at 0, no cancel.
    void reset();
    // A run over the document: as reset, with the document text.
    void resetForDocument();
    void setProgress(float percent);
    void doCancel();
    bool isCanceled() const { return m_cancel.load(); }
    // Ends the sheet and clears the cancel flag.
    void closeWindow();

    QString pageText() const;
    QString documentText() const;
    int progressValue() const;
    QPushButton *cancelButton() const { return m_cancelButton; }

    // Escape and the window's close box ask to cancel; the run closes the sheet.
    void reject() override;

private:
    QLabel *m_documentText = nullptr;
    QLabel *m_pageText = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QString m_documentString;
    QString m_pageString;
    std::atomic<bool> m_cancel{false};
};
