/*
 * Routes Poppler's messages through a callback into a Qt logging category.
 */
#include "JXPopplerLog.h"

#include <poppler-qt6.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPoppler, "folivo.poppler", QtCriticalMsg)

namespace {
void logPopplerMessage(const QString &message, const QVariant &)
{
    // Without noquote, the QString would be logged quoted and escaped.
    qCWarning(lcPoppler).noquote() << message;
}
}

void jxRoutePopplerMessagesToLog() { Poppler::setDebugErrorFunction(logPopplerMessage, QVariant()); }
