#pragma once
// How the document layer's operations hand a reason for not doing something to their caller:
// through an optional QString, answering false so a caller can return the call at once.
#include "KVLog.h"

#include <QString>

namespace jxfolivo {
// Sets `error` (when given) to `reason`; false. For refusals the caller expects and shows.
inline bool refused(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The same, and the reason is logged: for failures someone reading the log needs.
inline bool failed(QString *error, const QString &reason)
{
    kvLog(reason);
    return refused(error, reason);
}
} // namespace jxfolivo
