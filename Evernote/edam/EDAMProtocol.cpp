#include "EDAMProtocol.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocolException;

std::shared_ptr<TBinaryProtocol> EDAMMakeProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport)
{
    // libthrift's short constructor writes strictly: the service would read the version word as
    // a name length.
    return std::make_shared<TBinaryProtocol>(std::move(transport), 0, 0, false, false);
}

namespace {

// A limit of 0 means none to libthrift, so an empty message still gets a limit of 1.
int32_t limitFor(qint64 messageLength)
{
    return int32_t(std::clamp<qint64>(messageLength, 1, std::numeric_limits<int32_t>::max()));
}

// libthrift sets a protocol's limits but has no reading of them, nor of its transport without
// taking and giving back a count of owners. A class derived from the protocol may name them, and
// the member pointers it hands out reach them on any binary protocol; the class itself is never
// made.
struct EDAMProtocolLimits : TBinaryProtocol {
    static int32_t TBinaryProtocol::*stringLimit() { return &EDAMProtocolLimits::string_limit_; }
    static int32_t TBinaryProtocol::*containerLimit() { return &EDAMProtocolLimits::container_limit_; }
    static apache::thrift::transport::TTransport *TBinaryProtocol::*transport() { return &EDAMProtocolLimits::trans_; }
};

int32_t tighter(int32_t limit, int32_t bound) { return limit > 0 ? std::min(limit, bound) : bound; }

} // namespace

void EDAMBoundReads(TBinaryProtocol &protocol, qint64 messageLength)
{
    const int32_t limit = limitFor(messageLength);
    protocol.setStringSizeLimit(limit);
    protocol.setContainerSizeLimit(limit);
}

EDAMScopedReadBound::EDAMScopedReadBound(TBinaryProtocol &protocol, qint64 messageLength)
    : m_protocol(protocol), m_stringLimit(protocol.*EDAMProtocolLimits::stringLimit()),
      m_containerLimit(protocol.*EDAMProtocolLimits::containerLimit())
{
    const int32_t bound = limitFor(messageLength);
    protocol.setStringSizeLimit(tighter(m_stringLimit, bound));
    protocol.setContainerSizeLimit(tighter(m_containerLimit, bound));
}

EDAMScopedReadBound::~EDAMScopedReadBound()
{
    m_protocol.setStringSizeLimit(m_stringLimit);
    m_protocol.setContainerSizeLimit(m_containerLimit);
}

std::optional<QByteArrayView> EDAMReadStringInPlace(apache::thrift::protocol::TProtocol &protocol, std::string &scratch)
{
    // Another protocol, or one derived from this one, may read strings its own way.
    if (typeid(protocol) != typeid(TBinaryProtocol))
        return std::nullopt;
    auto &binary = static_cast<TBinaryProtocol &>(protocol);
    int32_t size = 0;
    binary.readI32(size);
    if (size < 0)
        throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
    const int32_t limit = binary.*EDAMProtocolLimits::stringLimit();
    if (limit > 0 && size > limit)
        throw TProtocolException(TProtocolException::SIZE_LIMIT);
    if (size == 0)
        return QByteArrayView(scratch.data(), 0);
    apache::thrift::transport::TTransport *transport = binary.*EDAMProtocolLimits::transport();
    uint32_t held = uint32_t(size);
    if (const uint8_t *bytes = transport->borrow(nullptr, &held)) {
        // Consuming only moves the transport's read position: the bytes stay where they are
        // until it reads again.
        transport->consume(uint32_t(size));
        return QByteArrayView(reinterpret_cast<const char *>(bytes), size);
    }
    scratch.resize(size_t(size));
    transport->readAll(reinterpret_cast<uint8_t *>(scratch.data()), uint32_t(size));
    return QByteArrayView(scratch.data(), size);
}
