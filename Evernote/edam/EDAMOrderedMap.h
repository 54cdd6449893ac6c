// The value of a map field of the note service's records: keys and values in the order they were
// first inserted, so that writing a map gives the same bytes every time and a map read from the
// wire writes back in the order it came. Inserting a key already held replaces its value where
// it stands: a key that the wire repeats keeps the later value in the first one's place.
//
// Equality compares the entries in order: two maps with the same entries in another order differ,
// as their bytes do. Lookups go through a hash of the keys; no lock, one thread at a time.
#pragma once

#include <QHash>
#include <QList>

#include <initializer_list>
#include <optional>
#include <utility>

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
        EDAMOrderedMap map;
        map.m_index.reserve(entries.size());
        qsizetype kept = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto at = map.m_index.constFind(entries.at(i).first);
            if (at != map.m_index.cend()) {
                entries[*at].second = std::move(entries[i].second);
                continue;
            }
            map.m_index.insert(entries.at(i).first, kept);
            if (kept != i)
                entries[kept] = std::move(entries[i]);
            ++kept;
        }
        entries.resize(kept);
        map.m_entries = std::move(entries);
        return map;
    }

    // Room for `count` entries before they arrive.
    void reserve(qsizetype count)
    {
        m_entries.reserve(count);
        m_index.reserve(count);
    }

    void insert(const Key &key, Value value)
    {
        const auto at = m_index.constFind(key);
        if (at != m_index.cend()) {
            m_entries[*at].second = std::move(value);
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry(key, std::move(value)));
    }

    bool contains(const Key &key) const { return m_index.contains(key); }
    std::optional<Value> value(const Key &key) const
    {
        const auto at = m_index.constFind(key);
        if (at == m_index.cend())
            return std::nullopt;
        return m_entries.at(*at).second;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const EDAMOrderedMap &a, const EDAMOrderedMap &b) { return a.m_entries == b.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<Key, qsizetype> m_index;
};
