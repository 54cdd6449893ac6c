/*
 * Opens a shared library on first request and resolves its functions by name. isLoaded(), error()
 * and symbol() each pass through open(), whose once flag settles the handle and the message before
 * they are read.
 */
#include "KVLazyLibrary.h"

#include "KVLog.h"

#include <dlfcn.h>

void KVLazyLibrary::open()
{
    std::call_once(m_once, [this] {
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            // dlerror() may answer null, which a fixed text replaces.
            const char *reason = dlerror();
            m_error = QString::fromLocal8Bit(reason ? reason : "unknown error");
            kvLog(QStringLiteral("Cannot load %1: %2").arg(QString::fromLatin1(m_soname), m_error));
        }
    });
}

bool KVLazyLibrary::isLoaded()
{
    open();
    return m_handle;
}

QString KVLazyLibrary::error()
{
    open();
    return m_error;
}

void *KVLazyLibrary::symbol(const char *name)
{
    if (!isLoaded())
        return nullptr;
    void *found = dlsym(m_handle, name);
    if (!found)
        kvLog(QStringLiteral("Cannot load %1: no %2").arg(QString::fromLatin1(m_soname), QString::fromLatin1(name)));
    return found;
}
