/*
 * Sets up the document layer and shows one document in a main window. Starting installs the
 * engine's services and the dialogs documents use by default, so it belongs before the first
 * document is opened. Opening reads a file into a fresh document, records where it came from and
 * gives it to a new window, which builds the scroll view around it. The window shares ownership of
 * the document, while the document is told of its window and has to be told again when that window
 * goes.
 */
#include "JXFolivoAppWindow.h"

#include "JXFolivoDialogPrompter.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoSavePanelDialog.h"
#include "JXPDFImager.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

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

std::unique_ptr<JXFolivoAppWindow> JXFolivoAppWindow::openDocument(const QString &path, QString *error, bool *shown)
{
    auto document = std::make_shared<JXFolivoDocument>();
    // Cleared before the read so that the flag is definite on success too; `error` is written only
    // when the read fails.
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
    auto window = std::make_unique<JXFolivoAppWindow>(std::move(document));
    window->setWindowFilePath(QFileInfo(path).absoluteFilePath());
    return window;
}

JXFolivoAppWindow::JXFolivoAppWindow(std::shared_ptr<JXFolivoDocument> document, QWidget *parent)
    : QMainWindow(parent), m_document(std::move(document))
{
    m_document->setWindow(this);
    m_scrollView = new JXFolivoDocScrollingView(m_document, this);
    setCentralWidget(m_scrollView);
    // A document closed by its password request (three wrong answers, or cancel) takes its
    // window with it.
    connect(m_document.get(), &JXFolivoDocument::closed, this, &QWidget::close);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(1024, 768);
    // The window prefers 900 by 1000 but stays within the screen: with 1366 by 728 available it
    // becomes 900 by 728.
    resize(std::min(available.width(), 900), std::min(available.height(), 1000));
}

JXFolivoAppWindow::~JXFolivoAppWindow()
{
    // The document may outlive this window through other shared pointers. It is detached only if
    // it still names this window, so a window set later is kept.
    if (m_document && m_document->window() == this)
        m_document->setWindow(nullptr);
}

void JXFolivoAppWindow::closeEvent(QCloseEvent *event)
{
    // Posted before the base class handles the close, while the scroll view and its display, which
    // is the notification's sender, still exist.
    KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::documentClosedNotification(), m_scrollView->docDisplay());
    QMainWindow::closeEvent(event);
}
