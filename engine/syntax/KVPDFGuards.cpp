/*
 * Lets a guard hold its key in a per-thread set while it lives; one that nests too deep or repeats
 * a live key fails and leaves that entry alone.
 */
#include "KVPDFGuards.h"

thread_local int KVPDFDepthGuard::s_depth = 0;
thread_local std::set<std::pair<const void *, uint64_t>> KVPDFResolveGuard::s_active;
thread_local uint64_t KVPDFResolveGuard::s_innermost = 0;

KVPDFResolveGuard::KVPDFResolveGuard(const void *document, uint64_t number) : m_key(document, number), m_outer(s_innermost)
{
    m_ok = m_depth.ok() && s_active.insert(m_key).second;
    if (m_ok)
        s_innermost = number;
}

KVPDFResolveGuard::~KVPDFResolveGuard()
{
    if (m_ok) {
        s_active.erase(m_key);
        s_innermost = m_outer;
    }
}
