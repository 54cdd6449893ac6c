#pragma once
// A password as the program and its script client read it: the first line of a file or of
// standard input, its line break (LF or CR LF) not included. A password is a line: no more than
// the first 64 KB is read, so that a large file given by mistake is not read whole.
//
// Both read through this header, which needs no Qt: the script client links none.
// Threads: any.
#include <cstddef>
#include <string_view>

// The most bytes of a password's file that are read.
inline constexpr std::size_t kvPasswordLineLimit = 64 * 1024;

// The password in `head`, the first bytes read of its file (a reader may stop after the first
// LF): what precedes the first LF within the limit, a CR before that LF or at the end dropped.
// The bytes are returned as they are; the caller decodes them as UTF-8.
inline std::string_view kvPasswordLine(std::string_view head)
{
    head = head.substr(0, kvPasswordLineLimit);
    head = head.substr(0, head.find('\n'));
    if (!head.empty() && head.back() == '\r')
        head.remove_suffix(1);
    return head;
}
