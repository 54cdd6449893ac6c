/*
 * Takes a scan from the list of devices to a page in a document. Filling the list selects its
 * first row, that selection asks the session for the device's modes and resolutions, and Scan is
 * enabled only once they have arrived without an error. The session answers through signals
 * connected in the constructor; each way a scan can end clears m_scanning and m_cancelling and
 * then passes through scanDidEnd(). An answer may come after the window has closed, so the
 * handlers test widget pointers that the close event has set to null.
 */
#include "KVScanController.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoPage.h"
#include "KVLog.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kMinDeviceListWidth = 100;
// Resolutions offered within a device's range, besides its own.
constexpr double kCommonResolutions[] = {50, 75, 100, 150, 200, 300, 400, 600, 1200};
// didScan() finds the document view inside a document window by this tag.
constexpr int kDocumentViewTag = 110;
} // namespace

KVScanController::KVScanController(Presenter present, QObject *parent)
    : QObject(parent), m_present(std::move(present)), m_session(std::make_unique<KVScanSession>())
{
    connect(m_session.get(), &KVScanSession::devicesListed, this, &KVScanController::devicesDidList);
    connect(m_session.get(), &KVScanSession::deviceDescribed, this,
            [this](const QString &device, const KVScanDeviceOptions &options, const QString &error) {
                // The description arrives later than the request. One for a device that is no
                // longer selected, or one that finds the window closed, is dropped, so the boxes
                // are not filled with another device's values.
                const QListWidgetItem *selected = m_deviceView ? m_deviceView->currentItem() : nullptr;
                if (!selected || selected->text() != device)
                    return;
                m_modeBox->clear();
                m_resolutionBox->clear();
                m_described = error.isEmpty();
                if (!error.isEmpty()) {
                    didEncounterError(error);
                    updateControls();
                    return;
                }
                m_modeBox->addItems(options.modes);
                m_modeBox->setCurrentText(options.mode);
                QList<double> resolutions = options.resolutions;
                // A device's own list is used as it stands; only a bare range is filled from the
                // common values. A range of 75 to 600 gives 75, 100, 150, 200, 300, 400 and 600.
                if (resolutions.isEmpty() && options.maxResolution > 0)
                    for (double dpi : kCommonResolutions)
                        if (dpi >= options.minResolution && dpi <= options.maxResolution)
                            resolutions.append(dpi);
                // The device's present value is offered even when it is not a common one: 240
                // joins the list above and is sorted between 200 and 300.
                if (options.resolution > 0 && !resolutions.contains(options.resolution))
                    resolutions.append(options.resolution);
                std::sort(resolutions.begin(), resolutions.end());
                for (double dpi : resolutions)
                    m_resolutionBox->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
                // When the device reports no positive resolution that the list holds, findData()
                // gives -1; the box is left without a selection and scan() then sends no
                // resolution.
                m_resolutionBox->setCurrentIndex(m_resolutionBox->findData(options.resolution));
                m_statusLabel->clear();
                updateControls();
            });
    connect(m_session.get(), &KVScanSession::progress, this, [this](qint64 done, qint64 total) {
        if (m_cancelling || !m_progressBar)
            return;
        // A bar counts in int: whole kilobytes keep a 1 GB scan within range.
        m_progressBar->setRange(0, total > 0 ? int(total / 1024) : 0);
        // QProgressBar ignores a value beyond its range, so `done` is held to `total`: 6000000 of
        // 5000000 bytes shows as 4882 of 4882. With no known total the range 0 to 0 shows a busy
        // bar.
        m_progressBar->setValue(int(std::min(done, total > 0 ? total : done) / 1024));
    });
    connect(m_session.get(), &KVScanSession::scanned, this, [this](const QImage &, double, const QByteArray &pdf) {
        m_scanning = false;
        m_cancelling = false;
        // Cleared so that, after didScan() returns null, it holds the reason didScan() has just
        // reported and not one from an earlier scan.
        m_lastError.clear();
        JXFolivoPage *page = didScan(pdf);
        scanDidEnd(page, page ? QString() : m_lastError);
    });
    connect(m_session.get(), &KVScanSession::failed, this, [this](const QString &error) {
        m_scanning = false;
        m_cancelling = false;
        didEncounterError(error);
        scanDidEnd(nullptr, error);
    });
    connect(m_session.get(), &KVScanSession::cancelled, this, [this] {
        m_scanning = false;
        m_cancelling = false;
        if (m_statusLabel)
            m_statusLabel->clear();
        scanDidEnd(nullptr, QString());
    });
}

KVScanController::~KVScanController()
{
    // The session leaves the library before the window goes, so no result arrives at a
    // half-destroyed controller.
    m_session.reset();
    // The window has no parent, so it is deleted here. After a close the pointer is already null
    // and this does nothing.
    delete m_scanWindow.data();
}

QDialog *KVScanController::scanWindow() const { return m_scanWindow; }

JXFolivoDocument *KVScanController::activeDoc() const { return m_activeDoc; }

void KVScanController::awakeFromNib(JXFolivoDocument *current)
{
    // Must come first: the status label and the controls that updateControls() touches exist only
    // once the window is made.
    makeWindow();
    if (current)
        setActiveDoc(current);
    m_session->listDevices();
    m_statusLabel->setText(tr("Looking for scanners…"));
    updateControls();
}

void KVScanController::makeWindow()
{
    auto *window = new QDialog(nullptr, Qt::Window);
    window->setWindowTitle(tr("Scan"));
    window->setObjectName(QStringLiteral("scanWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_scanWindow = window;

    m_splitView = new QSplitter(Qt::Horizontal, window);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    // This and the widgets below are made without a parent; the splitter and the layouts they are
    // added to place them under the window, which then deletes them.
    m_deviceView = new QListWidget;
    m_deviceView->setObjectName(QStringLiteral("deviceView"));
    auto *scanArea = new QWidget;
    scanArea->setObjectName(QStringLiteral("scannerView"));
    m_modeBox = new QComboBox;
    m_modeBox->setObjectName(QStringLiteral("mode"));
    m_resolutionBox = new QComboBox;
    m_resolutionBox->setObjectName(QStringLiteral("resolution"));
    m_scanButton = new QPushButton(tr("Scan"));
    m_scanButton->setDefault(true);
    m_cancelButton = new QPushButton(tr("Cancel"));
    m_progressBar = new QProgressBar;
    // An idle bar needs a range that is not empty, since 0 to 0 would show it as busy.
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Mode:"), m_modeBox);
    form->addRow(tr("Resolution:"), m_resolutionBox);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_scanButton);
    auto *areaLayout = new QVBoxLayout(scanArea);
    areaLayout->addLayout(form);
    areaLayout->addStretch();
    areaLayout->addWidget(m_progressBar);
    areaLayout->addWidget(m_statusLabel);
    areaLayout->addLayout(buttons);

    m_splitView->addWidget(m_deviceView);
    m_splitView->addWidget(scanArea);
    for (int index = 0; index < 2; ++index)
        m_splitView->setCollapsible(index, canCollapseSubview(index));
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // The divider's coordinate is the list's width: the split fills the window from its left edge.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitView);
    window->resize(560, 320);
    // The two widths add up to the 560 the window was just given. The rules are applied after
    // this, when there are sizes to check.
    m_splitView->setSizes({180, 380});
    applySplitRules();

    connect(m_deviceView, &QListWidget::currentItemChanged, this, &KVScanController::deviceSelected);
    connect(m_scanButton, &QPushButton::clicked, this, &KVScanController::scan);
    connect(m_cancelButton, &QPushButton::clicked, this, &KVScanController::cancel);
    window->installEventFilter(this);
    m_watchedWindow = window;
}

// Watches the window for two events without consuming them: the base class answers false, so the
// dialog still handles its own resize and close. On a close the session is told to stop directly,
// and m_scanning stays set until the session reports the end.
bool KVScanController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        if (event->type() == QEvent::Resize)
            applySplitRules();
        else if (event->type() == QEvent::Close) {
            // windowWillClose: the window goes (deleted on close); a running scan stops.
            m_session->cancel();
            m_scanWindow->removeEventFilter(this);
            m_scanWindow = nullptr;
            m_watchedWindow = nullptr;
            // Its widgets go with it; results still on their way find none.
            m_splitView = nullptr;
            m_deviceView = nullptr;
            m_modeBox = nullptr;
            m_resolutionBox = nullptr;
            m_scanButton = nullptr;
            m_cancelButton = nullptr;
            m_progressBar = nullptr;
            m_statusLabel = nullptr;
        }
    }
    return QObject::eventFilter(watched, event);
}

// For the list's divider 40 becomes 100 and 150 stays; any other divider keeps its proposed
// position.
double KVScanController::constrainMinCoordinate(double proposed, int dividerIndex)
{
    return dividerIndex == 0 ? std::max(proposed, kMinDeviceListWidth) : proposed;
}

// In a window 560 wide, 400 becomes 280 for the list's divider and 200 stays.
double KVScanController::constrainMaxCoordinate(double proposed, int dividerIndex, double windowWidth)
{
    return dividerIndex == 0 ? std::min(proposed, windowWidth / 2) : proposed;
}

void KVScanController::applySplitRules()
{
    if (!m_scanWindow || !m_deviceView || !m_splitView)
        return;
    // The split stops the list at its minimum and maximum widths and collapses it when dragged
    // below half its minimum, which is what the rules ask.
    const double least = constrainMinCoordinate(0, 0);
    const double most = constrainMaxCoordinate(std::numeric_limits<double>::max(), 0, m_scanWindow->width());
    // Below a window width of 200, half the window is less than the list's minimum, and the
    // minimum wins: a width of 150 gives 75 for `most` but 100 for `widest`. The maximum set below
    // is thus never under the minimum.
    const int widest = std::max(int(std::floor(most)), int(std::ceil(least)));
    m_deviceView->setMinimumWidth(int(std::ceil(least)));
    m_deviceView->setMaximumWidth(widest);
    // The window's layout has already given the split its new width by the time the window
    // hears of the resize: a list now wider than allowed is brought back at once.
    const QList<int> sizes = m_splitView->sizes();
    // The scan area takes what the list gives up, so the sum is unchanged: with `widest` 250,
    // {300, 195} becomes {250, 245}. A collapsed list has size 0 and is left collapsed.
    if (sizes.size() == 2 && sizes[0] > widest)
        m_splitView->setSizes({widest, sizes[0] + sizes[1] - widest});
}

void KVScanController::devicesDidList(const QStringList &devices, const QString &error)
{
    if (!m_deviceView)
        return;
    // Set for a failed or empty listing too: it says that the answer has come, not that a device
    // was found.
    m_devicesListed = true;
    m_deviceView->clear();
    m_deviceView->addItems(devices);
    if (!error.isEmpty())
        didEncounterError(error);
    else if (devices.isEmpty())
        m_statusLabel->setText(tr("No scanner was found."));
    else
        m_statusLabel->clear();
    // Selecting the row runs deviceSelected(), which requests the description that Scan waits for.
    if (!devices.isEmpty())
        m_deviceView->setCurrentRow(0);
    updateControls();
}

void KVScanController::deviceSelected()
{
    // Cleared before the new request, so Scan is off while the boxes may still show the previous
    // device's modes and resolutions.
    m_described = false;
    if (!m_deviceView)
        return;
    if (QListWidgetItem *item = m_deviceView->currentItem())
        m_session->describeDevice(item->text());
    updateControls();
}

void KVScanController::updateControls()
{
    // One test covers all the widgets below, because the close event clears their pointers
    // together with the window's.
    if (!m_scanWindow)
        return;
    const bool device = m_deviceView->currentItem() != nullptr;
    m_scanButton->setEnabled(device && m_described && !m_scanning);
    m_cancelButton->setEnabled(m_scanning && !m_cancelling);
    // The list is locked during a scan, so the user cannot move the selection to another device
    // while one is at work.
    m_deviceView->setEnabled(!m_scanning);
    m_modeBox->setEnabled(!m_scanning && m_modeBox->count() > 0);
    m_resolutionBox->setEnabled(!m_scanning && m_resolutionBox->count() > 0);
}

void KVScanController::scan()
{
    // The button's state stands for all the conditions updateControls() checks: a selected device,
    // its description, and no scan running. A direct call is held to them as well, and the current
    // item used at the end is therefore not null.
    if (!m_scanWindow || !m_scanButton->isEnabled())
        return;
    QList<KVScanSession::Option> options;
    if (m_modeBox->count() > 0)
        options.append(KVScanSession::Option{"mode", m_modeBox->currentText()});
    // The item's data is the resolution as a number; its text carries the "dpi" suffix and is only
    // for display.
    if (m_resolutionBox->currentIndex() >= 0)
        options.append(KVScanSession::Option{"resolution", m_resolutionBox->currentData()});
    options.append(m_extraOptions);
    m_scanning = true;
    m_cancelling = false;
    m_statusLabel->setText(tr("Scanning…"));
    // Shows a busy bar until the first progress report brings a total.
    m_progressBar->setRange(0, 0);
    updateControls();
    m_session->scan(m_deviceView->currentItem()->text(), options);
}

// Only asks the session to stop. m_scanning stays true until the session reports how the scan
// ended, so Scan remains disabled meanwhile, a second call does nothing, and progress reports are
// ignored.
void KVScanController::cancel()
{
    if (!m_scanning || m_cancelling)
        return;
    m_cancelling = true;
    m_session->cancel();
    if (m_statusLabel)
        m_statusLabel->setText(tr("Cancelling…"));
    updateControls();
}

void KVScanController::scanDidEnd(JXFolivoPage *page, const QString &error)
{
    // The signal below is emitted even when the window has gone. Callers clear m_scanning
    // beforehand, so updateControls() can enable Scan again. After a failure the status label is
    // left alone, because it shows the error.
    if (m_scanWindow) {
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(page ? 1 : 0);
        if (page)
            m_statusLabel->clear();
        updateControls();
    }
    emit scanEnded(page, error);
}

void KVScanController::didEncounterError(const QString &error)
{
    // Kept for the `scanned` handler, which passes it on in scanEnded() when didScan() adds no
    // page.
    m_lastError = error;
    const QString message = QStringLiteral("scan error: %1").arg(error);
    kvLog(message);
    if (m_statusLabel)
        m_statusLabel->setText(message);
}

void KVScanController::setActiveDoc(JXFolivoDocument *document)
{
    // The old observation goes first, so that the previous document's window closing cannot clear
    // the new active document.
    m_activeDocClosing.reset();
    m_activeDoc = document;
    auto *window = document ? qobject_cast<JXFolivoDocumentWindow *>(document->window()) : nullptr;
    // A document without a document window is still kept, but there is no close to observe; the
    // QPointer turns null by itself if the document is destroyed.
    if (!window)
        return;
    m_activeDocClosing = KVNotificationCenter::defaultCenter().observeOnMainThread(
        JXFolivoDocDisplay::documentClosedNotification(), window->docDisplay(), [this](const KVNotification &) {
            activeDocWillClose();
        });
}

void KVScanController::activeDocWillClose()
{
    m_activeDocClosing.reset();
    m_activeDoc = nullptr;
}

// Reads the PDF into a document of its own, then either presents that document or inserts its page
// into the active one. The pointer returned is not owned by the caller: it lives as long as the
// document holding the page.
JXFolivoPage *KVScanController::didScan(const QByteArray &pdf)
{
    if (pdf.isEmpty()) {
        didEncounterError(QStringLiteral("no data"));
        return nullptr;
    }
    auto document = std::make_shared<JXFolivoDocument>();
    // The page count is checked as well, because back() below needs at least one page.
    if (!document->makePDFDocumentFromImagePages(pdf) || document->pageCount() == 0) {
        didEncounterError(document->readError().isEmpty() ? QStringLiteral("no data") : document->readError());
        return nullptr;
    }
    JXFolivoPage *scanned = document->pages().back().get();
    scanned->setIsOCRCandidate(1);

    auto *window = m_activeDoc ? qobject_cast<JXFolivoDocumentWindow *>(m_activeDoc->window()) : nullptr;
    auto *view = window ? qobject_cast<JXFolivoDocDisplay *>(window->viewWithTag(kDocumentViewTag)) : nullptr;
    if (!view) {
        // A document that has lost its window takes no more pages: the scan opens a new one.
        if (!m_present) {
            didEncounterError(QStringLiteral("there is no window for a new document"));
            return nullptr;
        }
        // Presented before setActiveDoc(), which needs the document's window to observe its
        // closing. The local shared pointer ends with this method, so from then on the document
        // lives only through whoever the presenter handed it to.
        m_present(document);
        document->updateChangeCount(JXDocumentChange::Done);
        setActiveDoc(document.get());
        return scanned;
    }
    // A copy of the list from before the insertion, to compare with afterwards. It also keeps the
    // old pages alive meanwhile, so a new page cannot turn up at the address of a deleted one.
    const std::vector<std::shared_ptr<JXFolivoPage>> before = m_activeDoc->pages();
    view->insertItemsCopyFirst({document->pages().back()});
    // The page the view inserted, wherever its insertion place was.
    JXFolivoPage *inserted = nullptr;
    // The new page is the one missing from `before`: if A, B has become A, S, B, this finds S. If
    // there were several, the last would be taken.
    for (const auto &page : m_activeDoc->pages())
        if (std::find(before.begin(), before.end(), page) == before.end())
            inserted = page.get();
    if (!inserted) {
        didEncounterError(QStringLiteral("the page could not be added to the document"));
        return nullptr;
    }
    // The mark is set on the page found in the active document, so it does not depend on the
    // insertion carrying over the mark given to the scanned page.
    inserted->setIsOCRCandidate(1);
    window->show();
    window->raise();
    window->activateWindow();
    return inserted;
}
