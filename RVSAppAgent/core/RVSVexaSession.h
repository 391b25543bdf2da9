// One usage session (foreground time, requests, page flows and custom events), its
// undone and done archives, and the reporter that sends finished sessions over Wi-Fi.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace platform {
class NotificationToken;
}

namespace rvs {

inline constexpr uint64_t kRVSMaxSessionSeconds = 86'400;
inline constexpr double kRVSDoneFolderCapMB = 2.0;
inline constexpr size_t kRVSSessionsPerReport = 5;

class RVSVexaSession : public NSCoding {
public:
    // Creates the undone and done folders when missing.
    RVSVexaSession();

    static std::string cacheFolder();  // <home>/Documents/RVSCache
    static std::string undoneFolder();
    static std::string doneFolder();

    void sessionStart();
    void sessionSuspend();
    void sessionContinue();
    void sessionFinished();
    void clearSession();
    void addRequest() { requestCount_.fetch_add(1, std::memory_order_relaxed); }

    // [start, duration, requests, page flows]
    platform::PlistArray render() const;

    // Read under the monitor: the upload thread changes the session while others look.
    uint64_t sessionTimeInSeconds() const;
    uint64_t sessionDuration() const;
    uint64_t requestCount() const { return requestCount_; }
    uint64_t suspendTime() const;
    platform::PlistArray customerEvents() const;

    bool saveToDiskAtPath(const std::string& path) const;
    static void removeSessionFromDiskAtPath(const std::string& path);

    std::string classNameForCoder() const override { return coderClassName(); }
    void encodeWithCoder(NSKeyedArchiver& coder) const override;
    static const char* coderClassName() { return "RVSVexaSession"; }
    static std::shared_ptr<RVSVexaSession> initWithCoder(NSKeyedUnarchiver& coder);

private:
    std::string undonePath() const;
    std::string donePath() const;

    // The session's monitor: guards every field but requestCount_. Suspend runs on a
    // background queue, the other changes on the upload thread.
    mutable std::recursive_mutex monitor_;
    uint64_t start_ = 0, duration_ = 0, suspendAt_ = 0, suspendTime_ = 0;
    std::atomic<uint64_t> requestCount_{0};
    platform::PlistArray pageFlows_, customerEvents_;
};

// The current session of the process (none until the first session decision).
std::shared_ptr<RVSVexaSession> RVSCurrentSession();
void RVSSetCurrentSession(std::shared_ptr<RVSVexaSession> session);
// The upload thread's decision at its start: continue the current session, or (after
// a long absence or at the first start) finish it or leftovers and start anew.
void RVSDecideSession(bool startsNew);

// Reports finished sessions (at most five per report, only over Wi-Fi) when the
// session-upload notification is posted.
class _priv_RVSVexaSessionReporter {
public:
    static _priv_RVSVexaSessionReporter& sharedInstance();
    void postSessionDataToServer();

private:
    _priv_RVSVexaSessionReporter();
    std::mutex monitor_;  // one report at a time
    std::shared_ptr<platform::NotificationToken> token_;
};

}  // namespace rvs
