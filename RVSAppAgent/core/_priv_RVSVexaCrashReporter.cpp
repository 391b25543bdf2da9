/*
 * Moves each crash through two folders: a conversion pass turns crash files into report files, and
 * an upload sends these and deletes the ones that were answered. init() runs a pass and, if
 * reports wait, registers for the notification that starts the upload. One process-wide mutex
 * covers passes and uploads of all reporters; the functions ending in Locked expect it to be held.
 * A marker on disk exists for the length of a pass, so the next pass can tell that one was broken
 * off.
 */
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSPrivateFolder.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"

namespace fs = std::filesystem;

namespace rvs {
namespace {

constexpr size_t kMaxReportFileBytes = 16u << 20;

// One conversion pass or upload at a time in the process; guards gConvertedLaunches too.
std::mutex gReporterMutex;
// Holds the report ids converted by this process, so a second crash file with the same id yields
// no second report. It is not saved and starts empty at each launch.
std::set<std::string> gConvertedLaunches;

// Entry names in plain character order (oldest first for these names), ".DS_Store" left
// out; nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (name != ".DS_Store") names.push_back(std::move(name));
    }
    // Directory order is unspecified, and the callers delete from the front to drop the oldest, so
    // the sort is needed.
    std::sort(names.begin(), names.end());
    return names;
}

void removeEntry(const std::string& path) {
    std::error_code ignored;
    // remove_all takes files and whole folders alike, and a path that does not exist is no error.
    fs::remove_all(path, ignored);
}

// A crash file that the load left in place (cut short) moves out of the crash folder,
// so that it is neither sent nor converted again; the oldest go beyond a few.
void setAside(const std::string& crashPath) {
    std::error_code error;
    // The load has already deleted a file it could not use, so only one that still exists is
    // moved.
    if (!fs::exists(crashPath, error)) return;
    const std::string folder = RVSIncompleteCrashFolderPath();
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all, error);
    fs::rename(crashPath, folder + "/" + fs::path(crashPath).filename().string(), error);
    // The file just moved counts too: with seven in the folder, the first two by name go.
    if (auto kept = listFolder(folder); kept && kept->size() > kRVSMaxIncompleteCrashFiles) {
        for (size_t i = 0; i < kept->size() - kRVSMaxIncompleteCrashFiles; ++i) removeEntry(folder + "/" + (*kept)[i]);
    }
}

}  // namespace

std::string RVSCrashFolderPath() { return platform::Sandbox::path("Documents/RVSCrash/crash"); }
std::string RVSReportFolderPath() { return platform::Sandbox::path("Documents/RVSCrash/rpt"); }
// Lies outside the RVSCrash folder, so clearing the crash and report folders does not remove it.
std::string RVSConversionMarkerPath() { return platform::Sandbox::path("Documents/rvs_flg_cxxx"); }
std::string RVSIncompleteCrashFolderPath() { return platform::Sandbox::path("Documents/RVSCrash/incomplete"); }

std::shared_ptr<_priv_RVSVexaCrashReporter> _priv_RVSVexaCrashReporter::singletonObject() {
    static std::once_flag once;
    static std::shared_ptr<_priv_RVSVexaCrashReporter> shared;
    // Other threads wait here until the first conversion pass is done. The static pointer then
    // keeps the reporter alive until the process exits.
    std::call_once(once, [] { shared = init(); });
    return shared;
}

std::shared_ptr<_priv_RVSVexaCrashReporter> _priv_RVSVexaCrashReporter::init() {
    std::shared_ptr<_priv_RVSVexaCrashReporter> reporter(new _priv_RVSVexaCrashReporter);
    RVSMakePrivateFolder(RVSCrashFolderPath());
    RVSMakePrivateFolder(RVSReportFolderPath());
    reporter->findAndConvert();
    if (reporter->rptCount() >= 1) {
        // The handler captures a plain pointer, because a shared one would keep the reporter alive
        // through its own registration. The destructor must therefore unregister it.
        auto* raw = reporter.get();
        reporter->observing_ = true;
        NSNotificationCenter::defaultCenter()->addObserver(raw, kRVSCrashUploadNotification, nullptr,
                                                           [raw](const NSNotification&) { raw->onNotification_post(); });
    }
    return reporter;
}

_priv_RVSVexaCrashReporter::~_priv_RVSVexaCrashReporter() { stopObserving(); }

void _priv_RVSVexaCrashReporter::stopObserving() {
    // exchange() lets one caller through, so the observer is removed once even if the destructor
    // follows the crashing thread's call.
    if (observing_.exchange(false)) NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void _priv_RVSVexaCrashReporter::findAndConvert() {
    std::lock_guard guard(gReporterMutex);
    findAndConvertLocked();
}

void _priv_RVSVexaCrashReporter::findAndConvertLocked() {
    const std::string marker = RVSConversionMarkerPath();
    const std::string crashFolder = RVSCrashFolderPath();
    const std::string reportFolder = RVSReportFolderPath();
    std::error_code error;
    if (fs::exists(marker, error)) {
        // An earlier pass ended half way: its files cannot be trusted.
        removeEntry(crashFolder);
        removeEntry(reportFolder);
        removeEntry(marker);
        // This pass converts nothing; with the marker gone, a later one can start anew.
        return;
    }
    // Set before any file is touched and removed as the last step, so it outlives a process that
    // dies in between.
    RVSMakePrivateFolder(marker);
    auto crashes = listFolder(crashFolder);
    if (!crashes) return;
    if (crashes->size() > static_cast<size_t>(kRVSMaxCrashReports)) {
        // Seven crash files lose the two oldest, which leaves five.
        const size_t excess = crashes->size() - kRVSMaxCrashReports;
        for (size_t i = 0; i < excess; ++i) removeEntry(crashFolder + "/" + (*crashes)[i]);
        crashes->erase(crashes->begin(), crashes->begin() + static_cast<ptrdiff_t>(excess));
    }
    if (auto reports = listFolder(reportFolder)) {
        // Cannot wrap below zero, as at most five crash files are left by now. New crashes go
        // before old reports: three crash files leave room for two reports, so of four the two
        // oldest are deleted.
        const size_t room = kRVSMaxCrashReports - crashes->size();
        // The size is compared with the room first, because the unsigned subtraction would wrap if
        // there were fewer reports than room.
        for (size_t i = 0; reports->size() > room && i < reports->size() - room; ++i) {
            removeEntry(reportFolder + "/" + (*reports)[i]);
        }
    }
    RVSMakePrivateFolder(reportFolder);
    for (const auto& name : *crashes) {
        // The report keeps the crash file's base name, so reports sort in the same order as the
        // crashes.
        const std::string stem = fs::path(name).stem().string();
        convertCrashFile(crashFolder + "/" + name, reportFolder + "/" + stem + ".rpt");
    }
    // Counted from the folder, because a crash file does not always give a report and older
    // reports may still be waiting.
    auto reports = listFolder(reportFolder);
    rptCount_ = reports ? static_cast<int32_t>(reports->size()) : 0;
    removeEntry(marker);
}

// Reads and changes gConvertedLaunches without locking, so the caller must hold gReporterMutex.
void _priv_RVSVexaCrashReporter::convertCrashFile(const std::string& crashPath, const std::string& reportPath) {
    auto info = _priv_RVSVexaCrashInfo::objectFromFile(crashPath);
    if (!info) {
        setAside(crashPath);
        return;
    }
    // Has to come before render(), which would otherwise find no parsed threads.
    info->prepare();
    // render() gives nothing without a report id, so the id can be dereferenced once there is a
    // report.
    if (auto report = info->render(); report && !gConvertedLaunches.count(*info->rpt_uuid)) {
        gConvertedLaunches.insert(*info->rpt_uuid);
        platform::writeFileAtomically(reportPath, platform::dumpJson(platform::typedJsonFromPlist(*report)), 0600);
    }
    removeEntry(crashPath);
}

void _priv_RVSVexaCrashReporter::postToServer() {
    std::lock_guard guard(gReporterMutex);
    postToServerLocked();
}

void _priv_RVSVexaCrashReporter::postToServerLocked() {
    const auto url = RVSCollectorUploadURL("reportCrash");
    // Without an upload address the reports stay on disk for a later attempt.
    if (!url) return;
    const std::string folder = RVSReportFolderPath();
    auto reports = listFolder(folder);
    if (!reports) return;
    for (const auto& name : *reports) {
        const std::string path = folder + "/" + name;
        auto text = platform::readWholeFile(path, kMaxReportFileBytes);
        // A file that cannot be read or parsed is passed over and kept, so it does not hold up the
        // ones after it.
        if (!text.ok()) continue;
        auto json = platform::parseJson(text.value());
        if (!json.ok()) continue;
        auto report = platform::plistFromTypedJson(json.value());
        if (!report.ok() || !report.value().isArray()) continue;
        platform::Json payload = platform::Json::object();
        // The body sent is an array with one object, whose "data" is again an array holding this
        // one report.
        payload["data"] = platform::Json::array({platform::jsonFromPlist(report.value())});
        if (RVSDebugLogEnabled()) RVSDebugLog(3, "postDataToServerForTest1:postData=%s", platform::dumpJson(payload));
        auto reply = RVSPostToCollector(*url, RVSCollectorCommonHeaders(), platform::Json::array({payload}));
        // The presence of "status" is what counts; its value is not looked at. Without it the
        // report stays for the next upload.
        if (reply && reply->count("status")) {
            removeEntry(path);
            --rptCount_;
        }
    }
}

void _priv_RVSVexaCrashReporter::onNotification_post() { postToServer(); }

void _priv_RVSVexaCrashReporter::sendFromCrashingThread() {
    // Tries the lock instead of waiting, since its holder may be in the middle of a network
    // request.
    std::unique_lock lock(gReporterMutex, std::try_to_lock);
    // Done even when the lock was not obtained, so that this reporter no longer answers the upload
    // notification once a crash is under way.
    stopObserving();
    if (!lock.owns_lock()) return;
    findAndConvertLocked();
    // Checked after the conversion, which sets the count. If nothing can be sent now, the reports
    // are already on disk for a later upload.
    if (RVSCollectorNotInitialized() || rptCount() < 1) return;
    RVSSetCollectorTimeout(kRVSCollectorCrashTimeout);
    postToServerLocked();
}

}  // namespace rvs
