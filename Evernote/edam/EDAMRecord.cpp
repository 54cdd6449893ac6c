#include "EDAMRecord.h"

#include "EDAMProtocol.h"
#include "TSharedWriteTransport.h"

#include <thrift/protocol/TBinaryProtocol.h>

#include <QArrayData>

#include <cstring>
#include <limits>
#include <new>

namespace edam_detail {

namespace {

// Smaller values are copied as any other field is: a piece of their own would cost more.
constexpr size_t kSharedWriteMinimum = 64 * 1024;

// Longer values read from the wire keep the string they were read into instead of a copy.
constexpr size_t kPooledBinaryMaximum = 1024;

// Texts of up to kSharedTextLongest characters read on one thread share buffers of
// kSharedTextUnits UTF-16 units, each text followed by its terminating zero, instead of one heap
// piece each: a chunk of notes reads tens of thousands of them. Each text holds a reference to its
// buffer as any text holds its data, and the reading thread one more while it fills it, so a text
// never changes in place while its buffer is still being filled, and once it holds the only
// reference it may grow over the room that dead neighbours left. A text that outlives its
// neighbours keeps its buffer alive. Only ASCII texts are read so; others decode as usual.
//
// The thread takes kTextsGranted references for its texts when it makes a buffer and hands them
// out one by one without a locked instruction each (one, after the units just written, cost
// more than the decoding); when it moves on it gives back its own and those it did not hand out,
// in one step, and the count is then the texts still alive.
constexpr qsizetype kSharedTextUnits = 4096;
constexpr qsizetype kSharedTextLongest = 256;
constexpr int kTextsGranted = 1 << 30;

struct TextBuffer {
    QTypedArrayData<char16_t> *header = nullptr;
    char16_t *units = nullptr;
    qsizetype used = 0;
    // The texts handed out (at most one a unit, so far below kTextsGranted).
    int handed = 0;

    void release() noexcept
    {
        if (header) {
            const int returned = 1 + kTextsGranted - handed;
            if (header->ref_.fetchAndSubOrdered(returned) == returned)
                QTypedArrayData<char16_t>::deallocate(header);
        }
        header = nullptr;
        units = nullptr;
        used = 0;
        handed = 0;
    }
    ~TextBuffer() { release(); }
};

thread_local TextBuffer t_textBuffer;

QString decodeText(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    if (size == 0 || size > kSharedTextLongest)
        return QString::fromUtf8(bytes);
    TextBuffer &buffer = t_textBuffer;
    if (!buffer.header || buffer.used + size + 1 > kSharedTextUnits) {
        buffer.release();
        auto [header, units] = QTypedArrayData<char16_t>::allocate(kSharedTextUnits);
        if (!header)
            throw std::bad_alloc();
        // Not yet seen by any other thread.
        header->ref_.storeRelaxed(1 + kTextsGranted);
        buffer.header = header;
        buffer.units = units;
    }
    char16_t *out = buffer.units + buffer.used;
    const uchar *in = reinterpret_cast<const uchar *>(bytes.data());
    uchar seen = 0;
    for (qsizetype i = 0; i < size; ++i) {
        out[i] = in[i];
        seen |= in[i];
    }
    if (seen & 0x80)
        return QString::fromUtf8(bytes);
    out[size] = 0;
    buffer.used += size + 1;
    ++buffer.handed;
    return QString(QString::DataPointer(buffer.header, out, size));
}

// The bytes of the protocol's next string value (or binary value, which another protocol may
// read another way): where the transport holds them, or read into `scratch`.
QByteArrayView readValueBytes(TProtocol &p, std::string &scratch, bool binary)
{
    if (const std::optional<QByteArrayView> inPlace = EDAMReadStringInPlace(p, scratch))
        return *inPlace;
    if (binary)
        p.readBinary(scratch);
    else
        p.readString(scratch);
    return QByteArrayView(scratch.data(), qsizetype(scratch.size()));
}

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
    QString text = decodeText(readValueBytes(p, scratch, false));
    if (scratch.capacity() > EDAMTextBufferKept)
        std::string().swap(scratch);
    return text;
}

EDAMBytes edamReadBinary(TProtocol &p)
{
    // One buffer per thread, as for text: a long value read into it leaves with the record and the
    // buffer starts again empty.
    thread_local std::string scratch;
    const QByteArrayView bytes = readValueBytes(p, scratch, true);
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
