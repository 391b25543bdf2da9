/*
 * Keeps one bounded, process-wide queue of socket events and turns it into upload rows. An event
 * handed to the shared object is first tested against the configured host filter, then appended
 * under the write lock, where the oldest gives way once the bound is passed. Rendering reads under
 * the shared lock and leaves the queue as it is; emptying it is a separate call.
 */
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "platform/runtime/Message.h"

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketRawItems, "_priv_RVSVexaSocketRawItems", rvs::_priv_RVS_Lock)

namespace rvs {

namespace {

// How a missing text prints in the targets, as the collector has always received it.
std::string textOrNull(const std::optional<std::string>& text) { return text.value_or("(null)"); }

}  // namespace

_priv_RVSVexaSocketRawItems& _priv_RVSVexaSocketRawItems::sharedObject() {
    // Never destroyed: the socket recorders may log on any thread until the process exits.
    static auto* items = new std::shared_ptr<_priv_RVSVexaSocketRawItems>(
        std::make_shared<_priv_RVSVexaSocketRawItems>());
    return **items;
}

void _priv_RVSVexaSocketRawItems::logRawSocketEvent(_priv_RVSVexaSocketRawItem item) {
    // The filter runs before the write lock is taken, so matching a host does not hold up other
    // threads that log.
    const auto values = _priv_RVSConfig::sharedConfig().values();
    if (values->ActionFilter) {
        // An event without a host counts as not matching: mode 1 drops it and any other mode keeps
        // it.
        const bool matches = item.hostName && values->ActionFilter->isMatch(*item.hostName, -1);
        const bool keepMatches = values->actionURLMatchMode == 1;
        if (matches != keepMatches) return;
    }
    RVSWriteLocked guard(*this);
    socketRawItems_.push_back(std::move(item));
    // Each call adds one event, so a single pop restores the bound: the 1001st event pushes out
    // the first.
    if (socketRawItems_.size() > kRVSMaxSocketRawEvents) socketRawItems_.pop_front();
}

std::string _priv_RVSVexaSocketRawItems::targetText(const _priv_RVSVexaSocketRawItem& item) {
    if (item.eventType == kRVSSocketEventDNS) {
        if (item.errorCode != 0) return textOrNull(item.hostName);
        return textOrNull(item.hostName) + "/" + textOrNull(item.ip);
    }
    const std::string endpoint = textOrNull(item.ip) + ":" + std::to_string(item.port);
    return item.hostName ? *item.hostName + "/" + endpoint : endpoint;
}

platform::PlistArray _priv_RVSVexaSocketRawItems::render() {
    RVSReadLocked guard(*this);
    platform::PlistArray rows;
    rows.reserve(socketRawItems_.size());
    for (const auto& item : socketRawItems_) {
        rows.push_back(platform::PlistArray{item.eventType, targetText(item), item.duration, item.errorCode,
                                            std::string()});
    }
    return rows;
}

void _priv_RVSVexaSocketRawItems::clear() {
    RVSWriteLocked guard(*this);
    socketRawItems_.clear();
}

size_t _priv_RVSVexaSocketRawItems::count() {
    RVSReadLocked guard(*this);
    return socketRawItems_.size();
}

}  // namespace rvs
