// Everything here runs on the upload thread except log_UIData, which closing windows call
// (also on the upload thread, from the commit), and the two questions of the upload loop.
// UI performance data stays until the collector acknowledges the build that carried it;
// trace lists and interface events are sent at most once.
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"

#include <algorithm>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "RVSAppAgent/ui/_priv_RVSUIDataItem.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"

namespace rvs {

namespace {

using platform::Json;

Json uiPayloadDev() {
    const auto probe = RVSAgentState::probe();
    return platform::jsonFromPlist(probe ? probe->getDynamicData() : platform::PlistArray{});
}

// Trace2UIData adds to row 0 once per closed window, so its count is the number of windows merged
// into the list. The list must already hold that row.
int64_t windowsOf(const _priv_RVSUIDataListOfScope& list) { return list.UIDataList()[0]->count; }

// Cuts off the fraction: 1999.0 gives 1. Casting a double too large for int32_t directly would be
// undefined, hence the step through int64_t.
int32_t wholeSecondsOfMs(double ms) { return static_cast<int32_t>(static_cast<int64_t>(ms / 1000.0)); }

}  // namespace

_priv_RVSUILogCenter& _priv_RVSUILogCenter::sharedObject() {
    static auto* center = new _priv_RVSUILogCenter;
    return *center;
}

_priv_RVSUILogCenter::_priv_RVSUILogCenter() {
    // The observer stays for the process, as the centre does.
    NSNotificationCenter::defaultCenter()->addObserverForName(kRVSDataUploadNotification, nullptr, nullptr,
                                                               [this](const auto&) { onNotification_post(); });
}

// The lock ends before log_traceData, which takes the same non-recursive mutex. The list passed in
// may become the pending one and collect later windows, so the caller must be done changing it.
void _priv_RVSUILogCenter::log_UIData(const std::shared_ptr<_priv_RVSUIDataListOfScope>& data,
                                      const std::string& scope,
                                      const std::shared_ptr<_priv_RVSTraceTreeList>& traceData) {
    if (data) {
        std::lock_guard guard(mutex_);
        mergeLocked(uiDatas_, ScopeMap{{scope, data}});
    }
    log_traceData(traceData);
}

void _priv_RVSUILogCenter::log_traceData(const std::shared_ptr<_priv_RVSTraceTreeList>& traceData) {
    if (!traceData) return;
    std::lock_guard guard(mutex_);
    traceDatas_.push_back(traceData);
    // No upload may run for a long time (disabled agent, no handshake): keep the newest.
    if (traceDatas_.size() > kRVSMaxTraceLists) traceDatas_.pop_front();
}

// Needs mutex_ held. Keys of `from` stay behind, with null pointers where the list moved, so a map
// that lives on must be cleared: merging it again would dereference them.
void _priv_RVSUILogCenter::mergeLocked(ScopeMap& into, ScopeMap&& from) {
    for (auto& [scope, list] : from) {
        auto& held = into[scope];
        if (held) held->add(*list);
        else held = std::move(list);
    }
}

// A missing URL returns before prepare, so the windows stay in their buffer. prepare precedes the
// posts because closing the windows fills the lists they send.
void _priv_RVSUILogCenter::onNotification_post() {
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled() || RVSCollectorNotInitialized()) return;
    const auto url = RVSUploadDataURL();
    if (!url) return;
    prepare();
    postUIDataToServer(*url);
    postUITraceDataToServer(*url);
}

// The sweep follows the commit because the windows claim their calls from the other-work list
// while committing.
void _priv_RVSUILogCenter::prepare() {
    std::lock_guard claiming(claimMutex_);
    _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();
    auto stack = RVSUIAssistantStack();
    auto otherWork = RVSOtherWorkTraceList();
    if (stack && otherWork && stack->isEmpty()) otherWork->removeClosedTree();
}

// At 1000000 ms the horizon is 1000000 - 120000 - 60000 = 820000; a buffered window that began at
// 790000 pulls it back to 790000. buff() admits the windows handed over first, so they count too.
void _priv_RVSUILogCenter::sweepOtherWork() {
    auto otherWork = RVSOtherWorkTraceList();
    if (!otherWork) return;
    std::lock_guard claiming(claimMutex_);
    int64_t horizon = platform::Clock::current().nowMs() - kRVSLongestWindowMs - kRVSAdmissionSlackMs;
    for (const auto& window : _priv_RVSVEXA_VCSBuffer::sharedObj().buff()) {
        horizon = std::min<int64_t>(horizon, window->startTime);
    }
    otherWork->dropEndedBefore(horizon);
}

// Makes no limit check; getPostData_UI does that at the next build.
void _priv_RVSUILogCenter::UI_mergeBuf() {
    std::lock_guard guard(mutex_);
    if (!Fbuf_) Fbuf_.emplace();
    mergeLocked(*Fbuf_, std::move(uiDatas_));
    uiDatas_.clear();
}

// Builds from the unacknowledged buffer plus the pending lists, so data whose post failed goes out
// again with newer windows merged in. The token rises even when nothing is returned.
std::optional<Json> _priv_RVSUILogCenter::getPostData_UI(int32_t& token) {
    token = ++Ftoken_;
    Json views = Json::array(), components = Json::array(), classified = Json::array();
    double from = static_cast<double>(platform::Clock::current().nowMs()) + 1000, to = 0;
    {
        std::lock_guard guard(mutex_);
        // A scope past the limit would hold every later payload back, since counts only
        // grow while the buffer waits: drop the unacknowledged part and build afresh.
        if (Fbuf_) {
            // Tested before merging so that only the old part is lost: with 990 unacknowledged and
            // 11 pending windows, 1001 in all, the 990 go and the 11 are sent. One such scope
            // drops the buffer of every scope.
            const bool tooMany = std::any_of(Fbuf_->begin(), Fbuf_->end(), [&](const auto& entry) {
                auto pending = uiDatas_.find(entry.first);
                const int64_t more = pending == uiDatas_.end() ? 0 : windowsOf(*pending->second);
                return windowsOf(*entry.second) + more > kRVSMaxWindowsOfScope;
            });
            if (tooMany) {
                RVSDebugLog(3, "getPostData_UI: more than %d windows of a scope, unacknowledged data dropped",
                            static_cast<int>(kRVSMaxWindowsOfScope));
                Fbuf_.reset();
            }
        }
        if (!Fbuf_) {
            if (uiDatas_.empty()) return std::nullopt;
            Fbuf_.emplace(std::move(uiDatas_));
            uiDatas_.clear();
        } else {
            mergeLocked(*Fbuf_, std::move(uiDatas_));
            uiDatas_.clear();
        }
        // Catches a scope whose pending windows alone pass the limit. They have already moved into
        // the buffer, so dropping it loses the pending data of all scopes.
        for (const auto& [scope, list] : *Fbuf_) {
            if (windowsOf(*list) > kRVSMaxWindowsOfScope) {
                RVSDebugLog(3, "getPostData_UI: more than %d windows of a scope, data dropped",
                            static_cast<int>(kRVSMaxWindowsOfScope));
                Fbuf_.reset();
                return std::nullopt;
            }
        }
        for (const auto& [scope, list] : *Fbuf_) {
            from = std::min(from, static_cast<double>(list->time_start.load()));
            to = std::max(to, static_cast<double>(list->time_finish.load()));
            const auto& rows = list->UIDataList();
            views.push_back(rows[0]->renderWithScope(std::nullopt));
            const std::string& name = rows[0]->key_name;
            for (size_t i = 1; i < rows.size(); ++i) classified.push_back(rows[i]->renderWithScope(name));
            for (const auto& [key, row] : list->componentDataList()) {
                // The "Other" row is the window minus its main-thread top-level calls and can fall
                // below zero when these overlap, as in 100 - 60 - 50 = -10; it is then left out.
                if (row->sum_time >= 0) components.push_back(row->renderWithScope(name));
            }
        }
    }
    Json payload = Json::object();
    payload["type"] = "uiPerfMetrics";
    payload["timeFrom"] = wholeSecondsOfMs(from);
    payload["timeTo"] = wholeSecondsOfMs(to);
    payload["interval"] = _priv_RVSConfig::sharedConfig().data_sent_interval();
    payload["dev"] = uiPayloadDev();
    payload["views"] = std::move(views);
    payload["components"] = std::move(components);
    payload["classifiedComponents"] = std::move(classified);
    payload["general"] = nullptr;
    return payload;
}

// If build 5 is posted and build 6 has merged more windows into the buffer by the time the reply
// comes, token 5 does not match and the buffer stays, newer windows included.
void _priv_RVSUILogCenter::UI_onSuccessWithToken(int32_t token) {
    std::lock_guard guard(mutex_);
    if (token == Ftoken_) Fbuf_.reset();
}

// The swap empties the queue under the lock; rendering runs outside it. A negative uiTraces means
// no limit. With 3 and five lists waiting, the three oldest are rendered and two are discarded; a
// list that renders to nothing still uses up its place.
std::optional<Json> _priv_RVSUILogCenter::getPostData_trace() {
    std::deque<std::shared_ptr<_priv_RVSTraceTreeList>> taken;
    {
        std::lock_guard guard(mutex_);
        if (traceDatas_.empty()) return std::nullopt;
        taken.swap(traceDatas_);
    }
    const int32_t wanted = _priv_RVSConfig::sharedConfig().uiTraces();
    const size_t n = wanted < 0 ? taken.size() : std::min(taken.size(), static_cast<size_t>(wanted));
    Json traces = Json::array();
    for (size_t i = 0; i < n; ++i) {
        if (auto render = taken[i]->render()) traces.push_back(platform::jsonFromPlist(*render));
    }
    if (traces.empty()) return std::nullopt;
    Json payload = Json::object();
    payload["type"] = "uiTraceData";
    payload["dev"] = uiPayloadDev();
    payload["uiTraces"] = std::move(traces);
    return payload;
}

std::optional<Json> _priv_RVSUILogCenter::getPostData_traceV2() {
    auto events = _priv_RVSVexaInterfaceEventLogger::shareObject().render();
    if (!events) return std::nullopt;
    Json payload = Json::object();
    payload["type"] = "uiTraceDataV2";
    payload["dev"] = uiPayloadDev();
    payload["uiTraces"] = platform::jsonFromPlist(*events);
    return payload;
}

// The post runs without mutex_, so a slow collector does not hold up closing windows. A reply with
// a "status" key acknowledges whatever its value; otherwise the buffer stays for the next build.
void _priv_RVSUILogCenter::postUIDataToServer(const std::string& url) {
    int32_t token = -1;
    const auto payload = getPostData_UI(token);
    if (RVSDebugLogEnabled()) {
        RVSDebugLog(3, "postUIDataToServer:postUIData=%s", payload ? platform::dumpJson(*payload) : std::string());
    }
    if (!payload) return;
    const auto reply = RVSPostToCollector(url, RVSCollectorCommonHeaders(), *payload);
    if (reply && reply->count("status") && token >= 0) UI_onSuccessWithToken(token);
}

// Both parts are built before the test, so one alone is enough. An absent part becomes an empty
// object, which keeps the trace lists first and the interface events second.
void _priv_RVSUILogCenter::postUITraceDataToServer(const std::string& url) {
    auto trace = getPostData_trace();
    auto events = getPostData_traceV2();
    if (!trace && !events) return;
    const Json pair =
        Json::array({trace ? std::move(*trace) : Json::object(), events ? std::move(*events) : Json::object()});
    if (RVSDebugLogEnabled()) RVSDebugLog(3, "RVSUILogCenter:postUITraceDataToServer=%s", platform::dumpJson(pair));
    RVSPostToCollector(url, RVSCollectorCommonHeaders(), pair);
}

// NUL is refused because a C file call would end the path there, and the name written would differ
// from the one checked.
bool _priv_RVSUILogCenter::saveData(const Json& object, const std::string& fileName) const {
    // Only a plain name: nothing may write outside the documents folder.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
        fileName.find('\0') != std::string::npos) {
        return false;
    }
    const std::string folder = platform::Sandbox::path("Documents");
    auto& files = NSFileManager::defaultManager();
    if (!files.createDirectoryAtPath(folder, true)) return false;
    return files.createFileAtPath(folder + "/" + fileName, platform::dumpJson(object, 4));
}

// Only the map is copied: its lists are the live ones, and later windows of a scope still merge
// into them.
std::map<std::string, std::shared_ptr<_priv_RVSUIDataListOfScope>> _priv_RVSUILogCenter::uiDatas() const {
    std::lock_guard guard(mutex_);
    return uiDatas_;
}

std::vector<std::shared_ptr<_priv_RVSTraceTreeList>> _priv_RVSUILogCenter::traceDatas() const {
    std::lock_guard guard(mutex_);
    return {traceDatas_.begin(), traceDatas_.end()};
}

bool _priv_RVSUILogCenter::hasUnacknowledgedBuffer() const {
    std::lock_guard guard(mutex_);
    return Fbuf_.has_value();
}

// Looks at pending data alone. Data that waits for an acknowledgement does not count here (see
// hasUnacknowledgedBuffer), nor do windows still in the window buffer.
bool _priv_RVSUILogCenter::isNeedToUploadUIData() const {
    std::lock_guard guard(mutex_);
    return !uiDatas_.empty();
}

bool _priv_RVSUILogCenter::isNeedToUploadUITraceData() const {
    std::lock_guard guard(mutex_);
    return !traceDatas_.empty();
}

}  // namespace rvs
