/*
 * Both calls report failure through their result; the error text is optional, and the device
 * receives no bytes.
 */
#include "JXFolivoDocument.h"

#include <QByteArray>
#include <QIODevice>

QByteArray JXFolivoDocument::makeTIFF(int, QString *error)
{
    if (error)
        *error = QStringLiteral("TIFF export is not built yet");
    return {};
}

bool JXFolivoDocument::writeTIFF(QIODevice &, int, QString *error)
{
    if (error)
        *error = QStringLiteral("TIFF export is not built yet");
    return false;
}
