/*
 * Measures one stretch of app use in whole seconds and carries it through two folders until the
 * collector has it. sessionSuspend writes an archive to the undone folder and sessionContinue
 * deletes it again. sessionFinished works out the duration from the last suspend time and writes
 * to the done folder, from which the reporter posts and deletes. RVSDecideSession drives these
 * steps. A finish has to follow a suspend and come before clearSession, which wipes the times and
 * the start second that names both files.
 */
#include "RVSAppAgent/core/RVSVexaSession.h"

#include <algorithm>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSPrivateFolder.h"
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"

namespace rvs {

namespace {

uint64_t nowSeconds() { return static_cast<uint64_t>(platform::Clock::current().nowMs() / 1000); }

// Atomic, so a thread that loads the session holds its own reference and keeps it alive even if
// another thread stores a new one.
std::atomic<std::shared_ptr<RVSVexaSession>> gCurrentSession;

// Sessions left suspended by an earlier process are finished and their files deleted.
void finishUndoneSessions() {
    const std::string folder = RVSVexaSession::undoneFolder();
    auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    if (!names) return;
    for (const auto& name : names.value()) {
        const std::string path = folder + "/" + name;
        auto data = platform::readWholeFile(path, NSKeyedUnarchiver::kDefaultMaxBytes);
        if (data) {
            if (auto session = NSKeyedUnarchiver::unarchivedObjectOfClass<RVSVexaSession>(data.value())) {
                // The decoded session carries the times saved at its suspend, so finishing it here
                // gives the same duration as finishing it in its own process.
                session.value()->sessionFinished();
            }
        }
        // Deleted even when it could not be read or decoded, otherwise the same file would come
        // back at the next first start.
        RVSVexaSession::removeSessionFromDiskAtPath(path);
    }
}

}  // namespace

std::shared_ptr<RVSVexaSession> RVSCurrentSession() { return gCurrentSession.load(); }
void RVSSetCurrentSession(std::shared_ptr<RVSVexaSession> session) { gCurrentSession.store(std::move(session)); }

void RVSDecideSession(bool startsNew) {
    auto session = RVSCurrentSession();
    if (!startsNew) {
        if (session) session->sessionContinue();
        return;
    }
    if (session) {
        // The order matters: finishing archives the old times and events, clearing then deletes
        // the undone file by its old start second, and only after that may a new start time be
        // set.
        session->sessionFinished();
        session->clearSession();
        RVSVexaCustomerEventLogger::shareLogger().clear();
        session->sessionStart();
        return;
    }
    RVSDebugLog(3, "RVSSDK Session Start >_<");
    // Called for its side effect: the first call builds the reporter, which subscribes to the
    // upload notification.
    _priv_RVSVexaSessionReporter::sharedInstance();
    // Runs before the new session can suspend, because that session's own undone file would look
    // like a leftover here.
    finishUndoneSessions();
    session = std::make_shared<RVSVexaSession>();
    session->sessionStart();
    // Published after sessionStart, so other threads do not find this session with a start time of
    // 0.
    RVSSetCurrentSession(session);
}

RVSVexaSession::RVSVexaSession() {
    RVSMakePrivateFolder(undoneFolder());
    RVSMakePrivateFolder(doneFolder());
}

std::string RVSVexaSession::cacheFolder() { return platform::Sandbox::home() + "/Documents/RVSCache"; }
std::string RVSVexaSession::undoneFolder() { return cacheFolder() + "/RVSUndoneSession"; }
std::string RVSVexaSession::doneFolder() { return cacheFolder() + "/RVSDoneSession"; }
// The start second is the file name, so a path is valid only while start_ is unchanged.
std::string RVSVexaSession::undonePath() const { return undoneFolder() + "/" + std::to_string(start_) + ".data"; }
std::string RVSVexaSession::donePath() const { return doneFolder() + "/" + std::to_string(start_) + ".data"; }

void RVSVexaSession::sessionStart() {
    std::lock_guard guard(monitor_);
    start_ = nowSeconds();
}

void RVSVexaSession::sessionSuspend() {
    std::lock_guard guard(monitor_);
    suspendAt_ = nowSeconds();
    // Events and page flows are copied into the session now, so the archive is complete if the
    // process ends while suspended.
    customerEvents_ = RVSVexaCustomerEventLogger::shareLogger().renderCustomerEvents();
    pageFlows_ = _priv_RVSVexaPageInfoRecord::sharedInstance().renderData();
    saveToDiskAtPath(undonePath());
}

void RVSVexaSession::sessionContinue() {
    std::lock_guard guard(monitor_);
    // Adds up the time spent away. Suspended at 1100 and continued at 1130 adds 30, and later
    // absences add to that.
    suspendTime_ += nowSeconds() - suspendAt_;
    removeSessionFromDiskAtPath(undonePath());
}

void RVSVexaSession::sessionFinished() {
    std::lock_guard guard(monitor_);
    // A session never suspended, or one whose times went backwards, is dropped.
    if (suspendAt_ < start_ + suspendTime_) {
        duration_ = 0;
        return;
    }
    // Started at 1000, away for 30 seconds, last suspended at 1200: 1200 - 1000 - 30 = 170. The
    // test above keeps this unsigned subtraction from wrapping round to a huge number.
    duration_ = suspendAt_ - start_ - suspendTime_;
    // A duration of 0 or above 86,400 seconds leaves no done archive, so it is not reported.
    if (duration_ < 1 || duration_ > kRVSMaxSessionSeconds) return;
    // The size is tested before saving, so going over the cap discards older unsent reports and
    // not the session being finished. The folder is made again because the save below needs it.
    if (_priv_RVSProbe::folderSizeAtPath(doneFolder()) > kRVSDoneFolderCapMB) {
        auto& manager = NSFileManager::defaultManager();
        if (manager.removeItemAtPath(doneFolder())) RVSMakePrivateFolder(doneFolder());
    }
    saveToDiskAtPath(donePath());
}

void RVSVexaSession::clearSession() {
    std::lock_guard guard(monitor_);
    // Must precede the reset: undonePath() is built from start_.
    removeSessionFromDiskAtPath(undonePath());
    start_ = duration_ = suspendAt_ = suspendTime_ = 0;
    requestCount_ = 0;
    pageFlows_.clear();
    customerEvents_.clear();
}

uint64_t RVSVexaSession::sessionTimeInSeconds() const {
    std::lock_guard guard(monitor_);
    return start_;
}

uint64_t RVSVexaSession::sessionDuration() const {
    std::lock_guard guard(monitor_);
    return duration_;
}

uint64_t RVSVexaSession::suspendTime() const {
    std::lock_guard guard(monitor_);
    return suspendTime_;
}

platform::PlistArray RVSVexaSession::customerEvents() const {
    std::lock_guard guard(monitor_);
    return customerEvents_;
}

// Customer events are not part of this row; the reporter collects them through customerEvents()
// and sends them in a list of their own.
platform::PlistArray RVSVexaSession::render() const {
    std::lock_guard guard(monitor_);
    return {static_cast<int64_t>(start_), static_cast<int64_t>(duration_), static_cast<int64_t>(requestCount_.load()),
            pageFlows_};
}

bool RVSVexaSession::saveToDiskAtPath(const std::string& path) const {
    // The atomic write leaves either the old file or a complete new one under this path. No lock
    // is taken here, as encodeWithCoder takes it.
    const bool saved = platform::writeFileAtomically(path, NSKeyedArchiver::archivedDataWithRootObject(*this)).ok();
    RVSDebugLog(3, saved ? "saveToDiskAtPath:%s success" : "saveToDiskAtPath:%s failed", path);
    return saved;
}

void RVSVexaSession::removeSessionFromDiskAtPath(const std::string& path) {
    auto& manager = NSFileManager::defaultManager();
    // A session that was never suspended has no undone file, so an absent path is normal and does
    // nothing.
    if (manager.fileExistsAtPath(path)) manager.removeItemAtPath(path);
}

void RVSVexaSession::encodeWithCoder(NSKeyedArchiver& coder) const {
    // sessionSuspend and sessionFinished already hold the monitor when archiving gets here, which
    // is why it has to be a recursive mutex.
    std::lock_guard guard(monitor_);
    coder.encodeInteger(static_cast<int64_t>(start_), "sessionTimeInSeconds");
    coder.encodeInteger(static_cast<int64_t>(duration_), "sessionDuration");
    coder.encodeInteger(static_cast<int64_t>(requestCount_.load()), "requestCount");
    coder.encodeObject(platform::PlistValue(pageFlows_), "pageFlows");
    coder.encodeObject(platform::PlistValue(customerEvents_), "customerEvents");
    coder.encodeInteger(static_cast<int64_t>(suspendAt_), "sessionSuspendInSeconds");
    coder.encodeInteger(static_cast<int64_t>(suspendTime_), "suspendTime");
}

std::shared_ptr<RVSVexaSession> RVSVexaSession::initWithCoder(NSKeyedUnarchiver& coder) {
    auto session = std::shared_ptr<RVSVexaSession>(new RVSVexaSession);
    // A negative stored number becomes 0. Cast directly, -1 would turn into 18446744073709551615
    // and spoil the duration arithmetic.
    auto whole = [&](const char* key) { return static_cast<uint64_t>(std::max<int64_t>(0, coder.decodeIntegerForKey(key))); };
    session->start_ = whole("sessionTimeInSeconds");
    session->duration_ = whole("sessionDuration");
    session->requestCount_ = whole("requestCount");
    session->suspendAt_ = whole("sessionSuspendInSeconds");
    session->suspendTime_ = whole("suspendTime");
    // A missing array is read as empty, so it does not make the archive unreadable.
    session->pageFlows_ = coder.decodeArrayForKey("pageFlows").value_or(platform::PlistArray{});
    session->customerEvents_ = coder.decodeArrayForKey("customerEvents").value_or(platform::PlistArray{});
    return session;
}

_priv_RVSVexaSessionReporter& _priv_RVSVexaSessionReporter::sharedInstance() {
    static auto* reporter = new _priv_RVSVexaSessionReporter;  // lives to the end: observes for the process
    return *reporter;
}

_priv_RVSVexaSessionReporter::_priv_RVSVexaSessionReporter() {
    token_ = NSNotificationCenter::defaultCenter()->addObserverForName(
        kRVSSessionUploadNotification, nullptr, nullptr, [this](const auto&) { postSessionDataToServer(); });
}

void _priv_RVSVexaSessionReporter::postSessionDataToServer() {
    // Held through the post as well, so a second notification cannot read and send the same files
    // before they are deleted.
    std::lock_guard guard(monitor_);
    // Without Wi-Fi the files stay where they are and wait for a later notification.
    if (RVSCurrentNetworkType() != RVSNetworkWiFi) return;
    const std::string folder = RVSVexaSession::doneFolder();
    auto listed = NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    if (!listed || listed.value().empty()) return;
    // Set-aside files keep their place in the folder but are no longer reports.
    std::vector<std::string> names;
    for (const auto& name : listed.value()) {
        if (name.ends_with(".data")) names.push_back(name);
    }
    // Names are start seconds, so with equal digit counts text order is time order and the oldest
    // sessions go first.
    std::sort(names.begin(), names.end());
    platform::PlistArray events, sessions;
    std::vector<std::string> taken;
    for (const auto& name : names) {
        // Counts decoded sessions, not files looked at. With seven files and the first unreadable,
        // one is set aside, five are sent and one waits for the next report.
        if (taken.size() == kRVSSessionsPerReport) break;
        const std::string path = folder + "/" + name;
        auto data = platform::readWholeFile(path, NSKeyedUnarchiver::kDefaultMaxBytes);
        // A failed read and a failed decode end up in the same Result, so both take the set-aside
        // path below.
        auto session = data ? NSKeyedUnarchiver::unarchivedObjectOfClass<RVSVexaSession>(data.value())
                            : platform::Result<std::shared_ptr<RVSVexaSession>>(data.error());
        if (!session) {
            // An unreadable archive is set aside so that it never holds the others back.
            RVSDebugLog(3, "exception:%s", session.error().localizedDescription());
            platform::setAsideCorruptFile(path);
            continue;
        }
        for (const auto& row : session.value()->customerEvents()) events.push_back(row);
        sessions.push_back(session.value()->render());
        taken.push_back(path);
    }
    if (taken.empty()) return;
    platform::Json report = platform::Json::object();
    report["custEvents"] = platform::jsonFromPlist(std::move(events));
    report["sessions"] = platform::jsonFromPlist(std::move(sessions));
    if (RVSDebugLogEnabled()) RVSDebugLog(3, " post session data to server:%s", platform::dumpJson(report));
    const auto url = RVSCollectorUploadURL("reportUser");
    if (!url) return;
    // The files are deleted only after the post succeeds; on failure they stay and are sent again
    // with a later report.
    if (!RVSPostToCollector(*url, RVSCollectorCommonHeaders(), report)) return;
    for (const auto& path : taken) RVSVexaSession::removeSessionFromDiskAtPath(path);
}

}  // namespace rvs
