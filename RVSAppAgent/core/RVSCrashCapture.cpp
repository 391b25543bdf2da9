/*
 * Writes a record for an uncaught exception, tries to send it, and prepares the context that the
 * signal handler puts into its own records. Installing sets up the signal side, puts both kinds of
 * handler in front and then publishes a first context. RVSNewCrashRecord serves both paths: an
 * exception record adds threads and images to it, while a refresh strips it of per-crash values
 * and publishes it as JSON. On an exception the terminate handler claims the crash through an
 * atomic thread id, puts the earlier handlers back, records, sends and chains on.
 */
#include "RVSAppAgent/core/RVSCrashCapture.h"

#include <execinfo.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashDescr.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Sandbox.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"
#include "platform/image/Symbols.h"
#include "platform/runtime/NSException.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

// Limits the lines in a record. The terminate handler captures up to 8 addresses more, and
// recordException cuts them off: a count of 108 gives 100 lines.
constexpr int kMaxExceptionFrames = 100;

std::mutex gInstallMutex;  // serialises installs, uninstalls and context refreshes
// Null until an install replaces a handler. It never holds RVSVexa_ExceptionHandler, because the
// install checks for that before it stores.
std::atomic<std::terminate_handler> gPreviousTerminate{nullptr};
// The first thread to enter the terminate handler, 0 before that. It is never reset, so later
// entries can tell whether they are the same thread or another one.
std::atomic<pid_t> gExceptionHandlingTid{0};
std::atomic<bool> gContextWanted{false};  // set by the first install: refreshes cost nothing before it

pid_t mainThreadTid() {
    if (auto port = RVSAgentState::mainThreadPort(); port && port->tid != 0) return port->tid;
    if (pid_t tid = NSThread::mainThread()->tid(); tid != 0) return tid;
    // On Linux the initial thread's id equals the process id, so this holds even before the other
    // two sources know the thread.
    return getpid();  // the initial thread
}

bool onMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == mainThreadTid(); }

std::string addressText(uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, address);
    return text;
}

std::optional<PlistDictionary> customerData() {
    // A crash may come while its owner holds the store's lock: a crashing thread never waits.
    return RVSAgentState::customerDataSnapshot(gExceptionHandlingTid.load() == 0);
}

std::string crashFilePath() {
    // Milliseconds are cut to whole seconds: 1700000000999 names the file 1700000000.crash.
    const auto seconds = static_cast<uint32_t>(platform::Clock::current().nowMs() / 1000);
    return RVSCrashFolderPath() + "/" + std::to_string(seconds) + ".crash";
}

// Rethrowing is how the type behind the pointer is recovered. The pointer must not be null; the
// terminate handler checks that before it records.
std::string exceptionReason(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const NSException& e) {
        return e.reason();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

[[noreturn]] void chainTerminate(std::terminate_handler previous) {
    // Skipping the agent's own handler prevents endless recursion. The abort covers both a missing
    // previous handler and one that returns.
    if (previous && previous != RVSVexa_ExceptionHandler) previous();
    std::abort();
}

void recordException(const std::exception_ptr& exception, void* const* addresses, int count) {
    RVSDebugLog(3, "\r\nhandle NSException\n\n");
    _priv_RVSVexaCrashInfo info = RVSNewCrashRecord(static_cast<int32_t>(RVSCPUUsagePercent()));
    info.crash_reason = exceptionReason(exception);
    auto current = NSThread::currentThread();
    PlistArray lines;
    for (auto& line : RVSSymbolLines(addresses, count < kMaxExceptionFrames ? count : kMaxExceptionFrames)) {
        lines.push_back(std::move(line));
    }
    // The thread that threw comes first in the list, with symbol lines; a sampled main thread
    // follows with bare hex addresses.
    info.backtraceList.push_back(PlistDictionary{{"rawBacktrace", std::move(lines)},
                                                 {"thread_name", current->name()},
                                                 {"thread_id", RVSThreadNumber(current->description())}});
    // A thread cannot sample itself, and on the main thread the entry above already holds its
    // stack.
    if (!onMainThread()) {
        uint64_t frames[crash_signal::kMaxFrames];
        // Sends the main thread a signal and waits a bounded number of polls for its walk. Without
        // an answer n is 0 and the record has no main thread entry.
        const size_t n = crash_signal::sampleMainThread(frames, crash_signal::kMaxFrames);
        if (n > 0) {
            PlistArray texts;
            for (size_t i = 0; i < n; ++i) texts.push_back(addressText(frames[i]));
            info.backtraceList.push_back(PlistDictionary{
                {"rawBacktrace", std::move(texts)}, {"thread_name", NSThread::mainThread()->name()}, {"thread_id", 1}});
        }
    }
    info.binaryImageList = RVSImageEntries();
    std::error_code ignored;
    // Replaces the time set by RVSNewCrashRecord, which was read before the symbol lookup and the
    // sampling.
    info.crash_tm = platform::Clock::current().nowSeconds();
    // With an error code a file system failure is ignored instead of thrown; an exception here
    // would leave the terminate handler before the save and the send.
    std::filesystem::create_directories(RVSCrashFolderPath(), ignored);
    info.saveToFile(crashFilePath());
}

}  // namespace

_priv_RVSVexaCrashInfo RVSNewCrashRecord(int32_t cpuUse) {
    _priv_RVSVexaCrashDescr description;
    description.setCPUUse(cpuUse);
    description.setUserAdditonInfo(customerData());
    _priv_RVSVexaCrashInfo info;
    info.dev_connectType = description.networkState();
    info.isOKInit = RVSHandshakeCount() >= 1;
    info.rpt_uuid = RVSAgentState::launchReportId();
    info.crash_tm = platform::Clock::current().nowSeconds();
    info.app_start_tm = RVSAgentState::appStartTime();
    info.app_ver = description.appVersion();
    info.app_SDK_ver = kRVSAgentVersion;
    info.dev_carrierName = description.operaBusiness();
    info.dev_netType = description.dev_netType();
    info.mainUUID = RVSMainImageUUID();
    info.systemVersion = description.systemVersion();
    info.crashOwner = _priv_RVSProbe::visibleViewController();
    PlistDictionary additional = description.render();
    PlistArray trail = RVSRenderUITrail(_priv_RVSConfig::sharedConfig().CRASH_TRAIL_NODES_MAX_COUNT());
    // The key is present only when there is a trail.
    if (!trail.empty()) additional["tr"] = std::move(trail);
    info.addtionalInfo = std::move(additional);
    return info;
}

PlistArray RVSImageEntries() {
    PlistArray entries;
    // Inside the loader's walk: another thread's dlclose cannot unmap what is read.
    platform::forEachLoadedImage([&](const platform::LoadedImage& image) {
        // Returning false continues with the next image, here and at the end; an image without a
        // header gets no entry.
        if (!image.header) return false;
        const auto range = platform::imageLoadedTextRange(image);
        PlistDictionary entry;
        entry["imageName"] = image.name;
        entry["img_vslide"] = static_cast<uint64_t>(image.slide);
        entry["txtAddr1"] = range.start;
        entry["txtAddr2"] = range.end;
        entry["arch"] = std::string(platform::imageArchitectureName(image));
        if (auto uuid = platform::imageUUID(image)) entry["uuid"] = *uuid;
        entries.emplace_back(std::move(entry));
        return false;
    });
    return entries;
}

std::vector<std::string> RVSSymbolLines(void* const* addresses, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(addresses[i]);
        const auto image = platform::imageContaining(addresses[i]);
        std::string imageName = image && !image->name.empty() ? image->name : "???";
        std::string symbol;
        uint64_t offset = 0;
        if (auto found = platform::symbolForAddress(addresses[i])) {
            symbol = found->name;
            offset = address - found->address;
        } else {
            // Without a symbol the line counts from the image's slide: address 0x7f0000001234 with
            // slide 0x7f0000000000 gives "0x7f0000000000 + 4660". Outside any image the base is 0
            // and the offset is the whole address.
            const uintptr_t base = image ? image->slide : 0;
            symbol = addressText(base);
            offset = address - base;
        }
        char head[96];
        std::snprintf(head, sizeof head, "%-4d%-36s0x%016" PRIxPTR " ", i, imageName.c_str(), address);
        lines.push_back(head + symbol + " + " + std::to_string(offset));
    }
    return lines;
}

void RVSRefreshCrashContext() {
    if (!gContextWanted) return;
    // The mutex is not recursive, so callers must not hold it.
    std::lock_guard guard(gInstallMutex);
    crash_signal::setEnabled(_priv_RVSConfig::sharedConfig().sdk_enabled());
    _priv_RVSVexaCrashInfo info = RVSNewCrashRecord(0);
    PlistDictionary context = info.dictionary();
    // These values belong to one crash; those of the moment of the refresh would be wrong in a
    // later record.
    for (const char* perCrash : {"crash_reason", "crash_tm", "binaryImageList", "backtraceList", "isOKInit", "systemLog"}) {
        context.erase(perCrash);
    }
    // The handler writes the trail from its own copy, which every append renews.
    if (auto* additional = context["addtionalInfo"].dictionaryValue()) additional->erase("tr");
    context["arch"] = std::string(platform::processArchitectureName());
    context["mainThreadName"] = NSThread::mainThread()->name();
    std::string json = RVSJSONString(context).value_or("{}");
    // A text over 64 KiB or with a line feed is not published, and the previous context stays in
    // force.
    crash_signal::setContext(json);
    crash_signal::setTrailCount(_priv_RVSConfig::sharedConfig().CRASH_TRAIL_NODES_MAX_COUNT());
}

void RVSInstallCrashHandlers() {
    {
        std::lock_guard guard(gInstallMutex);
        crash_signal::Setup setup;
        setup.homeFolder = platform::Sandbox::home();
        setup.loadGuardPath = _priv_RVSConfig::filePath(kRVSConfigLoadGuardFile);
        if (auto main = platform::mainImage()) setup.mainExecutable = main->path;
        setup.mainThreadTid = mainThreadTid();
        // Must precede installActions: the signal handler reads the paths and the main thread id
        // stored here.
        crash_signal::prepare(setup);

        const std::terminate_handler current = std::get_terminate();
        // Storing the agent's own handler as the previous one would lose the real one, so a
        // repeated install leaves the stored value alone.
        if (current == RVSVexa_ExceptionHandler) {
            RVSDebugLog(3, "\r\n********has already install RVSCrashHandler******\n\n");
        } else {
            // Stored before the switch, so that a terminate right after it already finds the
            // handler to chain to.
            gPreviousTerminate.store(current);
            std::set_terminate(RVSVexa_ExceptionHandler);
        }
        // The signal actions ask for the alternate stack, so it is registered before they are
        // installed.
        crash_signal::registerAlternateStack();
        if (!crash_signal::installActions()) RVSDebugLog(3, "Failed to register signal handler");
        // Only the first install registers the change handler. The flag must be set before the
        // refresh below, which would otherwise return at once.
        if (!gContextWanted.exchange(true)) {
            _priv_RVSConfig::setEnabledChangeHandler([](bool) { RVSRefreshCrashContext(); });
        }
    }
    // Runs after the block above has released gInstallMutex, which the refresh takes itself.
    RVSRefreshCrashContext();
}

// Takes no lock, since the terminate handler calls it and the crashing thread may itself hold
// gInstallMutex.
void RVSUninstallCrashHandlers() {
    // A terminate handler that someone set after the agent's stays in place.
    if (auto previous = gPreviousTerminate.load(); previous && std::get_terminate() == RVSVexa_ExceptionHandler) {
        std::set_terminate(previous);
    }
    crash_signal::restorePreviousActions();
}

void RVSSendCrashReportsNow() {
    const int32_t type = RVSCurrentNetworkType();
    // On any other network type nothing is sent and the saved record stays on disk.
    if (type != RVSNetworkWiFi && type != RVSNetwork3G && type != RVSNetworkLTE) return;
    _priv_RVSVexaCrashReporter::singletonObject()->sendFromCrashingThread();
}

void _priv_RVSVexaCrashHandler::install() {
    RVSDebugLog(3, "RVSVexaCrashHandler.installing...");
    RVSInstallCrashHandlers();
    RVSDebugLog(3, "RVSVexaCrashHandler.installing...OK!");
}

}  // namespace rvs

using namespace rvs;

extern "C" void RVSVexa_ExceptionHandler() {
    // The throw site is still on the stack: take it before anything else runs.
    void* addresses[kMaxExceptionFrames + 8];
    const int count = backtrace(addresses, kMaxExceptionFrames + 8);
    const std::terminate_handler previous = gPreviousTerminate.load();
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t handling = 0;
    // On failure the exchange leaves the winner's thread id in handling, which separates re-entry
    // from a second thread.
    if (!gExceptionHandlingTid.compare_exchange_strong(handling, self)) {
        // Entered again through a chained handler, or a second thread: the first ends the process.
        if (handling != self) {
            // Gives the first thread up to 5 seconds to save and send before this one aborts the
            // process; a re-entering thread aborts without waiting, as it would wait for itself.
            timespec pause{5, 0};
            nanosleep(&pause, nullptr);
        }
        std::abort();
    }
    const std::exception_ptr exception = std::current_exception();
    // Without an exception (a terminate for another reason) the abort that follows is
    // recorded by the signal handler.
    if (!exception) chainTerminate(previous);
    if (RVSCollectorNotInitialized()) _priv_RVSConfig::writeLoadGuardIfAbsent();
    // Done before recording, so that a fault while recording, or the final abort, goes to the
    // earlier handlers and does not produce a second record.
    RVSUninstallCrashHandlers();
    if (_priv_RVSConfig::sharedConfig().sdk_enabled()) {
        // Saved before the sending, so a failed or hanging delivery does not cost the record.
        recordException(exception, addresses, count);
        RVSSendCrashReportsNow();
    }
    chainTerminate(previous);
}
