// What masking costs a recorded request: the masking of its URL when the transaction
// takes it, and the network map of its trace segment (masking for the agent's own
// secrets, the host), over URLs shaped like the console's (a session token and a dozen
// query pairs with escaped times), each one different, as requests of one screen are.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITraceSegment.h"
#include "platform/foundation/Redaction.h"
#include "platform/net/NSURL.h"

namespace {

constexpr int kURLs = 64;

const std::vector<std::string>& urls() {
    static const std::vector<std::string> list = [] {
        const char* paths[] = {
            "/alarm-report/alarm/alarm/0/json/clientevent/listOrder?_qv_auth_token=5f4dcc3b5aa765d61d8327deb882cf99"
            "&endTime=2026-12-14%2023%3A39%3A{s}&eventLevel=0&eventStatus=1&eventType=1&metricId=0&operate=1"
            "&pageNo=1&readStatus=0&targetName=&targetType=0&timePeriod=2",
            "/netmon/netClient/alarmLog.do?authkey=5f4dcc3b5aa765d61d8327deb882cf99&curPage=1&formAction=count"
            "&pageSize=1400&taskId=&timeFrom=2026-11-30%2023%3A{s}&timeTo=2026-12-14%2023%3A40",
            "/report/highcharts-chart-data/LATEST/account/mobileApplications/charts/mobile-application-error-http.json"
            "?_qv_auth_token=5f4dcc3b5aa765d61d8327deb882cf99&endTime=2026-12-14%2023%3A39%3A{s}&mobileAppId=2001"
            "&mobileAppVersionFilterId=&timePeriod=30",
            "/report/mobileApplication/mobileAppList?_qv_auth_token=5f4dcc3b5aa765d61d8327deb882cf99"
            "&endTime=2026-12-14%2023%3A39%3A{s}&timePeriod=",
        };
        std::vector<std::string> out;
        for (int i = 0; i < kURLs; ++i) {
            std::string path = paths[i % std::size(paths)];
            path.replace(path.find("{s}"), 3, std::to_string(10 + i));
            out.push_back("https://127.0.0.1:38351" + path);
        }
        return out;
    }();
    return list;
}

void MaskRequestURL(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& url : urls()) benchmark::DoNotOptimize(platform::redactSecrets(url));
    }
    state.SetItemsProcessed(state.iterations() * kURLs);
}

void ReadHostOfURL(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& url : urls()) benchmark::DoNotOptimize(NSURL::hostOfURLString(url));
    }
    state.SetItemsProcessed(state.iterations() * kURLs);
}

void SegmentNetworkParam(benchmark::State& state) {
    std::vector<std::shared_ptr<rvs::_priv_RVSHTTPTransaction>> transactions;
    for (const auto& url : urls()) {
        auto tx = rvs::_priv_RVSHTTPTransaction::init();
        tx->setUrl(url);
        tx->statusCode = 200;
        transactions.push_back(std::move(tx));
    }
    for (auto _ : state) {
        for (const auto& tx : transactions) benchmark::DoNotOptimize(rvs::RVSSegmentNetworkParam(*tx));
    }
    state.SetItemsProcessed(state.iterations() * kURLs);
}

}  // namespace

BENCHMARK(MaskRequestURL);
BENCHMARK(ReadHostOfURL);
BENCHMARK(SegmentNetworkParam);
