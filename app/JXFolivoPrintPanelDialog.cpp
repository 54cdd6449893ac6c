#include "JXFolivoPrintPanelDialog.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXPrintAccessory.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>

#include <memory>

namespace {

// Where the print dialog keeps the job options its printer pages chose (number up, page set,
// banners…), as name, value, name, value.
const QPrintEngine::PrintEnginePropertyKey kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The file a print of the document named `name` goes to when only a folder is given.
QString pdfFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".pdf");
}

QWidget *windowOf(const JXFolivoDocument &document) { return qobject_cast<QWidget *>(document.window()); }

std::optional<bool> boolOf(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    return value.toBool();
}

QString sidesFor(QPrinter::DuplexMode duplex, QPageLayout::Orientation orientation)
{
    switch (duplex) {
    case QPrinter::DuplexNone: return QStringLiteral("one-sided");
    case QPrinter::DuplexLongSide: return QStringLiteral("two-sided-long-edge");
    case QPrinter::DuplexShortSide: return QStringLiteral("two-sided-short-edge");
    case QPrinter::DuplexAuto:
        return orientation == QPageLayout::Landscape ? QStringLiteral("two-sided-short-edge")
                                                     : QStringLiteral("two-sided-long-edge");
    }
    return {};
}

// Options the request carries by itself, or that would act a second time on a job that holds
// only the chosen pages already (a range of pages 5 to 7 would find nothing in a job of three).
bool carriedByTheRequest(const QByteArray &name)
{
    static const QList<QByteArray> names{
        "page-ranges",           "copies",   "collate", "Collate", "multiple-document-handling", "sides", "media", "PageSize",
        "orientation-requested", "landscape"};
    return names.contains(name);
}

// The accessory of one dialog and the print information it keeps its options in.
struct LoadedAccessory {
    QVariantMap printInfo;
    std::unique_ptr<JXPrintAccessory> accessory;
};

std::unique_ptr<LoadedAccessory> loadAccessory(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    QPluginLoader loader(path);
    auto *plugin = qobject_cast<JXPrintAccessoryPlugin *>(loader.instance());
    if (!plugin) {
        kvLog(QStringLiteral("No print accessory in %1: %2").arg(path, loader.errorString()));
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedAccessory>();
    loaded->accessory.reset(plugin->makeAccessory());
    if (!loaded->accessory)
        return nullptr;
    loaded->accessory->setTitle(JXFolivoDocDisplay::applicationTitle());
    loaded->accessory->setRepresentedObject(&loaded->printInfo);
    return loaded;
}

} // namespace

JXFolivoPrintPanelDialog::JXFolivoPrintPanelDialog(QObject *parent) : QObject(parent), m_accessoryPath(defaultAccessoryPath()) { }

JXFolivoPrintPanelDialog::~JXFolivoPrintPanelDialog() { delete m_progress.data(); }

QString JXFolivoPrintPanelDialog::defaultAccessoryPath()
{
    // The plug-ins are built into a folder beside the program's own.
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../plugins/AnnotationPrintAccessory.so"));
}

JXPrintRequest JXFolivoPrintPanelDialog::requestFrom(QPrinter &printer, size_t pageCount, const JXPrintAccessory *accessory)
{
    JXPrintRequest request;
    request.pages = {1, std::max<size_t>(pageCount, 1)};
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0)
        request.pages = {size_t(printer.fromPage()), size_t(std::max(printer.fromPage(), printer.toPage()))};
    request.paper = printer.pageLayout().fullRect(QPageLayout::Point).size();
    // A file name without ".pdf" leaves the printer in its native format, yet names the file.
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        request.filePath = printer.outputFileName();
        // A folder names no file: the job goes into it under the document's name.
        if (QFileInfo(request.filePath).isDir())
            request.filePath = QDir(request.filePath).filePath(pdfFileName(printer.docName()));
    } else {
        JXPrintSystem::Job &job = request.job;
        job.printer = printer.printerName();
        job.title = printer.docName();
        job.copies = std::max(printer.copyCount(), 1);
        job.collate = printer.collateCopies();
        job.sides = sidesFor(printer.duplex(), printer.pageLayout().orientation());
        job.media = printer.pageLayout().pageSize().key();
        if (printer.pageOrder() == QPrinter::LastPageFirst)
            job.options.append(qMakePair(QByteArray("outputorder"), QByteArray("reverse")));
        const QStringList options = printer.printEngine()->property(kCupsOptions).toStringList();
        for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
            const QByteArray name = options.at(i).toUtf8();
            if (!carriedByTheRequest(name))
                job.options.append({name, options.at(i + 1).toUtf8()});
        }
    }
    if (accessory) {
        request.settings.comments = boolOf(accessory->printCommentsObject());
        request.settings.notes = boolOf(accessory->printNotesObject());
        request.settings.imprintsOnly = boolOf(accessory->printImprintsOnlyObject());
        request.settings.reduceToFit = boolOf(accessory->printReduceToFitObject());
        request.settings.orientationAdjust = boolOf(accessory->printOrientationAdjustObject());
    }
    return request;
}

std::optional<JXPrintRequest> JXFolivoPrintPanelDialog::runPrintPanel(JXFolivoDocument &document, JXPrintPageRange pages)
{
    const size_t pageCount = std::max<size_t>(document.pageCount(), 1);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(document.displayName());
    printer.setCreator(JXFolivoDocDisplay::applicationTitle());
    const KVPDFPaper paper = document.printPaper();
    // Size and orientation alone: a layout with margins below the printer's least would be refused
    // whole, and sheets are composed to the paper's edges whatever margins the printer keeps.
    printer.setPageSize(QPageSize(paper.size, QPageSize::Point));
    printer.setPageOrientation(paper.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // With no queue to offer, the dialog has only the file; it names one rather than a folder.
    if (JXPrintSystem::printers().isEmpty())
        printer.setOutputFileName(QDir::home().filePath(pdfFileName(document.displayName())));

    QPrintDialog dialog(&printer, windowOf(document));
    dialog.setWindowModality(windowOf(document) ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                      | QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, int(pageCount));
    if (pages.firstPage > 1 || pages.lastPage < pageCount) {
        dialog.setFromTo(int(pages.firstPage), int(pages.lastPage));
        dialog.setPrintRange(QAbstractPrintDialog::PageRange);
    }
    std::unique_ptr<LoadedAccessory> accessory = loadAccessory(m_accessoryPath);
    if (accessory) {
        QWidget *tab = accessory->accessory->view();
        tab->setWindowTitle(JXFolivoDocDisplay::applicationTitle());
        dialog.setOptionTabs({tab});
    }
    if (m_shownHook)
        QTimer::singleShot(0, &dialog, [this, &dialog] { m_shownHook(dialog); });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return requestFrom(printer, pageCount, accessory ? accessory->accessory.get() : nullptr);
}

void JXFolivoPrintPanelDialog::beginPrintProgress(JXFolivoDocument &document, size_t total)
{
    endPrintProgress();
    m_progress =
        new QProgressDialog(KVLocalizedString(QStringLiteral("Preparing “%1” for printing…")).arg(document.displayName()),
                            KVLocalizedString(QStringLiteral("Cancel")), 0, int(std::max<size_t>(total, 1)), windowOf(document));
    m_progress->setWindowModality(Qt::ApplicationModal);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // Short jobs finish before the dialog would be worth showing.
    m_progress->setMinimumDuration(500);
    m_progress->setValue(0);
}

bool JXFolivoPrintPanelDialog::setPrintProgress(size_t done, size_t total)
{
    if (!m_progress)
        return true;
    m_progress->setMaximum(int(std::max<size_t>(total, 1)));
    // A modal progress dialog runs the event loop here, which lets Cancel be clicked.
    m_progress->setValue(int(std::min(done, total)));
    if (m_progressHook && !m_progressHook(done, total))
        m_progress->cancel();
    return !m_progress->wasCanceled();
}

void JXFolivoPrintPanelDialog::endPrintProgress()
{
    delete m_progress.data();
    m_progress = nullptr;
}
