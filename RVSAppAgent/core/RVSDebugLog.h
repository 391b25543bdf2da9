// The agent's debug lines, the switch files that turn them (or the whole agent) on and
// off for a launch, and the trace-segment counter. Lines carry no secret in clear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "RVSAppAgent/RVSAppAgentHost.h"

namespace rvs {

// Switch files in the documents folder; only their presence counts.
inline constexpr const char* kRVSDisableSwitchFile = "__rvs_disable_sdk.txt";
inline constexpr const char* kRVSEnableLogSwitchFile = "__rvs_enable_log.txt";
inline constexpr const char* kRVSTestPostSwitchFile = "rvs_test_postfile.txt";
inline constexpr const char* kRVSDebugLogFileName = "RVSLog.log";

// Whether the named file exists in the documents folder.
bool RVSSwitchFileExists(const char* name);

// The debug flag (off until the start reads the enable switch), the highest level that
// prints (3) and the output mask (3; bit 0 prints to the process log).
bool RVSDebugLogEnabled();
void RVSSetDebugLogEnabled(bool enabled);
int32_t RVSDebugLevel();
void RVSSetDebugLevel(int32_t level);
int32_t RVSDebugOutputMask();
void RVSSetDebugOutputMask(int32_t mask);
// The debug log file path, once the first line set it.
std::optional<std::string> RVSDebugLogFilePath();

// Sets the log file path (documents/RVSLog.log) and deletes a file found there.
void RVSDebugLogOpenFile();

// Masks the agent's own secrets in a line: the values registered here, the keys "qvId"
// and "did", and every key the process log masks ("token" among them).
std::string RVSMaskSecrets(std::string_view text);
// The same for a text that platform::redactSecrets gave (a transaction's masked URL),
// without a second pass where nothing of the agent's own stands in it.
std::string RVSMaskSecretsOfRedacted(std::string_view redacted);
// Moves whenever a value to mask is added: a text masked under the same generation masks
// the same way again.
uint64_t RVSSecretValuesGeneration();
// RVSRegisterSecretValue (RVSAppAgentHost.h) adds values to mask.

// Prints an already formatted line: "(<bundle identifier>)--RVSDebugLog: <message>",
// masked, through the process log; only while the debug flag is set, the level is at
// most the debug level and bit 0 of the output mask is set.
void RVSDebugLogLine(int32_t level, std::string_view message);

namespace detail {
inline const char* printfArgument(const std::string& s) { return s.c_str(); }
inline const char* printfArgument(std::string_view) = delete;  // not NUL-terminated
template <class T>
T printfArgument(T v) {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>, "printf-style arguments only");
    return v;
}
std::string formatPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace detail

// One debug line formatted as printf does (std::string arguments are taken as text);
// without arguments the format is printed unchanged.
template <class... Args>
void RVSDebugLog(int32_t level, const char* format, const Args&... args) {
    if (!RVSDebugLogEnabled()) return;
    if constexpr (sizeof...(Args) == 0) {
        RVSDebugLogLine(level, format);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        RVSDebugLogLine(level, detail::formatPrintf(format, detail::printfArgument(args)...));
#pragma GCC diagnostic pop
    }
}

// Adds one to the process-wide counter and returns the new value: 1, 2, 3 ...
int64_t RVSNextTraceSegmentId();

}  // namespace rvs
