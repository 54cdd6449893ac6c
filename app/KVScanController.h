#pragma once
// The scan window (File > Import from Scanner…): the list of scanners beside the scan area
// (mode, resolution, Scan, Cancel, progress), over a KVScanSession. Each scanned page becomes a
// page of the active document: the first scan opens a new, untitled document, shown through
// the presenter the application gives, counted as changed; every later scan, while that
// document's first window stays open, is inserted into it after its view's current page (after
// the pair in the facing views). Every scanned page is marked as a candidate for text
// recognition: the page inserted, wherever the view put it.
//
// Split rules: only the list may collapse; divider 0 (the list's width) stays between 100
// points and half the window's width (canCollapseSubview, constrainMinCoordinate,
// constrainMaxCoordinate, which the window's split follows).
//
// Failures: a scanner error or a scan the document cannot read is logged ("scan error: %1"),
// shown under the scan area, and adds nothing; the window stays usable. A cancelled scan adds
// nothing; the area says "Cancelling…" until the device has stopped, then can scan again.
//
// Lifecycle: the active document is forgotten when its first window closes (the next scan opens
// a new document); closing the scan window forgets the window and cancels a running scan.
// Ownership: owns the window and the session; keeps the active document unowned (its window
// owns it). Threads: main thread only; the session's results arrive through the event loop.
#include "KVNotificationCenter.h"
#include "KVScanSession.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class JXFolivoDocument;
class JXFolivoPage;
class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSplitter;

class KVScanController : public QObject {
    Q_OBJECT
public:
    using Presenter = std::function<void(std::shared_ptr<JXFolivoDocument>)>;

    // `present` shows a new document in a window of its own and brings it to the front.
    explicit KVScanController(Presenter present, QObject *parent = nullptr);
    ~KVScanController() override;

    // Makes the scan window and starts listing the scanners; `current` (may be null), the
    // document current when the command was given, becomes the active document.
    void awakeFromNib(JXFolivoDocument *current);
    QDialog *scanWindow() const;

    JXFolivoDocument *activeDoc() const;
    // Keeps `document` and forgets it when its first window closes.
    void setActiveDoc(JXFolivoDocument *document);

    // One scanned page, as the one-page PDF of its picture: into the active document, or a new
    // one. Answers the page added (marked for recognition), or null with the reason logged.
    JXFolivoPage *didScan(const QByteArray &pdf);
    // Logs "scan error: %1" and shows it.
    void didEncounterError(const QString &error);

    // The split's delegate rules (positions in points: the list's width).
    static bool canCollapseSubview(int index) { return index == 0; }
    static double constrainMinCoordinate(double proposed, int dividerIndex);
    static double constrainMaxCoordinate(double proposed, int dividerIndex, double windowWidth);

    // The window's controls, for tests and the picture taker.
    KVScanSession *session() const { return m_session.get(); }
    QSplitter *splitView() const { return m_splitView; }
    QListWidget *deviceView() const { return m_deviceView; }
    QComboBox *modeBox() const { return m_modeBox; }
    QComboBox *resolutionBox() const { return m_resolutionBox; }
    QPushButton *scanButton() const { return m_scanButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QLabel *statusLabel() const { return m_statusLabel; }
    bool devicesListed() const { return m_devicesListed; }
    bool isScanning() const { return m_scanning; }
    // Whether the selected device's modes and resolutions are shown.
    bool deviceDescribed() const { return m_described; }

    // Options set after the mode and the resolution at every scan (a test device's picture,
    // say), by their own types.
    void setExtraOptions(QList<KVScanSession::Option> options) { m_extraOptions = std::move(options); }
    // What Scan and Cancel do.
    void scan();
    void cancel();

signals:
    // A scan has ended: `page` is the page it added (null when nothing was), `error` why not
    // (empty after a cancel).
    void scanEnded(JXFolivoPage *page, const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeWindow();
    void devicesDidList(const QStringList &devices, const QString &error);
    void deviceSelected();
    void scanDidEnd(JXFolivoPage *page, const QString &error);
    void updateControls();
    void applySplitRules();
    void activeDocWillClose();

    Presenter m_present;
    std::unique_ptr<KVScanSession> m_session;
    QPointer<QDialog> m_scanWindow;
    // The window the filter watches, compared as a plain object: while the window is being
    // destroyed its QPointer would cast an object that is no longer a dialog.
    const QObject *m_watchedWindow = nullptr;
    QSplitter *m_splitView = nullptr;
    QListWidget *m_deviceView = nullptr;
    QComboBox *m_modeBox = nullptr;
    QComboBox *m_resolutionBox = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    QList<KVScanSession::Option> m_extraOptions;
    QPointer<JXFolivoDocument> m_activeDoc;
    KVObservation m_activeDocClosing;
    QString m_lastError;
    bool m_devicesListed = false;
    bool m_described = false;
    bool m_scanning = false;
    bool m_cancelling = false;
};
