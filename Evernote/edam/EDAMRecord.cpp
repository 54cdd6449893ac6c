#include "EDAMRecord.h"

#include "TSharedWriteTransport.h"

#include <thrift/protocol/TBinaryProtocol.h>

#include <limits>

namespace edam_detail {

namespace {

// Smaller values are copied as any other field is: a piece of their own would cost more.
constexpr size_t kSharedWriteMinimum = 64 * 1024;

} // namespace

QString edamAbsentText() { return QStringLiteral("(null)"); }

QString edamQuotedText(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString edamBytesText(QByteArrayView bytes)
{
    return QLatin1String("\"<") + QString::fromLatin1(bytes.toByteArray().toHex()) + QLatin1String(">\"");
}

std::string edamUtf8(const QString &text) { return text.toStdString(); }

void edamWriteBinary(TProtocol &p, const EDAMBytes &bytes)
{
    const std::string &value = bytes.str();
    auto *binary = dynamic_cast<apache::thrift::protocol::TBinaryProtocol *>(&p);
    auto *shared = binary && value.size() >= kSharedWriteMinimum
                       ? dynamic_cast<TSharedWriteTransport *>(binary->getTransport().get())
                       : nullptr;
    if (!shared || value.size() > size_t(std::numeric_limits<int32_t>::max())) {
        p.writeBinary(value); // refuses an oversized value as the protocol does
        return;
    }
    // The binary protocol's own form of a binary value: its length, then its bytes.
    binary->writeI32(int32_t(value.size()));
    shared->writeShared(bytes.shared());
}

} // namespace edam_detail
