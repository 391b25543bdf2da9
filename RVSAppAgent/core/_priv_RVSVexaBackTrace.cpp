/*
 * Builds one thread's crash trace from a property list entry. Each text line of the raw backtrace
 * is kept as it is and also parsed into a frame with image, address and symbol. Leading frames
 * that belong to the crash capture itself are then dropped from the parsed list, so it starts
 * nearer the code that failed.
 */
#include "RVSAppAgent/core/_priv_RVSVexaBackTrace.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "RVSAppAgent/core/RVSSplitBacktraceLine.h"

namespace rvs {
namespace {

// A set of single characters, stripped from both ends in any mix; those inside the text stay.
constexpr std::string_view kTrimmed = "\" '\r\n";
constexpr int kMaxDroppedHandlerFrames = 3;

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kTrimmed);
    // Text made only of trimmed characters, or empty text, gives an empty string.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kTrimmed);
    return std::string(text.substr(first, last - first + 1));
}

uint64_t hexValue(std::string_view text) {
    // strtoull needs a terminated string, which a view does not promise.
    std::string copy(text);
    char* end = nullptr;
    // Cleared first because strtoull sets errno on overflow but does not reset it on success.
    // "0x1f" gives 31; text without leading hex digits, or a number above 64 bits, gives 0.
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 16);
    if (end == copy.c_str() || errno != 0) return 0;
    return value;
}

bool isHandlerFrame(const std::string& symbol) {
    // The crash handlers, the kernel's signal return trampoline, and a sanitizer's
    // wrapper of the capture call (backtrace) when the app runs under one.
    return symbol == "RVSVexa_ExceptionHandler" || symbol == "RVSVexa_signalHandler" || symbol == "_sigtramp" ||
           symbol == "__restore_rt" || symbol == "__interceptor_backtrace" || symbol == "___interceptor_backtrace";
}

}  // namespace

RVSCrashFrame _priv_RVSVexaBackTrace::frameFromRawLine(const std::string& line) {
    RVSCrashFrame frame;
    // A line without white space is taken as a bare address, so it has no image and gets a fixed
    // symbol.
    if (line.find_first_of(" \t\v\f\r\n") == std::string::npos) {
        frame.address = hexValue(line);
        frame.symbol = "<redacted>";
        return frame;
    }
    const std::string text = trimmed(line);
    int64_t position = 0;
    // Column 0 is not used. The same position is passed through all four calls, which go in
    // ascending column order.
    RVSSplitBacktraceLine(text, &position, 0);
    // A column that is not found leaves its field at the default.
    if (auto image = RVSSplitBacktraceLine(text, &position, 1)) frame.imageName = trimmed(*image);
    if (auto address = RVSSplitBacktraceLine(text, &position, 2)) frame.address = hexValue(*address);
    if (auto symbol = RVSSplitBacktraceLine(text, &position, 3)) frame.symbol = trimmed(*symbol);
    return frame;
}

_priv_RVSVexaBackTrace _priv_RVSVexaBackTrace::initWithDictionary(const platform::PlistDictionary& entry) {
    _priv_RVSVexaBackTrace trace;
    const platform::PlistValue value(entry);
    trace.thread_id = static_cast<int32_t>(value["thread_id"].toInteger());
    if (auto* name = value["thread_name"].stringValue()) trace.thread_name = *name;
    if (auto* loss = value["lossAddrs"].arrayValue()) trace.lossAddrs = *loss;
    if (auto* raw = value["rawBacktrace"].arrayValue()) {
        for (const auto& line : *raw) {
            // Entries that are not text are skipped in both lists, so the two stay index for index
            // until the frames are dropped below.
            if (auto* text = line.stringValue()) {
                trace.rawTrace.push_back(*text);
                trace.backtrace.push_back(frameFromRawLine(*text));
            }
        }
    }
    for (int i = 0; i < kMaxDroppedHandlerFrames && !trace.backtrace.empty(); ++i) {
        // Stops at the first other frame: RVSVexa_signalHandler, _sigtramp, main loses two and
        // starts at main. A bare address also stops it. rawTrace keeps the dropped lines, so its
        // indexes then run ahead by the number removed.
        if (!isHandlerFrame(trace.backtrace.front().symbol)) break;
        trace.backtrace.erase(trace.backtrace.begin());
    }
    return trace;
}

}  // namespace rvs
