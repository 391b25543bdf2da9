// The usage-analytics client, local: it records its configuration, the signed-in
// profile, the app version, page begins and ends and events, in order. Any
// thread may call it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class AnalyticsClient {
public:
    struct Entry {
        enum Kind { PageBegin, PageEnd, Event } kind;
        std::string name;
        bool operator==(const Entry&) const = default;
    };
    struct Record {
        std::string appKey, channel, profile, appVersion;
        bool started = false;
        std::vector<Entry> entries;
    };

    static AnalyticsClient& shared();
    void configure(const std::string& appKey, const std::string& channel);
    void start();
    void profileSignIn(const std::string& profile);
    void setAppVersion(const std::string& version);
    void beginLogPageView(const std::string& page);
    void endLogPageView(const std::string& page);
    void event(const std::string& eventId);

    Record record() const;
    // Pages begun and not yet ended, in the order begun.
    std::vector<std::string> openPages() const;
    void reset();

private:
    void add(Entry::Kind kind, const std::string& name);
    mutable std::mutex mutex_;  // guards record_
    Record record_;
};
