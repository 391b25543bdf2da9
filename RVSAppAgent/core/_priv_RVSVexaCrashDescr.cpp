/*
 * Measures everything once, from the constructor: first the values that identify app and device,
 * then the figures that change, such as memory, disk space and battery. Nothing is measured again
 * later, so fresh figures need a new object. CPU use, CPU model and custom data come in through
 * the setters, and render() joins them with the measured values in one dictionary. The static
 * helpers do the parsing and arithmetic without touching any member.
 */
#include "RVSAppAgent/core/_priv_RVSVexaCrashDescr.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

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

// The cast matters: std::isspace is undefined for a negative char, which a byte above 127 can be.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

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
    // A missing and an empty answer get the same placeholder, so systemVersion_ is never empty.
    systemVersion_ = kernel && !kernel->empty() ? *kernel : "??????";
    jailBreak_ = _priv_RVSProbe::isJailBreak();
    if (appVersion_.empty()) appVersion_ = "9.9.9";
    // Compared as a number because as text "10.3" would sort before "7.0". strtod stops at the
    // second dot, so "10.3.1" counts as 10.3. Below 7.0 dev_netType_ stays empty.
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

// Not const, because an unset CPU model is settled to empty text here and cpuModel() returns that
// afterwards. Network state, carrier code and both version texts are not in the result; they are
// reached through their accessors.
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
    // Read by hand: the context is refreshed as screens appear, and a string stream per
    // line of the table cost far more than the rest of the description.
    std::optional<int64_t> freeKB, inactiveKB;
    for (std::string_view rest(meminfo); !rest.empty();) {
        const size_t end = rest.find('\n');
        // On a last line without a newline, end is npos and substr takes all that is left.
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t at = 0;
        while (at < line.size() && isBlank(line[at])) ++at;
        const size_t nameStart = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        const std::string_view name = line.substr(nameStart, at - nameStart);
        // The whole first word is compared, colon included, so "Inactive(anon):" and
        // "Inactive(file):" are not taken for the total.
        std::optional<int64_t>* wanted = name == "MemFree:" ? &freeKB : name == "Inactive:" ? &inactiveKB : nullptr;
        if (!wanted) continue;
        while (at < line.size() && isBlank(line[at])) ++at;
        // std::from_chars accepts no plus sign. It is skipped only before a digit, so that "+-5"
        // is not read as -5.
        if (at + 1 < line.size() && line[at] == '+' && line[at + 1] >= '0' && line[at + 1] <= '9') ++at;
        int64_t kb = 0;
        // Parsing stops at the blank before the unit. A line without a number leaves the earlier
        // value as it was.
        if (std::from_chars(line.data() + at, line.data() + line.size(), kb).ec == std::errc()) *wanted = kb;
    }
    if (!freeKB || !inactiveKB) return -1;
    // Summed in 64 bits before narrowing: 204800 kB free and 307200 kB inactive give 500.
    return static_cast<int32_t>((*freeKB + *inactiveKB) / 1024);
}

int32_t _priv_RVSVexaCrashDescr::availableSpace(int64_t freeMB) {
    // 1000 gives 785, while 215 or less is returned unchanged, so the result never turns negative
    // through the subtraction.
    return static_cast<int32_t>(freeMB > kReservedSpaceMB ? freeMB - kReservedSpaceMB : freeMB);
}

std::string _priv_RVSVexaCrashDescr::carrierCode(const std::optional<std::string>& mcc,
                                                 const std::optional<std::string>& mnc) {
    // "310" and "26" give "31026"; a three-character network code gives empty text.
    if (!mcc || !mnc || mcc->size() != 3 || mnc->size() != 2) return "";
    return *mcc + *mnc;
}

}  // namespace rvs
