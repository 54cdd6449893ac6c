// The permission queries and the password side of the save panel.
#include "JXFolivoDocument.h"

#include "KVLocalizedStrings.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"

namespace {
// Every permission for a document without an engine document, a plain file and the owner.
// Bits 9 to 12 (fill forms, extract for accessibility, assemble, faithful print) came with
// revision 3; revision 2 writers set them as reserved, so there they say nothing and each
// takes the older bit that governed the same action then: annotate, copy, modify, print.
uint32_t effectivePermissions(const std::shared_ptr<KVPDFDocument> &document)
{
    if (!document)
        return 0xFFFFFFFFu;
    auto permissions = uint32_t(document->accessPermissions());
    const auto &encrypt = document->encryptDictionary();
    if (document->isOwner() || !encrypt || encrypt->integerForKey("R", 2) > 2)
        return permissions;
    permissions &= ~uint32_t(0x100 | 0x200 | 0x400 | 0x800);
    const std::pair<uint32_t, uint32_t> governedBy[] = {{0x100, 0x20}, {0x200, 0x10}, {0x400, 0x8}, {0x800, 0x4}};
    for (const auto &[bit, older] : governedBy)
        if (permissions & older)
            permissions |= bit;
    return permissions;
}

bool hasAll(uint32_t permissions, uint32_t bits) { return (permissions & bits) == bits; }
bool hasAny(uint32_t permissions, uint32_t bits) { return (permissions & bits) != 0; }
}

// Printing at low quality is still printing: 0x800 only asks for the faithful form.
bool JXFolivoDocument::canPrint() const { return hasAll(effectivePermissions(m_pdfDocument), 0x4); }

bool JXFolivoDocument::canCopy() const { return hasAll(effectivePermissions(m_pdfDocument), 0x10 | 0x200); }

// A copy of a page carries all of it, content and annotations, out from under the protection.
bool JXFolivoDocument::allowsTakingContentInto(const JXFolivoDocument *destination) const
{
    return destination == this || canCopy();
}

QString JXFolivoDocument::permissionsRefusal() { return KVLocalizedString(QStringLiteral("Document permissions do not allow this action.")); }

bool JXFolivoDocument::canFillForm() const { return hasAny(effectivePermissions(m_pdfDocument), 0x8 | 0x100 | 0x20); }

bool JXFolivoDocument::canModifyAnnotations() const { return hasAny(effectivePermissions(m_pdfDocument), 0x20 | 0x8); }

bool JXFolivoDocument::canAssembleDocument() const { return hasAll(effectivePermissions(m_pdfDocument), 0x400); }

bool JXFolivoDocument::canModify() const { return hasAll(effectivePermissions(m_pdfDocument), 0x8); }

JXFolivoDocument::JXSavePasswordState JXFolivoDocument::savePanelPasswordState() const
{
    JXSavePasswordState state;
    if (m_documentPassword.isEmpty())
        return state;
    const bool owner = !m_pdfDocument || m_pdfDocument->isOwner();
    state.checkboxEnabled = owner;
    state.fieldsEnabled = owner;
    state.checked = true;
    state.password = m_documentPassword;
    return state;
}

bool JXFolivoDocument::confirmSavePassword(bool checked, const QString &password, const QString &verify,
                                           bool passwordFieldEnabled)
{
    if (!checked) {
        if (m_pdfDocument) {
            m_pdfDocument->setUserPassword(QString(), QString(), m_pdfDocument->accessPermissions(), false);
            // The engine keeps the protection of a file its owner did not open; the password
            // that opened it is still the one it needs.
            if (m_pdfDocument->encryptDictionary())
                return true;
        }
        m_documentPassword.clear();
        return true;
    }
    if (password != verify)
        return false;
    const bool owner = !m_pdfDocument || m_pdfDocument->isOwner();
    if (!owner || !passwordFieldEnabled)
        return true;
    if (m_pdfDocument)
        m_pdfDocument->setUserPassword(password, password, -4, false);
    m_documentPassword = password;
    return true;
}
