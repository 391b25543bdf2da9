// Page code of any shape run as a page load runs it, with the agent's web-view handlers
// in its context: whatever the page defines (getters on what the agent reads, listeners
// that loop or dispatch again, error hooks, finalizers, replaced window methods), each call
// the app makes into the context comes back within its run limit and a grace, the process
// holds little more than one heap's budget, and no heap is alive once its context and its
// values have gone.
//
// Input: a program of lines. A line that does not start with "@" is page script; the lines
// since the last call run as one inline script (runPageScript) before the next call or at
// the end. A line "@<call> <argument>" is a call of the app's:
//   @script            only ends the script before it (two scripts in a row)
//   @src               the script before it, run as a src script of its own address
//   @ready  @load      DOMContentLoaded and load as the loader dispatches them, with its timing
//   @unload            the page's unload
//   @event TYPE        any event dispatched to the window (error, a type of the page's)
//   @eval CODE         an injected line
//   @get NAME.A.B      the app's read of a global's members, converted to text
//   @num NAME.A.B      the same read, the last member taken only as a number
//   @defined NAME      whether a global is defined
//   @timing MEMBER=MS  the loader's timing member
//   @inject            the agent's injection, as it is made at each of the view's callbacks
//   @report            the agent's report of the page, from a native listener as its load hook makes it:
//                      its reads posted to the page, its report from their answer
//   @native NAME       an app native that reads its arguments and the page's address, and
//                      fails when one reads "throw"
//   @leave NAME        an app native that leaves the page (unload, context let go), as a
//                      bridge that navigates the view does; later calls go to a new page
// At the end the page is left as the web view leaves it: DOMContentLoaded and load unless
// the program loaded or left it, unload unless it left, then its context and values let go.
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "platform/kits/ScriptContext.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef QVMO_SCRIPT_RUN_LIMIT_MS
#define QVMO_SCRIPT_RUN_LIMIT_MS 5000
#endif

extern "C" {
// The sanitizer allocator's hooks, to follow the process's heap to the byte (weak: absent
// without the sanitizers, where the peak resident size stands in).
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace {

using platform::ScriptContext;
using platform::ScriptValue;

constexpr double kRunLimitSeconds = QVMO_SCRIPT_RUN_LIMIT_MS / 1000.0;
// What a call may take past the runs it starts: the second the context gives the report of
// a failed page script after a script that used its run, and a second for the app's own
// steps between page calls, slow under the sanitizers (a collection of a full heap, copies
// of texts of megabytes). A page that escapes its run holds the thread for good or for
// many runs, far past this.
constexpr double kCallGraceSeconds = 2.0;
// A heap's budget in the context, what one heap may hold past it for a moment (a block grown
// by realloc, which the sanitizer's allocator copies: the old block and the new one, each up
// to the budget, are held at once), and what the app may hold beside the heaps: one copy of
// a text of the budget's size, the engine's block headers, the agent's rows.
constexpr int64_t kHeapBudget = int64_t{64} << 20;
constexpr int64_t kHeapReallocPeak = kHeapBudget;
constexpr int64_t kHeapMargin = int64_t{64} << 20;
// Calls of one input, and the time after which an input starts no more of them but leaves
// its page: every input stays far inside libFuzzer's time-out.
constexpr size_t kMaxCalls = 48;
// Real time an input waits for its heap's end, inside libFuzzer's time-out; and the heaps
// that may still be ending after their inputs (the pages that may unwind at once).
constexpr double kHeapEndWaitSeconds = kRunLimitSeconds + kCallGraceSeconds;
constexpr int kMaxHeapsLeftEnding = 4;
constexpr double kInputSeconds = 3.0;

const char* const kPageAddress = "http://127.0.0.1/page.html";
const char* const kScriptAddress = "http://127.0.0.1/script.js";

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

[[noreturn]] void fail(const char* format, const char* what, double value, double bound) {
    char text[256];
    std::snprintf(text, sizeof text, format, what, value, bound);
    fuzz::broken(text, __FILE__, __LINE__);
}

// The heap's live bytes and their peak since the input began, kept by the allocator's hooks.
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void onMalloc(const volatile void*, size_t size) {
    const int64_t now = liveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                        static_cast<int64_t>(size);
    int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* block) {
    if (!block) return;
    liveBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

// The process's peak resident size in bytes, reset to the present one by resetPeakResident.
int64_t peakResidentBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
    return int64_t{kb} << 10;
}

void resetPeakResident() {
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// How much more than at the input's start the process has held at its peak since.
class HeapWatch {
public:
    HeapWatch() {
        hooked_ = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    }
    void begin() {
        if (hooked_) {
            start_ = liveBytes.load();
            peakBytes.store(start_);
        } else {
            resetPeakResident();
            start_ = peakResidentBytes();
        }
    }
    int64_t growth() const { return (hooked_ ? peakBytes.load() : peakResidentBytes()) - start_; }

private:
    bool hooked_ = false;
    int64_t start_ = 0;
};

// Holds each call of the app's to the runs it may start: the process's processor time in the
// call (the page runs on a thread of its own, the app's thread waits), not its real time, so
// that a loaded machine does not count against the page (the engine stops page code by real
// time, so page code never takes more of it). A page given up by the app goes on unwinding
// on its thread, and its time counts in the calls after: it held its thread past its run,
// which is a finding of its own. A watcher stops a call that would never return; the call is
// measured again once it has.
class CallWatch {
public:
    CallWatch() {
        // Never joined: it waits for calls for as long as the process fuzzes.
        std::thread([this] { watch(); }).detach();
    }

    template <typename Body>
    void call(const char* what, int runs, Body&& body) {
        const double bound = runs * kRunLimitSeconds + kCallGraceSeconds;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            what_ = what;
            bound_ = bound;
            started_ = seconds(clock_);
            armed_ = true;
        }
        changed_.notify_one();
        const double started = seconds(clock_);
        body();
        const double took = seconds(clock_) - started;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            armed_ = false;
        }
        noteHeaps();
        if (took > bound) fail("a call held the page past its runs: %s took %.2f s, bound %.2f s", what, took, bound);
        checkHeap(what);
    }

    void beginInput() {
        heapsAtBegin_ = ScriptContext::heapsAlive();
        mostHeaps_.store(1);
        heap_.begin();
    }

private:
    // The heaps this input has held at once (a page left for a new one may still be ending
    // while the next grows), at least one: each may hold its budget and a realloc's copy.
    void noteHeaps() {
        const int now = ScriptContext::heapsAlive() - heapsAtBegin_;
        int most = mostHeaps_.load();
        while (now > most && !mostHeaps_.compare_exchange_weak(most, now)) {
        }
    }

    void checkHeap(const char* what) const {
        const int64_t growth = heap_.growth();
        const int64_t bound = mostHeaps_.load() * (kHeapBudget + kHeapReallocPeak) + kHeapMargin;
        if (growth <= bound) return;
        fail("the process passed the heap budget: in %s, %.0f MB more than at the input's start, bound %.0f MB", what,
             static_cast<double>(growth >> 20), static_cast<double>(bound >> 20));
    }

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            if (!armed_) continue;
            noteHeaps();
            checkHeap(what_);
            const double took = seconds(clock_) - started_;
            if (took > bound_) {
                fail("a call has held the page past its runs: %s for %.2f s, bound %.2f s", what_, took, bound_);
            }
        }
    }

    const clockid_t clock_ = CLOCK_PROCESS_CPUTIME_ID;
    HeapWatch heap_;
    int heapsAtBegin_ = 0;            // set between inputs, while no call is under way
    std::atomic<int> mostHeaps_{1};
    std::mutex mutex_;  // guards the call under way below; never held across a call
    std::condition_variable changed_;
    bool armed_ = false;
    const char* what_ = "";
    double bound_ = 0;
    double started_ = 0;
};

CallWatch& callWatch() {
    // Never destroyed: its watcher runs until the process exits.
    static auto* watch = new CallWatch;
    return *watch;
}

// RVSInjectWebScriptHandlers posts its work to the page and returns: that work runs none of
// the page's code.
constexpr int kInjectionRuns = 1;

// One page of the program: its context (none after a native left it) and what the app
// has done to it.
struct Page {
    std::shared_ptr<ScriptContext> context;
    bool loaded = false;
    bool left = false;
    double startedMs = 0;
};

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A call into the page's context, unless a native of the app has left the page meanwhile.
template <typename Body>
void callPage(Page& page, const char* what, int runs, Body&& body) {
    if (page.context) callWatch().call(what, runs, body);
}

void setTiming(Page& page, const char* member, double ms) {
    callPage(page, "setTiming", 1, [&] { page.context->setTiming(member, ms); });
}

void inject(Page& page) {
    callPage(page, "RVSInjectWebScriptHandlers", kInjectionRuns,
             [&] {
                 // Its own reference, as the view hands it over.
                 const std::shared_ptr<ScriptContext> context = page.context;
                 rvs::RVSInjectWebScriptHandlers(context);
             });
}

// A new page as the view starts one: its context, the loader's first timing, the agent's
// handlers, and the app's native listener that reports the page as the agent's load hook does.
void open(Page& page) {
    page = Page{};
    // A context refused (null) leaves the page closed: callPage skips it.
    callWatch().call("ScriptContext", 1, [&] { page.context = ScriptContext::make(kPageAddress); });
    page.startedMs = wallMs();
    setTiming(page, "navigationStart", page.startedMs);
    setTiming(page, "fetchStart", page.startedMs);
    inject(page);
    callPage(page, "setFunction", 1, [&] {
        const double started = page.startedMs;
        page.context->setFunction("app_report", [started](ScriptContext& context, const std::vector<ScriptValue>&) {
            auto read = std::make_shared<rvs::RVSWebPageReadings>();
            const double elapsedMs = wallMs() - started;
            context.post([read](ScriptContext& page) { *read = rvs::RVSReadWebPage(page); },
                         [read, elapsedMs](bool ran) {
                             if (ran) rvs::RVSReportWebPageLoad({}, 0, *read, elapsedMs);
                         });
        });
    });
    callPage(page, "addEventListener", 1, [&] { page.context->addEventListener("app-report", "app_report"); });
}

void dispatch(Page& page, const std::string& type) {
    callPage(page, "dispatchEvent", 1, [&] { page.context->dispatchEvent(type); });
}

void contentLoaded(Page& page) {
    setTiming(page, "domInteractive", wallMs());
    setTiming(page, "domContentLoadedEventStart", wallMs());
    dispatch(page, "DOMContentLoaded");
    setTiming(page, "domContentLoadedEventEnd", wallMs());
}

void load(Page& page) {
    page.loaded = true;
    setTiming(page, "domComplete", wallMs());
    setTiming(page, "loadEventStart", wallMs());
    dispatch(page, "load");
    setTiming(page, "loadEventEnd", wallMs());
}

void unload(Page& page) {
    page.loaded = page.left = true;
    dispatch(page, "unload");
}

void runScript(Page& page, const std::string& source, const char* address) {
    callPage(page, "runPageScript", 1, [&] { page.context->runPageScript(source, address); });
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1) {
        parts.push_back(text.substr(at, end - at));
    }
    parts.push_back(text.substr(at));
    return parts;
}

// global(NAME).property(A).property(B)..., each step a call of its own; the step before the
// last's value is dropped in the next step's call. `last` reads the final member.
template <typename Last>
void readPath(Page& page, const std::string& path, Last last) {
    const std::vector<std::string> names = split(path, '.');
    ScriptValue value;
    callPage(page, "global", 1, [&] { value = page.context->global(names[0]); });
    for (size_t i = 1; i + 1 < names.size(); ++i) {
        callWatch().call("property", 2, [&] { value = value.property(names[i]); });
    }
    if (names.size() > 1) {
        callWatch().call("read", 2, [&] { last(value, names.back()); });
    } else {
        callWatch().call("toString", 1, [&] { value.toString(); });
    }
    callWatch().call("~ScriptValue", 1, [&] { value = ScriptValue(); });
}

// What the agent's handlers read of their argument and of the page, inside the page's run;
// fails, as a native of the app may, when an argument reads "throw".
void readArguments(ScriptContext& context, const std::vector<ScriptValue>& args) {
    for (const ScriptValue& arg : args) {
        arg.property("message").toString();
        arg.property("lineno").toInt32();
        arg.numberProperty("colno");
        if (arg.toString() == "throw") throw std::runtime_error("the app's native failed");
    }
    context.global("location").property("href").toString();
}

void defineNative(Page& page, const std::string& name, bool leaves) {
    callPage(page, "setFunction", 1, [&] {
        if (!leaves) {
            page.context->setFunction(name, readArguments);
            return;
        }
        page.context->setFunction(name, [&page](ScriptContext& context, const std::vector<ScriptValue>&) {
            if (!page.left) context.dispatchEvent("unload");
            page.left = page.loaded = true;
            page.context.reset();
        });
    });
}

struct Call {
    std::string name;
    std::string argument;
};

void perform(Page& page, const Call& call) {
    const std::string& name = call.name;
    const std::string& argument = call.argument;
    if (name == "ready") {
        contentLoaded(page);
    } else if (name == "load") {
        load(page);
    } else if (name == "unload") {
        unload(page);
    } else if (name == "event") {
        dispatch(page, argument);
    } else if (name == "eval") {
        callPage(page, "evaluate", 2, [&] { page.context->evaluate(argument); });
    } else if (name == "get") {
        readPath(page, argument, [](const ScriptValue& object, const std::string& member) {
            object.property(member).toString();
        });
    } else if (name == "num") {
        readPath(page, argument, [](const ScriptValue& object, const std::string& member) {
            object.numberProperty(member);
        });
    } else if (name == "defined") {
        callPage(page, "isDefined", 2, [&] { page.context->isDefined(argument); });
    } else if (name == "timing") {
        const size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            setTiming(page, argument.substr(0, equals).c_str(), std::strtod(argument.c_str() + equals + 1, nullptr));
        }
    } else if (name == "inject") {
        inject(page);
    } else if (name == "report") {
        dispatch(page, "app-report");
    } else if (name == "native" || name == "leave") {
        if (!argument.empty()) defineNative(page, argument, name == "leave");
    }
}

}  // namespace

// The pages' threads (named "script-page") of this process now, by thread id, with the
// nanoseconds each has run.
std::map<std::string, double> pageThreads() {
    std::map<std::string, double> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "script-page") continue;
        std::ifstream stat(task.path() / "schedstat");
        double running = 0;
        if (stat >> running) threads.emplace(task.path().filename().string(), running);
    }
    return threads;
}

// The processor time this input's pages' threads have spent since it was made: the threads
// named "script-page" now, each from when it was first seen (one that ended since counts no
// more), less those of earlier inputs' pages, which may still be ending.
class PageThreadsTime {
public:
    explicit PageThreadsTime(std::map<std::string, double> earlier) : earlier_(std::move(earlier)) { spent(); }

    double spent() {
        double total = 0;
        for (const auto& [id, running] : pageThreads()) {
            if (earlier_.count(id)) continue;
            const auto [seen, first] = since_.try_emplace(id, running);
            total += (running - seen->second) / 1e9;
            spentBy_[id] = (running - seen->second) / 1e9;
        }
        return total;
    }

    // Each thread counted and its seconds, for a finding's report.
    std::string report() const {
        std::string text;
        for (const auto& [id, seconds] : spentBy_) {
            char part[64];
            std::snprintf(part, sizeof part, " %s:%.2fs", id.c_str(), seconds);
            text += part;
        }
        return text;
    }

private:
    std::map<std::string, double> earlier_;  // the page threads there before the input began
    std::map<std::string, double> since_;    // thread id -> its nanoseconds when first seen
    std::map<std::string, double> spentBy_;  // thread id -> its seconds counted so far
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CallWatch& watch = callWatch();
    watch.beginInput();
    const int heapsBefore = ScriptContext::heapsAlive();
    static const int heapsAtFirstInput = heapsBefore;
    std::map<std::string, double> earlierPages = pageThreads();
    const double inputStarted = seconds(CLOCK_MONOTONIC);
    {
        Page page;
        size_t calls = 0;
        std::string script;
        bool scripted = false;
        auto runPending = [&](const char* address) {
            if (!scripted) return;
            if (!page.context) open(page);
            runScript(page, script, address);
            script.clear();
            scripted = false;
        };
        for (const std::string& line : fuzz::lines(fuzz::text(data, size))) {
            if (calls >= kMaxCalls || seconds(CLOCK_MONOTONIC) - inputStarted > kInputSeconds) break;
            if (line.empty() || line[0] != '@') {
                script += line;
                script += '\n';
                scripted = true;
                continue;
            }
            const size_t space = line.find(' ');
            Call call{line.substr(1, space == std::string::npos ? std::string::npos : space - 1),
                      space == std::string::npos ? std::string() : line.substr(space + 1)};
            ++calls;
            runPending(call.name == "src" ? kScriptAddress : kPageAddress);
            if (!page.context) open(page);
            perform(page, call);
        }
        runPending(kPageAddress);
        if (!page.context) open(page);
        if (!page.loaded) {
            contentLoaded(page);
            load(page);
        }
        if (!page.left) unload(page);
        callWatch().call("~ScriptContext", 1, [&] { page.context.reset(); });
    }
    // A heap ends on its page's thread soon after its context and values went: within a run
    // and the grace of the pages' threads' own processor time, as a call; a loaded machine
    // that runs them seldom stretches the wait, not that. An abandoned page unwinds at a low
    // priority, which a loaded machine stretches in real time past the input's time-out: such
    // a heap may still end during the inputs after, but no more of them may be left than the
    // pages that may unwind at once.
    PageThreadsTime pages(std::move(earlierPages));
    const double wallBy = seconds(CLOCK_MONOTONIC) + kHeapEndWaitSeconds;
    double spent = 0;
    while (ScriptContext::heapsAlive() > heapsBefore && spent < kRunLimitSeconds + kCallGraceSeconds &&
           seconds(CLOCK_MONOTONIC) < wallBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        spent = pages.spent();
    }
    const int alive = ScriptContext::heapsAlive();
    if (alive > heapsBefore && spent >= kRunLimitSeconds + kCallGraceSeconds) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "the input: %d heaps alive after their pages' threads spent a run's processor time, %d "
                      "before; %.2f s of real time waited; threads:%s",
                      alive, heapsBefore, seconds(CLOCK_MONOTONIC) - (wallBy - kHeapEndWaitSeconds),
                      pages.report().c_str());
        fuzz::broken(text, __FILE__, __LINE__);
    }
    if (alive > heapsAtFirstInput + kMaxHeapsLeftEnding) {
        fail("%s: %.0f heaps alive after their contexts went, %.0f at the first input", "the inputs",
             static_cast<double>(alive), static_cast<double>(heapsAtFirstInput));
    }
    return 0;
}
