#pragma once
// A transport that can take a large piece of a message by reference instead of copying it: the
// piece is sent in its place among the bytes written before and after it. What writes a large
// byte value (a note's resource body) checks for it, so a body of many megabytes is not held a
// second time in the transport.
//
// The transport keeps `owner` (what keeps the bytes alive) until it is destroyed; the bytes must
// not change meanwhile. Threads: the transport's writing thread, as for write().
#include <QtGlobal>

#include <memory>

class TSharedWriteTransport {
public:
    virtual ~TSharedWriteTransport() = default;
    // Appends the `length` bytes at `data` to the message.
    virtual void writeShared(std::shared_ptr<const void> owner, const char *data, qint64 length) = 0;
};
