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

bool JXFolivoDocument::addInPages(const std::shared_ptr<JXFolivoPage> &page) { return insertInPages(page, 0); }

std::vector<std::shared_ptr<JXFolivoPage>> JXFolivoDocument::pagesForScript(const std::vector<std::shared_ptr<JXFolivoPage>> &pages)
{
    for (const std::shared_ptr<JXFolivoPage> &page : pages)
        if (!page || indexOfPage(page.get()) >= 0 || (page->document() && !page->document()->allowsTakingContentInto(this)))
            return {};
    // A page that belongs to another document (or to a read of its own) comes in as a copy:
    // shared, it would be listed by both documents and repointed at this one under the other.
    // Pages made for this document come in themselves.
    const bool copy = std::any_of(pages.begin(), pages.end(), [this](const auto &page) { return page->document() != this; });
    return pagesForInsertion(pages, copy);
}

bool JXFolivoDocument::insertInPages(const std::shared_ptr<JXFolivoPage> &page, size_t index)
{
    return insertPagesInPages({page}, index) == 1;
}

size_t JXFolivoDocument::insertPagesInPages(const std::vector<std::shared_ptr<JXFolivoPage>> &pages, size_t index)
{
    if (pages.empty() || index > m_pages.size())
        return 0;
    const std::vector<std::shared_ptr<JXFolivoPage>> inserted = pagesForScript(pages);
    if (inserted.size() != pages.size())
        return 0;
    std::vector<std::shared_ptr<JXFolivoPage>> all = m_pages;
    all.insert(all.begin() + long(index), inserted.begin(), inserted.end());
    setPages(std::move(all));
    // Undo steps name pages by index: they would land on other pages now.
    m_undoManager->removeAllActions();
    updateChangeCount(JXDocumentChange::Done);
    return inserted.size();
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
    if (!page || index >= m_pages.size())
        return false;
    const std::vector<std::shared_ptr<JXFolivoPage>> inserted = pagesForScript({page});
    if (inserted.size() != 1)
        return false;
    removePageAtIndex(index);
    insertPage(inserted.front(), index); // makes this document the page's document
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
    // The script's password protects the file it wrote, not the document: the save read that
    // file back, password and all, and the next save (a plain one, or the menu's) would protect
    // its file with it again. The document goes on protected as it was before.
    if (saved && !password.isEmpty() && protectedDocument && previousProtection) {
        m_documentPassword = previousPassword;
        protectedDocument->restoreSecurity(*previousProtection);
        if (m_pdfDocument && m_pdfDocument != protectedDocument) {
            if (protectedDocument->encryptionStatus() == KVPDFDocument::EncryptionNone)
                m_pdfDocument->setUserPassword(QString(), QString(), 0xFFFFFFFC);
            else
                m_pdfDocument->adoptProtection(*protectedDocument);
        }
    }
    return saved;
}
