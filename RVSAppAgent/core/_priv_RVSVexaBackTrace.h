// One thread of a crash record: its raw backtrace lines (call-stack symbol lines or bare
// address texts) parsed into frames that the record maps onto its image list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace rvs {

struct RVSCrashFrame {
    uint64_t address = 0;  // absolute; unslid once the record has found its image
    std::string symbol;
    std::optional<std::string> imageName;  // only on frames parsed from symbol lines
    std::optional<int32_t> imageIndex;     // index in the record's shrunk image list
};

class _priv_RVSVexaBackTrace {
public:
    // Parses a backtrace entry ("rawBacktrace", "thread_id", "thread_name", "lossAddrs")
    // at once; leading handler frames (at most three) are dropped.
    static _priv_RVSVexaBackTrace initWithDictionary(const platform::PlistDictionary& entry);
    // One raw line as a frame: a line without blanks is an address text.
    static RVSCrashFrame frameFromRawLine(const std::string& line);

    int32_t thread_id = 0;
    std::optional<std::string> thread_name;
    std::vector<RVSCrashFrame> backtrace;
    std::vector<std::string> rawTrace;
    platform::PlistArray lossAddrs;
};

}  // namespace rvs
