// The URL rules as the upload applies them: 20 mode-1 rules tested against 10k URLs with
// _priv_RVSFilter::isMatch (limits, per-thread match data, the first accepting rule ends
// the test), against the same patterns compiled (to machine code too) and matched with raw
// pcre2_match. Prints the ratio at the end (target: <= 1.2). And the time an upload of
// 1000 rows takes under 20 catastrophic rules, with the rows its budget let in.
// `--instructions` counts the instructions of one pass over the 10k URLs each way instead
// (bench/InstructionCount.h; "hooked" is isMatch, "plain" raw pcre2_match), target at
// most 1.2 too.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "bench/InstructionCount.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

namespace {

constexpr int kURLs = 10'000;

const std::vector<std::string>& rules() {
    static const std::vector<std::string> patterns = {
        "\\.PNG$",           "\\.jpe?g$",          "\\.gif$",           "\\.webp$",
        "/api/v[0-9]+/login", "(?<=/)static/",      "cdn[0-9]*\\.example\\.net", "/health(check)?$",
        "track(er|ing)/",    "\\?.*debug=1",       "^http://",          "/metrics/[a-z]+$",
        "(?<!api)\\.example\\.org/ads", "/v1/beacon", "\\.css(\\?|$)",  "\\.js(\\?|$)",
        "/upload/[0-9a-f]{32}", "/ws/",            "(?i)/Legacy/",      "/favicon\\.ico$",
    };
    return patterns;
}

const std::vector<std::string>& urls() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kURLs; ++i) {
            out.push_back("https://api" + std::to_string(i % 7) + ".example.com/v2/orders/" + std::to_string(i) +
                          "/items?page=" + std::to_string(i % 13) + "&sort=asc" + (i % 50 == 0 ? "&x=.png" : ""));
        }
        return out;
    }();
    return list;
}

int filterPass(rvs::_priv_RVSFilter& filter) {
    int matched = 0;
    for (const auto& url : urls()) matched += filter.isMatch(url, -1) ? 1 : 0;
    return matched;
}

void FilterIsMatch(benchmark::State& state) {
    rvs::_priv_RVSFilter filter;
    for (const auto& rule : rules()) filter.addRule(rule, {}, 1);
    for (auto _ : state) benchmark::DoNotOptimize(filterPass(filter));
}

// The rules compiled as the filter compiles them, and the match data, for raw matching.
struct RawRules {
    std::vector<pcre2_code*> codes;
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);

    RawRules() {
        for (const auto& rule : rules()) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            codes.push_back(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.data()), rule.size(),
                                          PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                                          nullptr));
            pcre2_jit_compile(codes.back(), PCRE2_JIT_COMPLETE);
        }
    }
    ~RawRules() {
        pcre2_match_data_free(data);
        for (pcre2_code* code : codes) pcre2_code_free(code);
    }
    int pass() {
        int matched = 0;
        for (const auto& url : urls()) {
            for (pcre2_code* code : codes) {
                if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(url.data()), url.size(), 0, 0, data, nullptr) >= 0) {
                    ++matched;
                    break;
                }
            }
        }
        return matched;
    }
};

void RawPcre2Match(benchmark::State& state) {
    RawRules raw;
    for (auto _ : state) benchmark::DoNotOptimize(raw.pass());
}

// The counting run of --instructions: a pass each way after one of each.
void countSides() {
    rvs::_priv_RVSFilter filter;
    for (const auto& rule : rules()) filter.addRule(rule, {}, 1);
    RawRules raw;
    benchmark::DoNotOptimize(filterPass(filter) + raw.pass());
    qvbench::countedSection("plain", [&] { benchmark::DoNotOptimize(raw.pass()); });
    qvbench::countedSection("hooked", [&] { benchmark::DoNotOptimize(filterPass(filter)); });
}

// 1000 rows whose every test spends the whole match limit: without a budget the upload
// thread would match for seconds while it holds the store's lock.
void CatastrophicRulesOverAnUpload(benchmark::State& state) {
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (int i = 0; i < 20; ++i) rules.push_back({{"matchMode", 1}, {"rule", "(a+)+$"}});
    rvs::_priv_RVSConfig::sharedConfig().loadFromDictionary(*platform::plistFromJson(
        {{"enabled", 1}, {"cfg", {{"actions", 1000}, {"actionAge", 600}, {"urlRules", rules}}}}).dictionaryValue());
    auto list = rvs::_priv_RVSHTTPTransactionList::create();
    const double now = static_cast<double>(platform::Clock::current().nowMs());
    for (int i = 0; i < 1000; ++i) {
        auto t = rvs::_priv_RVSHTTPTransaction::init();
        t->setUrl("https://a.example/" + std::to_string(i) + "/" + std::string(100, 'a') + "!");
        t->statusCode = 200;
        t->tm_pnt_send = now;
        t->tm_dur_firstP = 40;
        t->tm_dur_end = 90;
        list->logHTTPWithTranItem(t);
    }
    size_t rows = 0;
    for (auto _ : state) {
        const auto payload = list->buildPayload();
        rows = payload.at("actions").size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(FilterIsMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(RawPcre2Match)->Unit(benchmark::kMillisecond);
BENCHMARK(CatastrophicRulesOverAnUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qvbench::countInstructions(argc, argv, countSides, {1.2, "URL", kURLs})) return 0;
    auto t = qvbench::runKeepingTimes(&argc, argv);
    if (t.count("FilterIsMatch") && t.count("RawPcre2Match") && t["RawPcre2Match"] > 0) {
        std::printf("FilterIsMatch / RawPcre2Match = %.2f (target <= 1.2)\n", t["FilterIsMatch"] / t["RawPcre2Match"]);
    }
    return 0;
}
