// The document's services above single pages that the OCR options and scripting use: the
// recognition language table, whether the document looks like a scan, the page list as a
// scripting element and the save command with a password.
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVOCRLanguages.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"

#include <algorithm>
#include <optional>

QVariantList JXFolivoDocument::defaultOCRLanguages()
{
    return defaultOCRLanguages(JXLocalizedString(QStringLiteral("ISOLangCode")));
}

QVariantList JXFolivoDocument::defaultOCRLanguages(const QString &isoLangCode)
{
    return kvocrlanguages::defaultOCRLanguages(isoLangCode);
}

QVariantList JXFolivoDocument::ocrLanguages(const KVDefaults &defaults)
{
    return kvocrlanguages::ocrLanguages(defaults, JXLocalizedString(QStringLiteral("ISOLangCode")));
}

bool JXFolivoDocument::needsOCR()
{
    if (m_pages.empty() || !m_pages.front())
        return false;
    return m_pages.front()->isOCRCandidateComputed();
}

// ---- Scripting ---------------------------------------------------------------------------------

namespace {
// The engine document behind `page` when it is another one than `own` and shared-owned.
std::shared_ptr<KVPDFDocument> sourceDocumentOf(const JXFolivoPage &page, const KVPDFDocument *own)
{
    if (!page.pdfPage() || !page.pdfPage()->document() || page.pdfPage()->document() == own)
        return nullptr;
    return page.pdfPage()->document()->weak_from_this().lock();
}
} // namespace

void JXFolivoDocument::keepSourceOf(const JXFolivoPage &page)
{
    // A page another document still lists comes in as a copy, but the imprints it had read
    // already keep pointing into that document's objects: it must outlive them.
    if (auto source = sourceDocumentOf(page, m_pdfDocument.get());
        source && std::find(m_extraDocuments.begin(), m_extraDocuments.end(), source) == m_extraDocuments.end())
        m_extraDocuments.push_back(std::move(source));
}

bool JXFolivoDocument::addInPages(const std::shared_ptr<JXFolivoPage> &page) { return insertInPages(page, 0); }

bool JXFolivoDocument::insertInPages(const std::shared_ptr<JXFolivoPage> &page, size_t index)
{
    if (!page || index > m_pages.size() || indexOfPage(page.get()) >= 0)
        return false;
    keepSourceOf(*page);
    insertPage(page, index);
    // Undo steps name pages by index: they would land on other pages now.
    m_undoManager->removeAllActions();
    updateChangeCount(JXDocumentChange::Done);
    return true;
}

bool JXFolivoDocument::removeFromPages(const std::shared_ptr<JXFolivoPage> &page)
{
    const long index = page ? indexOfPage(page.get()) : -1;
    return index >= 0 && removeFromPagesAtIndex(size_t(index));
}

bool JXFolivoDocument::removeFromPagesAtIndex(size_t index)
{
    if (index >= m_pages.size())
        return false;
    removePageAtIndex(index);
    m_undoManager->removeAllActions();
    updateChangeCount(JXDocumentChange::Done);
    return true;
}

bool JXFolivoDocument::replaceInPages(const std::shared_ptr<JXFolivoPage> &page, size_t index)
{
    if (!page || index >= m_pages.size() || indexOfPage(page.get()) >= 0)
        return false;
    keepSourceOf(*page);
    removePageAtIndex(index);
    insertPage(page, index); // makes this document the page's document
    m_undoManager->removeAllActions();
    updateChangeCount(JXDocumentChange::Done);
    return true;
}

bool JXFolivoDocument::handleSaveScriptCommand(const QString &password, const std::function<bool()> &save)
{
    const QString previousPassword = m_documentPassword;
    std::optional<KVPDFDocument::SecuritySnapshot> previousProtection;
    const std::shared_ptr<KVPDFDocument> protectedDocument = m_pdfDocument;
    if (m_pdfDocument)
        previousProtection = m_pdfDocument->securitySnapshot();
    m_passwordFromSaveScriptCommand = password;
    bool saved = false;
    {
        // Cleared however the save ends, an exception included, so that no later save (a Save
        // from the menu) protects the file with the script's password.
        struct Clear {
            QString &field;
            ~Clear() { field.clear(); }
        } clear{m_passwordFromSaveScriptCommand};
        saved = save ? save() : saveDocument();
    }
    // The write road takes the password as the document's before it writes; a save that failed
    // must leave the document protected as it was (plain, or by its own passwords) for the next
    // save, not by the script's password. An engine document that replaced it during the save
    // came with its own protection and password, and keeps them.
    if (!saved && !password.isEmpty() && m_pdfDocument == protectedDocument) {
        m_documentPassword = previousPassword;
        if (m_pdfDocument && previousProtection)
            m_pdfDocument->restoreSecurity(*previousProtection);
    }
    return saved;
}
