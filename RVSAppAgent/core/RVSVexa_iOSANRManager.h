// Keeps completed hang records, sends them to the collector as soon as one is logged,
// and holds up to five unsent ones in a cache file for three days, for the next launch.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr const char* kRVSANRCacheFolder = "RVS_ANRCache";
inline constexpr const char* kRVSANRCacheFile = "rvs_anr_data.txt";
inline constexpr size_t kRVSANRMaxCachedRows = 5;
inline constexpr double kRVSANRCacheLifetimeSeconds = 259200;
// A larger cache file is not a cache this agent wrote: it is set aside unread.
inline constexpr size_t kRVSANRCacheMaxBytes = 4u << 20;

// ".../Documents/RVS_ANRCache" and the cache file in it, below the current home.
std::string RVSANRCacheFolderPath();
std::string RVSANRCacheFilePath();

class RVSVexa_iOSANRManager {
public:
    // The process's manager, made on first use.
    static std::shared_ptr<RVSVexa_iOSANRManager> shareInstance();
    // Makes the cache folder when it is absent.
    RVSVexa_iOSANRManager();

    // The lock of the list of logged, unsent records.
    void lock() { listMutex_.lock(); }
    void unlock() { listMutex_.unlock(); }

    // Stores a completed record (once) and sends at once, on the caller's thread.
    void logANREntity(const std::shared_ptr<RVSVexa_iOSANREntity>& entity);
    // Takes the logged records; returns the cached rows, then theirs, that are younger
    // than three days.
    platform::PlistArray getUploadData();
    // False once more than three days have passed since that epoch time.
    static bool cacheDataIsValidFromTimePoint(double epochSeconds);
    // Sends what getUploadData gives; what cannot be sent goes to the cache file. Never
    // on the main thread: it blocks until the collector answers or the request times out.
    void postANRDataToServer();
    // Replaces the cache file with the newest five rows; nothing for no rows.
    void cacheANRDataToDisk(const platform::PlistArray& rows);
    // The cached rows that have a record's shape, in stored order. A file that is not a
    // list of rows (or too large) is set aside and counts as empty.
    static platform::PlistArray cachedRows();

private:
    std::mutex listMutex_;  // guards entitys_
    std::vector<std::shared_ptr<RVSVexa_iOSANREntity>> entitys_;
    // Serialises sends (the watchdog's and the upload thread's); taken before listMutex_.
    std::recursive_mutex sendMonitor_;
};

}  // namespace rvs
