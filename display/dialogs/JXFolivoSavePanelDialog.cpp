/*
 * Runs the save panel in a nested event loop, turns the accepted choices into a save request, and
 * shows a progress sheet during the write. The accessory's model ties the panel together: a format
 * change feeds back into the name filter and default suffix, and after acceptance the same model
 * supplies the request's format tag and filter path. The document is given the password choice
 * only once the panel was accepted. Progress needs beginSaveProgress first; without a live sheet
 * setSaveProgress does nothing and progressValue is -1.
 */
#include "JXFolivoSavePanelDialog.h"

#include "JXFolivoDocument.h"
#include "JXFolivoFilter.h"
#include "JXFolivoSaveAccessory.h"
#include "KVLocalizedStrings.h"
#include "JXDialogParent.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>

#include <cmath>

namespace {
using jxfolivo::windowOf;

using jxfolivo::makeModal;

QString nameFilterFor(const QString &suffix)
{
    return suffix == QLatin1String("pdf") ? KVLocalizedString(QStringLiteral("PDF document (*.pdf)"))
                                          : KVLocalizedString(QStringLiteral("TIFF image (*.tiff *.tif)"));
}
}

JXSaveFileDialog::JXSaveFileDialog(QWidget *parent) : QFileDialog(parent)
{
    // A native dialog has no Qt layout that could take the accessory in.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    m_accessory = new JXFolivoSaveAccessory(this);
    // The non-native dialog lays itself out on a grid: the accessory takes a full row below.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_accessory, grid->rowCount(), 0, 1, grid->columnCount());
}

void JXSaveFileDialog::accept()
{
    const QStringList files = selectedFiles();
    // Entering a folder only navigates; the name is confirmed when a file is chosen.
    if (!files.isEmpty() && !QFileInfo(files.first()).isDir() && m_confirm && !m_confirm())
        return;
    // The base class asks about replacing an existing file here, so that question comes after the
    // confirm step and can still keep the panel open.
    QFileDialog::accept();
}

JXFolivoSavePanelDialog::JXFolivoSavePanelDialog(QObject *parent) : QObject(parent)
{
    m_filterSource = [] {
        std::vector<JXSaveFilterChoice> choices;
        for (const JXFolivoFilterItem &item : JXFolivoFilter::availableFilters())
            choices.push_back({item.title, item.path});
        return choices;
    };
}

// The sheet is a child of the document's window, not of this object, so it would otherwise stay
// up. The pointer is null if the window already took it along.
JXFolivoSavePanelDialog::~JXFolivoSavePanelDialog() { delete m_progress.data(); }

QString JXFolivoSavePanelDialog::pathWithSuffix(const QString &path, const QString &suffix)
{
    // Just the part after the last dot counts, in any case: "Scan.TIF" is kept for "tiff", while
    // "plan.v2" saved as PDF becomes "plan.v2.pdf" and "plan.tiff" becomes "plan.tiff.pdf".
    const QString own = QFileInfo(path).suffix().toLower();
    if (own == suffix || (suffix == QLatin1String("tiff") && own == QLatin1String("tif")))
        return path;
    return path + QLatin1Char('.') + suffix;
}

std::optional<JXSaveRequest> JXFolivoSavePanelDialog::runSavePanel(JXFolivoDocument &document,
                                                                   const QString &suggestedPath)
{
    QWidget *window = windowOf(document);
    JXSaveFileDialog panel(window);
    makeModal(panel, window);
    JXFolivoSaveAccessory *accessory = panel.accessory();
    accessory->prepare(document.savePanelPasswordState(),
                       m_filterSource ? m_filterSource() : std::vector<JXSaveFilterChoice>());
    auto requireSuffix = [&panel](const QString &suffix) {
        panel.setNameFilter(nameFilterFor(suffix));
        panel.setDefaultSuffix(suffix);
    };
    // The signal is connected only after prepare, so the starting format has to be applied by
    // hand.
    requireSuffix(accessory->model().requiredSuffix());
    connect(accessory, &JXFolivoSaveAccessory::requiredSuffixChanged, &panel, requireSuffix);
    if (!suggestedPath.isEmpty()) {
        const QFileInfo suggested(suggestedPath);
        panel.setDirectory(suggested.absolutePath());
        panel.selectFile(suggested.fileName());
    }
    // Only the fields are checked here: the panel may still ask whether to replace an existing
    // file, and a "No" there followed by Cancel must leave the document's protection as it was.
    // The choice is handed to the document once the panel has been accepted.
    panel.setConfirm([&] {
        if (!accessory->model().checked() || accessory->password() == accessory->verify())
            return true;
        QMessageBox box(&panel);
        box.setIcon(QMessageBox::Warning);
        box.setText(KVLocalizedString(QStringLiteral("Password Mismatch")));
        box.setInformativeText(
            KVLocalizedString(QStringLiteral("The Password and Verify fields do not match. Please re-enter them.")));
        box.setStandardButtons(QMessageBox::Ok);
        box.setWindowModality(Qt::WindowModal);
        QMetaObject::invokeMethod(this, [this, &box] { emit messageBoxShown(&box); }, Qt::QueuedConnection);
        box.exec();
        return false;
    });
    // Queued, so that it is delivered by the loop inside exec, while the panel is running; the
    // captured reference stays valid because the panel lives on this stack frame until exec
    // returns.
    QMetaObject::invokeMethod(this, [this, &panel] { emit panelShown(&panel); }, Qt::QueuedConnection);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const JXFolivoSaveAccessoryModel &model = accessory->model();
    // The box can be checked and yet disabled, as for a TIFF or with a filter chosen, so both
    // states are passed on. A refusal by the document ends like Cancel: no request.
    if (!document.confirmSavePassword(model.checked(), accessory->password(), accessory->verify(), model.fieldsEnabled()))
        return std::nullopt;
    JXSaveRequest request;
    request.path = pathWithSuffix(panel.selectedFiles().first(), model.requiredSuffix());
    request.formatTag = model.formatTag();
    request.filterPath = model.effectiveFilterPath();
    return request;
}

void JXFolivoSavePanelDialog::beginSaveProgress(JXFolivoDocument &document)
{
    endSaveProgress();
    QWidget *window = windowOf(document);
    m_progress = new QProgressDialog(window);
    // A bar of our own: the dialog's setValue spins the event loop when it is modal.
    m_progressBar = new QProgressBar(m_progress);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progress->setBar(m_progressBar);
    m_progress->setLabelText(KVLocalizedString(QStringLiteral("Saving…")));
    m_progress->setCancelButton(nullptr);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    makeModal(*m_progress, window);
    m_progress->show();
}

void JXFolivoSavePanelDialog::setSaveProgress(double percent)
{
    // NaN would pass through the clamp, and its conversion to int is undefined, so non-finite
    // values stop here.
    if (!m_progress || !std::isfinite(percent))
        return;
    // Fractions are cut off: after 41.2 the bar shows 41, and 41.9 causes no repaint. A value of
    // 130 counts as 100, and one below what is shown is dropped.
    const int value = int(std::clamp(percent, 0.0, 100.0));
    if (value <= m_progressBar->value())
        return;
    m_progressBar->setValue(value);
    m_progressBar->repaint();
}

void JXFolivoSavePanelDialog::endSaveProgress()
{
    // Deleting the dialog deletes the bar it took over in setBar. The bar's pointer is a plain one
    // and must be cleared by hand, which is why the other methods test m_progress before they
    // touch it.
    delete m_progress.data();
    m_progress = nullptr;
    m_progressBar = nullptr;
}

int JXFolivoSavePanelDialog::progressValue() const { return m_progress ? m_progressBar->value() : -1; }
