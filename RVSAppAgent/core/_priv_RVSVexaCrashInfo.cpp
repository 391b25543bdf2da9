/*
 * Carries a crash from its file to its report. Load it with objectFromFile(), call prepare() once,
 * then render(). prepare() parses the stored backtraces into backtraceItems and ties each frame to
 * binaryImageList by index, and render() reads only those parsed threads. A second prepare() would
 * append the threads again and look up addresses that have already been unslid. The image list
 * must therefore not be reordered or cut between the two calls. saveToFile() and fromDictionary()
 * share one set of keys.
 */
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <unistd.h>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

constexpr size_t kMaxCrashFileBytes = 16u << 20;

// One value of another type, however deep, makes the whole tree fail. The depth limit also bounds
// the recursion, so a deeply nested file cannot exhaust the stack.
bool isJsonCompatible(const PlistValue& value, size_t depth = 0) {
    if (depth > platform::kJsonMaxDepth) return false;
    switch (value.type()) {
        case PlistValue::Type::Bool:
        case PlistValue::Type::Integer:
        case PlistValue::Type::Double:
        case PlistValue::Type::String: return true;
        case PlistValue::Type::Array:
            for (const auto& item : *value.arrayValue()) {
                if (!isJsonCompatible(item, depth + 1)) return false;
            }
            return true;
        case PlistValue::Type::Dictionary:
            for (const auto& [key, item] : *value.dictionaryValue()) {
                if (!isJsonCompatible(item, depth + 1)) return false;
            }
            return true;
        default: return false;
    }
}

void putText(PlistDictionary& d, const char* key, const std::optional<std::string>& text) {
    if (text) d[key] = *text;
}

// Keeps a missing text apart from an empty one: render() refuses the first for its required fields
// and accepts the second.
std::optional<std::string> textOf(const PlistValue& value) {
    if (auto* s = value.stringValue()) return *s;
    return std::nullopt;
}

// The conversion is modulo 2^64, so an address in the upper half that was stored as a negative
// integer gets its original bits back.
uint64_t unsignedOf(const PlistValue& value) { return static_cast<uint64_t>(value.toInteger()); }

// Matches whole names only; every other name passes through unchanged.
std::string redactedName(const std::string& name) {
    if (name == "__mh_execute_header" || name == "__pthread_wqthread" || name == "_start_wqthread") {
        return kRVSRedactedSymbol;
    }
    return name;
}

// Build ids of the images loaded now, by file name: a previous run's frames are named
// only from an image that is the same build as the one that crashed.
std::map<std::string, std::string> currentImageUUIDs() {
    std::map<std::string, std::string> ids;
    platform::forEachLoadedImage([&](const platform::LoadedImage& image) {
        // The first image with a build id wins for a file name. One without an id leaves the name
        // open for a later image.
        if (!image.name.empty() && !ids.count(image.name)) {
            if (auto uuid = platform::imageUUID(image)) ids[image.name] = *uuid;
        }
        return false;
    });
    return ids;
}

std::string frameLine(int32_t index, uint64_t address, const std::string& symbol) {
    // The longest head is 31 characters (11 for the index, 16 hex digits, 4 for the marks) and the
    // terminator, so it is never cut. Index 2, address 0x1a40 and symbol "main" give the line
    // "2#0x1a40#main".
    char head[48];
    std::snprintf(head, sizeof head, "%d#0x%" PRIx64 "#", index, address);
    return head + symbol + "\n";
}

}  // namespace

std::optional<std::string> RVSJSONString(const PlistValue& value) {
    if (value.isNull()) return std::nullopt;
    return platform::dumpJson(platform::jsonFromPlist(value));
}

// Each key must be spelled as in fromDictionary(), "addtionalInfo" included, or its value is lost
// on loading. backtraceItems is left out because prepare() derives it from backtraceList.
PlistDictionary _priv_RVSVexaCrashInfo::dictionary() const {
    PlistDictionary d;
    putText(d, "rpt_uuid", rpt_uuid);
    putText(d, "crash_reason", crash_reason);
    d["crash_tm"] = crash_tm;
    d["app_start_tm"] = app_start_tm;
    putText(d, "app_ver", app_ver);
    putText(d, "app_SDK_ver", app_SDK_ver);
    d["dev_connectType"] = dev_connectType;
    putText(d, "dev_carrierName", dev_carrierName);
    putText(d, "dev_netType", dev_netType);
    if (addtionalInfo) d["addtionalInfo"] = *addtionalInfo;
    d["binaryImageList"] = binaryImageList;
    d["backtraceList"] = backtraceList;
    d["isOKInit"] = isOKInit;
    putText(d, "mainUUID", mainUUID);
    putText(d, "systemVersion", systemVersion);
    putText(d, "systemLog", systemLog);
    putText(d, "crashOwner", crashOwner);
    return d;
}

bool _priv_RVSVexaCrashInfo::saveToFile(const std::string& path) const {
    // Written as typed JSON because objectFromFile() reads it back with plistFromTypedJson(); the
    // two calls have to change together.
    const std::string text = platform::dumpJson(platform::typedJsonFromPlist(PlistValue(dictionary())));
    const bool saved = platform::writeFileAtomically(path, text, 0600).ok();
    RVSDebugLog(3, saved ? "\r\ncrash file save success!\r" : "\r\ncrash file save failed!\r");
    return saved;
}

std::optional<_priv_RVSVexaCrashInfo> _priv_RVSVexaCrashInfo::fromDictionary(const PlistDictionary& dictionary) {
    const PlistValue d(dictionary);
    // Checked before any field is read, so a dictionary is either accepted as a whole or gives
    // nothing.
    if (!isJsonCompatible(d)) return std::nullopt;
    _priv_RVSVexaCrashInfo info;
    info.rpt_uuid = textOf(d["rpt_uuid"]);
    info.crash_reason = textOf(d["crash_reason"]);
    info.crash_tm = d["crash_tm"].toDouble();
    info.app_start_tm = d["app_start_tm"].toDouble();
    info.app_ver = textOf(d["app_ver"]);
    info.app_SDK_ver = textOf(d["app_SDK_ver"]);
    info.dev_connectType = static_cast<int32_t>(d["dev_connectType"].toInteger());
    info.dev_carrierName = textOf(d["dev_carrierName"]);
    info.dev_netType = textOf(d["dev_netType"]);
    // A value of the wrong type here or in the two lists below is passed over, which leaves the
    // member's default.
    if (auto* extra = d["addtionalInfo"].dictionaryValue()) info.addtionalInfo = *extra;
    if (auto* images = d["binaryImageList"].arrayValue()) info.binaryImageList = *images;
    if (auto* traces = d["backtraceList"].arrayValue()) info.backtraceList = *traces;
    info.isOKInit = d["isOKInit"].toInteger() != 0;
    info.mainUUID = textOf(d["mainUUID"]);
    info.systemVersion = textOf(d["systemVersion"]);
    // A new object starts with empty text for the system log and the crash owner, but a dictionary
    // without them clears both to nothing, and render() then gives no report.
    info.systemLog = textOf(d["systemLog"]);
    info.crashOwner = textOf(d["crashOwner"]);
    return info;
}

std::optional<_priv_RVSVexaCrashInfo> _priv_RVSVexaCrashInfo::objectFromFile(const std::string& path) {
    std::optional<_priv_RVSVexaCrashInfo> info;
    auto text = platform::readWholeFile(path, kMaxCrashFileBytes);
    if (text.ok()) {
        // The signal handler's format is tested first; only other text is tried as JSON.
        if (RVSIsSignalCrashRecord(text.value())) {
            // A record cut short stays where it is, for whoever looks into it.
            if (!RVSSignalCrashRecordIsWhole(text.value())) return std::nullopt;
            info = RVSCrashInfoFromSignalRecord(text.value());
        } else if (auto json = platform::parseJson(text.value()); json.ok()) {
            auto value = platform::plistFromTypedJson(json.value());
            if (value.ok() && value.value().dictionaryValue()) info = fromDictionary(*value.value().dictionaryValue());
        }
    }
    // Reached by every failure except a record cut short, a file that could not be read included.
    // The caller tells the two cases apart by whether the file still exists.
    if (!info) ::unlink(path.c_str());
    return info;
}

int32_t _priv_RVSVexaCrashInfo::indexOfImageList(const PlistArray& list, uint64_t address) {
    for (size_t i = 0; i < list.size(); ++i) {
        // A text range of 0x1000 to 0x1fff holds 0x1fff but not 0x2000. Where ranges overlap, the
        // earlier entry wins.
        if (unsignedOf(list[i]["txtAddr1"]) <= address && address <= unsignedOf(list[i]["txtAddr2"])) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t _priv_RVSVexaCrashInfo::indexOfImageListByName(const PlistArray& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i) {
        // The isString() test turns away an entry that is not text, even if its text form equals
        // the name.
        if (list[i]["imageName"].toString() == name && list[i]["imageName"].isString()) return static_cast<int32_t>(i);
    }
    return -1;
}

void _priv_RVSVexaCrashInfo::imgList_shrink() {
    // An ordered set: an image used by several frames is kept once, and the kept images stay in
    // their original order. Frames in images 7, 2 and 7 leave old 2 and 7 as new 0 and 1.
    std::set<int32_t> used;
    for (const auto& entry : backtraceList) {
        auto* d = entry.dictionaryValue();
        if (!d) continue;
        // Appends without clearing, so the parsed threads follow the order of backtraceList, less
        // the entries that are not dictionaries.
        backtraceItems.push_back(_priv_RVSVexaBackTrace::initWithDictionary(*d));
        for (const auto& frame : backtraceItems.back().backtrace) {
            const int32_t index = indexOfImageList(binaryImageList, frame.address);
            if (index >= 0) used.insert(index);
        }
    }
    PlistArray kept;
    // These indexes belong to the old list and are void once it is replaced, which is why no frame
    // stores one here.
    for (int32_t index : used) kept.push_back(binaryImageList[static_cast<size_t>(index)]);
    binaryImageList = std::move(kept);
}

void _priv_RVSVexaCrashInfo::prepare() {
    imgList_shrink();
    for (auto& item : backtraceItems) {
        for (auto& frame : item.backtrace) {
            // Looked up again, since the shrunk list has new indexes. This must come before the
            // subtraction below, because the text ranges are loaded addresses.
            const int32_t index = indexOfImageList(binaryImageList, frame.address);
            if (index < 0) continue;  // keeps its absolute address and gets no image
            frame.imageIndex = index;
            // With a slide of 0x4000, address 0x100005000 becomes 0x100001000.
            frame.address -= unsignedOf(binaryImageList[static_cast<size_t>(index)]["img_vslide"]);
        }
    }
}

std::optional<PlistArray> _priv_RVSVexaCrashInfo::render_traces() const {
    const auto loadedIds = currentImageUUIDs();
    PlistArray threads;
    for (const auto& item : backtraceItems) {
        // One unnamed thread gives up the whole report, not just that thread.
        if (!item.thread_name) return std::nullopt;
        std::string text;
        for (const auto& frame : item.backtrace) {
            std::string symbol = frame.symbol;
            if (frame.imageIndex) {
                // prepare() sets only valid indexes, but the members are public, so a changed
                // image list is caught here before it is indexed.
                if (*frame.imageIndex < 0 || static_cast<size_t>(*frame.imageIndex) >= binaryImageList.size()) {
                    return std::nullopt;
                }
                const PlistValue& image = binaryImageList[static_cast<size_t>(*frame.imageIndex)];
                const auto name = textOf(image["imageName"]);
                const auto uuid = textOf(image["uuid"]);
                auto loaded = name ? loadedIds.find(*name) : loadedIds.end();
                // An unslid address means the same function only in the same build. With another
                // build id, or when the lookup finds no name, the symbol recorded at the crash
                // stays.
                if (uuid && loaded != loadedIds.end() && loaded->second == *uuid) {
                    if (auto found = RVSSymbolNameInImage(frame.address, name->c_str())) symbol = redactedName(*found);
                }
            }
            text += frameLine(frame.imageIndex.value_or(0), frame.address, symbol);
        }
        threads.emplace_back(PlistArray{item.thread_id, *item.thread_name, text});
    }
    return threads;
}

platform::PlistArray _priv_RVSVexaCrashInfo::render_dev() const {
    PlistArray dev;
    // The elements are told apart by position, so without a carrier name the list stays empty
    // instead of starting with the connection type.
    if (!dev_carrierName) return dev;
    dev.push_back(*dev_carrierName);
    dev.emplace_back(dev_connectType);
    if (dev_netType) dev.push_back(*dev_netType);
    return dev;
}

platform::PlistArray _priv_RVSVexaCrashInfo::render_app() const {
    PlistArray app;
    std::optional<std::string> uuid = mainUUID;
    // Falls back to the first image that survived the shrinking.
    if (!uuid && !binaryImageList.empty()) uuid = textOf(binaryImageList.front()["uuid"]);
    const std::optional<std::string>* values[] = {&app_ver, &app_SDK_ver, &uuid};
    for (const auto* value : values) {
        // Stops at the first gap so that no later value moves into its place: with an app version
        // but no SDK version, the list holds the app version alone, even if the id is known.
        if (!*value) break;
        app.push_back(**value);
    }
    return app;
}

platform::PlistArray _priv_RVSVexaCrashInfo::render_images() const {
    PlistArray images;
    for (const auto& image : binaryImageList) {
        // Entries keep the order of binaryImageList, since the number at the start of a frame line
        // is an index into it.
        images.push_back(image["imageName"].toString() + "," + image["uuid"].toString() + "," + image["arch"].toString());
    }
    return images;
}

std::optional<PlistArray> _priv_RVSVexaCrashInfo::render() const {
    // Tested before the traces are built, and it makes the dereferences below valid.
    if (!rpt_uuid || !crash_reason || !crashOwner || !systemLog || !addtionalInfo) return std::nullopt;
    auto traces = render_traces();
    if (!traces) return std::nullopt;
    // The order is the format, because the elements carry no keys. Times lose their fraction, and
    // a negative one becomes 0, as converting a negative double to an unsigned type is undefined.
    return PlistArray{
        static_cast<uint64_t>(crash_tm > 0 ? crash_tm : 0),
        static_cast<uint64_t>(app_start_tm > 0 ? app_start_tm : 0),
        isOKInit ? 1 : 0,
        *rpt_uuid,
        *crash_reason,
        std::move(*traces),
        *crashOwner,
        render_dev(),
        render_app(),
        RVSJSONString(PlistValue(*addtionalInfo)).value_or("{}"),
        systemVersion.value_or(""),
        render_images(),
        *systemLog,
    };
}

}  // namespace rvs
