/*
 * Turns the text left by a crash into a filled-in crash record. RVSCrashInfoFromSignalRecord first
 * tests the two ends of the text, then parse collects its lines into a Parsed, and the record is
 * put together from those values and the context dictionary among them. Nothing is shared between
 * calls: the Parsed is local, and its arrays are moved into the result, so they must not be read
 * after that.
 */
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashDescr.h"
#include "platform/foundation/Json.h"
#include "platform/image/ImageIdentity.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
namespace key = signal_record;

// Applies to each of the two stacks separately; the first 100 usable addresses in file order are
// kept.
constexpr size_t kMaxFrames = 100;

// The defaults stand for lines the record lacks. memory and disk are optional so that a missing
// line stays distinct from a written -1.
struct Parsed {
    int signal = 0;
    uint64_t fault = 0;
    int64_t seconds = 0;
    int64_t microseconds = 0;
    int64_t threadNumber = 0;
    bool onMain = false;
    std::string threadName;
    PlistArray frames;
    PlistArray mainFrames;
    int64_t handshakes = 0;
    PlistArray images;
    std::optional<int64_t> memory;
    std::optional<int64_t> disk;
    PlistDictionary context;
    PlistArray trail;
};

// Takes text with or without "0x" and stops at the first character that is not a hex digit; text
// without digits gives 0.
uint64_t hexNumber(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

std::string addressText(uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, address);
    return text;
}

// Drops just the one separator that >> leaves behind, so spaces inside a path or thread name
// survive.
std::string restOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
}

// Two digits make one byte, so "0aff" gives 0x0a and 0xff; an odd last digit is ignored.
std::optional<std::string> buildIdUUID(const std::string& hex) {
    platform::Bytes id;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) id.push_back(static_cast<uint8_t>(hexNumber(hex.substr(i, 2))));
    return platform::uuidText(id);
}

// The stream must already be past the line's key. The text range is stored with the slide added:
// slide 1000 and start 400 give txtAddr1 0x1400.
PlistDictionary imageEntry(std::istringstream& in, const std::string& arch) {
    std::string slide, start, end, buildId;
    in >> slide >> start >> end >> buildId;
    const std::string path = restOfLine(in);
    const size_t slash = path.rfind('/');
    const uint64_t base = hexNumber(slide);
    PlistDictionary entry;
    entry["imageName"] = slash == std::string::npos ? path : path.substr(slash + 1);
    entry["img_vslide"] = base;
    entry["txtAddr1"] = hexNumber(start) + base;
    entry["txtAddr2"] = hexNumber(end) + base;
    entry["arch"] = arch;
    if (auto uuid = buildId == "-" ? std::nullopt : buildIdUUID(buildId)) entry["uuid"] = *uuid;
    return entry;
}

// Lines with other keys, the magic and end lines among them, are passed over. A repeated single
// value overwrites the earlier one, while frames and images add up.
Parsed parse(const std::string& text) {
    Parsed p;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> imageLines;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        if (name == key::kSignal) {
            in >> p.signal;
        } else if (name == key::kFault) {
            std::string hex;
            in >> hex;
            p.fault = hexNumber(hex);
        } else if (name == key::kTime) {
            in >> p.seconds >> p.microseconds;
        } else if (name == key::kThread) {
            int main = 0;
            in >> p.threadNumber >> main;
            p.onMain = main != 0;
            p.threadName = restOfLine(in);
        } else if (name == key::kFrame || name == key::kMainFrame) {
            std::string hex;
            in >> hex;
            auto& frames = name == key::kFrame ? p.frames : p.mainFrames;
            const uint64_t address = hexNumber(hex);
            // An unreadable address also reads as 0 and is dropped here.
            if (address != 0 && frames.size() < kMaxFrames) frames.push_back(addressText(address));
        } else if (name == key::kHandshakes) {
            in >> p.handshakes;
        } else if (name == key::kImage) {
            // Kept until the whole text is read, because each image entry needs the arch from the
            // context line, which may come later.
            imageLines.push_back(line);
        } else if (name == key::kMemory || name == key::kDisk) {
            int64_t value = -1;
            // A value that fails to parse leaves the optional empty, as if the line were missing.
            if (in >> value) (name == key::kMemory ? p.memory : p.disk) = value;
        } else if (name == key::kContext || name == key::kTrail) {
            auto json = platform::parseJson(restOfLine(in));
            if (json.ok()) {
                auto value = platform::plistFromJson(json.value());
                if (auto* d = value.dictionaryValue(); d && name == key::kContext) p.context = *d;
                if (auto* a = value.arrayValue(); a && name == key::kTrail) p.trail = *a;
            }
        }
    }
    const std::string arch = PlistValue(p.context)["arch"].toString();
    for (const auto& imageLine : imageLines) {
        std::istringstream in(imageLine);
        std::string name;
        in >> name;
        p.images.emplace_back(imageEntry(in, arch));
    }
    return p;
}

// A value of another type counts as missing and is not converted.
std::optional<std::string> contextText(const PlistDictionary& context, const char* name) {
    auto it = context.find(name);
    if (it == context.end() || !it->second.isString()) return std::nullopt;
    return *it->second.stringValue();
}

}  // namespace

bool RVSIsSignalCrashRecord(const std::string& text) { return text.rfind(key::kMagic, 0) == 0; }

bool RVSSignalCrashRecordIsWhole(const std::string& text) {
    // The newline in front makes "end" a line of its own, so a cut line that merely finishes with
    // those letters does not pass.
    const std::string last = std::string("\n") + key::kEnd + "\n";
    return text.size() >= last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
}

std::optional<_priv_RVSVexaCrashInfo> RVSCrashInfoFromSignalRecord(const std::string& text) {
    if (!RVSIsSignalCrashRecord(text) || !RVSSignalCrashRecordIsWhole(text)) return std::nullopt;
    Parsed p = parse(text);
    // Also reached when every frame line held a zero address, since parse drops those.
    if (p.frames.empty()) {
        RVSDebugLog(3, "Error: rawBacktrace 是空的！！");
        return std::nullopt;
    }
    const PlistValue context(p.context);
    _priv_RVSVexaCrashInfo info;
    info.rpt_uuid = contextText(p.context, "rpt_uuid");
    char reason[64];
    std::snprintf(reason, sizeof reason, "Application received signal %d", p.signal);
    info.crash_reason = reason;
    // 1700000000 seconds and 250000 microseconds give 1700000000.25.
    info.crash_tm = static_cast<double>(p.seconds) + static_cast<double>(p.microseconds) / 1e6;
    info.app_start_tm = context["app_start_tm"].toDouble();
    info.app_ver = contextText(p.context, "app_ver");
    info.app_SDK_ver = kRVSAgentVersion;
    info.dev_connectType = static_cast<int32_t>(context["dev_connectType"].toInteger());
    info.dev_carrierName = contextText(p.context, "dev_carrierName");
    info.dev_netType = contextText(p.context, "dev_netType");
    info.isOKInit = p.handshakes >= 1;
    info.mainUUID = contextText(p.context, "mainUUID");
    info.systemVersion = contextText(p.context, "systemVersion");
    info.crashOwner = contextText(p.context, "crashOwner").value_or("");

    // The description as it stood before the crash, with what the handler measured.
    PlistDictionary additional;
    // Copied as the base, so the keys set below replace prepared ones of the same name; where the
    // record has no trail, memory or disk line, the prepared value stays.
    if (auto* prepared = context["addtionalInfo"].dictionaryValue()) additional = *prepared;
    additional["pu"] = 0;
    // The trail as of the last append before the crash.
    if (!p.trail.empty()) additional["tr"] = std::move(p.trail);
    if (p.memory) additional["mem"] = *p.memory;
    // A negative figure means unknown and must bypass the conversion, so it is stored as plain -1.
    if (p.disk) additional["sp"] = *p.disk < 0 ? -1 : _priv_RVSVexaCrashDescr::availableSpace(*p.disk);
    info.addtionalInfo = std::move(additional);

    info.binaryImageList = std::move(p.images);
    // The main thread gets id 1 whatever number was recorded. The fault address is stored as
    // signed, so ffffffffffffffff becomes -1.
    PlistDictionary crashing{{"rawBacktrace", std::move(p.frames)},
                             {"thread_name", p.threadName},
                             {"thread_id", p.onMain ? 1 : p.threadNumber},
                             {"lossAddrs", PlistArray{static_cast<int64_t>(p.fault)}}};
    info.backtraceList.push_back(std::move(crashing));
    // When the main thread itself crashed, its stack is already the first entry and a second one
    // would repeat it.
    if (!p.onMain && !p.mainFrames.empty()) {
        info.backtraceList.push_back(PlistDictionary{{"rawBacktrace", std::move(p.mainFrames)},
                                                     {"thread_name", contextText(p.context, "mainThreadName").value_or("main")},
                                                     {"thread_id", 1}});
    }
    return info;
}

}  // namespace rvs
