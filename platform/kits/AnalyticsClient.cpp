/*
 * Keeps one in-memory record of configuration, profile, version, start flag and log entries; page
 * and event calls share a single append path. Every access to the record holds the mutex and
 * readers get copies, so later calls don't change a result already returned. start() only sets a
 * flag: entries are recorded without it too.
 */
#include "platform/kits/AnalyticsClient.h"

#include <algorithm>

AnalyticsClient& AnalyticsClient::shared() {
    static AnalyticsClient client;
    return client;
}

void AnalyticsClient::configure(const std::string& appKey, const std::string& channel) {
    std::lock_guard lock(mutex_);
    record_.appKey = appKey;
    record_.channel = channel;
}

void AnalyticsClient::start() {
    std::lock_guard lock(mutex_);
    record_.started = true;
}

void AnalyticsClient::profileSignIn(const std::string& profile) {
    std::lock_guard lock(mutex_);
    record_.profile = profile;
}

void AnalyticsClient::setAppVersion(const std::string& version) {
    std::lock_guard lock(mutex_);
    record_.appVersion = version;
}

// Takes the lock itself, and mutex_ is not recursive, so a caller must not already hold it.
void AnalyticsClient::add(Entry::Kind kind, const std::string& name) {
    std::lock_guard lock(mutex_);
    record_.entries.push_back({kind, name});
}

void AnalyticsClient::beginLogPageView(const std::string& page) { add(Entry::PageBegin, page); }
void AnalyticsClient::endLogPageView(const std::string& page) { add(Entry::PageEnd, page); }
void AnalyticsClient::event(const std::string& eventId) { add(Entry::Event, eventId); }

AnalyticsClient::Record AnalyticsClient::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::vector<std::string> AnalyticsClient::openPages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> open;
    for (const auto& e : record_.entries) {
        if (e.kind == Entry::PageBegin) {
            open.push_back(e.name);
        } else if (e.kind == Entry::PageEnd) {
            // Searching from the back closes the latest open page of that name: with A, B, A open,
            // ending A leaves A, B. An end with no matching begin is ignored.
            auto it = std::find(open.rbegin(), open.rend(), e.name);
            if (it != open.rend()) open.erase(std::next(it).base());
        }
    }
    return open;
}

void AnalyticsClient::reset() {
    std::lock_guard lock(mutex_);
    // Drops the configuration and the start flag along with the entries.
    record_ = {};
}
