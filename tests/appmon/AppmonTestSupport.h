// Shared setup of the application-list data tests: a fresh sandbox home whose
// search copy is made anew, the copy read back as rows, and replies as values.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "appmon/AppListSearchModel.h"
#include "platform/foundation/Json.h"
#include "tests/charts/ChartDataTestSupport.h"
#include "tests/support/SandboxHome.h"

namespace appmontest {

using Text = std::optional<std::string>;
using Row = std::vector<Text>;  // the nine columns in the table's order

inline Row rowOf(const AppListSearchModel& m) {
    return {m.mobileAppId,      m.mobileAppName,       m.score,        m.status,    m.crashPercent,
            m.httpErrorPercent, m.networkErrorPercent, m.responseTime, m.dataStatus};
}

inline std::vector<Row> rowsOf(const std::vector<std::shared_ptr<AppListSearchModel>>& models) {
    std::vector<Row> out;
    for (const auto& m : models) out.push_back(rowOf(*m));
    return out;
}

// Every row of the copy, in stored order.
inline std::vector<Row> copyRows() {
    auto all = AppListSearchModel::appListWithSearchStr("");
    EXPECT_TRUE(all.ok()) << (all.ok() ? "" : all.error().description());
    return all.ok() ? rowsOf(*all) : std::vector<Row>{};
}

// The names found for a search text, in order.
inline std::vector<std::string> namesFound(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& m : AppListSearchModel::appListWithSearchStr(text).valueOr({})) out.push_back(m->mobileAppName.value_or("(NULL)"));
    return out;
}

inline platform::PlistValue replyValue(const std::string& json) {
    auto parsed = platform::parseJson(json);
    EXPECT_TRUE(parsed.ok()) << json;
    return parsed.ok() ? platform::plistFromJson(*parsed) : platform::PlistValue();
}

// A fresh home and a search copy that the test's first use makes.
class CopyTest : public ::testing::Test {
protected:
    void SetUp() override { AppListSearchModel::resetDefaultDatabase(); }
    void TearDown() override { AppListSearchModel::resetDefaultDatabase(); }
    std::string dbPath() const { return home.file("Library/Caches/AppList.db"); }
    qvtest::SandboxHome home;
};

// The fake service as the signed-in account's report host (scripts only), and a
// search copy made anew in the fixture's fresh home.
class ReportHostCopyTest : public chartdatatest::ReportHostTest {
protected:
    void SetUp() override {
        AppListSearchModel::resetDefaultDatabase();
        chartdatatest::ReportHostTest::SetUp();
    }
    void TearDown() override {
        chartdatatest::ReportHostTest::TearDown();
        AppListSearchModel::resetDefaultDatabase();
    }
    std::string dbPath() const { return home.file("Library/Caches/AppList.db"); }
};

using chartdatatest::pumpUntil;

// What one request's completion handed back.
template <class M>
struct Outcome {
    bool called = false;
    std::shared_ptr<M> model;
    std::optional<NSError> error;

    BaseNetManager::ModelCompletion<M> completion() {
        return [this](const std::shared_ptr<M>& m, const std::optional<NSError>& e) {
            called = true;
            model = m;
            error = e;
        };
    }
    bool wait() { return pumpUntil([this] { return called; }); }
};

}  // namespace appmontest
