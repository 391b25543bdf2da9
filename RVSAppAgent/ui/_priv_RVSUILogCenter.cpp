#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"

#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "RVSAppAgent/ui/_priv_RVSUIDataItem.h"

namespace rvs {

_priv_RVSUILogCenter& _priv_RVSUILogCenter::sharedObject() {
    static auto* center = new _priv_RVSUILogCenter;
    return *center;
}

void _priv_RVSUILogCenter::log_UIData(const std::shared_ptr<_priv_RVSUIDataListOfScope>& data,
                                      const std::string& scope,
                                      const std::shared_ptr<_priv_RVSTraceTreeList>& traceData) {
    {
        std::lock_guard guard(mutex_);
        if (data) {
            auto& pending = uiDatas_[scope];
            if (pending) pending->add(*data);
            else pending = data;
            pendingUIData_ = true;
        }
    }
    log_traceData(traceData);
}

void _priv_RVSUILogCenter::log_traceData(const std::shared_ptr<_priv_RVSTraceTreeList>& traceData) {
    if (!traceData) return;
    std::lock_guard guard(mutex_);
    traceDatas_.push_back(traceData);
    pendingTraceData_ = true;
}

std::map<std::string, std::shared_ptr<_priv_RVSUIDataListOfScope>> _priv_RVSUILogCenter::uiDatas() const {
    std::lock_guard guard(mutex_);
    return uiDatas_;
}

std::vector<std::shared_ptr<_priv_RVSTraceTreeList>> _priv_RVSUILogCenter::traceDatas() const {
    std::lock_guard guard(mutex_);
    return traceDatas_;
}

}  // namespace rvs
