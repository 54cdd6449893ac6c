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

void EDAMBoundReads(TBinaryProtocol &protocol, qint64 messageLength)
{
    // A limit of 0 means none to libthrift, so an empty message still gets a limit of 1.
    const auto limit = int32_t(std::clamp<qint64>(messageLength, 1, std::numeric_limits<int32_t>::max()));
    protocol.setStringSizeLimit(limit);
    protocol.setContainerSizeLimit(limit);
}
