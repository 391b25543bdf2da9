/*
 * Collects device, app, network, memory, location and disk figures, and keeps an identifier in the
 * keychain or in a Documents file. The report methods return arrays whose meaning lies in element
 * order, so missing values are filled in, not left out. Each probe runs a timer that feeds a
 * running memory mean, which getUsedMemAvg hands out and restarts. Location and visible screen
 * name are shared by the whole process under one mutex. Keychain calls build a new wrapper each
 * time and absorb its exceptions.
 */
#include "RVSAppAgent/core/_priv_RVSProbe.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSKeychainItemWrapper.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "platform/runtime/Runtime.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

constexpr const char* kLocationManagerClass = "CLLocationManager";

std::mutex gSharedMutex;  // guards gLatitude, gLongitude and gVisibleName
double gLatitude = 0, gLongitude = 0;
std::string gVisibleName;

// Keeps file access directly inside the Documents directory: "../x" fails on its slash, and an
// embedded NUL would cut the path short in C calls.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string bundleVersion() {
    const auto& info = NSBundle::mainBundle().infoDictionary();
    // auto makes a copy here, which outlives the temporary PlistValue it was read from.
    auto shortVersion = PlistValue(info)["CFBundleShortVersionString"];
    if (shortVersion.isString()) return *shortVersion.stringValue();
    return PlistValue(info)["CFBundleVersion"].toString();
}

// Carrier code, network type and radio type.
PlistArray networkTriple() {
    const int32_t type = RVSCurrentNetworkType();
    // On Wi-Fi the carrier code and radio type are blank, yet the array keeps three elements so
    // that later positions do not shift.
    if (type == RVSNetworkWiFi) return {"", type, ""};
    return {_priv_RVSProbe::carrierCode(_priv_RVSDevice::mobileCountryCode(), _priv_RVSDevice::mobileNetworkCode()), type,
            _priv_RVSDevice::mobileNetworkType()};
}

}  // namespace

std::shared_ptr<_priv_RVSProbe> _priv_RVSProbe::probeWithLocationPermission(bool needLocation, int32_t sampleInterval) {
    auto probe = std::make_shared<_priv_RVSProbe>();
    RVSCPUTicks discarded;
    _priv_RVSDevice::getCPUInfo(&discarded);
    // The probe owns the timer, so a strong pointer in the timer's block would form a cycle and
    // the destructor would never run.
    std::weak_ptr<_priv_RVSProbe> weak = probe;
    // An interval of 0 or below becomes 1 second.
    probe->timer_ = NSTimer::scheduledTimerWithTimeInterval(std::max(1, sampleInterval), true, [weak](NSTimer&) {
        if (auto self = weak.lock()) self->updateMemAvg();
    });
    // A fix needs the platform's location manager, looked up by name. This platform has
    // none, so the location stays 0, 0 whatever the app asked for.
    if (!needLocation || objc_getClass(kLocationManagerClass) == nullptr) return probe;
    platform::logWarning("location manager present but not supported by the agent's probe");
    return probe;
}

_priv_RVSProbe::~_priv_RVSProbe() {
    // A repeating timer stays scheduled until it is invalidated. timer_ is null for a probe that
    // was not made by probeWithLocationPermission.
    if (timer_) timer_->invalidate();
}

PlistArray _priv_RVSProbe::getDeviceInfo() const {
    const std::string machine = _priv_RVSDevice::machineName();
    auto uid = NSUserDefaults::standardUserDefaults()->stringForKey(kRVSUserIdDefaultsKey);
    PlistDictionary extra{{"size", "2"}, {"uid", uid.value_or("")}};
    return {deviceKind(machine), "Apple", machine, "iOS", _priv_RVSDevice::systemVersion(), "agent-ios", kRVSAgentVersion,
            extra};
}

// Five elements: the network triple, then latitude and longitude, each cut to three decimals.
PlistArray _priv_RVSProbe::getDynamicData() const {
    PlistArray data = networkTriple();
    auto [latitude, longitude] = lastLocation();
    data.emplace_back(static_cast<double>(truncatedCoordinate(latitude)));
    data.emplace_back(static_cast<double>(truncatedCoordinate(longitude)));
    return data;
}

PlistArray _priv_RVSProbe::getAppInfo() const {
    const PlistValue info(NSBundle::mainBundle().infoDictionary());
    // The reference points into info, so info has to stay a named local for as long as name is
    // used.
    const PlistValue& name = info["CFBundleName"];
    return {NSBundle::mainBundle().bundleIdentifier(), name.isString() ? *name.stringValue() : std::string("?"),
            bundleVersion(), RVSMainImageUUID().value_or(""), RVSAgentState::channelId()};
}

PlistArray _priv_RVSProbe::getANRDeviceData() { return networkTriple(); }

PlistArray _priv_RVSProbe::getANRAppInfoOverride() {
    return {bundleVersion(), kRVSAgentVersion, RVSMainImageUUID().value_or("")};
}

void _priv_RVSProbe::updateMemAvg() { addMemSample(RVSResidentMemoryMB()); }

// Folds one sample into the mean without keeping the samples. With a mean of 100 over 2 samples, a
// new 130 gives (130 + 100 * 2) / 3 = 110. The division drops the fraction at every step, so the
// mean can sit slightly low.
void _priv_RVSProbe::addMemSample(int64_t sample) {
    // The running sum would overflow on the unreadable answer.
    if (sample < 0 || sample == std::numeric_limits<int64_t>::max()) return;
    std::lock_guard guard(memMutex_);
    memUsedAvg_ = static_cast<uint64_t>((sample + static_cast<int64_t>(memUsedAvg_) * avgCount_) / (avgCount_ + 1));
    ++avgCount_;
}

void _priv_RVSProbe::clearMemCount() {
    // Mean and count are cleared together: with a count of 0 the next sample becomes the mean as
    // it stands.
    std::lock_guard guard(memMutex_);
    memUsedAvg_ = 0;
    avgCount_ = 0;
}

// Returns the mean since the last read or clear and starts a new period, so two callers would
// split the samples between them.
uint64_t _priv_RVSProbe::getUsedMemAvg() {
    bool empty;
    {
        std::lock_guard guard(memMutex_);
        empty = avgCount_ == 0;
    }
    // With no sample yet, one is taken now, so a read before the first timer tick still has a
    // figure. The lock is released first because addMemSample takes memMutex_ itself. If that
    // reading is rejected, the result is 0.
    if (empty) updateMemAvg();
    std::lock_guard guard(memMutex_);
    const uint64_t mean = memUsedAvg_;
    memUsedAvg_ = 0;
    avgCount_ = 0;
    return mean;
}

int32_t _priv_RVSProbe::deviceKind(const std::string& machineName) {
    std::string name = machineName;
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.rfind("iphone", 0) == 0) return 1;
    if (name.rfind("ipod", 0) == 0) return 2;
    if (name.rfind("ipad", 0) == 0) return 3;
    // Unlike the prefix tests above, this one matches anywhere: "AppleTV5,3" gives 4, while
    // "x86_64" falls through to 0.
    if (name.find("tv") != std::string::npos) return 4;
    return 0;
}

// Joins country and network code, with zeros for a part that is missing or of the wrong length:
// "460" and "01" give "46001", "460" and "1" give "46000", and two missing parts give "00000".
std::string _priv_RVSProbe::carrierCode(const std::optional<std::string>& mcc, const std::optional<std::string>& mnc) {
    return (mcc && mcc->size() == 3 ? *mcc : "000") + (mnc && mnc->size() > 1 ? *mnc : "00");
}

// Cuts toward zero instead of rounding: 12.3456 becomes 12345.6, then 12345, then 12.345, and
// -12.3456 becomes -12.345.
float _priv_RVSProbe::truncatedCoordinate(double degrees) {
    return static_cast<float>(std::trunc(degrees * 1000.0)) / 1000.0f;
}

void _priv_RVSProbe::setLastLocation(double latitude, double longitude) {
    // Both values change under one lock, so lastLocation cannot pair a latitude with the longitude
    // of another fix.
    std::lock_guard guard(gSharedMutex);
    gLatitude = latitude;
    gLongitude = longitude;
}

std::pair<double, double> _priv_RVSProbe::lastLocation() {
    std::lock_guard guard(gSharedMutex);
    return {gLatitude, gLongitude};
}

// Two empty outcomes differ: a name with no item gives the wrapper's blank text, while nullopt
// means the keychain access raised an exception.
std::optional<std::string> _priv_RVSProbe::getValueInKeychainWithName(const std::string& name) {
    try {
        return _priv_RVSKeychainItemWrapper::initWithIdentifier(name, std::nullopt)->objectForKey(kSecValueData).toString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A failure is not reported; a caller that needs to know must read the value back.
void _priv_RVSProbe::setValueInKeychainWithName(const std::string& name, const std::string& value) {
    try {
        _priv_RVSKeychainItemWrapper::initWithIdentifier(name, std::nullopt)->setObject(value, kSecValueData);
    } catch (const std::exception&) {
    }
}

std::optional<std::string> _priv_RVSProbe::getLocalUDID() { return getValueInKeychainWithName(kRVSLocalUDIDKeychainName); }
void _priv_RVSProbe::saveLocalUDID(const std::string& udid) { setValueInKeychainWithName(kRVSLocalUDIDKeychainName, udid); }
// Stores empty text and leaves the item in place, so getLocalUDID afterwards gives "" and not
// nullopt.
void _priv_RVSProbe::clearLocalUDID() { saveLocalUDID(""); }

void _priv_RVSProbe::deleteOldKey(const std::string& name) {
    try {
        _priv_RVSKeychainItemWrapper::initWithIdentifier(name, std::nullopt)->deleteOldValues();
    } catch (const std::exception&) {
    }
}

std::optional<std::string> _priv_RVSProbe::getUDIDValueFromDocumentsWithFileName(const std::string& fileName) {
    if (!isPlainFileName(fileName)) return std::nullopt;
    // The limit of 1 << 20 is 1,048,576 bytes.
    auto text = platform::readWholeFile(getDocumentsPath() + "/" + fileName, 1 << 20);
    return text.ok() ? std::optional<std::string>(text.value()) : std::nullopt;
}

// The write result is dropped, so callers hear of neither a refused name nor a failed write. Mode
// 0600 gives access to the file's owner only.
void _priv_RVSProbe::saveUDIDToDocumentWithFileName(const std::string& fileName, const std::string& udid) {
    if (!isPlainFileName(fileName)) return;
    (void)platform::writeFileAtomically(getDocumentsPath() + "/" + fileName, udid, 0600);
}

std::string _priv_RVSProbe::getDocumentsPath() {
    auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    return paths.empty() ? std::string() : paths.back();
}

int64_t _priv_RVSProbe::freeDiskSpaceInBytes() {
    struct statvfs volume {};
    if (statvfs(getDocumentsPath().c_str(), &volume) != 0) return 0;
    // The result counts units of 1,048,576 bytes, rounded down: 1,000,000 available blocks of 4096
    // bytes give 3906. Widening to 64 bits before multiplying keeps the product from overflowing a
    // 32-bit block count. A result of 0 can also mean that statvfs failed.
    return static_cast<int64_t>(static_cast<uint64_t>(volume.f_frsize) * volume.f_bavail / 1048576);
}

int32_t _priv_RVSProbe::isJailBreak() { return 0; }

int64_t _priv_RVSProbe::fileSizeAtPath(const std::string& path) {
    struct stat st {};
    // lstat measures a symbolic link itself, not its target, so folderSizeAtPath does not count
    // files that are merely linked to.
    if (lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

float _priv_RVSProbe::folderSizeAtPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A path that is itself a link to a directory gives 0, as does a missing one.
    if (!fs::is_directory(fs::symlink_status(path, error))) return 0;
    int64_t total = 0;
    // Links to directories are not followed, which rules out endless loops. An error ends the
    // walk, and the sum so far is returned.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        total += fileSizeAtPath(it->path().string());
    }
    // Converted to units of 1,048,576 bytes with the fraction kept: 1,572,864 bytes give 1.5.
    return static_cast<float>(static_cast<double>(total) / 1048576.0);
}

std::string _priv_RVSProbe::visibleViewController() {
    // The copy for the caller is made under the lock, because another thread may be replacing the
    // string.
    std::lock_guard guard(gSharedMutex);
    return gVisibleName;
}

void _priv_RVSProbe::setVisibleViewControllerName(const std::string& name) {
    std::lock_guard guard(gSharedMutex);
    gVisibleName = name;
}

}  // namespace rvs
