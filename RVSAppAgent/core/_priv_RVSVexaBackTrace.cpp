#include "RVSAppAgent/core/_priv_RVSVexaBackTrace.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "RVSAppAgent/core/RVSSplitBacktraceLine.h"

namespace rvs {
namespace {

constexpr std::string_view kTrimmed = "\" '\r\n";
constexpr size_t kMaxDroppedHandlerFrames = 3;

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kTrimmed);
    return std::string(text.substr(first, last - first + 1));
}

uint64_t hexValue(std::string_view text) {
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 16);
    if (end == copy.c_str() || errno != 0) return 0;
    return value;
}

bool isHandlerFrame(const std::string& symbol) {
    // The crash handlers and the kernel's signal return trampoline.
    return symbol == "RVSVexa_ExceptionHandler" || symbol == "RVSVexa_signalHandler" || symbol == "_sigtramp" ||
           symbol == "__restore_rt";
}

}  // namespace

RVSCrashFrame _priv_RVSVexaBackTrace::frameFromRawLine(const std::string& line) {
    RVSCrashFrame frame;
    if (line.find_first_of(" \t\v\f\r\n") == std::string::npos) {
        frame.address = hexValue(line);
        frame.symbol = "<redacted>";
        return frame;
    }
    const std::string text = trimmed(line);
    int64_t position = 0;
    RVSSplitBacktraceLine(text, &position, 0);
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
            if (auto* text = line.stringValue()) {
                trace.rawTrace.push_back(*text);
                trace.backtrace.push_back(frameFromRawLine(*text));
            }
        }
    }
    // Frames above a handler's own belong to the capture (a backtrace another library
    // interposes adds one): they go with it.
    size_t dropped = 0;
    for (size_t i = 0; i < trace.backtrace.size() && i < kMaxDroppedHandlerFrames; ++i) {
        if (isHandlerFrame(trace.backtrace[i].symbol)) dropped = i + 1;
    }
    trace.backtrace.erase(trace.backtrace.begin(), trace.backtrace.begin() + static_cast<std::ptrdiff_t>(dropped));
    return trace;
}

}  // namespace rvs
