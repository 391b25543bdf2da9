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
// and prints the process's context switches a load (every thread's, the service's too),
// then the median wall time of a load and a load's CPU of every thread, switches and system
// calls (bench/KernelEvents.h); run under `strace -f -c -e trace=futex` with two numbers of
// loads, the difference of the counts over the difference of the loads is the futex calls
// a load. The benchmark sets the same a load of each side as counters too ("hooked_cpu_us",
// "plain_syscalls", ...: wall_us, cpu_us, vcsw, ivcsw, syscalls).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "bench/InstructionCount.h"
#include "bench/KernelEvents.h"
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
    // What each side's turns cost the machine: [0] plain, [1] hooked.
    bool hooked = true;
    qvbench::KernelEvents spent[2];
    int loads[2] = {0, 0};
    qvbench::runPairedTurns(
        state, kLoads, kTurn,
        [&](int count) {
            const auto before = qvbench::KernelEvents::now();
            const double ms = bench.run(count);
            spent[hooked] += qvbench::KernelEvents::now().since(before);
            loads[hooked] += count;
            return ms;
        },
        [&] {
            rvs::_priv_RVSVexa_hookWebview::exchangeInstalledHooks();
            hooked = !hooked;
        },
        [&] {
            bench.service.clearRequests();
            rvs::_priv_RVSVexa_webViewDataManager::singletonObject().handleMemoryWarning();
        });
    spent[1].setCounters(state, loads[1], "hooked_");
    spent[0].setCounters(state, loads[0], "plain_");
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
    std::vector<double> walls;
    const auto before = qvbench::KernelEvents::now();
    for (int i = 0; i < loads; ++i) {
        const double ms = bench.run(1);
        if (ms == 0) return 1;
        walls.push_back(ms);
    }
    const auto spent = qvbench::KernelEvents::now().since(before);
    const double perLoad = loads > 0 ? 1.0 / loads : 0;
    std::printf("%s: %d loads, a load: %.1f voluntary and %.1f involuntary context switches\n", side.c_str(), loads,
                static_cast<double>(spent.voluntary) * perLoad, static_cast<double>(spent.involuntary) * perLoad);
    std::printf("%s: a load: median %.0f us wall; %s\n", side.c_str(), qvbench::median(walls) * 1000,
                spent.perUnit(loads).c_str());
    return 0;
}

BENCHMARK(PageLoadsWithAndWithoutWebViewHooks)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The agent's files go to a home of their own.
    char home[] = "/tmp/qvmo-bench-webview-XXXXXX";
    if (mkdtemp(home)) setenv("QVMO_HOME", home, 1);
    // Before any thread starts, so that every thread's system calls are counted; not under
    // callgrind, which counts instructions alone.
    if (!std::getenv(qvbench::kCountingVariable)) qvbench::countSystemCalls();
    if (argc == 4 && std::strcmp(argv[1], "--kernel-events") == 0) return kernelEvents(argv[2], std::atoi(argv[3]));
    if (qvbench::countInstructions(argc, argv, countSides, {1.05, "page load", kCountedLoads})) return 0;
    if (!qvbench::runKeepingTimes(&argc, argv).empty()) std::printf("target: hooked / plain <= 1.05\n");
}
