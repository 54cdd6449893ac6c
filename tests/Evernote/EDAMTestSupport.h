// Bytes in and out of the note service's records for the tests: hex spelling, and a protocol over
// given bytes that the tests can tune (limits, depth) before a read.
#pragma once

#include "EDAMProtocol.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

// "0b 00 01" from bytes, so that a failing comparison reads as the wire does.
inline std::string edamTestHex(const QByteArray &bytes) { return bytes.toHex(' ').toStdString(); }

// Bytes from "0b 00 01 ...": spaces are ignored.
inline QByteArray edamTestBytes(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

// A read over a copy of `bytes`, bounded by their length as every reader of a message is.
struct EDAMTestReader {
    explicit EDAMTestReader(const QByteArray &bytes)
        : buffer(std::make_shared<apache::thrift::transport::TMemoryBuffer>(
            reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData())), uint32_t(bytes.size()),
            apache::thrift::transport::TMemoryBuffer::COPY)),
          protocol(EDAMMakeProtocol(buffer))
    {
        EDAMBoundReads(*protocol, bytes.size());
    }
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> buffer;
    std::shared_ptr<apache::thrift::protocol::TBinaryProtocol> protocol;
};

// One message: its header (name, type, sequence id) and a body written by `body`.
inline QByteArray edamTestMessage(const std::string &name, apache::thrift::protocol::TMessageType type, int32_t sequenceId,
                                  const std::function<void(apache::thrift::protocol::TProtocol &)> &body)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    auto protocol = EDAMMakeProtocol(buffer);
    protocol->writeMessageBegin(name, type, sequenceId);
    body(*protocol);
    protocol->writeMessageEnd();
    return QByteArray::fromStdString(buffer->getBufferAsString());
}

// The bytes a client of the service writes for one call, on a memory transport.
template <class Client, class Call> QByteArray edamCallBytes(Call call)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    Client client(EDAMMakeProtocol(buffer));
    call(client);
    return QByteArray::fromStdString(buffer->getBufferAsString());
}

// A client of the service over a reply held in memory; `bufferOut` gets the buffer, to see what
// was left unread.
template <class Client>
Client edamClientReading(const QByteArray &reply,
                         std::shared_ptr<apache::thrift::transport::TMemoryBuffer> *bufferOut = nullptr)
{
    using apache::thrift::transport::TMemoryBuffer;
    // An empty reply has no bytes to copy (and may have no address).
    auto buffer = reply.isEmpty() ? std::make_shared<TMemoryBuffer>()
                                  : std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(reply.constData())),
                                                                    uint32_t(reply.size()), TMemoryBuffer::COPY);
    if (bufferOut)
        *bufferOut = buffer;
    return Client(EDAMMakeProtocol(buffer));
}
