#pragma once
// A map from object numbers to small values, for tables with an entry for nearly every number
// of a file (tens of thousands in a long document): the numbers from 0 up live in one flat
// array, so an entry costs the size of its value and no allocation of its own, and a lookup is
// an index. A number far past the entries (a hostile file naming object 16,000,000 beside ten
// others, or an update listing its new objects before the older sections fill the numbers
// below) goes to a hash instead: the array never grows past twice the entries it holds plus a
// fixed margin, so a file cannot make it large by naming large numbers.
//
// T is a small trivially copyable value whose value-initialised T{} means "no entry"; it is
// never stored. Threads: none of its own; the owner guards it.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename T> class KVPDFNumberMap {
public:
    // The entry under `number`, or nullptr. Valid until the map is next changed.
    const T *find(uint64_t number) const
    {
        if (number < m_dense.size())
            return m_dense[number] == T{} ? nullptr : &m_dense[number];
        auto it = m_sparse.find(number);
        return it == m_sparse.end() ? nullptr : &it->second;
    }

    // Sets the entry under `number`; setting T{} erases it.
    void set(uint64_t number, const T &value)
    {
        if (value == T{}) {
            erase(number);
            return;
        }
        if (number >= m_dense.size() && number < denseLimit())
            grow(number);
        if (number < m_dense.size()) {
            if (m_dense[number] == T{})
                ++m_denseCount;
            m_dense[number] = value;
            return;
        }
        m_sparse[number] = value;
    }

    void erase(uint64_t number)
    {
        if (number < m_dense.size()) {
            if (!(m_dense[number] == T{}))
                --m_denseCount;
            m_dense[number] = T{};
            return;
        }
        m_sparse.erase(number);
    }

    size_t size() const { return m_denseCount + m_sparse.size(); }

    void clear()
    {
        m_dense = {};
        m_sparse = {};
        m_denseCount = 0;
    }

    // Calls f(number, value) for every entry, in ascending number order.
    template <typename F> void forEach(F &&f) const
    {
        for (uint64_t number = 0; number < m_dense.size(); ++number)
            if (!(m_dense[number] == T{}))
                f(number, m_dense[number]);
        if (m_sparse.empty())
            return;
        // Every sparse number lies past the array (grow() moves those it passes into it).
        std::vector<std::pair<uint64_t, T>> rest(m_sparse.begin(), m_sparse.end());
        std::sort(rest.begin(), rest.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[number, value] : rest)
            f(number, value);
    }

private:
    static constexpr uint64_t kMargin = 4096;

    uint64_t denseLimit() const { return 2 * uint64_t(size()) + kMargin; }

    void grow(uint64_t number)
    {
        const uint64_t size = std::max<uint64_t>(number + 1, std::min<uint64_t>(2 * m_dense.size(), denseLimit()));
        m_dense.resize(size);
        for (auto it = m_sparse.begin(); it != m_sparse.end();) {
            if (it->first < size) {
                m_dense[it->first] = it->second;
                ++m_denseCount;
                it = m_sparse.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<T> m_dense;
    std::unordered_map<uint64_t, T> m_sparse;
    size_t m_denseCount = 0;
};
