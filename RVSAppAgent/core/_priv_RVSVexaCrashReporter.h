// Turns the crash files that crash capture leaves on disk into report files (at most
// five) and uploads them to the collector's crash endpoint. One per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace rvs {

// Posted by the upload thread when reports wait; the reporter answers it.
inline constexpr const char* kRVSCrashUploadNotification = "RVSCrashUploadNotification";
inline constexpr int32_t kRVSMaxCrashReports = 5;

// Paths below the app's home folder.
std::string RVSCrashFolderPath();   // ".../Documents/RVSCrash/crash"
std::string RVSReportFolderPath();  // ".../Documents/RVSCrash/rpt"
std::string RVSConversionMarkerPath();
// Crash files that could not be read whole, kept (the newest few) instead of sent.
std::string RVSIncompleteCrashFolderPath();  // ".../Documents/RVSCrash/incomplete"
inline constexpr size_t kRVSMaxIncompleteCrashFiles = 5;

class _priv_RVSVexaCrashReporter {
public:
    // The shared reporter, made on first use.
    static std::shared_ptr<_priv_RVSVexaCrashReporter> singletonObject();
    // A reporter of its own: makes the folders, runs a conversion pass and, when reports
    // wait, observes the crash-upload notification until it is released.
    static std::shared_ptr<_priv_RVSVexaCrashReporter> init();
    ~_priv_RVSVexaCrashReporter();

    // One conversion pass; waits for a pass or upload running on another thread.
    void findAndConvert();
    void convertCrashFile(const std::string& crashPath, const std::string& reportPath);
    // Sends every report file, one request each, synchronously.
    void postToServer();
    void onNotification_post();
    int32_t rptCount() const { return rptCount_.load(); }

    // The crashing thread's attempt: stops observing, converts and, when the collector is
    // initialised and reports wait, posts with the crash time-out. Gives up at once
    // instead of waiting when another thread is converting or posting.
    void sendFromCrashingThread();

private:
    _priv_RVSVexaCrashReporter() = default;
    void findAndConvertLocked();
    void postToServerLocked();
    void stopObserving();

    std::atomic<int32_t> rptCount_{0};
    std::atomic<bool> observing_{false};
};

}  // namespace rvs
