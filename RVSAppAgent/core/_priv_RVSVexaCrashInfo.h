// One crash: the crashing thread and the main thread, the loaded images and the device
// description; saved as a crash file, loaded by the reporter and rendered as a report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/core/_priv_RVSVexaBackTrace.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr const char* kRVSRedactedSymbol = "<redacted>";

// Compact JSON text of a JSON-compatible value; nothing for null.
std::optional<std::string> RVSJSONString(const platform::PlistValue& value);

class _priv_RVSVexaCrashInfo {
public:
    int32_t dev_connectType = 0;
    bool isOKInit = false;
    std::optional<std::string> rpt_uuid;
    std::optional<std::string> crash_reason;
    double crash_tm = 0;
    double app_start_tm = 0;
    std::optional<std::string> app_ver;
    std::optional<std::string> app_SDK_ver;
    std::optional<std::string> dev_carrierName;
    std::optional<std::string> dev_netType;
    std::optional<platform::PlistDictionary> addtionalInfo;
    platform::PlistArray binaryImageList;  // image entries
    platform::PlistArray backtraceList;    // backtrace entries, crashing thread first
    std::vector<_priv_RVSVexaBackTrace> backtraceItems;
    std::optional<std::string> mainUUID;
    std::optional<std::string> systemVersion;
    std::optional<std::string> systemLog = std::string();
    std::optional<std::string> crashOwner = std::string();

    // The crash file's dictionary; a field without a value has no key.
    platform::PlistDictionary dictionary() const;
    // Writes the crash file atomically; false (and a debug line) when it cannot.
    bool saveToFile(const std::string& path) const;
    // Nothing when the file is not a crash file of JSON-compatible values; such a file is
    // deleted. A record written by the signal handler is completed here; one cut short
    // gives nothing and is left in place.
    static std::optional<_priv_RVSVexaCrashInfo> objectFromFile(const std::string& path);
    static std::optional<_priv_RVSVexaCrashInfo> fromDictionary(const platform::PlistDictionary& dictionary);

    // First image whose loaded text range holds the address (both ends included), else -1.
    static int32_t indexOfImageList(const platform::PlistArray& list, uint64_t address);
    static int32_t indexOfImageListByName(const platform::PlistArray& list, const std::string& name);

    // Parses the backtraces and keeps only the images that hold a frame.
    void imgList_shrink();
    // Shrinks, then gives each frame inside an image its index and unslid address.
    void prepare();
    // The 13-element report; nothing when a required value is missing.
    std::optional<platform::PlistArray> render() const;
    std::optional<platform::PlistArray> render_traces() const;
    platform::PlistArray render_dev() const;
    platform::PlistArray render_app() const;
    platform::PlistArray render_images() const;
};

}  // namespace rvs
