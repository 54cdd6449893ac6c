/*
 * Sends service calls as Thrift messages and reads their replies, over one protocol for each
 * direction or one shared by both. A call goes out whole and is flushed before its reply is read
 * from the input protocol. The reply's header must match the call before a caller-supplied reader
 * gets the result body. Calls carry no distinguishing number, so each reply has to be read before
 * the next call's.
 */
#include "EDAMServiceClient.h"

#include "THTTPClient.h"

#include <thrift/transport/TBufferTransports.h>

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocol;
using namespace apache::thrift::protocol;

EDAMServiceClient::EDAMServiceClient(std::shared_ptr<TProtocol> inProtocol, std::shared_ptr<TProtocol> outProtocol)
    : m_in(std::move(inProtocol)), m_out(std::move(outProtocol))
{
}

EDAMServiceClient::EDAMServiceClient(std::shared_ptr<TProtocol> protocol) : EDAMServiceClient(protocol, protocol) { }

EDAMServiceClient::~EDAMServiceClient() = default;

// Walks rows and values in step, so values must hold at least one entry per row, in row order. A
// skipped argument still uses up its value: with rows 1, 2, 3 and a null text second, fields 1 and
// 3 are written.
void EDAMServiceClient::sendCall(const char *name, const std::vector<EDAMArgumentRow> &rows,
                                 std::initializer_list<EDAMArgumentValue> values)
{
    m_out->writeMessageBegin(name, T_CALL, 0);
    m_out->writeStructBegin((std::string(name) + "_args").c_str());
    auto value = values.begin();
    for (const EDAMArgumentRow &row : rows) {
        const EDAMArgumentValue &given = *value++;
        if (const auto *text = std::get_if<QString>(&given)) {
            // Only a null string is left out; an empty but non-null one is written with length
            // zero.
            if (text->isNull())
                continue;
            m_out->writeFieldBegin(row.name, T_STRING, row.id);
            m_out->writeString(text->toStdString());
        } else if (const auto *record = std::get_if<EDAMRecordArgument>(&given)) {
            if (!record->write)
                continue;
            m_out->writeFieldBegin(row.name, T_STRUCT, row.id);
            record->write(*m_out);
        } else {
            m_out->writeFieldBegin(row.name, T_I16, row.id);
            m_out->writeI16(std::get<int16_t>(given));
        }
        m_out->writeFieldEnd();
    }
    m_out->writeFieldStop();
    m_out->writeStructEnd();
    finishCall();
}

void EDAMServiceClient::finishCall()
{
    m_out->writeMessageEnd();
    m_out->getTransport()->writeEnd();
    m_out->getTransport()->flush();
}

void EDAMServiceClient::readReply(const char *call, const std::function<void(TProtocol &)> &readResult)
{
    using apache::thrift::transport::TMemoryBuffer;
    const auto transport = m_in->getTransport();
    // Stays -1 for any other transport, and then no bound is set; a length of 0 still sets one.
    qint64 length = -1;
    if (const auto http = std::dynamic_pointer_cast<THTTPClient>(transport))
        length = http->awaitReply();
    else if (const auto memory = std::dynamic_pointer_cast<TMemoryBuffer>(transport))
        length = memory->available_read();
    if (auto *binary = dynamic_cast<TBinaryProtocol *>(m_in.get()); binary && length >= 0)
        EDAMBoundReads(*binary, length);

    std::string name;
    TMessageType type;
    int32_t sequenceId = 0;
    m_in->readMessageBegin(name, type, sequenceId);
    if (name != call)
        throw EDAMWrongReplyException("The service answered \"" + name + "\" to the call \"" + call + "\"");
    // sendCall numbers every call 0, so a matching reply must carry 0 too.
    if (sequenceId != 0)
        throw EDAMWrongReplyException("The service's reply to \"" + name + "\" carries the sequence id "
                                      + std::to_string(sequenceId) + " instead of 0");
    if (type != T_REPLY && type != T_EXCEPTION)
        throw EDAMWrongReplyException("The service's reply to \"" + name + "\" is of the message type "
                                      + std::to_string(int(type)) + ", neither a reply nor an exception");
    if (type == T_EXCEPTION) {
        TApplicationException failure;
        failure.read(m_in.get());
        // The message is finished before throwing, so the failure leaves no part of this reply
        // unread.
        m_in->readMessageEnd();
        m_in->getTransport()->readEnd();
        throw failure;
    }
    readResult(*m_in);
    m_in->readMessageEnd();
    m_in->getTransport()->readEnd();
}
