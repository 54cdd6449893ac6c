#include "EDAMRecord.h"

#include "EDAMProtocol.h"
#include "TSharedWriteTransport.h"

#include <thrift/protocol/TBinaryProtocol.h>

#include <cstring>
#include <limits>

namespace edam_detail {

namespace {

// Smaller values are copied as any other field is: a piece of their own would cost more.
constexpr size_t kSharedWriteMinimum = 64 * 1024;

// Longer values read from the wire keep the string they were read into instead of a copy.
constexpr size_t kPooledBinaryMaximum = 1024;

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

QString edamReadText(TProtocol &p)
{
    // A value the transport does not hold whole passes through one buffer per thread, kept
    // between texts: a chunk of thousands of notes reads tens of thousands of them.
    thread_local std::string scratch;
    std::optional<QByteArrayView> bytes = EDAMReadStringInPlace(p, scratch);
    if (!bytes) {
        p.readString(scratch);
        bytes = QByteArrayView(scratch.data(), qsizetype(scratch.size()));
    }
    QString text = QString::fromUtf8(*bytes);
    if (scratch.capacity() > EDAMTextBufferKept)
        std::string().swap(scratch);
    return text;
}

EDAMBytes edamReadBinary(TProtocol &p)
{
    // One buffer per thread, as for text: a long value read into it leaves with the record and the
    // buffer starts again empty.
    thread_local std::string scratch;
    std::optional<QByteArrayView> read = EDAMReadStringInPlace(p, scratch);
    if (!read) {
        p.readBinary(scratch);
        read = QByteArrayView(scratch.data(), qsizetype(scratch.size()));
    }
    const QByteArrayView bytes = *read;
    if (size_t(bytes.size()) > kPooledBinaryMaximum) {
        if (bytes.data() != scratch.data())
            return EDAMBytes(std::string(bytes.data(), size_t(bytes.size())));
        EDAMBytes value(std::move(scratch));
        scratch = std::string();
        return value;
    }
    std::shared_ptr<char[]> owned = edamPoolShared<char[]>(size_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(owned.get(), bytes.data(), size_t(bytes.size()));
    const QByteArrayView view(owned.get(), bytes.size());
    return EDAMBytes(std::move(owned), view);
}

} // namespace edam_detail
