// The short record that the signal handler writes with async-signal-safe calls only,
// one "key value" line each, and its completion into a full crash record on a normal
// thread at the next launch.
#pragma once

#include <optional>
#include <string>

#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"

namespace rvs {

// The record's line keys, shared by the handler that writes them and the reader.
namespace signal_record {
inline constexpr const char* kMagic = "QVCRASH-SIGNAL 1";
inline constexpr const char* kSignal = "signal";        // number
inline constexpr const char* kCode = "code";            // si_code
inline constexpr const char* kFault = "fault";          // hex address
inline constexpr const char* kTime = "time";            // seconds microseconds
inline constexpr const char* kThread = "thread";        // thread number, 1 on the main thread else 0, name
inline constexpr const char* kFrame = "frame";          // hex, crashing thread
inline constexpr const char* kMainFrame = "mainframe";  // hex, main thread
inline constexpr const char* kHandshakes = "handshakes";
inline constexpr const char* kImage = "image";          // slide, text start, text end (hex), build id hex or "-", path
inline constexpr const char* kMemory = "mem";           // MB, -1 when unknown
inline constexpr const char* kDisk = "disk";            // MB of the documents volume, -1 when unknown
inline constexpr const char* kContext = "context";      // JSON prepared before the crash
inline constexpr const char* kTrail = "trail";          // JSON array: the UI trail as of the last append
inline constexpr const char* kEnd = "end";
}  // namespace signal_record

// The name a record has while the handler writes it; renamed without it when whole.
inline constexpr const char* kPartialSuffix = ".part";

bool RVSIsSignalCrashRecord(const std::string& text);
// Whether the record runs to its end line: one cut short (the handler died while writing,
// the disk filled up) is not a crash record to send.
bool RVSSignalCrashRecordIsWhole(const std::string& text);
// The full record; nothing when the record holds no frame of the crashing thread.
std::optional<_priv_RVSVexaCrashInfo> RVSCrashInfoFromSignalRecord(const std::string& text);

}  // namespace rvs
