/*
 * Takes the place of the C library's pthread_setcanceltype: the object file holding the caller's
 * return address decides whether an asynchronous request is turned into a deferred one and
 * counted, and the call then goes on to the next definition of the symbol.
 */
#include "KVScanCancellation.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>

namespace {
std::atomic<quint64> deferredRequests{0};

using SetCancelType = int (*)(int, int *);

SetCancelType cLibrarySetCancelType()
{
    // RTLD_NEXT searches past this program's own definition; calling pthread_setcanceltype by name
    // here would re-enter the function below without end. The lookup runs once.
    static const SetCancelType next = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next;
}
} // namespace

namespace kvscan {

bool isScannerLibrary(const char *objectPath)
{
    if (!objectPath)
        return false;
    const char *slash = std::strrchr(objectPath, '/');
    const char *name = slash ? slash + 1 : objectPath;
    return std::strncmp(name, "libsane-", 8) == 0 || std::strncmp(name, "libsane.so", 10) == 0;
}

bool cancellationIsDeferred()
{
    return dlsym(RTLD_DEFAULT, "pthread_setcanceltype") == reinterpret_cast<void *>(&pthread_setcanceltype);
}

quint64 asynchronousCancelsDeferred() { return deferredRequests.load(); }

} // namespace kvscan

extern "C" int pthread_setcanceltype(int type, int *oldType)
{
    const SetCancelType next = cLibrarySetCancelType();
    if (!next)
        return ENOSYS;
    if (type == PTHREAD_CANCEL_ASYNCHRONOUS) {
        Dl_info caller{};
        if (dladdr(__builtin_return_address(0), &caller) && kvscan::isScannerLibrary(caller.dli_fname)) {
            deferredRequests.fetch_add(1);
            type = PTHREAD_CANCEL_DEFERRED;
        }
    }
    return next(type, oldType);
}
