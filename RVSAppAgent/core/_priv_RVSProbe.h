// The probe that describes the device and the app to the collector: device, app and
// dynamic arrays, the memory mean, disk and folder sizes, and the device identifier
// kept in the keychain and small texts kept in the documents folder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

class NSTimer;

namespace rvs {

inline constexpr const char* kRVSLocalUDIDKeychainName = "rvs_udid";
inline constexpr const char* kRVSOldRateKeychainName = "rvs_rate_id";
inline constexpr const char* kRVSUserIdDefaultsKey = "rvs_userId";

class _priv_RVSProbe : public std::enable_shared_from_this<_priv_RVSProbe> {
public:
    // Takes one processor sample (so the next measures from here) and schedules the
    // memory sampling on the current run loop, every sampleInterval seconds. Location
    // is used only when the platform has a location manager class: it has none here.
    static std::shared_ptr<_priv_RVSProbe> probeWithLocationPermission(bool needLocation, int32_t sampleInterval);
    ~_priv_RVSProbe();

    // [kind, "Apple", machine, "iOS", system version, "agent-ios", agent version,
    //  {"size": "2", "uid": stored user identifier or ""}].
    platform::PlistArray getDeviceInfo() const;
    // [carrier code, network type, radio type, latitude, longitude].
    platform::PlistArray getDynamicData() const;
    // [bundle identifier, bundle name or "?", version, main image UUID or "", channel].
    platform::PlistArray getAppInfo() const;
    static platform::PlistArray getANRDeviceData();
    static platform::PlistArray getANRAppInfoOverride();

    // The mean resident memory in MB of the samples since the last read (one fresh
    // sample when there were none); each read starts a new mean.
    void updateMemAvg();
    // Folds one reading into the mean; an unreadable one (negative, or the
    // largest value the reader answers then) is no sample.
    void addMemSample(int64_t residentMB);
    void clearMemCount();
    uint64_t getUsedMemAvg();

    // 1 "iphone…", 2 "ipod…", 3 "ipad…" (any case), 4 when the name contains "tv", else 0.
    static int32_t deviceKind(const std::string& machineName);
    // MCC (exactly 3 characters, else "000") followed by MNC (more than 1, else "00").
    static std::string carrierCode(const std::optional<std::string>& mcc, const std::optional<std::string>& mnc);
    // Degrees truncated toward zero to thousandths, as a single-precision number.
    static float truncatedCoordinate(double degrees);
    // The last location fix; 0, 0 until one arrives.
    static void setLastLocation(double latitude, double longitude);
    static std::pair<double, double> lastLocation();

    // The keychain text of that name: "" when there is no item, nothing when the
    // keychain failed. Writes that fail change nothing.
    static std::optional<std::string> getValueInKeychainWithName(const std::string& name);
    static void setValueInKeychainWithName(const std::string& name, const std::string& value);
    static std::optional<std::string> getLocalUDID();
    static void saveLocalUDID(const std::string& udid);
    static void clearLocalUDID();
    // Deletes the item of that name when it has the older form.
    static void deleteOldKey(const std::string& name);

    // Texts in the documents folder, by plain file name: a name holding "/" or naming
    // "." or ".." is refused (reads give nothing, writes do nothing).
    static std::optional<std::string> getUDIDValueFromDocumentsWithFileName(const std::string& fileName);
    static void saveUDIDToDocumentWithFileName(const std::string& fileName, const std::string& udid);
    static std::string getDocumentsPath();

    // Free space of the documents volume in whole MiB (not bytes); 0 when unknown.
    static int64_t freeDiskSpaceInBytes();
    // No jailbreak exists on this platform: always 0.
    static int32_t isJailBreak();
    static int64_t fileSizeAtPath(const std::string& path);
    // MiB below the folder, symbolic links not followed; 0 when it does not exist.
    static float folderSizeAtPath(const std::string& path);

    // The class name of the visible screen, as the UI layer last published it ("" for
    // none): crash capture reads it from any thread without walking UI objects.
    static std::string visibleViewController();
    static void setVisibleViewControllerName(const std::string& name);

    _priv_RVSProbe() = default;

private:
    mutable std::mutex memMutex_;  // guards memUsedAvg_ and avgCount_
    uint64_t memUsedAvg_ = 0;
    int32_t avgCount_ = 0;
    std::shared_ptr<NSTimer> timer_;
};

}  // namespace rvs
