/*
 * Gives the three service exceptions their text and the archiving of their name and reason, and
 * expands each one's record code from its field list.
 */
#include "EDAMErrors.h"

namespace edam_detail {

const char *EDAMServiceException::what() const noexcept
{
    try {
        // Kept in a member so that the returned pointer outlives this call; the next what()
        // overwrites it.
        m_what = describe().toStdString();
    } catch (...) {
        // what() is noexcept, so a throw while building the text has to end here.
        return "EDAM exception";
    }
    return m_what.c_str();
}

void EDAMServiceException::archiveBase(QCborMap &archive) const
{
    archive.insert(QStringLiteral("name"), m_name);
    archive.insert(QStringLiteral("reason"), m_reason);
}

void EDAMServiceException::restoreBase(const QCborMap &archive)
{
    // A missing or non-text entry leaves the member as it was.
    if (archive.value(QStringLiteral("name")).isString())
        m_name = archive.value(QStringLiteral("name")).toString();
    if (archive.value(QStringLiteral("reason")).isString())
        m_reason = archive.value(QStringLiteral("reason")).toString();
}

} // namespace edam_detail

EDAM_RECORD_DEFINE(EDAMUserException, EDAM_USER_EXCEPTION_FIELDS)
EDAM_RECORD_DEFINE(EDAMSystemException, EDAM_SYSTEM_EXCEPTION_FIELDS)
EDAM_RECORD_DEFINE(EDAMNotFoundException, EDAM_NOT_FOUND_EXCEPTION_FIELDS)
