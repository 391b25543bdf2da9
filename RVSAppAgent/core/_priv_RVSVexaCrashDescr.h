// A snapshot of the device and the app for a crash record: memory, storage, network,
// battery, architecture and versions, measured when it is made, and its keyed render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace rvs {

class _priv_RVSVexaCrashDescr {
public:
    // Measures everything (device information, then the crash-time figures).
    _priv_RVSVexaCrashDescr();

    int32_t jailBreak() const { return jailBreak_; }
    int32_t CPUUse() const { return CPUUse_; }
    int32_t availableMemory() const { return availableMemory_; }
    int32_t available() const { return available_; }
    int32_t networkState() const { return networkState_; }
    int32_t GPS() const { return GPS_; }
    int32_t landscape() const { return landscape_; }
    int32_t orientation() const { return orientation_; }
    int32_t closeUser() const { return closeUser_; }
    int32_t battery() const { return battery_; }
    const std::string& cpuType() const { return cpuType_; }
    const std::optional<std::string>& cpuModel() const { return cpuModel_; }
    const std::string& systemVersion() const { return systemVersion_; }
    const std::string& appVersion() const { return appVersion_; }
    const std::string& appImage() const { return appImage_; }
    const std::string& dev_netType() const { return dev_netType_; }
    const std::string& operaBusiness() const { return operaBusiness_; }
    const std::optional<platform::PlistDictionary>& userAdditonInfo() const { return userAdditonInfo_; }

    void setCPUUse(int32_t percent) { CPUUse_ = percent; }
    void setCpuModel(std::optional<std::string> model) { cpuModel_ = std::move(model); }
    void setAppImage(std::string name) { appImage_ = std::move(name); }
    void setUserAdditonInfo(std::optional<platform::PlistDictionary> info) { userAdditonInfo_ = std::move(info); }

    // "pt", "arch", "pu", "mem", "sp", "pwr", "jb", "gps", "or", "orui", "ne", "img" and,
    // with custom data, "cust".
    platform::PlistDictionary render();

    // (MemFree + Inactive) of a /proc/meminfo text in MB; -1 when either is missing.
    static int32_t availableMemoryFromMeminfo(const std::string& meminfo);
    // Free MB of the documents volume less the 215 MB reserve, when there is more.
    static int32_t availableSpace(int64_t freeMB);
    // Country code (3 characters) followed by network code (2 characters), else "".
    static std::string carrierCode(const std::optional<std::string>& mcc, const std::optional<std::string>& mnc);

private:
    void rvs_getDeviceInfo();
    void rvs_getCrashDescription();

    int32_t jailBreak_ = 0;
    int32_t CPUUse_ = 0;
    int32_t availableMemory_ = 0;
    int32_t available_ = 0;
    int32_t networkState_ = 0;
    int32_t GPS_ = 0;
    int32_t landscape_ = 0;
    int32_t orientation_ = 0;
    int32_t closeUser_ = 0;
    int32_t battery_ = 0;
    std::string cpuType_;
    std::optional<std::string> cpuModel_;
    std::string systemVersion_;
    std::string appVersion_;
    std::string appImage_;
    std::string dev_netType_;
    std::string operaBusiness_;
    std::optional<platform::PlistDictionary> userAdditonInfo_;
};

}  // namespace rvs
