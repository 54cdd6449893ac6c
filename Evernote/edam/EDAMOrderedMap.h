// The value of a map field of the note service's records: keys and values in the order they were
// first inserted, so that writing a map gives the same bytes every time and a map read from the
// wire writes back in the order it came. Inserting a key already held replaces its value where
// it stands: a key that the wire repeats keeps the later value in the first one's place.
//
// Equality compares the entries in order: two maps with the same entries in another order differ,
// as their bytes do. Lookups go through a hash of the keys (Qt's, with its seed for the process);
// no lock, one thread at a time.
#pragma once

#include <QHash>
#include <QHashFunctions>
#include <QList>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

template <class Key, class Value> class EDAMOrderedMap {
public:
    using Entry = std::pair<Key, Value>;
    using const_iterator = typename QList<Entry>::const_iterator;

    EDAMOrderedMap() = default;
    EDAMOrderedMap(std::initializer_list<Entry> entries)
    {
        for (const Entry &entry : entries)
            insert(entry.first, entry.second);
    }

    // The map of `entries` in their order, a repeated key's later value in its first place.
    static EDAMOrderedMap fromEntries(QList<Entry> &&entries)
    {
        Builder builder;
        builder.reserve(entries.size());
        for (Entry &entry : entries)
            builder.append(std::move(entry.first), std::move(entry.second));
        return std::move(builder).finish();
    }

    // Gathers a map's entries as they arrive and indexes them once all are in, as fromEntries
    // does. Each key is hashed on arrival, while its bytes are still in the cache: a map of
    // 100,000 keys would otherwise fetch every key's bytes from memory a second time. The index
    // is then built in one pass that asks for each slot some entries before it is probed.
    class Builder
    {
    public:
        void reserve(qsizetype count)
        {
            m_entries.reserve(count);
            m_hashes.reserve(size_t(count));
        }
        void append(Key &&key, Value &&value)
        {
            m_hashes.push_back(hashOf(key));
            m_entries.emplaceBack(std::move(key), std::move(value));
        }
        EDAMOrderedMap finish() &&
        {
            EDAMOrderedMap map;
            map.index(std::move(m_entries), std::move(m_hashes));
            return map;
        }

    private:
        QList<Entry> m_entries;
        std::vector<uint32_t> m_hashes;
    };

    // Room for `count` entries before they arrive.
    void reserve(qsizetype count)
    {
        m_entries.reserve(count);
        reserveIndex(count);
    }

    void insert(const Key &key, Value value)
    {
        const uint32_t hash = hashOf(key);
        Slot at = find(m_entries, key, hash);
        if (at.entry >= 0) {
            m_entries[at.entry].second = std::move(value);
            return;
        }
        if (needsRoomFor(m_entries.size() + 1)) {
            reserveIndex(m_entries.size() + 1);
            at = find(m_entries, key, hash);
        }
        m_slots[at.slot] = slotValue(hash, m_entries.size());
        m_entries.append(Entry(key, std::move(value)));
        m_hashes.push_back(hash);
    }

    bool contains(const Key &key) const { return find(m_entries, key, hashOf(key)).entry >= 0; }
    std::optional<Value> value(const Key &key) const
    {
        const qsizetype at = find(m_entries, key, hashOf(key)).entry;
        if (at < 0)
            return std::nullopt;
        return m_entries.at(at).second;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const EDAMOrderedMap &a, const EDAMOrderedMap &b) { return a.m_entries == b.m_entries; }

private:
    // The index is open addressing over the entries' places, 32 bits a slot: at most half the
    // slots are used, so an entry's place plus one (0 for an empty slot) fits in the bits a slot's
    // number takes, and the rest of the slot holds the key's hash above those bits. A probe
    // compares a key only when those agree, and the index holds no copy of any key. The keys'
    // hashes are kept beside the entries, so growing places each slot again without hashing a key
    // again. A map of 100,000 entries thus indexes them in 1.4 MB instead of 2 MB of 64-bit slots.
    struct Slot {
        size_t slot;
        qsizetype entry; // -1 when the key is not held; then `slot` is where it would go
    };

    // Qt's hash of a text varies little in its low half among keys that differ in a few
    // characters (100,000 numbered keys share 90,000 low halves, so probes compared keys that
    // differ): the whole hash, multiplied through, spreads them.
    static uint32_t hashOf(const Key &key)
    {
        return uint32_t((uint64_t(qHash(key, QHashSeed::globalSeed())) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    uint32_t slotValue(uint32_t hash, qsizetype entry) const
    {
        const uint32_t mask = uint32_t(m_slots.size() - 1);
        return (hash & ~mask) | uint32_t(entry + 1);
    }

    bool needsRoomFor(qsizetype count) const { return size_t(count) * 2 > m_slots.size(); }

    // Takes `entries` (hashes[i] the hash of entries[i]'s key) into this empty map.
    void index(QList<Entry> &&entries, std::vector<uint32_t> &&hashes)
    {
        // How many entries ahead a slot is asked for: enough to cover a fetch from memory.
        constexpr qsizetype kAhead = 16;
        reserveIndex(entries.size());
        const size_t mask = m_slots.size() - 1;
        qsizetype kept = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (i + kAhead < entries.size())
                __builtin_prefetch(&m_slots[hashes[size_t(i + kAhead)] & mask]);
            const uint32_t hash = hashes[size_t(i)];
            const Slot at = find(entries, entries.at(i).first, hash);
            if (at.entry >= 0) {
                entries[at.entry].second = std::move(entries[i].second);
                continue;
            }
            m_slots[at.slot] = slotValue(hash, kept);
            if (kept != i) {
                entries[kept] = std::move(entries[i]);
                hashes[size_t(kept)] = hash;
            }
            ++kept;
        }
        entries.resize(kept);
        hashes.resize(size_t(kept));
        m_entries = std::move(entries);
        m_hashes = std::move(hashes);
    }

    void reserveIndex(qsizetype count)
    {
        if (!needsRoomFor(count))
            return;
        size_t room = 16;
        while (room < size_t(count) * 2)
            room *= 2;
        m_slots.assign(room, 0);
        const size_t mask = room - 1;
        for (size_t entry = 0; entry < m_hashes.size(); ++entry) {
            size_t at = m_hashes[entry] & mask;
            while (m_slots[at])
                at = (at + 1) & mask;
            m_slots[at] = slotValue(m_hashes[entry], qsizetype(entry));
        }
    }

    // Where `key` stands among `entries` (this map's entries, or those index() is keeping).
    Slot find(const QList<Entry> &entries, const Key &key, uint32_t hash) const
    {
        if (m_slots.empty())
            return {0, -1};
        const uint32_t mask = uint32_t(m_slots.size() - 1);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint32_t value = m_slots[at];
            if (!value)
                return {at, -1};
            const qsizetype entry = qsizetype(value & mask) - 1;
            if ((value & ~mask) == (hash & ~mask) && entries.at(entry).first == key)
                return {at, entry};
        }
    }

    QList<Entry> m_entries;
    // The hash of each entry's key, in the entries' order.
    std::vector<uint32_t> m_hashes;
    std::vector<uint32_t> m_slots;
};
