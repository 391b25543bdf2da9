// The UI log centre: holds the UI performance and UI trace data of the UI monitoring
// and tells the upload thread whether any waits for upload.
#pragma once

#include <atomic>

namespace rvs {

class _priv_RVSUILogCenter {
public:
    static _priv_RVSUILogCenter& sharedObject();

    bool isNeedToUploadUIData() const { return pendingUIData_; }
    bool isNeedToUploadUITraceData() const { return pendingTraceData_; }
    // Set by the UI monitoring when it stores data, cleared once that data is sent.
    void setNeedToUploadUIData(bool pending) { pendingUIData_ = pending; }
    void setNeedToUploadUITraceData(bool pending) { pendingTraceData_ = pending; }

private:
    std::atomic<bool> pendingUIData_{false}, pendingTraceData_{false};
};

}  // namespace rvs
