#include "EDAMRecord.h"

namespace edam_detail {

QString edamAbsentText() { return QStringLiteral("(null)"); }

QString edamQuotedText(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString edamBytesText(QByteArrayView bytes)
{
    return QLatin1String("\"<") + QString::fromLatin1(bytes.toByteArray().toHex()) + QLatin1String(">\"");
}

std::string edamUtf8(const QString &text) { return text.toStdString(); }

} // namespace edam_detail
