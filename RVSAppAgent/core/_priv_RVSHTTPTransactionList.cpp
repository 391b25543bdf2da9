#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "RVSAppAgent/core/GZData.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSStoredTLSSessions.h"
#include "RVSAppAgent/core/RVSThreadMemory.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSRequestMessages.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockWait.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Message.h"

namespace rvs {

namespace {

constexpr double kMaxDurationMs = 600'000;
// The upload loop's longest sleep when the interval is longer: other work's ended calls
// are swept at least this often (they are kept three minutes anyway).
constexpr int64_t kLongestSleepMs = 60'000;
std::atomic<bool> gSessionStarted{false};
std::atomic<bool> gANRPosted{false};

double nowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

// What wakes the upload loops before their time: a cancel, a first handshake made on
// another thread. Never destroyed: a loop may still wait on it while the process exits.
struct UploadDoorbell {
    std::shared_ptr<platform::ClockWaitable> waitable = platform::ClockWaitable::create();
    uint64_t rings = 0;  // guarded by waitable->mutex
};

UploadDoorbell& doorbell() {
    static auto* bell = new UploadDoorbell;
    return *bell;
}

uint64_t doorbellRings() {
    auto& bell = doorbell();
    std::lock_guard guard(bell.waitable->mutex);
    return bell.rings;
}

// Sleeps until the clock reaches `untilMs` (ms since 1970), at most kLongestSleepMs, or
// until the bell rings after `seen` or `stop` holds.
template <class Stop>
void sleepUntil(double untilMs, uint64_t seen, Stop stop) {
    const auto& clock = platform::Clock::current();
    const double leftMs = std::clamp(untilMs - nowMs(), 0.0, static_cast<double>(kLongestSleepMs));
    const int64_t deadline = clock.monotonicNs() + static_cast<int64_t>(leftMs * 1e6);
    auto& bell = doorbell();
    std::unique_lock lock(bell.waitable->mutex);
    bell.waitable->waitUntil(lock, deadline, [&] { return bell.rings != seen || stop(); });
}

// The lowest address of the calling thread's stack; 0 when it cannot be read.
uintptr_t stackFloor() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    const bool read = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return read ? reinterpret_cast<uintptr_t>(low) : 0;
}

// Gives the kernel back the stack pages below the caller's frame: a pass's deepest calls
// (TLS, JSON) touch several that would stay resident through the sleep that follows. They
// fault in again on the next pass. The page below this frame stays for the call itself.
[[gnu::noinline]] void giveBackStackBelowHere(uintptr_t floor) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t end = (here - page) & ~(page - 1);
    if (floor == 0 || end <= floor) return;
    ::madvise(reinterpret_cast<void*>(floor), end - floor, MADV_DONTNEED);
}

// A cut at a byte count that backs off to the start of a UTF-8 sequence.
std::string cutUtf8(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// What recordPending reads of a transaction's request: its parameters when they are
// captured, and the whole request of a failure for the error aggregation.
bool readsRequestWhenStored(const _priv_RVSHTTPTransaction& item) {
    return item.statusCode >= 400 || _priv_RVSConfig::sharedConfig().capturesURLParams();
}

bool saneTimes(const RVSActionRow& row) {
    return row.tm_pnt_send >= 0 && row.tm_dur_firstP >= 0 && row.tm_dur_firstP <= kMaxDurationMs &&
           row.tm_dur_end <= kMaxDurationMs;
}

bool isSendable(const RVSActionRow& row) {
    if (!row.url || row.url->empty()) return false;
    const bool sane = saneTimes(row);
    if (!sane) RVSDebugLog(3, "skip:%s", row.getText());
    return sane;
}

}  // namespace

void RVSWakeUploadLoops() {
    auto& bell = doorbell();
    {
        std::lock_guard guard(bell.waitable->mutex);
        ++bell.rings;
    }
    bell.waitable->cv.notify_all();
}

bool RVSSessionStarted() { return gSessionStarted; }
void RVSSetSessionStarted(bool started) { gSessionStarted = started; }

_priv_RVSHTTPTransactionList::_priv_RVSHTTPTransactionList() = default;

std::shared_ptr<_priv_RVSHTTPTransactionList> _priv_RVSHTTPTransactionList::create() {
    std::shared_ptr<_priv_RVSHTTPTransactionList> list(new _priv_RVSHTTPTransactionList);
    std::weak_ptr<_priv_RVSHTTPTransactionList> weak = list;
    auto center = NSNotificationCenter::defaultCenter();
    list->dataToken_ = center->addObserverForName(kRVSDataUploadNotification, nullptr, nullptr, [weak](const auto&) {
        if (auto self = weak.lock()) self->postDataToServer();
    });
    list->memoryToken_ = center->addObserverForName(kRVSMemoryWarningNotification, nullptr, nullptr,
                                                    [weak](const auto&) {
                                                        if (auto self = weak.lock()) self->handleMemoryWarning();
                                                    });
    return list;
}

_priv_RVSHTTPTransactionList::~_priv_RVSHTTPTransactionList() {
    auto center = NSNotificationCenter::defaultCenter();
    center->removeObserver(dataToken_);
    center->removeObserver(memoryToken_);
}

void _priv_RVSHTTPTransactionList::logHTTPWithTranItem(const std::shared_ptr<_priv_RVSHTTPTransaction>& item) {
    if (!item) {
        RVSDebugLog(3, "-----Item is null ,logHTTPStartWithTranItem !!");
        return;
    }
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled()) return;
    // The agent's own requests are never its data, whichever hook saw them.
    const NSURLRequest* request = platform::rt::castObject<NSURLRequest>(item->anyObj.get());
    if (RVSIsPrivateRequest(request)) return;
    const bool notATransfer = item->statusCode >= 200 && item->statusCode <= 400 && item->urlNamesNoTransfer();
    if (notATransfer) return;
    static NSNotificationCenter::ObservedName name(kRVSHTTPActionFinishNotification);
    static NSNotificationCenter* const center = NSNotificationCenter::defaultCenter().get();  // never freed
    // Another library's request answers its URL through a message: asked only for a listener.
    if (center->hasObserverForName(name) &&
        (request ? request->URL() != nullptr : RVSMessageURL(item->anyObj.get()) != nullptr)) {
        center->postNotificationName(name, item);
    }
    handOver(item);
}

namespace {
thread_local _priv_RVSHTTPTransactionList::StoreLater* tStoreLater = nullptr;
// handOver and recordWaiting each change it once between their store and their look, in
// place of a full fence: their changes come one after the other, the later one seeing
// what the earlier one's thread had done, and ThreadSanitizer (which follows no fence)
// sees that order too.
std::atomic<uint64_t> gHandOverOrder{0};
}  // namespace

_priv_RVSHTTPTransactionList::StoreLater::StoreLater() : outer_(tStoreLater) { tStoreLater = this; }

_priv_RVSHTTPTransactionList::StoreLater::~StoreLater() {
    tStoreLater = outer_;
    if (!list_) return;
    std::unique_lock drain(list_->drainLock_, std::defer_lock);
    list_->recordWaiting(drain);
}

void _priv_RVSHTTPTransactionList::handOver(const std::shared_ptr<_priv_RVSHTTPTransaction>& item) {
    // The handing thread records what is waiting unless another one is at it: waking a
    // queue thread for every transaction cost a sequence of requests more than the
    // recording itself.
    StoreLater* later = tStoreLater;
    if (later && later->list_ && later->list_.get() != this) later = nullptr;  // it stores another list
    std::unique_lock drain(drainLock_, std::defer_lock);
    if (!later) drain.try_lock();
    if (!drain.owns_lock() && readsRequestWhenStored(*item)) {
        // Left for later or for the thread recording now, which reads the request then: a
        // mutable one must not change under it. One recorded at once is read before the
        // caller goes on.
        if (auto mutableRequest = std::dynamic_pointer_cast<NSMutableURLRequest>(item->anyObj)) {
            item->anyObj = mutableRequest->copy();
        } else if (item->anyObj && !platform::rt::castObject<NSURLRequest>(item->anyObj.get())) {
            // Another library's request goes on too (a redirect moves its URL): what it
            // answers now is kept.
            if (auto answered = RVSRequestOfObject(item->anyObj)) item->anyObj = std::move(answered);
        }
    }
    {
        std::lock_guard guard(pendingLock_);
        pending_.push_back(item);
        anyPending_.store(true, std::memory_order_relaxed);
    }
    // Pairs with a recorder letting go of drainLock_: either it sees this record waiting
    // or the try_lock below sees the lock free.
    gHandOverOrder.fetch_add(1, std::memory_order_acq_rel);
    if (later) {
        if (!later->list_) later->list_ = shared_from_this();
        return;
    }
    recordWaiting(drain);
}

void _priv_RVSHTTPTransactionList::recordWaiting(std::unique_lock<std::mutex>& drain) {
    for (;;) {
        if (!drain.owns_lock() && !drain.try_lock()) return;  // the holder looks again once it lets go
        recordPending();
        drain.unlock();
        // Whatever was handed over while this thread recorded is seen here, or its
        // handing thread found the lock free (pairs with handOver's).
        gHandOverOrder.fetch_add(1, std::memory_order_acq_rel);
        if (!anyPending_.load(std::memory_order_relaxed)) return;
    }
}

void _priv_RVSHTTPTransactionList::recordPending() {
    auto& batch = recording_;
    {
        std::lock_guard guard(pendingLock_);
        batch.swap(pending_);
        anyPending_.store(false, std::memory_order_relaxed);
    }
    // Loads the URL protocols re-issued (library ids 4 and 5) record file URLs in their local form.
    for (const auto& item : batch) {
        if (item->libClassId != 4 && item->libClassId != 5) continue;
        if (auto url = item->url(); url && RVSIsFileURLString(*url)) item->setUrl(RVSLocalFileURLString(url));
    }
    // Only the capturer is read here: the filters apply when an upload takes the rows.
    auto& config = _priv_RVSConfig::sharedConfig();
    const auto capturer = config.capturesURLParams() ? config.values()->urlParamsCapturer : nullptr;
    if (capturer) {
        for (const auto& item : batch) {
            if (const auto request = RVSRequestOfObject(item->anyObj)) {
                const auto headers = request->allHTTPHeaderFields();
                item->setUrlParams(capturer->getParamsFromURLString(
                    request->URL() ? std::optional(request->URL()->absoluteString()) : std::nullopt, &headers,
                    request->HTTPBody(), request->HTTPMethod()));
            }
        }
    }
    {
        std::lock_guard guard(listLock_);
        for (const auto& item : batch) {
            // The texts go from the record into the store without a copy of the row between.
            bool cut = false;
            auto store = [&](const RVSActionRow& figures, _priv_RVSHTTPTransaction::RowTexts texts) {
                if (!cut && texts[0] && texts[0]->size() > kRVSMaxRecordedURLLength) return false;
                if (saneTimes(figures)) texts[4] = nullptr;  // the content type is only for the text of the skip line
                store_.push(nextSeq_++, figures, texts);
                return true;
            };
            if (item->readRow(store)) continue;
            item->setUrl(cutUtf8(*item->url(), kRVSMaxRecordedURLLength));
            cut = true;
            item->readRow(store);
        }
    }
    auto session = RVSCurrentSession();
    for (const auto& item : batch) {
        if (item->statusCode >= 400) {
            // The error aggregation reads the request on its own queue: a mutable one goes
            // as a copy that cannot change under it.
            auto request = RVSRequestOfObject(item->anyObj);
            if (auto mutableRequest = std::dynamic_pointer_cast<NSMutableURLRequest>(request)) request = mutableRequest->copy();
            _priv_RVSErrorManager::sharedErrorManager().logErrorWithHTTPError(
                request,
                std::dynamic_pointer_cast<NSHTTPURLResponse>(item->response), item->responseData, item->ip);
        }
        item->response.reset();
        item->responseData.reset();
        item->anyObj.reset();
        item->request.reset();  // nothing reads it once recorded; the store keeps the row only
        if (session) session->addRequest();
    }
    requestTotalCount_.fetch_add(static_cast<int32_t>(batch.size()), std::memory_order_relaxed);
    batch.clear();
}

void _priv_RVSHTTPTransactionList::waitForRecordings() const {
    std::lock_guard drain(drainLock_);
    // Records what a thread handed over while the holder was finishing; the store is
    // const only to its readers.
    const_cast<_priv_RVSHTTPTransactionList*>(this)->recordPending();
}

size_t _priv_RVSHTTPTransactionList::count() const {
    // Counts what was handed over before the call, not only what the queue reached.
    waitForRecordings();
    std::lock_guard guard(listLock_);
    return store_.size();
}

void _priv_RVSHTTPTransactionList::handleMemoryWarning() {
    waitForRecordings();
    {
        std::lock_guard guard(listLock_);
        store_.clear();
    }
    _priv_RVSVexaSocketRawItems::sharedObject().clear();
}

void _priv_RVSHTTPTransactionList::checkLocalData() {
    const double limitMs = _priv_RVSConfig::sharedConfig().maxAgeOfData() * 1000.0;
    const double now = nowMs();
    waitForRecordings();
    std::lock_guard guard(listLock_);
    while (!store_.empty() && now - store_.sendTime(0) >= limitMs) store_.popFront();
}

void _priv_RVSHTTPTransactionList::openSession() { tmSessionStart_ = nowMs(); }

void _priv_RVSHTTPTransactionList::clearSession() {
    tmSessionStart_ = nowMs();
    tmSessionEnd_ = 0;
}

void _priv_RVSHTTPTransactionList::closeSession() {
    tmEnterBackground_ = nowMs();
    if (RVSCollectorNotInitialized()) return;
    tmSessionEnd_ = nowMs();
    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSDataUploadNotification);
}

void _priv_RVSHTTPTransactionList::loop_start() {
    std::lock_guard guard(threadMutex_);
    if (thread_ && thread_->isExecuting()) {
        threadCancelled_->store(true);
        tmEnterBackground_ = nowMs();
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::promise<void>>();
    threadDone_ = done->get_future().share();
    std::weak_ptr<_priv_RVSHTTPTransactionList> weak = weak_from_this();
    thread_ = NSThread::initWithBlock([weak, cancelled, done] {
        if (auto self = weak.lock()) self->uploadLoop(cancelled);
        done->set_value();
    });
    threadCancelled_ = cancelled;
    thread_->start();
    RVSWakeUploadLoops();  // a cancelled earlier thread ends now
}

void _priv_RVSHTTPTransactionList::loop_stop() {
    std::lock_guard guard(threadMutex_);
    if (threadCancelled_) threadCancelled_->store(true);
    thread_.reset();
    RVSWakeUploadLoops();
}

void _priv_RVSHTTPTransactionList::setIsCancelUploadThread(bool cancel) {
    cancelUploadThread_ = cancel;
    if (cancel) RVSWakeUploadLoops();
}

bool _priv_RVSHTTPTransactionList::waitForThreadEnd(std::chrono::milliseconds cap) {
    std::shared_future<void> done;
    {
        std::lock_guard guard(threadMutex_);
        done = threadDone_;
    }
    return !done.valid() || done.wait_for(cap) == std::future_status::ready;
}

void _priv_RVSHTTPTransactionList::uploadLoop(const std::shared_ptr<std::atomic<bool>>& cancelled) {
    std::lock_guard monitor(uploadMonitor_);
    // From the thread's start: the first pass holds the handshake.
    RVSPassFaults passFaults;
    NSThread::currentThread()->setName("rvs_Loop_uploadData");
    NSThread::sleepForTimeInterval(0.2);

    if (nowMs() - tmEnterBackground_ > kRVSSessionGapMs) gSessionStarted = false;
    const bool pageFlows = RVSAgentState::hasFeature(RVSOption_Session);
    const auto seconds = static_cast<uint64_t>(nowMs() / 1000);
    if (gSessionStarted) {
        if (pageFlows) _priv_RVSVexaPageInfoRecord::sharedInstance().dealWithDidEnterForeground(seconds, false);
        RVSDecideSession(false);
    } else {
        // The earlier session takes its rows when it is finished; the new one starts afresh.
        if (pageFlows && RVSCurrentSession()) {
            _priv_RVSVexaPageInfoRecord::sharedInstance().dealWithDidEnterForeground(seconds, true);
        }
        if (pageFlows) RVSDecideSession(true);
        gSessionStarted = true;
        RVSFetchCollectorHost();
        RVSInitMobileApp();
    }

    lastUploadTime_ = nowMs();
    const uintptr_t floor = stackFloor();
    bool crashCheckPending = true;
    auto center = NSNotificationCenter::defaultCenter();
    const auto stopped = [&] { return cancelUploadThread_.load() || cancelled->load(); };
    while (!stopped()) {
        // Read before the pass's checks: a ring during them makes the sleep below return.
        const uint64_t rings = doorbellRings();
        if (crashCheckPending && !RVSCollectorNotInitialized()) {
            auto reporter = RVSAgentState::crashReporter();
            if (reporter && reporter->rptCount() >= 1) {
                center->postNotificationName(kRVSCrashUploadNotification);
                crashCheckPending = false;
            }
        }
        // Hang records cached by earlier launches go once per process, after the first handshake.
        if (!RVSCollectorNotInitialized() && !gANRPosted.exchange(true)) {
            RVSVexa_iOSANRManager::shareInstance()->postANRDataToServer();
        }
        const auto& uiCenter = _priv_RVSUILogCenter::sharedObject();
        const bool uiDataWaiting = uiCenter.isNeedToUploadUIData() || uiCenter.isNeedToUploadUITraceData();
        const double now = nowMs();
        if ((now - lastUploadTime_) / 1000 >= _priv_RVSConfig::sharedConfig().data_sent_interval()) {
            lastUploadTime_ = now;
            checkLocalData();
            if (RVSAgentState::inBackground() && count() == 0 && _priv_RVSErrorManager::sharedErrorManager().ErrList() == 0 &&
                !uiDataWaiting) {
                RVSDebugLog(3, "background ,empty");
            } else {
                if (RVSCollectorNotInitialized()) RVSInitMobileApp();
                if (!RVSCollectorNotInitialized()) {
                    center->postNotificationName(kRVSDataUploadNotification);
                    center->postNotificationName(kRVSSessionUploadNotification);
                }
            }
        }
        // Without uploads (no collector) nothing else would empty it.
        _priv_RVSUILogCenter::sharedObject().sweepOtherWork();
        // Nothing but the interval has work for this thread: it sleeps until the next
        // upload is due (an upload was just made or skipped, so that is ahead). What the
        // pass's posts touched and freed (TLS buffers, libcurl's upload buffer, the body)
        // would stay resident through the sleep, and so would a kept collector connection
        // that the next upload comes too late to use and the pass's kept compressor.
        const double dueMs = lastUploadTime_ + _priv_RVSConfig::sharedConfig().data_sent_interval() * 1000.0;
        // After the pass's posts, not between the start's lookup and handshake: a file written.
        RVSWriteStoredTLSSessions();
        RVSCloseCollectorConnectionsIdleFor((dueMs - nowMs()) / 1000);
        _priv_RVSGZData::releaseKeptCompressor();
        dropSpareStorage();
        // A pass that made little resident leaves little to give back: the give-back would cost
        // more system calls and faults than it returns.
        if (passFaults.worthGivingBack()) {
            RVSGiveBackFreeArenaPages();
            giveBackStackBelowHere(floor);
        }
        passesEnded_.fetch_add(1);
        sleepUntil(dueMs, rings, stopped);
        passFaults.restart();
    }
}

platform::Json _priv_RVSHTTPTransactionList::getMetricData() {
    platform::Json metrics = platform::Json::object();
    const auto probe = RVSAgentState::probe();
    metrics["mem"] = static_cast<int64_t>(probe ? probe->getUsedMemAvg() : 0);
    RVSCPUTicks ticks;
    _priv_RVSDevice::getCPUInfo(&ticks);
    const uint64_t total = uint64_t{ticks.system} + ticks.user + ticks.nice + ticks.idle;
    auto percent = [total](uint64_t part) { return total == 0 ? int64_t{0} : static_cast<int64_t>(part * 100 / total); };
    metrics["cpu_sys"] = percent(ticks.system);
    metrics["cpu_user"] = percent(ticks.user);
    metrics["cpu"] = percent(uint64_t{ticks.system} + ticks.user + ticks.nice);
    if (tmSessionEnd_ > 0) {
        metrics["sd"] = static_cast<int64_t>((tmSessionEnd_ - tmSessionStart_) / 1000);
        metrics["req"] = static_cast<int64_t>(requestTotalCount_.load());
    }
    return metrics;
}

platform::Json _priv_RVSHTTPTransactionList::buildPayload(uint64_t* lastSeq) {
    auto& config = _priv_RVSConfig::sharedConfig();
    waitForRecordings();
    const auto filters = RVSConfiguredFilters::current();
    platform::PlistArray actions;
    uint64_t last = 0;
    {
        std::lock_guard guard(listLock_);
        RVSDebugLog(3, "transactions.count=%d", static_cast<int>(store_.size()));
        const int32_t max = config.maxCountOfActionToSent();
        const size_t n = max < 0 ? store_.size() : std::min(store_.size(), static_cast<size_t>(max));
        const bool testsRules = filters.actionFilter || filters.errorFilter;
        const RVSFilterBudget budget;
        for (size_t i = 0; i < n; ++i) {
            // Rows the rules' time did not reach go with the next upload; each takes at least one.
            if (testsRules && i > 0 && budget.spent()) break;
            auto item = store_.row(i);
            last = store_.seq(i);
            if (testsRules) {
                const std::string url = item.url.value_or("");
                if (filters.leavesOut(url)) {
                    RVSDebugLog(3, "-skip:%s", url);
                    continue;
                }
                if (filters.ignoresError(url, item.errCode)) {
                    item.statusCode = 200;
                    item.errCode = 0;
                    store_.setCodes(i, item.statusCode, item.errCode);  // a failed upload sends it so again
                }
            }
            if (isSendable(item)) item.addIntoArray(actions);
        }
    }
    if (lastSeq) *lastSeq = last;
    const auto probe = RVSAgentState::probe();
    platform::Json payload = platform::Json::object();
    payload["type"] = "networkPerfMetrics";
    payload["interval"] = config.data_sent_interval();
    payload["dev"] = platform::jsonFromPlist(probe ? probe->getDynamicData() : platform::PlistArray{});
    payload["actions"] = platform::jsonFromPlist(std::move(actions));
    payload["sockets"] = platform::jsonFromPlist(_priv_RVSVexaSocketRawItems::sharedObject().render());
    payload["metrics"] = getMetricData();
    payload["errs"] = platform::jsonFromPlist(_priv_RVSErrorManager::sharedErrorManager().getUploadErrors());
    return payload;
}

void _priv_RVSHTTPTransactionList::dropSpareStorage() {
    std::lock_guard guard(listLock_);
    store_.dropSpare();
}

void _priv_RVSHTTPTransactionList::removeBatch(uint64_t lastSeq) {
    std::lock_guard guard(listLock_);
    while (!store_.empty() && store_.seq(0) <= lastSeq) store_.popFront();
}

void _priv_RVSHTTPTransactionList::postDataToServer() {
    std::lock_guard monitor(uploadMonitor_);
    if (!RVSCollectorHost()) return;
    if (RVSCollectorNotInitialized()) {
        RVSInitMobileApp();
        if (RVSCollectorNotInitialized()) return;
    }
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled()) return;
    uint64_t lastSeq = 0;
    const auto payload = buildPayload(&lastSeq);
    if (RVSDebugLogEnabled()) RVSDebugLog(3, "postDataToServer:postData=%s", platform::dumpJson(payload));
    const auto url = RVSUploadDataURL();
    if (!url) return;
    const auto reply = RVSPostToCollector(*url, RVSCollectorCommonHeaders(), payload);
    _priv_RVSErrorManager::sharedErrorManager().freeUploadErrorsBuf(reply.has_value());
    _priv_RVSVexaSocketRawItems::sharedObject().clear();
    if (!reply || !reply->count("status")) return;
    // Only the batch that was sent leaves: entries recorded since carry later numbers.
    if (lastSeq > 0) removeBatch(lastSeq);
    if (tmSessionEnd_ > 0) requestTotalCount_ = 0;
}

}  // namespace rvs
