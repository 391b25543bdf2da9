#include <gtest/gtest.h>

#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "RVSAppAgent/ui/_priv_RVSUIDataItem.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "platform/foundation/Json.h"

using namespace rvs;

namespace uidata_test {

constexpr const char* kScope = "MobileView/Controller/Home#loading";

struct Numbers {
    int64_t count, sum, sumExc, max, min, squares;
    bool operator==(const Numbers&) const = default;
};

Numbers numbersOf(const _priv_RVSUIDataItem& row) {
    return {row.count, row.sum_time, row.sum_time_exc, row.time_exc_max, row.time_exc_min, row.sum_time_exc_square};
}

// Keys of the rows (fixed and components) that hold at least one sample.
std::vector<std::string> touched(const _priv_RVSUIDataListOfScope& list) {
    std::vector<std::string> keys;
    for (const auto& row : list.UIDataList()) {
        if (row->count) keys.push_back(row->key_name);
    }
    for (const auto& [key, row] : list.componentDataList()) {
        if (row->count) keys.push_back(key);
    }
    return keys;
}

}  // namespace uidata_test

using namespace uidata_test;

TEST(UIData, SamplesFoldIntoARow) {
    auto row = _priv_RVSUIDataItem::UIDataWithKey("k");
    row->addWithData({10, 4});
    EXPECT_EQ(numbersOf(*row), (Numbers{1, 10, 4, 4, 4, 16}));
    row->addWithData({3, 3});
    EXPECT_EQ(numbersOf(*row), (Numbers{2, 13, 7, 4, 3, 25}));

    auto other = _priv_RVSUIDataItem::UIDataWithKey("other");
    other->addWithData({100, 100});
    row->add(*other);
    EXPECT_EQ(numbersOf(*row), (Numbers{2, 13, 7, 4, 3, 25})) << "another key changes nothing";

    auto same = _priv_RVSUIDataItem::UIDataWithKey("k");
    same->addWithData({30, 1});
    row->add(*same);
    EXPECT_EQ(numbersOf(*row), (Numbers{3, 43, 8, 4, 1, 26}));

    auto empty = _priv_RVSUIDataItem::UIDataWithKey("k"), unsampled = _priv_RVSUIDataItem::UIDataWithKey("k");
    empty->add(*unsampled);
    EXPECT_EQ(numbersOf(*empty), (Numbers{0, 0, 0, 0, 0, 0}));
}

TEST(UIData, EachSampleTouchesItsComponentItsCategoryAndBackground) {
    struct Case {
        int32_t category;
        bool background;
        std::vector<std::string> rows;
    } cases[] = {
        {1, false, {"MobileViewSummary/NULL/ViewLoading", "Method ViewLoading/Home/viewDidLoad"}},
        {5, true,
         {"MobileViewSummary/NULL/Json", "MobileViewSummary/NULL/Background", "BgMethod Json/Home/viewDidLoad"}},
        {8, true,
         {"MobileViewSummary/NULL/Background", "MobileViewSummary/NULL/Other", "BgMethod/Home/viewDidLoad"}},
        {12, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        auto list = _priv_RVSUIDataListOfScope::DataListWithScope(kScope);
        list->logData({5, 5}, "Home", "viewDidLoad", c.category, c.background);
        EXPECT_EQ(touched(*list), c.rows);
    }
    auto closed = _priv_RVSUIDataListOfScope::DataListWithScope(kScope);
    closed->lastModiTime = 77;
    closed->close();
    closed->logData({5, 5}, "Home", "viewDidLoad", 1, false);
    EXPECT_TRUE(touched(*closed).empty());
    EXPECT_EQ(closed->time_finish, 77);
}

TEST(UIData, RowsRenderWithUnsignedSums) {
    auto list = _priv_RVSUIDataListOfScope::DataListWithScope(kScope);
    EXPECT_EQ(list->UIDataList()[0]->renderWithScope(std::nullopt).dump(),
              std::string(R"([{"name":")") + kScope + R"("},[0,0,0,0,0,0]])");
    auto row = _priv_RVSUIDataItem::UIDataWithKey("Method Other/Home/Other");
    row->addWithData({-5, -5});  // the maximum starts at 0, the minimum at the first sample
    EXPECT_EQ(row->renderWithScope(std::string(kScope)).dump(),
              std::string(R"([{"parent":")") + kScope +
                  R"(","name":"Method Other/Home/Other"},[1,18446744073709551611,18446744073709551611,0,-5,25]])");
    auto spec = _priv_RVSUIDataItem::UIDataWithKey("k");
    for (auto [total, exc] : {std::pair{5, 5}, {20, 15}, {20, 20}}) spec->addWithData({total, exc});
    EXPECT_EQ(spec->renderWithScope(std::string("s")).dump(), R"([{"parent":"s","name":"k"},[3,45,40,20,5,650]])");
}

TEST(UIData, LogCentreMergesWindowsOfOneScope) {
    auto& center = _priv_RVSUILogCenter::sharedObject();
    EXPECT_FALSE(center.isNeedToUploadUIData());
    auto first = _priv_RVSUIDataListOfScope::DataListWithScope(kScope);
    first->UIDataList()[0]->addWithData({400, 400});
    first->logData({10, 10}, "Home", "viewDidLoad", 1, false);
    auto second = _priv_RVSUIDataListOfScope::DataListWithScope(kScope);
    second->UIDataList()[0]->addWithData({600, 600});
    second->logData({20, 20}, "Home", "viewDidLoad", 1, false);
    second->logData({3, 3}, "Json", "parse", 5, true);
    auto trace = _priv_RVSTraceTreeList::traceTreeListWithViewName(kScope, 0);

    center.log_UIData(first, kScope, nullptr);
    EXPECT_TRUE(center.isNeedToUploadUIData());
    EXPECT_FALSE(center.isNeedToUploadUITraceData());
    center.log_UIData(second, kScope, trace);
    auto datas = center.uiDatas();
    ASSERT_EQ(datas.size(), 1u);
    auto merged = datas.at(kScope);
    EXPECT_EQ(merged, first);
    EXPECT_EQ(numbersOf(*merged->UIDataList()[0]), (Numbers{2, 1000, 1000, 600, 400, 520000}));
    EXPECT_EQ(merged->componentDataList().at("Method ViewLoading/Home/viewDidLoad")->count, 2);
    // A component only the second window had is taken over as it is.
    EXPECT_EQ(merged->componentDataList().at("BgMethod Json/Json/parse"),
              second->componentDataList().at("BgMethod Json/Json/parse"));
    EXPECT_EQ(center.traceDatas(), std::vector{trace});
    EXPECT_TRUE(center.isNeedToUploadUITraceData());
}
