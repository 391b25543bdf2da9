// The UI log centre: keeps the aggregates and slow-screen trace trees that closed screen
// windows leave, and at each data upload (on the upload thread) has the window buffer
// commit, then posts "uiPerfMetrics" and the pair "uiTraceData"/"uiTraceDataV2".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace rvs {

class _priv_RVSTraceTreeList;
class _priv_RVSUIDataListOfScope;

// A scope counted more than this many windows is never posted: the build drops what
// holds it and starts afresh.
inline constexpr int64_t kRVSMaxWindowsOfScope = 1000;
// Slow-screen trace lists kept between uploads; the oldest go first.
inline constexpr size_t kRVSMaxTraceLists = 100;
// How long a finished window may wait for its admission to the window buffer (a task on
// a global queue, which a loaded process may starve): other-work calls are kept that much
// longer for it to claim.
inline constexpr int64_t kRVSAdmissionSlackMs = 60000;

class _priv_RVSUILogCenter {
public:
    // Never destroyed: windows may close on the upload thread while the process exits.
    // Made on first use, when it starts answering the data-upload notification.
    static _priv_RVSUILogCenter& sharedObject();

    // A closed window: its aggregates merge into the pending list of the scope (or become
    // it), and a slow window's trees join the trace lists. Nothing for no data.
    void log_UIData(const std::shared_ptr<_priv_RVSUIDataListOfScope>& data, const std::string& scope,
                    const std::shared_ptr<_priv_RVSTraceTreeList>& traceData);
    void log_traceData(const std::shared_ptr<_priv_RVSTraceTreeList>& traceData);

    // The data upload: nothing while the agent is off or before the handshake.
    void onNotification_post();
    // Commits the window buffer; sweeps the finished trees of the other-work list while no
    // screen phase is open.
    void prepare();
    // At every tick of the upload loop, upload or not: drops the other-work calls that no
    // window can claim any more, those that ended before the oldest buffered window began
    // and before any window still open or to come may begin (windows last less than
    // kRVSLongestWindowMs, and admission may take kRVSAdmissionSlackMs).
    void sweepOtherWork();

    // The "uiPerfMetrics" payload, or nothing; `token` is this build's number either way.
    std::optional<platform::Json> getPostData_UI(int32_t& token);
    // Folds the pending lists into the unacknowledged buffer.
    void UI_mergeBuf();
    // Drops the unacknowledged buffer when `token` is the latest build's.
    void UI_onSuccessWithToken(int32_t token);
    // "uiTraceData" from the first uiTraces lists (all lists are taken), or nothing.
    std::optional<platform::Json> getPostData_trace();
    // "uiTraceDataV2" from the interface events, or nothing.
    std::optional<platform::Json> getPostData_traceV2();
    void postUIDataToServer(const std::string& url);
    void postUITraceDataToServer(const std::string& url);

    // Writes `object` as indented JSON to a plain file name in the documents folder;
    // false for a name that is empty, ".", ".." or holds "/", or when the write fails.
    bool saveData(const platform::Json& object, const std::string& fileName) const;

    // Copies, taken under the centre's lock.
    std::map<std::string, std::shared_ptr<_priv_RVSUIDataListOfScope>> uiDatas() const;
    std::vector<std::shared_ptr<_priv_RVSTraceTreeList>> traceDatas() const;
    bool hasUnacknowledgedBuffer() const;
    int32_t Ftoken() const { return Ftoken_; }

    bool isNeedToUploadUIData() const;
    bool isNeedToUploadUITraceData() const;

private:
    _priv_RVSUILogCenter();
    using ScopeMap = std::map<std::string, std::shared_ptr<_priv_RVSUIDataListOfScope>>;
    void mergeLocked(ScopeMap& into, ScopeMap&& from);

    // Held by prepare and sweepOtherWork, so that a sweep never drops what the windows of a
    // commit under way (a flush from another thread) are claiming; taken before mutex_.
    std::mutex claimMutex_;
    mutable std::mutex mutex_;  // guards uiDatas_, Fbuf_ and traceDatas_; nothing is closed or posted under it
    ScopeMap uiDatas_;
    std::optional<ScopeMap> Fbuf_;
    std::deque<std::shared_ptr<_priv_RVSTraceTreeList>> traceDatas_;
    std::atomic<int32_t> Ftoken_{0};
};

}  // namespace rvs
