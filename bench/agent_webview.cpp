// 50 page loads from the loopback service, each a page and five scripts in a new web view,
// with the agent's web-view hooks in and out: the two sides take turns within a round
// (exchanging the hooks again takes them out, once more puts them back), so that a change
// in the machine's load falls on both alike. With the hooks every view gets the delegate
// class, every page the three script handlers at its start, and its load reads the timing
// and hands a page item to the web-view data manager. The counter "ratio_hooked_to_plain"
// is the hooked time over the plain time, "ratio_median" the median of the ratios of the
// paired turns; the target is at most 1.05. Wall time on a shared machine moves more
// than that between runs: `--instructions` counts the instructions of 20 page loads a
// side instead (bench/InstructionCount.h), target at most 1.05 too. `--kernel-events SIDE
// LOADS` (SIDE hooked or plain) loads the page LOADS times on that side after the warm-up
// and prints the process's context switches a load (every thread's, the service's too);
// run under `strace -f -c -e trace=futex` with two numbers of loads, the difference of the
// counts over the difference of the loads is the futex calls a load.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "bench/InstructionCount.h"
#include "bench/PairedTurns.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tools/fake-service/FakeService.h"

namespace {

constexpr int kLoads = 50;
// Loads per turn: the two sides take turns this often within a round.
constexpr int kTurn = 5;
constexpr int kScripts = 5;

// The service, the page and the hooks, set up once per benchmark. After the set-up the
// hooks are in.
struct WebViewBench {
    qvfake::FakeService service;
    std::shared_ptr<NSURLRequest> page;

    // False, the benchmark skipped with the reason when there is one, when the service
    // cannot start.
    bool start(benchmark::State* state = nullptr) {
        if (!service.start()) {
            if (state) state->SkipWithError(service.error().c_str());
            return false;
        }
        std::string html = "<html><head><script>var loaded = [];</script>";
        for (int i = 0; i < kScripts; ++i) {
            const std::string name = "s" + std::to_string(i) + ".js";
            service.setReply(qvfake::Host::Portal, "GET", "/bench/" + name,
                             qvfake::Reply::text("loaded.push('" + name + "');", "text/javascript"));
            html += "<script src=\"" + name + "\"></script>";
        }
        html += "</head><body>page</body></html>";
        service.setReply(qvfake::Host::Portal, "GET", "/bench/page.html", qvfake::Reply::text(html, "text/html"));
        page = NSURLRequest::requestWithURL(
            NSURL::URLWithString(service.url(qvfake::Host::Portal, "/bench/page.html", qvfake::Scheme::Http)));
        static const bool installed = (msgSend(rvs::_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install")), true);
        (void)installed;
        // Warm both paths; the hooks are in after this.
        rvs::_priv_RVSVexa_hookWebview::exchangeInstalledHooks();
        run(kTurn);
        rvs::_priv_RVSVexa_hookWebview::exchangeInstalledHooks();
        run(kTurn);
        return true;
    }

    // Loads the page `count` times, each in a new view that goes after its load.
    double run(int count) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
            view->loadRequest(page);
            if (!NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, 10)) return 0;
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
};

void PageLoadsWithAndWithoutWebViewHooks(benchmark::State& state) {
    WebViewBench bench;
    if (!bench.start(&state)) return;
    qvbench::runPairedTurns(
        state, kLoads, kTurn, [&](int count) { return bench.run(count); },
        [] { rvs::_priv_RVSVexa_hookWebview::exchangeInstalledHooks(); },
        [&] {
            bench.service.clearRequests();
            rvs::_priv_RVSVexa_webViewDataManager::singletonObject().handleMemoryWarning();
        });
}

// The counting run of --instructions: the set-up runs both sides first and leaves the
// hooks in.
constexpr int kCountedLoads = 20;
void countSides() {
    WebViewBench bench;
    if (!bench.start()) std::abort();
    qvbench::countedSection("hooked", [&] { bench.run(kCountedLoads); });
    rvs::_priv_RVSVexa_hookWebview::exchangeInstalledHooks();
    qvbench::countedSection("plain", [&] { bench.run(kCountedLoads); });
}

// --kernel-events SIDE LOADS: see the head comment.
int kernelEvents(const std::string& side, int loads) {
    WebViewBench bench;
    if (!bench.start() || (side != "hooked" && side != "plain")) return 2;
    if (side == "plain") rvs::_priv_RVSVexa_hookWebview::exchangeInstalledHooks();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    if (loads > 0 && bench.run(loads) == 0) return 1;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double perLoad = loads > 0 ? 1.0 / loads : 0;
    std::printf("%s: %d loads, a load: %.1f voluntary and %.1f involuntary context switches\n", side.c_str(), loads,
                static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) * perLoad,
                static_cast<double>(after.ru_nivcsw - before.ru_nivcsw) * perLoad);
    return 0;
}

BENCHMARK(PageLoadsWithAndWithoutWebViewHooks)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-webview-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    if (argc == 4 && std::strcmp(argv[1], "--kernel-events") == 0) return kernelEvents(argv[2], std::atoi(argv[3]));
    if (qvbench::countInstructions(argc, argv, countSides, {1.05, "page load", kCountedLoads})) return 0;
    if (!qvbench::runKeepingTimes(&argc, argv).empty()) std::printf("target: hooked / plain <= 1.05\n");
}
