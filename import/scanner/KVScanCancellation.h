#pragma once
// Keeps the scanner library from stopping its threads at an arbitrary instruction.
//
// A backend that reads the device on a thread of its own (the library's thread helper, used by
// the test device and many real ones) asks for asynchronous cancellation, and sane_cancel then
// stops that thread wherever it is. Stopped inside the C library while it held a lock (message
// lookup for strerror holds the locale lock; the allocator holds its arena's), the lock stays
// held for ever: the next setlocale, or the program's exit, waits without end. This layer
// answers the library's request for asynchronous cancellation with deferred cancellation
// instead: a cancelled reader stops at its next cancellation point (a write to its pipe, a
// sleep), where the C library releases what it holds, or returns by itself first.
//
// How: this file defines pthread_setcanceltype, which the program's own definition takes the
// place of the C library's for every library loaded into the process (the linker exports an
// executable's definition of a symbol a shared library also defines). A request from the
// scanner library's code (its own library or a backend's, told by the file the caller's code
// was loaded from) for PTHREAD_CANCEL_ASYNCHRONOUS becomes PTHREAD_CANCEL_DEFERRED; every other
// request is passed on unchanged. The cost: a backend's thread that loops without any
// cancellation point is not stopped by a cancel until it reaches one or returns.
//
// Threads: any; the counter is atomic.
#include <QtGlobal>

namespace kvscan {

// Whether `objectPath`, the file a piece of code was loaded from, is the scanner library's or
// one of its backends' ("libsane.so.1", ".../sane/libsane-test.so.1").
bool isScannerLibrary(const char *objectPath);

// Whether this process's threads reach the deferring pthread_setcanceltype above (false when the
// program was linked without it being exported); KVScanSession logs once when not.
bool cancellationIsDeferred();

// How many requests for asynchronous cancellation from the scanner library were made deferred
// since the process began.
quint64 asynchronousCancelsDeferred();

} // namespace kvscan
