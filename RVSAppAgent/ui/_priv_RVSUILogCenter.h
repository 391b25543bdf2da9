// The UI log centre: holds the UI performance and UI trace data of the UI monitoring
// and tells the upload thread whether any waits for upload.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rvs {

class _priv_RVSTraceTreeList;
class _priv_RVSUIDataListOfScope;

class _priv_RVSUILogCenter {
public:
    // Never destroyed: windows may close on the upload thread while the process exits.
    static _priv_RVSUILogCenter& sharedObject();

    // A closed window: its aggregates merge into the pending list of the scope (or become
    // it), and a slow window's trees join the trace lists. Nothing for no data.
    void log_UIData(const std::shared_ptr<_priv_RVSUIDataListOfScope>& data, const std::string& scope,
                    const std::shared_ptr<_priv_RVSTraceTreeList>& traceData);
    void log_traceData(const std::shared_ptr<_priv_RVSTraceTreeList>& traceData);

    // Copies, taken under the centre's lock.
    std::map<std::string, std::shared_ptr<_priv_RVSUIDataListOfScope>> uiDatas() const;
    std::vector<std::shared_ptr<_priv_RVSTraceTreeList>> traceDatas() const;

    bool isNeedToUploadUIData() const { return pendingUIData_; }
    bool isNeedToUploadUITraceData() const { return pendingTraceData_; }
    // Set when data is stored, cleared once that data is sent.
    void setNeedToUploadUIData(bool pending) { pendingUIData_ = pending; }
    void setNeedToUploadUITraceData(bool pending) { pendingTraceData_ = pending; }

private:
    mutable std::mutex mutex_;  // guards uiDatas_ and traceDatas_; no window is closed under it
    std::map<std::string, std::shared_ptr<_priv_RVSUIDataListOfScope>> uiDatas_;
    std::vector<std::shared_ptr<_priv_RVSTraceTreeList>> traceDatas_;
    std::atomic<bool> pendingUIData_{false}, pendingTraceData_{false};
};

}  // namespace rvs
