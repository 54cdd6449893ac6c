// The choices table's model over a list box: rows are the widget's options, every edit goes
// through setOptions and tells the owner once, and chosen rows follow their options.
#include "JXInspectorFormOptionsModel.h"

#include "KVPDFAnnotationWidgetChoice.h"

#include <gtest/gtest.h>

namespace {

using Option = KVPDFAnnotationWidgetChoice::Option;

std::shared_ptr<KVPDFAnnotationWidgetChoice> optionsListOf(std::vector<Option> options)
{
    auto list = KVPDFAnnotationWidgetChoice::choice(QStringLiteral("pick"), false, nullptr);
    list->setMultiSelect(true);
    list->setOptions(std::move(options));
    return list;
}

} // namespace

TEST(JXInspectorFormOptionsModelTest, EditsReachTheWidgetAndChosenRowsFollowTheirOptions)
{
    auto list = optionsListOf({{"A", ""}, {"B", "b"}, {"C", ""}, {"D", ""}});
    list->setSelection({1, 3});
    JXInspectorFormOptionsModel model;
    EXPECT_FALSE(model.canAdd()) << "no field shown";
    EXPECT_EQ(model.add(), -1);
    int changes = 0;
    model.setWidget(list, [&changes] { ++changes; });
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(JXInspectorFormOptionsModel::identifier(0), QStringLiteral("name"));
    EXPECT_EQ(JXInspectorFormOptionsModel::identifier(1), QStringLiteral("value"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("b"));

    // A cell typed over; the same text again changes nothing.
    EXPECT_TRUE(model.setData(model.index(2, 1), QStringLiteral("c")));
    EXPECT_FALSE(model.setData(model.index(2, 1), QStringLiteral("c")));
    EXPECT_EQ(list->options()[2], (Option{"C", "c"}));
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(model.canAdd());
    EXPECT_EQ(model.add(), 4);
    EXPECT_EQ(list->options().size(), 5u);
    EXPECT_EQ(changes, 2);

    // Rows 0 and 3 go: B (chosen) moves up to 0, D (chosen) went with its row.
    EXPECT_FALSE(model.canRemove({}));
    EXPECT_FALSE(model.canRemove({9}));
    EXPECT_FALSE(model.remove({9}));
    EXPECT_TRUE(model.remove({0, 3}));
    EXPECT_EQ(list->options(), (std::vector<Option>{{"B", "b"}, {"C", "c"}, {"", ""}}));
    EXPECT_EQ(list->selection(), (std::set<size_t>{0}));
    EXPECT_EQ(changes, 3);

    model.setWidget(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x")));
}
