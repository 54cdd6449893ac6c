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
    const QByteArrayView value = bytes.view();
    if (value.size() > qsizetype(std::numeric_limits<int32_t>::max()))
        throw apache::thrift::protocol::TProtocolException(apache::thrift::protocol::TProtocolException::SIZE_LIMIT);
    auto *binary = dynamic_cast<apache::thrift::protocol::TBinaryProtocol *>(&p);
    if (!binary) {
        p.writeBinary(std::string(value.data(), size_t(value.size())));
        return;
    }
    // The binary protocol's own form of a binary value: its length, then its bytes.
    binary->writeI32(int32_t(value.size()));
    if (value.isEmpty())
        return;
    const std::shared_ptr<apache::thrift::transport::TTransport> transport = binary->getTransport();
    auto *shared = size_t(value.size()) >= kSharedWriteMinimum ? dynamic_cast<TSharedWriteTransport *>(transport.get()) : nullptr;
    if (shared)
        shared->writeShared(bytes.owner(), value.data(), value.size());
    else
        transport->write(reinterpret_cast<const uint8_t *>(value.data()), uint32_t(value.size()));
}

} // namespace edam_detail
