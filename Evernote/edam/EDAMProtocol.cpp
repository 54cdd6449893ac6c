#include "EDAMProtocol.h"

#include <algorithm>
#include <limits>

using apache::thrift::protocol::TBinaryProtocol;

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

// libthrift sets a protocol's limits but has no reading of them. A class derived from the protocol
// may name them, and the member pointers it hands out reach them on any binary protocol; the class
// itself is never made.
struct EDAMProtocolLimits : TBinaryProtocol {
    static int32_t TBinaryProtocol::*stringLimit() { return &EDAMProtocolLimits::string_limit_; }
    static int32_t TBinaryProtocol::*containerLimit() { return &EDAMProtocolLimits::container_limit_; }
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
