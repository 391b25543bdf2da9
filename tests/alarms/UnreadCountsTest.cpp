// The unread counters and the one road of their counts into the store: only a
// successful count reply stores and announces a count; every failure keeps the
// stored count, so no badge changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AlarmViewModels.h"
#include "app/UnreadCounts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kAccountCount = "/alarm/alarm/0/json/clientevent/listOrder";
constexpr const char* kCountAlarmLog = "/netClient/alarmLog.do";

class UnreadCountsTest : public alarmdata::AlarmDataTest {
protected:
    void SetUp() override {
        alarmdata::AlarmDataTest::SetUp();
        for (const char* name :
             {QVNotification::unReadCont, QVNotification::nwUnReadCont, QVNotification::upReadCount}) {
            observers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(
                name, nullptr, nullptr, [this](const NSNotification& n) {
                    posted.push_back(n.name());
                    EXPECT_EQ(n.object(), poster);
                }));
        }
    }
    void TearDown() override {
        for (auto& token : observers_) NSNotificationCenter::defaultCenter()->removeObserver(token);
        alarmdata::AlarmDataTest::TearDown();
    }
    template <class Counter>
    alarmdata::Outcome refresh(const std::shared_ptr<Counter>& counter, UnreadCounts::Slot slot) {
        return fetch([&](auto done) { UnreadCounts::refresh(counter, slot, poster, done); });
    }

    std::shared_ptr<NSObject> poster = std::make_shared<NSObject>();
    std::vector<std::string> posted;

private:
    std::vector<std::shared_ptr<platform::NotificationToken>> observers_;
};

TEST_F(UnreadCountsTest, OnlyASuccessfulReplyStoresAndPostsACountOnce) {
    struct Failure {
        const char* what;
        Reply app, network;
    };
    const Failure failures[] = {
        {"expired token or key", Reply::json({{"status", -1}, {"totalRecoreds", 0}}), Reply::json({{"status", -2}})},
        {"the other host's success", Reply::json({{"status", 200}, {"totalRecoreds", 8}}),
         Reply::json({{"status", 0}, {"data", 8}})},
        {"server error status", Reply::json({{"status", 500}}), Reply::json({{"status", 500}, {"data", 0}})},
        {"no object", Reply::jsonText("[3]"), Reply::jsonText("\"9\"")},
        {"not JSON", Reply::text("<html>", "text/html"), Reply::text("<html>", "text/html")},
        {"HTTP error", Reply::json({{"status", 0}, {"totalRecoreds", 8}}, 502),
         Reply::json({{"status", 200}, {"data", 8}}, 502)},
        {"connection dropped", Reply::dropped(), Reply::dropped()},
    };
    auto app = AlarmUnReadCountViewModel::initWithTargetId(0, 10);
    auto network = QVNWAlarmCountViewModel::initWithTaskId("");

    service().setReply(Host::AlarmReport, "POST", kAccountCount, Reply::json({{"status", 0}, {"totalRecoreds", 3}}));
    service().setReply(Host::Netmon, "POST", kCountAlarmLog, Reply::json({{"status", 200}, {"data", 4}}));
    EXPECT_FALSE(refresh(app, UnreadCounts::kAccountApp).error());
    EXPECT_FALSE(refresh(network, UnreadCounts::kAccountNetwork).error());
    EXPECT_EQ(posted, (std::vector<std::string>{"unReadCont", "nwUnReadCont"}));
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 3);
    EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 4);

    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        service().setReply(Host::AlarmReport, "POST", kAccountCount, f.app);
        service().setReply(Host::Netmon, "POST", kCountAlarmLog, f.network);
        EXPECT_TRUE(refresh(app, UnreadCounts::kAccountApp).error());
        EXPECT_TRUE(refresh(network, UnreadCounts::kAccountNetwork).error());
        EXPECT_EQ(app->totalRecoreds, 3);
        EXPECT_EQ(network->unReadCount, 4);
        EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 3);
        EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 4);
        EXPECT_EQ(posted.size(), 2u) << "nothing announced";
    }
    EXPECT_EQ(network->status, 500) << "the last reply's status stays readable";

    service().setReply(Host::AlarmReport, "POST", kAccountCount, Reply::json({{"status", 0}, {"totalRecoreds", 0}}));
    service().setReply(Host::Netmon, "POST", kCountAlarmLog, Reply::json({{"status", 200}, {"data", 12}}));
    refresh(app, UnreadCounts::kAccountApp);
    refresh(network, UnreadCounts::kAccountNetwork);
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 0) << "a real zero is stored";
    EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 12);
    EXPECT_EQ(posted.size(), 4u);
}

TEST_F(UnreadCountsTest, EachSlotWritesItsKeyAndPostsItsOwnName) {
    service().setReply(Host::AlarmReport, "POST", kAccountCount, Reply::json({{"status", 0}, {"totalRecoreds", 6}}));
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/57/json/clientevent/listOrder",
                       Reply::json({{"status", 0}, {"totalRecoreds", 2}}));
    service().setReply(Host::Netmon, "POST", kCountAlarmLog, Reply::json({{"status", 200}, {"data", 5}}));

    refresh(AlarmUnReadCountViewModel::initWithTargetId(0, 10), UnreadCounts::kAccountAppUnannounced);
    EXPECT_EQ(posted, (std::vector<std::string>{"upReadCount"})) << "sign-in writes the count but announces no badge";
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 6);

    auto keyUrl = AlarmUnReadCountViewModel::initWithTargetId(57, 2);
    refresh(keyUrl, UnreadCounts::kKeyUrl);
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadKeyListCount), 2);
    auto task = QVNWAlarmCountViewModel::initWithTaskId("88");
    refresh(task, UnreadCounts::kTask);
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadTaskCount), 5);
    EXPECT_EQ(service().requestsTo(Host::Netmon, kCountAlarmLog).back().query["taskId"], "88");
}

TEST_F(UnreadCountsTest, AnAccountWithoutTheNetworkProductSendsNoNetworkCountAndKeepsTheStoredOne) {
    defaults()->setInteger(7, QVKey::nwUnReadCont);
    defaults()->setBool(true, QVKey::netWorkPermissions);
    service().setReply(Host::AlarmReport, "POST", kAccountCount, Reply::json({{"status", 0}, {"totalRecoreds", 6}}));
    service().setReply(Host::Netmon, "POST", kCountAlarmLog, Reply::json({{"status", 200}, {"data", 5}}));
    EXPECT_FALSE(refresh(QVNWAlarmCountViewModel::initWithTaskId(""), UnreadCounts::kAccountNetwork).error());
    EXPECT_FALSE(refresh(QVNWAlarmCountViewModel::initWithTaskId("88"), UnreadCounts::kTask).error());
    // The app count still goes out; once it is in, the network ones would have been sent before it.
    EXPECT_FALSE(refresh(AlarmUnReadCountViewModel::initWithTargetId(0, 10), UnreadCounts::kAccountApp).error());
    EXPECT_EQ(service().requestsTo(Host::AlarmReport, kAccountCount).size(), 1u);
    EXPECT_TRUE(service().requestsTo(Host::Netmon, kCountAlarmLog).empty());
    EXPECT_EQ(posted, (std::vector<std::string>{"unReadCont"}));
    EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 7);
}

}  // namespace
