// The one protocol every exchange with the note service uses, and how a message is bounded.
//
// The service speaks Thrift's binary protocol without the strict version header: a message
// begins with the name's length, never with 0x80. Whoever reads a message bounds the protocol by
// the message's length first (EDAMBoundReads), so that a length or count on the wire can never
// announce more than the message holds: libthrift would otherwise size a string to the announced
// length before reading it, also while skipping an unknown field.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <optional>
#include <string>

// A binary protocol over the transport with strict reading and writing off.
std::shared_ptr<apache::thrift::protocol::TBinaryProtocol>
EDAMMakeProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport);

// Limits every string and every list or map count the protocol reads to messageLength (at least
// 1; at most what a 32-bit count holds). A longer one ends in a TProtocolException (SIZE_LIMIT).
void EDAMBoundReads(apache::thrift::protocol::TBinaryProtocol &protocol, qint64 messageLength);

// Reads the next string or binary value of `protocol` when it is exactly the binary protocol
// EDAMMakeProtocol makes, as that protocol reads it (its length, checked against the protocol's
// string limit as libthrift checks it, then its bytes), and answers where its bytes stand: in the
// transport's own buffer when that holds them all (a memory buffer always does), else in
// `scratch`, read into it. The view is good until the protocol is read or written again. Answers
// nothing, having read nothing, for any other protocol: the caller reads the value as usual.
// Throws as the protocol's own read would.
std::optional<QByteArrayView> EDAMReadStringInPlace(apache::thrift::protocol::TProtocol &protocol, std::string &scratch);

// Bounds the protocol's reads as EDAMBoundReads does for the life of the scope, but never beyond
// the limits it already had (a server's protocol factory sets its own): the tighter of the two
// holds, and the protocol's own limits are back when the scope ends, however it ends.
class EDAMScopedReadBound {
public:
    EDAMScopedReadBound(apache::thrift::protocol::TBinaryProtocol &protocol, qint64 messageLength);
    ~EDAMScopedReadBound();
    EDAMScopedReadBound(const EDAMScopedReadBound &) = delete;
    EDAMScopedReadBound &operator=(const EDAMScopedReadBound &) = delete;

private:
    apache::thrift::protocol::TBinaryProtocol &m_protocol;
    int32_t m_stringLimit;
    int32_t m_containerLimit;
};

// The bytes of one record written as a struct on the protocol.
template <class R> QByteArray EDAMBytesOf(const R &record)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    record.write(*EDAMMakeProtocol(buffer));
    const std::string bytes = buffer->getBufferAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Reads one struct from `bytes` into `record`, bounded by the bytes' length. Throws the
// protocol's or transport's exception on malformed bytes; the fields read before stay stored.
template <class R> void EDAMReadFromBytes(R &record, const QByteArray &bytes)
{
    // The buffer only observes the bytes: a read never writes through it.
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
        reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData())), uint32_t(bytes.size()));
    auto protocol = EDAMMakeProtocol(buffer);
    EDAMBoundReads(*protocol, bytes.size());
    record.read(*protocol);
}
