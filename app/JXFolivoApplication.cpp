#include "JXFolivoApplication.h"

#include "JXFolivoDialogPrompter.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImport.h"
#include "JXFolivoPrintPanelDialog.h"
#include "JXFolivoSavePanelDialog.h"
#include "JXFolivoSubmitDialogs.h"
#include "JXForegroundDrawingProgress.h"
#include "JXPDFImager.h"
#include "JXPopplerBytes.h"
#include "JXPopplerLog.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVPDFRedraw.h"
#include "KVPDFServices.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

KVPDFServices jxFolivoApplicationServices()
{
    KVPDFServices services;
    // A file the engine cannot parse is offered as a copy poppler redraws, with the user's consent.
    services.redraw = kvRedrawPDF;
    services.imagerPool = JXPDFImagerPool::shared();
    services.defaultFont = [] {
        const KVFolivoFont font = KVFolivoDefaultFont();
        return KVPDFDefaultFont{font.name, font.size};
    };
    services.localizedStrings = [](const QString &key) { return KVLocalizedString(key); };
    return services;
}

QString jxFolivoShippedScriptsFolder()
{
    // Installed, the program lives in <prefix>/lib/folivo/bin and its scripts in
    // <prefix>/share/folivo; in a build, the source tree's are used.
    const QString programs = QCoreApplication::applicationDirPath();
    const QStringList candidates{programs + QStringLiteral("/../../../share/folivo/Scripts"),
                                 programs + QStringLiteral("/../share/folivo/Scripts"),
                                 QStringLiteral(FOLIVO_RESOURCES_DIR "/Scripts")};
    for (const QString &folder : candidates)
        if (QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    return {};
}

void jxFolivoPrepareWebEngine()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void jxFolivoStartApplication()
{
    // The name users see, in window titles and as alerts' titles; the application name stays the
    // command's, which names where its settings live.
    QGuiApplication::setApplicationDisplayName(KVAppDelegateAppName);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/folivo.svg")));
    jxRoutePopplerMessagesToLog();
    // Before any drawing thread starts.
    JXPopplerBytes::prepareForThreads();
    KVPDFServices::install(jxFolivoApplicationServices());
    JXFolivoDocument::setDefaultPrompter(std::make_shared<JXFolivoDialogPrompter>());
    JXFolivoDocument::setDefaultSavePanel(std::make_shared<JXFolivoSavePanelDialog>());
    JXFolivoDocument::setDefaultPrintPanel(std::make_shared<JXFolivoPrintPanelDialog>());
    JXFolivoFormSubmitter::setDefaultPresenter(std::make_shared<JXFolivoDialogSubmitPresenter>());
    JXForegroundDrawing::setWaiter(std::make_shared<JXForegroundDrawingProgress>());
}

QString jxFolivoReadTypeOfFile(const QString &path)
{
    switch (jximport::fileKindOfFile(path)) {
    case jximport::FileKind::Word: return JXFolivoDocument::wordTypeName();
    case jximport::FileKind::Image: return QStringLiteral("Image");
    case jximport::FileKind::PDF:
    case jximport::FileKind::Unknown: break;
    }
    return JXFolivoDocument::pdfTypeName();
}

std::unique_ptr<JXFolivoDocumentWindow> jxFolivoOpenDocument(const QString &path, QString *error, bool *shown,
                                                             std::shared_ptr<JXFolivoPrompter> prompter)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (shown)
        *shown = false;
    const QString type = jxFolivoReadTypeOfFile(path);
    const bool asked = prompter != nullptr;
    if (asked)
        document->setPrompter(std::move(prompter));
    const bool read = document->readFromFile(path, type);
    if (asked)
        document->setPrompter(nullptr);
    if (!read) {
        if (error)
            *error = document->readError().isEmpty() ? QStringLiteral("The file could not be read.") : document->readError();
        if (shown)
            *shown = document->readErrorShown();
        return nullptr;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Save writes back to the file the document came from; a document made from an image or a
    // Word file still asks for a new PDF name first, suggested from this one.
    document->setFilePath(absolute);
    document->setFileType(JXFolivoDocument::pdfTypeName());
    auto window = std::make_unique<JXFolivoDocumentWindow>(std::move(document));
    window->setWindowFilePath(absolute);
    return window;
}
