#include "JXFolivoApplication.h"

#include "JXFolivoDialogPrompter.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoSavePanelDialog.h"
#include "JXPDFImager.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVPDFServices.h"

#include <QFileInfo>

KVPDFServices jxFolivoApplicationServices()
{
    KVPDFServices services;
    services.imagerPool = JXPDFImagerPool::shared();
    services.defaultFont = [] {
        const KVFolivoFont font = KVFolivoDefaultFont();
        return KVPDFDefaultFont{font.name, font.size};
    };
    services.localizedStrings = [](const QString &key) { return KVLocalizedString(key); };
    return services;
}

void jxFolivoStartApplication()
{
    KVPDFServices::install(jxFolivoApplicationServices());
    JXFolivoDocument::setDefaultPrompter(std::make_shared<JXFolivoDialogPrompter>());
    JXFolivoDocument::setDefaultSavePanel(std::make_shared<JXFolivoSavePanelDialog>());
}

std::unique_ptr<JXFolivoDocumentWindow> jxFolivoOpenDocument(const QString &path, QString *error, bool *shown)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (shown)
        *shown = false;
    if (!document->readFromFile(path, JXFolivoDocument::pdfTypeName())) {
        if (error)
            *error = document->readError().isEmpty() ? QStringLiteral("The file could not be read.") : document->readError();
        if (shown)
            *shown = document->readErrorShown();
        return nullptr;
    }
    // Save writes back to the file the document came from; a document made from an image or a
    // Word file still asks for a new PDF name first.
    document->setFilePath(QFileInfo(path).absoluteFilePath());
    document->setFileType(JXFolivoDocument::pdfTypeName());
    auto window = std::make_unique<JXFolivoDocumentWindow>(std::move(document));
    window->setWindowFilePath(QFileInfo(path).absoluteFilePath());
    return window;
}
