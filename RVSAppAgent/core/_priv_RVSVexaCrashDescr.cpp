#include "RVSAppAgent/core/_priv_RVSVexaCrashDescr.h"

#include <cstdlib>
#include <sstream>

#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NSBundle.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"

namespace rvs {
namespace {

constexpr int64_t kReservedSpaceMB = 215;

}  // namespace

_priv_RVSVexaCrashDescr::_priv_RVSVexaCrashDescr() {
    rvs_getDeviceInfo();
    rvs_getCrashDescription();
}

void _priv_RVSVexaCrashDescr::rvs_getDeviceInfo() {
    const auto arch = platform::processArchitectureName();
    cpuType_ = arch.empty() ? "cpu指令架构" : std::string(arch);
    appVersion_ = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
    const auto kernel = RVSSysctlString("kern.osversion");
    systemVersion_ = kernel && !kernel->empty() ? *kernel : "??????";
    jailBreak_ = _priv_RVSProbe::isJailBreak();
    if (appVersion_.empty()) appVersion_ = "9.9.9";
    if (std::strtod(_priv_RVSDevice::systemVersion().c_str(), nullptr) >= 7.0) {
        dev_netType_ = _priv_RVSDevice::mobileNetworkType();
    }
}

void _priv_RVSVexaCrashDescr::rvs_getCrashDescription() {
    auto meminfo = platform::readWholeFile("/proc/meminfo", 1 << 16);
    availableMemory_ = meminfo.ok() ? availableMemoryFromMeminfo(meminfo.value()) : -1;
    available_ = availableSpace(_priv_RVSProbe::freeDiskSpaceInBytes());
    networkState_ = RVSCurrentNetworkType();
    // No location manager, orientation or proximity sensor on this platform.
    GPS_ = 0;
    landscape_ = 0;
    orientation_ = 0;
    closeUser_ = 0;
    battery_ = _priv_RVSDevice::batteryLevelPercent();
    operaBusiness_ = carrierCode(_priv_RVSDevice::mobileCountryCode(), _priv_RVSDevice::mobileNetworkCode());
    if (auto main = platform::mainImage()) appImage_ = main->name;
}

platform::PlistDictionary _priv_RVSVexaCrashDescr::render() {
    if (!cpuModel_) cpuModel_ = std::string();
    platform::PlistDictionary d{{"pt", *cpuModel_},  {"arch", cpuType_},       {"pu", CPUUse_},
                                {"mem", availableMemory_}, {"sp", available_}, {"pwr", battery_},
                                {"jb", jailBreak_},   {"gps", GPS_},           {"or", landscape_},
                                {"orui", orientation_}, {"ne", closeUser_},    {"img", appImage_}};
    if (userAdditonInfo_) d["cust"] = *userAdditonInfo_;
    return d;
}

int32_t _priv_RVSVexaCrashDescr::availableMemoryFromMeminfo(const std::string& meminfo) {
    std::istringstream lines(meminfo);
    std::string line;
    std::optional<int64_t> freeKB, inactiveKB;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string name;
        int64_t kb = 0;
        if (!(in >> name >> kb)) continue;
        if (name == "MemFree:") freeKB = kb;
        if (name == "Inactive:") inactiveKB = kb;
    }
    if (!freeKB || !inactiveKB) return -1;
    return static_cast<int32_t>((*freeKB + *inactiveKB) / 1024);
}

int32_t _priv_RVSVexaCrashDescr::availableSpace(int64_t freeMB) {
    return static_cast<int32_t>(freeMB > kReservedSpaceMB ? freeMB - kReservedSpaceMB : freeMB);
}

std::string _priv_RVSVexaCrashDescr::carrierCode(const std::optional<std::string>& mcc,
                                                 const std::optional<std::string>& mnc) {
    if (!mcc || !mnc || mcc->size() != 3 || mnc->size() != 2) return "";
    return *mcc + *mnc;
}

}  // namespace rvs
