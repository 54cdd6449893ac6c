// The ordered map against a plain model of it, over enough keys that its index grows many times:
// the order of first insertion, a repeated key replaced in place, lookups of keys held and not,
// a map made from entries at once equal to one made by inserting them, and copies independent.
#include "EDAMOrderedMap.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

TEST(EDAMOrderedMapTest, AgreesWithAPlainModelWhileItGrows)
{
    using Map = EDAMOrderedMap<QString, int32_t>;
    Map inserted;
    QList<Map::Entry> arrived;
    std::vector<QString> order;
    std::map<QString, int32_t> model;
    // A fixed sequence of 6,000 insertions over 2,500 keys: most keys come once, some many times.
    uint32_t state = 12345;
    for (int32_t i = 0; i < 6000; ++i) {
        state = state * 1103515245u + 12345u;
        const QString key = QStringLiteral("key-%1").arg((state >> 8) % 2500);
        if (!model.count(key))
            order.push_back(key);
        model[key] = i;
        inserted.insert(key, i);
        arrived.append({key, i});
    }

    ASSERT_EQ(inserted.size(), qsizetype(order.size()));
    for (qsizetype at = 0; at < inserted.size(); ++at) {
        const Map::Entry &entry = inserted.entries().at(at);
        ASSERT_EQ(entry.first, order[size_t(at)]) << "place " << at;
        ASSERT_EQ(entry.second, model[entry.first]) << "place " << at;
        ASSERT_TRUE(inserted.contains(entry.first));
        ASSERT_EQ(inserted.value(entry.first), model[entry.first]);
    }
    for (int absent = 2500; absent < 2600; ++absent) {
        EXPECT_FALSE(inserted.contains(QStringLiteral("key-%1").arg(absent)));
        EXPECT_FALSE(inserted.value(QStringLiteral("key-%1").arg(absent)).has_value());
    }

    const Map made = Map::fromEntries(std::move(arrived));
    EXPECT_EQ(made, inserted);
    EXPECT_EQ(made.value(order.back()), model[order.back()]);

    Map copy = made;
    copy.insert(order.front(), -1);
    copy.insert(QStringLiteral("new"), 7);
    EXPECT_EQ(made, inserted) << "a copy changes alone";
    EXPECT_EQ(copy.value(order.front()), -1);
    EXPECT_EQ(copy.entries().front().first, order.front());
    EXPECT_EQ(copy.entries().back(), Map::Entry(QStringLiteral("new"), 7));
    EXPECT_FALSE(made.contains(QStringLiteral("new")));
}
