// The demo set's network tasks, asked as the console asks them: the nine list
// kinds (real-device twins by "isMobile"), the summaries of each kind that has
// one, a transaction's three pages with the summary of one page, and the search.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

using nlohmann::ordered_json;
using qvfake::Host;

namespace {

class DemoNetworkTasks : public qvtest::FakeServiceTest {
protected:
    ordered_json post(const std::string& endpoint, const std::string& query) {
        return qvtest::postForJson(
            service().url(Host::Netmon, "/netClient/" + endpoint +
                                            "?authkey=demo-network-key&startDate=2026-12-14%2009:35"
                                            "&endDate=2026-12-14%2010:05" + query),
            service().caFile());
    }
};

bool hasChinese(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0xe4 && c <= 0xe9) return true;  // lead bytes of the common CJK block
    }
    return false;
}

TEST_F(DemoNetworkTasks, EachListKindAnswersItsOwnTasksWithChineseNames) {
    struct Case {
        const char* kind;
        const char* endpoint;
        const char* query;
        std::vector<std::string> arrays;
        std::string forbidden;  // the twin's array, which must not be there
    } cases[] = {
        {"0 page", "taskPageList.do", "&isMobile=false", {"basePage", "fullPage"}, "baseMobilePage"},
        {"1 file", "taskFileList.do", "&isMobile=false", {"file"}, "mobileFile"},
        {"2 Ping", "taskPingList.do", "&isMobile=false", {"ping"}, "mobilePing"},
        {"3 stream", "taskStreamList.do", "", {"stream"}, ""},
        {"4 transaction", "taskTranList.do", "&isMobile=false", {"tran"}, "mobileTran"},
        {"5 real-device page", "taskPageList.do", "&isMobile=true", {"baseMobilePage", "fullMobilePage"},
         "basePage"},
        {"6 real-device file", "taskFileList.do", "&isMobile=true", {"mobileFile"}, "file"},
        {"7 real-device Ping", "taskPingList.do", "&isMobile=true", {"mobilePing"}, "ping"},
        {"8 real-device transaction", "taskTranList.do", "&isMobile=true", {"mobileTran"}, "tran"},
    };
    std::set<int64_t> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto reply = post(c.endpoint, c.query);
        EXPECT_EQ(reply.at("status"), 200);
        const auto& data = reply.at("data");
        if (!c.forbidden.empty()) {
            EXPECT_FALSE(data.contains(c.forbidden));
        }
        for (const auto& array : c.arrays) {
            ASSERT_TRUE(data.contains(array)) << array;
            ASSERT_FALSE(data.at(array).empty()) << array;
            for (const auto& task : data.at(array)) {
                EXPECT_TRUE(ids.insert(task.at("id").get<int64_t>()).second) << "no task in two lists";
                EXPECT_TRUE(hasChinese(task.at("name").get<std::string>())) << task.at("name");
            }
        }
    }
    auto pages = post("taskPageList.do", "&isMobile=false");
    EXPECT_GT(pages.at("/data/basePage"_json_pointer).size(), 10u) << "more than one screen of page tasks";
}

TEST_F(DemoNetworkTasks, SummariesAnswerTheFiguresOfTheirKind) {
    auto page = post("summaryPage.do", "&id=1001&isMobile=false");
    auto file = post("summaryFile.do", "&id=2001&isMobile=false");
    for (const auto* reply : {&page, &file}) {
        EXPECT_EQ(reply->at("status"), 200);
        for (const char* key : {"ts_dns", "ts_connect", "ts_first_packet"}) {
            EXPECT_TRUE(reply->at("/data/net"_json_pointer).contains(key)) << key;
        }
        for (const char* key : {"rate_download", "cont_ele_total", "byte_total"}) {
            EXPECT_TRUE(reply->at("/data/content"_json_pointer).contains(key)) << key;
        }
    }
    auto ping = post("summaryPing.do", "&id=3001&isMobile=true");
    EXPECT_EQ(ping.at("/data/name"_json_pointer), "支付网关Ping");
    EXPECT_TRUE(ping.at("data").contains("total") && ping.at("data").contains("packetLost"));
    auto stream = post("summaryStream.do", "&id=4001");
    for (const char* key : {"fluency", "play_in_5s", "ts_conAndBuf"}) {
        EXPECT_TRUE(stream.at("/data/flow"_json_pointer).contains(key)) << key;
    }
    EXPECT_TRUE(stream.at("/data/net"_json_pointer).contains("ts_connect"));
}

TEST_F(DemoNetworkTasks, ATransactionHasThreePagesAndEachPageASummary) {
    for (const char* query : {"&taskId=5001&isMobile=false", "&taskId=9001&isMobile=true"}) {
        SCOPED_TRACE(query);
        auto reply = post("taskPageSeqList.do", query);
        EXPECT_EQ(reply.at("status"), 200);
        const auto& pages = reply.at("/data/pageSeq"_json_pointer);
        ASSERT_EQ(pages.size(), 3u);
        std::vector<std::string> names;
        for (const auto& page : pages) names.push_back(page.at("name"));
        EXPECT_EQ(names, (std::vector<std::string>{"商品页", "购物车页", "支付页"}));
    }
    auto summary = post("summaryPageSeq.do", "&taskId=5001&id=1&isMobile=false");
    EXPECT_EQ(summary.at("status"), 200);
    EXPECT_EQ(summary.at("/data/name"_json_pointer), "商品页");
    EXPECT_TRUE(summary.at("data").contains("net") && summary.at("data").contains("content"));
}

TEST_F(DemoNetworkTasks, TheSearchAnswersTasksOfEveryKindWhateverItIsAskedFor) {
    const char* arrays[] = {"fullPage",       "basePage",       "file",       "ping",       "stream",    "tran",
                            "fullMobilePage", "baseMobilePage", "mobileFile", "mobilePing", "mobileTran"};
    auto chinese = post("taskAllByQnameList.do", "&qname=%E9%A6%96%E9%A1%B5");
    auto other = post("taskAllByQnameList.do", "&qname=nothing%20like%20it");
    EXPECT_EQ(chinese.at("status"), 200);
    EXPECT_EQ(chinese, other);
    for (const char* array : arrays) {
        SCOPED_TRACE(array);
        const auto& tasks = chinese.at("data").at(array);
        ASSERT_FALSE(tasks.empty());
        EXPECT_TRUE(tasks[0].contains("id") && hasChinese(tasks[0].at("name").get<std::string>()));
    }
}

}  // namespace
