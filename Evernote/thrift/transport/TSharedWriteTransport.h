#pragma once
// A transport that can take a large piece of a message by reference instead of copying it: the
// piece is sent in its place among the bytes written before and after it. What writes a large
// byte value (a note's resource body) checks for it, so a body of many megabytes is not held a
// second time in the transport.
//
// The transport keeps `bytes` alive, and the caller never changes them, until the transport is
// destroyed. Threads: the transport's writing thread, as for write().
#include <memory>
#include <string>

class TSharedWriteTransport {
public:
    virtual ~TSharedWriteTransport() = default;
    // Appends the whole of `bytes` (not null) to the message.
    virtual void writeShared(std::shared_ptr<const std::string> bytes) = 0;
};
