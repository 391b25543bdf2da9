// The task replies as the mapper reads them: the renamed and underscore keys,
// numbers held as their text, absent and null members kept apart from empty
// text, and replies of unexpected shape read as defaults.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "netmon/QVNWSummaryModels.h"
#include "netmon/QVNWTaskListModels.h"
#include "platform/kits/JsonModel.h"

using platform::modelFromJSON;

namespace {

TEST(TaskReplyMapping, FileElementsReadTheirRenamedKeysAndNotTheMembersOfTheirOwnNames) {
    for (const char* kind : {"file", "mobileFile"}) {
        SCOPED_TRACE(kind);
        std::string text = std::string(R"({"status":200,"data":{")") + kind +
                           R"(":[{"id":7,"ts_connect":"0.12","rate_download":1.5,"tsConnect":"9",)"
                           R"("rateDownload":"9","ID":9,"name":"安装包下载","availability":"","total":null}]}})";
        std::shared_ptr<QVNWFileDataFileModel> file;
        if (std::string(kind) == "file") {
            auto reply = modelFromJSON<QVNWFileModel>(text);
            ASSERT_TRUE(reply && reply->data);
            ASSERT_EQ(reply->data->file.size(), 1u);
            file = reply->data->file[0];
        } else {
            auto reply = modelFromJSON<QVNWRMFileModel>(text);
            ASSERT_TRUE(reply && reply->data);
            ASSERT_EQ(reply->data->mobileFile.size(), 1u);
            file = reply->data->mobileFile[0];
        }
        EXPECT_EQ(file->ID, 7);
        EXPECT_EQ(file->tsConnect, "0.12");
        EXPECT_EQ(file->rateDownload, "1.5");
        EXPECT_EQ(file->name, "安装包下载");
        EXPECT_EQ(file->availability, "") << "empty text stays text";
        EXPECT_EQ(file->total, std::nullopt) << "null stays unset";
    }
}

TEST(TaskReplyMapping, FiguresSentAsNumbersAreHeldAsTheirDecimalText) {
    struct Case {
        const char* json;
        std::optional<std::string> total;
    } cases[] = {
        {"1465056000000", "1465056000000"},
        {"1.5", "1.5"},
        {"0", "0"},
        {"-2.25", "-2.25"},
        {"\"3.10\"", "3.10"},
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto reply = modelFromJSON<QVNWPingModel>(std::string(R"({"status":200,"data":{"ping":[{"id":1,"total":)") +
                                                  c.json + "}]}}");
        ASSERT_TRUE(reply && reply->data);
        ASSERT_EQ(reply->data->ping.size(), 1u);
        EXPECT_EQ(reply->data->ping[0]->total, c.total);
        EXPECT_EQ(reply->data->ping[0]->packetLost, std::nullopt) << "a missing member stays unset";
    }
}

TEST(TaskReplyMapping, ArraysAreReadUnderTheirKindsKeysOnly) {
    auto page = modelFromJSON<QVNWPageModel>(
        R"({"status":200,"data":{"fullPage":[{"id":1101,"name":"首页-完整","tsUser":"1.2","firstPaint":"0.5"}],)"
        R"("baseMobilePage":[{"id":6001}]}})");
    ASSERT_TRUE(page && page->data);
    EXPECT_TRUE(page->data->basePage.empty());
    ASSERT_EQ(page->data->fullPage.size(), 1u);
    EXPECT_EQ(page->data->fullPage[0]->ID, 1101);
    EXPECT_EQ(page->data->fullPage[0]->tsUser, "1.2");

    auto mobile = modelFromJSON<QVNWRMPageModel>(
        R"({"status":200,"data":{"basePage":[{"id":1001}],"fullPage":[{"id":1101}],)"
        R"("baseMobilePage":[{"id":6001},{"id":6002}],"fullMobilePage":[{"id":6101,"name":"首页-真机完整"}]}})");
    ASSERT_TRUE(mobile && mobile->data);
    ASSERT_EQ(mobile->data->baseMobilePage.size(), 2u);
    EXPECT_EQ(mobile->data->baseMobilePage[1]->ID, 6002);
    ASSERT_EQ(mobile->data->fullMobilePage.size(), 1u);
    EXPECT_EQ(mobile->data->fullMobilePage[0]->name, "首页-真机完整");

    auto tran = modelFromJSON<QVNWRMAffairModel>(
        R"({"status":200,"data":{"tran":[{"id":5001}],"mobileTran":[{"id":9001,"firstPaint":0.61,"tsUser":"1.4"}]}})");
    ASSERT_TRUE(tran && tran->data);
    ASSERT_EQ(tran->data->mobileTran.size(), 1u);
    EXPECT_EQ(tran->data->mobileTran[0]->firstPaint, "0.61");
    EXPECT_EQ(tran->data->mobileTran[0]->tsUser, "1.4");

    auto stream = modelFromJSON<QVNWSMModel>(
        R"({"data":{"stream":[{"id":4001,"buffer":"1.1","rebuffer":0.2,"total":"0.9","availability":"99"}]},)"
        R"("status":200})");
    ASSERT_TRUE(stream && stream->data);
    ASSERT_EQ(stream->data->stream.size(), 1u);
    EXPECT_EQ(stream->data->stream[0]->rebuffer, "0.2");
}

TEST(TaskReplyMapping, RepliesOfUnexpectedShapeReadAsDefaults) {
    struct Case {
        const char* what;
        const char* json;
        int64_t status;
        bool data;
        size_t pings;
        int64_t firstId;
    } cases[] = {
        {"empty list", R"({"status":200,"data":{"ping":[]}})", 200, true, 0, 0},
        {"400 without data", R"({"status":400})", 400, false, 0, 0},
        {"-2 with null data", R"({"status":-2,"data":null})", -2, false, 0, 0},
        {"data an array", R"({"status":200,"data":[{"ping":[{"id":1}]}]})", 200, false, 0, 0},
        {"data a text", R"({"status":200,"data":"none"})", 200, false, 0, 0},
        {"status as text", R"({"status":"200","data":{"ping":[{"id":"31"}]}})", 200, true, 1, 31},
        {"status null", R"({"status":null,"data":{}})", 0, true, 0, 0},
        {"ping an object", R"({"status":200,"data":{"ping":{"id":1}}})", 200, true, 0, 0},
        {"ping null", R"({"status":200,"data":{"ping":null}})", 200, true, 0, 0},
        {"elements of the wrong shape skipped", R"({"status":200,"data":{"ping":[null,5,"x",{"id":3}]}})", 200,
         true, 1, 3},
        {"id beyond 64 bits", R"({"status":200,"data":{"ping":[{"id":18446744073709551616}]}})", 200, true, 1,
         INT64_MAX},
        {"id a fraction", R"({"status":200,"data":{"ping":[{"id":12.9}]}})", 200, true, 1, 12},
        {"id an object", R"({"status":200,"data":{"ping":[{"id":{"v":1}}]}})", 200, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = modelFromJSON<QVNWPingModel>(c.json);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        ASSERT_EQ(reply->data != nullptr, c.data);
        if (!reply->data) continue;
        ASSERT_EQ(reply->data->ping.size(), c.pings);
        if (c.pings) {
            EXPECT_EQ(reply->data->ping[0]->ID, c.firstId);
        }
    }
    EXPECT_EQ(modelFromJSON<QVNWPingModel>(R"([{"status":200}])"), nullptr) << "a body that is no object";
    EXPECT_EQ(modelFromJSON<QVNWPingModel>(R"({"status":200,)"), nullptr) << "a malformed body";
}

TEST(SummaryReplyMapping, NetworkAndContentFiguresComeFromTheUnderscoreKeysOnly) {
    auto page = modelFromJSON<QVNWSummaryPageModel>(
        R"({"status":200,"data":{"name":"首页","net":{"ts_dns":"0.021","ts_connect":0.086,"ts_first_packet":"0.214",)"
        R"("tsDns":"9","tsConnect":"9","tsFirstPacket":"9"},"content":{"rate_download":"856.3",)"
        R"("cont_ele_total":64,"byte_total":"1532.8","rateDownload":"9","contEleTotal":"9","byteTotal":"9"}}})");
    ASSERT_TRUE(page && page->data && page->data->net && page->data->content);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->data->name, "首页");
    EXPECT_EQ(page->data->net->tsDns, "0.021");
    EXPECT_EQ(page->data->net->tsConnect, "0.086");
    EXPECT_EQ(page->data->net->tsFirstPacket, "0.214");
    EXPECT_EQ(page->data->content->rateDownload, "856.3");
    EXPECT_EQ(page->data->content->contEleTotal, "64");
    EXPECT_EQ(page->data->content->byteTotal, "1532.8");

    auto camel = modelFromJSON<QVNWSummaryPageModel>(
        R"({"status":200,"data":{"net":{"tsDns":"1","tsConnect":"2","tsFirstPacket":"3"}}})");
    ASSERT_TRUE(camel && camel->data && camel->data->net);
    EXPECT_EQ(camel->data->net->tsDns, std::nullopt);
    EXPECT_EQ(camel->data->net->tsConnect, std::nullopt);
    EXPECT_EQ(camel->data->net->tsFirstPacket, std::nullopt);
    EXPECT_EQ(camel->data->content, nullptr) << "no content: every content figure is absent";
}

TEST(SummaryReplyMapping, StreamFlowFiguresComeFromTheirOwnKeys) {
    auto stream = modelFromJSON<QVNWSummaryStreamModel>(
        R"({"status":200,"data":{"name":"直播频道一",)"
        R"("net":{"ts_dns":"0.019","ts_connect":"0.072","ts_first_packet":"0.188"},)"
        R"("flow":{"fluency":"98.20","play_in_5s":95.5,"ts_conAndBuf":"1.36","playInFiveS":"9","firstRun":"9"}}})");
    ASSERT_TRUE(stream && stream->data && stream->data->net && stream->data->flow);
    EXPECT_EQ(stream->data->net->tsConnect, "0.072");
    EXPECT_EQ(stream->data->flow->fluency, "98.20");
    EXPECT_EQ(stream->data->flow->playInFiveS, "95.5");
    EXPECT_EQ(stream->data->flow->firstRun, "1.36");
}

TEST(SummaryReplyMapping, PingSummaryAndPageListReadTheirIds) {
    auto ping = modelFromJSON<QVNWSummaryPingModel>(
        R"({"status":200,"data":{"id":3001,"name":"支付网关Ping","total":23.6,"packetLost":"0.40"}})");
    ASSERT_TRUE(ping && ping->data);
    EXPECT_EQ(ping->data->ID, 3001);
    EXPECT_EQ(ping->data->total, "23.6");
    EXPECT_EQ(ping->data->packetLost, "0.40");

    auto pages = modelFromJSON<QVNWAffairDetailModel>(
        R"({"status":200,"data":{"pageSeq":[{"id":2,"name":"购物车页","total":2.35,"firstPaint":null}]}})");
    ASSERT_TRUE(pages && pages->data);
    ASSERT_EQ(pages->data->pageSeq.size(), 1u);
    EXPECT_EQ(pages->data->pageSeq[0]->ID, 2);
    EXPECT_EQ(pages->data->pageSeq[0]->total, "2.35");
    EXPECT_EQ(pages->data->pageSeq[0]->firstPaint, std::nullopt);
    EXPECT_EQ(pages->data->pageSeq[0]->tsUser, std::nullopt);

    auto empty = modelFromJSON<QVNWAffairDetailModel>(R"({"status":200,"data":{"pageSeq":[]}})");
    ASSERT_TRUE(empty && empty->data);
    EXPECT_TRUE(empty->data->pageSeq.empty());
}

}  // namespace
