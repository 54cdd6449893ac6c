#pragma once
// The result of one computation kept for the last input it was asked about.
//
// The widgets of a form field given one value ask the same questions one after another (read
// this text, recolour this content, deflate this look): one entry answers them all, and a new
// input simply replaces it. The key is compared whole (==) on every call, so keep keys to the
// small values such questions take; the entry lives as long as its owner (often a thread_local
// in the function that asks).
//
// Contract: get(key, compute) returns compute()'s result for an equal key, computing it only
// when the key differs from the last one. compute must not ask the same KVLastResult again.
// Threads: one owner per thread (no locking).
#include <optional>
#include <utility>

template <typename Key, typename Value>
class KVLastResult {
public:
    template <typename Compute>
    const Value &get(const Key &key, Compute &&compute)
    {
        if (!m_last || !(m_last->first == key)) {
            // Computed before the old entry goes: compute may still read what it refers to.
            Value value = std::forward<Compute>(compute)();
            m_last.emplace(key, std::move(value));
        }
        return m_last->second;
    }
    void clear() { m_last.reset(); }

private:
    std::optional<std::pair<Key, Value>> m_last;
};
