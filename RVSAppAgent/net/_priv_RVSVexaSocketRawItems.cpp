#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"

namespace rvs {

namespace {

std::string targetOf(const RVSSocketRawEvent& event) {
    std::string target = event.host.value_or("");
    if (event.ip) target += (target.empty() ? "" : "/") + *event.ip;
    if (event.port) target += ":" + std::to_string(*event.port);
    return target;
}

}  // namespace

_priv_RVSVexaSocketRawItems& _priv_RVSVexaSocketRawItems::sharedObject() {
    static _priv_RVSVexaSocketRawItems items;
    return items;
}

void _priv_RVSVexaSocketRawItems::add(RVSSocketRawEvent event) {
    std::lock_guard guard(mutex_);
    events_.push_back(std::move(event));
}

platform::PlistArray _priv_RVSVexaSocketRawItems::render() const {
    std::lock_guard guard(mutex_);
    platform::PlistArray rows;
    for (const auto& event : events_) {
        rows.push_back(platform::PlistArray{static_cast<int32_t>(event.type), targetOf(event), event.duration,
                                            event.errorCode, std::string()});
    }
    return rows;
}

void _priv_RVSVexaSocketRawItems::clear() {
    std::lock_guard guard(mutex_);
    events_.clear();
}

}  // namespace rvs
