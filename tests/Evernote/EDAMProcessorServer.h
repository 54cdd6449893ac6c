// A processor of the note service behind libthrift's own HTTP server on the loopback interface, as
// a service host serves it: TSimpleServer (one connection at a time) on a thread of its own, the
// port the system picks, and libthrift's HTTP server transport kept to one request at a time.
//
// The server reads whole notes: its protocol takes a text up to the largest note the service
// stores and a list or map up to the most notes an account holds, and libthrift's message size
// (100 MB) admits such a note. A call that announces more is refused before anything is sized to
// it, so no announced length makes the server wait for bytes the caller never sends.
#pragma once

#include "EDAMLimits.h"

#include <thrift/TProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/THttpServer.h>
#include <thrift/transport/TServerSocket.h>

#include <chrono>
#include <memory>
#include <thread>

// libthrift's HTTP server transport, kept within one request. Its own reads run on into the next
// request when a call announces more than its body holds (the server then waits for a request the
// caller never sends, while the caller waits for the answer), and what a refused call left unread
// would be read as the start of the next call on the connection. Here a read past the body ends
// the call (END_OF_FILE, answered as a protocol error), and the end of the call's reading (the
// processor's readEnd, made after a refused call too) drops whatever the call left. Bodies sent in
// chunks are read as libthrift reads them.
class EDAMHttpServerTransport : public apache::thrift::transport::THttpServer {
public:
    using THttpServer::THttpServer;

    uint32_t read_virt(uint8_t *buffer, uint32_t length) override
    {
        if (readBuffer_.available_read() == 0) {
            if (m_bodyGiven && !chunked_)
                return 0;
            m_bodyGiven = true;
        }
        return THttpTransport::read(buffer, length);
    }
    uint32_t readAll_virt(uint8_t *buffer, uint32_t length) override
    {
        uint32_t have = 0;
        while (have < length) {
            const uint32_t got = read_virt(buffer + have, length - have);
            if (got == 0)
                throw apache::thrift::transport::TTransportException(apache::thrift::transport::TTransportException::END_OF_FILE,
                                                                     "The call ends before what it announced.");
            have += got;
        }
        return have;
    }
    uint32_t readEnd() override
    {
        const uint32_t read = THttpTransport::readEnd();
        readBuffer_.resetBuffer();
        m_bodyGiven = false;
        return read;
    }

private:
    bool m_bodyGiven = false;
};

class EDAMHttpServerTransportFactory : public apache::thrift::transport::THttpServerTransportFactory {
public:
    std::shared_ptr<apache::thrift::transport::TTransport>
    getTransport(std::shared_ptr<apache::thrift::transport::TTransport> connection) override
    {
        return std::make_shared<EDAMHttpServerTransport>(std::move(connection));
    }
};

class EDAMProcessorServer {
public:
    static constexpr int32_t kStringLimit = EDAMLimitsConstants::EDAM_NOTE_SIZE_MAX_PREMIUM();
    static constexpr int32_t kContainerLimit = EDAMLimitsConstants::EDAM_USER_NOTES_MAX();

    explicit EDAMProcessorServer(std::shared_ptr<apache::thrift::TProcessor> processor)
        : m_socket(std::make_shared<apache::thrift::transport::TServerSocket>("127.0.0.1", 0)),
          m_server(std::move(processor), m_socket, std::make_shared<EDAMHttpServerTransportFactory>(),
                   std::make_shared<apache::thrift::protocol::TBinaryProtocolFactoryT<apache::thrift::transport::TTransport>>(
                       kStringLimit, kContainerLimit, false, false))
    {
        m_thread = std::thread([this] { m_server.serve(); });
        for (int i = 0; i < 500 && m_socket->getPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~EDAMProcessorServer()
    {
        m_server.stop();
        m_thread.join();
    }
    EDAMProcessorServer(const EDAMProcessorServer &) = delete;
    EDAMProcessorServer &operator=(const EDAMProcessorServer &) = delete;

    int port() const { return m_socket->getPort(); }

private:
    std::shared_ptr<apache::thrift::transport::TServerSocket> m_socket;
    apache::thrift::server::TSimpleServer m_server;
    std::thread m_thread;
};
