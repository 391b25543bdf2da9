// Shared setup of the container driver tests: the signed-in console over the
// fake service with a time list, the stored application and key URL, their
// versions and unread counts, and a container of either kind opened on the
// drawer's stack as its opener opens it (by class name). The names each kind
// answers to are spelled out here rather than taken from the container.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "app/TargetScreenArguments.h"
#include "app/TransitionGuards.h"
#include "appmon/ChartPage.h"
#include "appmon/AppTargetContainer.h"
#include "appmon/TimeTableView.h"
#include "appmon/VersionTableView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "tests/support/console/SignedInConsole.h"

namespace containertest {

inline constexpr int64_t kAppId = 2001;
inline constexpr int64_t kKeyUrlId = 3101;
inline constexpr const char* kAppName = "演示商城";
inline constexpr const char* kVersionsPath = "/mobileApplication/selectFilter/2001/versionList";

struct Kind {
    const char* name;
    const char* screenClass;
    int64_t targetId;
    const char* countPath;
    const char* countType;
    const char* countKey;
    const char* versionKey;
    const char* versionNotification;
    const char* rangeKey;
    const char* rangeNotification;
    const char* rangeFollowUp;
    const char* alarmClass;
    std::vector<std::string> tabs;
    std::vector<std::string> pageClasses;
    bool keyUrl;
};

inline const Kind kApplicationKind{
    "Application", "ApplicationDetailViewController", kAppId, "/alarm/alarm/2001/json/clientevent/listOrder", "1",
    QVKey::unReadAppListCount, QVKey::versionId, QVNotification::ChangeVersion, QVKey::AppDetailTimePeriod,
    QVNotification::ChangeAppListTimePeriod, QVNotification::ChangeAppTimePeriod, "AppListAlarmViewController",
    {"情报汇总", "错误", "网络请求"}, {"IntelligenceViewController", "ErrorViewController", "NetworkViewController"},
    false};
inline const Kind kKeyUrlKind{
    "KeyUrl", "KeyUrlListDetailViewController", kKeyUrlId, "/alarm/alarm/3101/json/clientevent/listOrder", "2",
    QVKey::unReadKeyListCount, QVKey::keyVersionId, QVNotification::ChangeKeyVersion, QVKey::keyTimePeriod,
    QVNotification::ChangeKeyTimePeriod, QVNotification::ChangeKeyUrlVersionTimePeriod, "KeyUrlListAlarmViewController",
    {"情报汇总", "错误"}, {"KeyUrlIntelligenceViewController", "KeyUrlErrorViewController"}, true};

inline std::string kindName(const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }
inline void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// One notification as an observer saw it: its object and, during the post, the
// key that the choice writes.
struct Heard {
    std::optional<std::string> object;
    std::optional<std::string> keyDuringPost;
    bool operator==(const Heard&) const = default;
};

class ContainerTest : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        platform::PlistArray ranges;
        for (int i = 0; i < 11; ++i) ranges.emplace_back(static_cast<int64_t>(i));
        defaults()->setObject(platform::PlistValue(ranges), QVKey::timeList);
        // What the openers write before a container opens.
        defaults()->setObject(platform::PlistValue(std::to_string(kAppId)), QVKey::mobileAppId);
        defaults()->setObject(platform::PlistValue(std::string("1800000")), QVKey::timePeriod);
        defaults()->setObject(platform::PlistValue(std::to_string(kKeyUrlId)), QVKey::mobileKeyUrlId);
        service().setReply(qvfake::Host::Report, "POST", kVersionsPath,
                           qvfake::Reply::json({{"status", 200},
                                                {"data",
                                                 {{{"id", 71}, {"mobileAppId", kAppId}, {"name", "2.1"}},
                                                  {{"id", 72}, {"mobileAppId", kAppId}, {"name", "2.0"}}}}}));
        replyCount(3);
        replyEmptyCharts();
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        SignedInConsoleTest::TearDown();
    }

    // The chart pages of the tabs get empty charts and figures.
    void replyEmptyCharts() {
        const nlohmann::ordered_json empty{{"status", 200},
                                           {"data", {{"chart", {{"series", nlohmann::ordered_json::array()}}}}}};
        const std::pair<const char*, std::vector<const char*>> charts[] = {
            {"mobileApplications",
             {"mobile-application-crash-percent", "mobile-application-performance", "mobile-application-error-http",
              "mobile-application-error-net", "mobile-application-top-host-http-error",
              "mobile-application-http-error", "mobile-application-network-error"}},
            {"mobileKeyUrl",
             {"mobile-key-url-url-performance", "mobile-key-url-throughput", "mobile-key-url-error",
              "mobile-key-url-url-byte", "mobile-key-url-http-error", "mobile-key-url-network-error"}}};
        for (const auto& [folder, names] : charts) {
            for (const char* name : names) {
                service().setReply(qvfake::Host::Report, "POST",
                                   std::string("/highcharts-chart-data/LATEST/account/") + folder + "/charts/" + name +
                                       ".json",
                                   qvfake::Reply::json(empty));
            }
        }
        service().setReply(qvfake::Host::Report, "POST", "/mobileApplication/selectFilter/allReportData",
                           qvfake::Reply::json({{"status", 200}}));
    }

    const Kind& kind() const { return kind_; }
    void useKind(const Kind& kind) { kind_ = kind; }

    // The count the alarm host answers for the kind's target (nullopt: a reply without one).
    void replyCount(std::optional<int64_t> total, int64_t status = 0) {
        nlohmann::ordered_json body{{"status", status}};
        if (total) body["totalRecoreds"] = *total;
        service().setReply(qvfake::Host::AlarmReport, "POST", kind().countPath, qvfake::Reply::json(body),
                           {{"type", kind().countType}});
    }

    // A container made as its opener makes it, not yet shown.
    std::shared_ptr<AppTargetContainer> make(const std::string& name = kAppName) {
        auto screen = std::dynamic_pointer_cast<AppTargetContainer>(
            makeTargetScreen(kind().screenClass, kind().targetId, name));
        EXPECT_TRUE(screen) << kind().screenClass;
        if (screen && kind().keyUrl) msgSend(screen, QV_SEL("setMobileAppId:"), kAppId);
        return screen;
    }
    // Shown on the drawer's stack, its first count answered and its versions in.
    std::shared_ptr<AppTargetContainer> open(const std::string& name = kAppName) {
        auto screen = make(name);
        if (!screen) return nullptr;
        show(screen);
        EXPECT_TRUE(pumpUntil([&] {
            return screen->countFetchesAnswered() >= 1 && screen->versionTalbeView()->appVersionVM()->rowNumber() > 0;
        }));
        driver().settle();
        return screen;
    }
    // Back on the container from a screen pushed over it, its next count answered.
    void backTo(const std::shared_ptr<AppTargetContainer>& screen) {
        const size_t answered = screen->countFetchesAnswered();
        ASSERT_TRUE(driver().back().ok);
        ASSERT_EQ(topScreen(), screen) << driver().dumpScreen();
        ASSERT_TRUE(pumpUntil([&] { return screen->countFetchesAnswered() > answered; }));
        driver().settle();
    }

    // A user taps the same button again only once the app's repeat-tap guard has lapsed.
    void pauseBeforeTappingAgain() { driver().wait(ButtonRepeatGuard::kDefaultInterval + 0.1); }

    // The badge's text, or "hidden".
    static std::string badge(const std::shared_ptr<AppTargetContainer>& screen) {
        return screen->badge()->isHidden() ? "hidden" : screen->badge()->text();
    }
    static std::optional<std::string> stored(const char* key) { return defaults()->stringForKey(key); }

    // Records each post of `notification` with `key` as it stood during the post.
    std::shared_ptr<std::vector<Heard>> listen(const char* notification, const char* key) {
        auto heard = std::make_shared<std::vector<Heard>>();
        NSNotificationCenter::defaultCenter()->addObserver(this, notification, nullptr,
                                                           [heard, key](const NSNotification& n) {
                                                               heard->push_back({NotificationText::of(n), stored(key)});
                                                           });
        return heard;
    }

    // The chart page of tab `index`, created when it was shown.
    static std::shared_ptr<ChartPage> page(const std::shared_ptr<AppTargetContainer>& screen, size_t index) {
        return std::dynamic_pointer_cast<ChartPage>(screen->page(index));
    }

private:
    Kind kind_ = kApplicationKind;
};

// The tests of a fixture derived from this run once for each kind.
class BothKinds : public ContainerTest, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        useKind(GetParam());
        ContainerTest::SetUp();
    }
};

#define QV_CONTAINER_KINDS(Fixture)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Both, Fixture,                                                                      \
                             ::testing::Values(containertest::kApplicationKind, containertest::kKeyUrlKind),     \
                             containertest::kindName)

}  // namespace containertest
