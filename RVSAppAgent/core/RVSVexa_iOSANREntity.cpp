/*
 * Collects what is known about one main-thread hang and flattens it into the row that is uploaded
 * or cached. initWokenAt stamps the times and the visible screen, requests are added while the
 * record is open, and the two setup methods turn requests, figures and stack addresses into text
 * and lists. renderToArray copies the fields as they stand, so it belongs after the setup calls.
 * The mutex covers the request list alone; the other fields depend on their callers for ordering.
 */
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/TextUtil.h"
#include "platform/image/ImageIdentity.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

// Drops the fraction towards zero: 12.9 gives 12 and -0.5 gives 0.
int64_t truncated(double value) { return static_cast<int64_t>(value); }

std::optional<uint64_t> hexAddress(const std::string& text) {
    // strtoull sets errno on overflow but does not reset it on success, so an old error would
    // otherwise reject a good address.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 16);
    // Refuses text without digits, trailing characters and overflow. "0x1a" gives 26, while "0x1g"
    // stops at the g and gives nothing.
    if (end == text.c_str() || *end != '\0' || errno != 0) return std::nullopt;
    return value;
}

// Symbols that say nothing about the app's code.
bool isRedactedSymbol(const std::string& name) {
    return name == "__mh_execute_header" || name == "__pthread_wqthread" || name == "_start_wqthread";
}

PlistDictionary customerDataCopy() { return RVSAgentState::customerDataSnapshot(true).value_or(PlistDictionary{}); }

int64_t residentMemoryMB() {
    // A running process always holds some memory: 0 means it could not be read.
    const uint64_t mb = RVSResidentMemoryMB();
    return mb == 0 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(mb);
}

PlistArray actionRow(const RVSANRRequestFigures& f, int64_t anrTimeSeconds) {
    // Times are milliseconds relative to the wake-up second. With a wake-up at 1700000000 and a
    // request sent at 1700000002500 ms, start is 2500; a request sent before that second gets a
    // negative start. A total of 300 ms makes the end 2800.
    const int64_t start = truncated(f.sendTimeMs - static_cast<double>(anrTimeSeconds) * 1000.0);
    const int64_t end = f.totalMs > 0 ? start + truncated(f.totalMs) : kRVSANRUnfinishedEnd;
    // The collector reads these values by position, so order and count have to stay as they are.
    return PlistArray{
        start,
        end,
        platform::utf16Substring(f.url, 0, kRVSANRMaxURLLength),
        f.urlParams.value_or(""),
        f.method,
        f.peerIP.value_or(""),
        truncated(f.dnsMs),
        truncated(f.connectMs),
        f.firstPacketMs > 0 ? truncated(f.firstPacketMs) : int64_t{0},
        truncated(f.tlsMs),
        f.statusCode,
        f.errorCode,
        f.bytesSent,
        f.bytesReceived,
        f.crossAppData.value_or(""),
        f.threadNumber,
    };
}

// What a record takes from a loaded image, read inside the loader's walk: another
// thread's dlclose cannot unmap it under the reads.
struct ImageFacts {
    std::string name;
    uintptr_t slide = 0;
    platform::AddressRange text;
    std::string entry;  // "name,uuid,architecture"
};

std::vector<ImageFacts> loadedImageFacts() {
    std::vector<ImageFacts> facts;
    platform::forEachLoadedImage([&](const platform::LoadedImage& image) {
        // An image without a UUID leaves the middle part empty, so the entry still has its two
        // separating commas.
        facts.push_back({image.name, image.slide, platform::imageLoadedTextRange(image),
                         image.name + "," + platform::imageUUID(image).value_or("") + "," +
                             std::string(platform::imageArchitectureName(image))});
        return false;
    });
    return facts;
}

// The image list of a record: entries by image file name, in the order first reached.
class ImageList {
public:
    // Returns the position that stack lines use to refer to an image, adding the image on first
    // use. Entries are not removed or reordered, so positions already written into the text stay
    // right. Images with the same name share one entry.
    size_t indexOf(const ImageFacts& image) {
        auto it = std::find(names_.begin(), names_.end(), image.name);
        if (it != names_.end()) return static_cast<size_t>(it - names_.begin());
        names_.push_back(image.name);
        entries_.push_back(image.entry);
        return names_.size() - 1;
    }
    PlistArray entries() const {
        PlistArray list;
        for (const auto& entry : entries_) list.push_back(entry);
        return list;
    }

private:
    std::vector<std::string> names_;
    std::vector<std::string> entries_;
};

}  // namespace

RVSVexa_iOSANREntity::RVSVexa_iOSANREntity() = default;

std::shared_ptr<RVSVexa_iOSANREntity> RVSVexa_iOSANREntity::init() {
    return initWokenAt(platform::Clock::current().nowMs());
}

std::shared_ptr<RVSVexa_iOSANREntity> RVSVexa_iOSANREntity::initWokenAt(int64_t wakeMs) {
    auto entity = std::make_shared<RVSVexa_iOSANREntity>();
    // Whole seconds: a wake-up at 1700000000900 ms is kept as 1700000000, and request rows count
    // from that second.
    entity->anrTime_ = truncated(static_cast<double>(wakeMs) / 1000.0);
    entity->appStartTime_ = truncated(RVSAgentState::appStartTime());
    entity->app_init_flag = RVSCollectorNotInitialized() ? 0 : 1;
    entity->anrObject_ = _priv_RVSProbe::visibleViewController();
    entity->anrController = _priv_RVSProbe::visibleViewController();
    return entity;
}

void RVSVexa_iOSANREntity::addANRAction(std::shared_ptr<RVSANRRequest> request) {
    if (!request) return;
    const int64_t limit = _priv_RVSConfig::sharedConfig().anrActionsCount();
    std::lock_guard guard(mutex_);
    // With a limit of 3 and a, b, c held, adding d leaves b, c, d. The empty test protects erase
    // when the limit is 0 or negative; the newest request is then still kept.
    if (!actions_.empty() && static_cast<int64_t>(actions_.size()) >= limit) actions_.erase(actions_.begin());
    actions_.push_back(std::move(request));
}

std::vector<std::shared_ptr<RVSANRRequest>> RVSVexa_iOSANREntity::anrActions() {
    std::lock_guard guard(mutex_);
    return actions_;
}

PlistArray RVSVexa_iOSANREntity::getTransactions() {
    // Held while each request is asked for its figures. The mutex is not recursive, so
    // anrFigures() must not call back into a method that locks this record, and a caller holding
    // lock() must not call this one.
    std::lock_guard guard(mutex_);
    PlistArray rows;
    for (const auto& action : actions_) rows.emplace_back(actionRow(action->anrFigures(), anrTime_));
    return rows;
}

void RVSVexa_iOSANREntity::setupAdditionalinfo() {
    try {
        // The CPU figures and the trail are copied into the text here, so values set after this
        // call do not reach additional_info.
        const PlistDictionary info{
            {"pu", cpuUsageInANR},
            {"ppu", cpuUsageBeforeANR},
            {"mem", residentMemoryMB()},
            {"sp", _priv_RVSProbe::freeDiskSpaceInBytes()},
            {"jb", _priv_RVSProbe::isJailBreak() != 0 ? 1 : 0},
            {"cust", customerDataCopy()},
            {"tr", anr_tracks},
            {"req", getTransactions()},
        };
        if (auto text = RVSJSONString(PlistValue(info))) additional_info = *text;
    } catch (const std::exception&) {
        // The record keeps what it had.
    }
}

void RVSVexa_iOSANREntity::setupImageListAndStackTraceFromAddresses(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return;
    // A negative setting is raised to 0 first, as converting it to size_t would give a huge count
    // and lift the limit.
    const int32_t maxOfStack = std::max(_priv_RVSConfig::sharedConfig().maxOfStack(), 0);
    const size_t count = std::min(addresses.size(), static_cast<size_t>(maxOfStack));
    // Taken once, so all addresses are matched against the same set of images.
    const auto images = loadedImageFacts();
    ImageList list;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const auto address = hexAddress(addresses[i]);
        for (size_t k = 0; k < images.size(); ++k) {
            const auto& image = images[k];
            // Registers the first image before any match, even for an address that cannot be
            // parsed, so it always has index 0.
            if (k == 0) list.indexOf(image);
            if (!address) continue;
            const platform::AddressRange& range = image.text;
            if (range.start == range.end || *address < range.start || *address > range.end) continue;
            const size_t index = list.indexOf(image);
            // Removing the load slide gives an address that does not change between launches:
            // 0x104005000 with a slide of 0x4000000 becomes 0x100005000, written as
            // "0#0x100005000#" plus the symbol for image 0.
            const uint64_t offset = *address - image.slide;
            std::string symbol = RVSSymbolNameInImage(offset, image.name.c_str()).value_or(kRVSRedactedSymbol);
            if (isRedactedSymbol(symbol)) symbol = kRVSRedactedSymbol;
            // Large enough for the longest case: 20 digits, 16 hex digits, the four fixed
            // characters and the terminator make 41.
            char head[64];
            std::snprintf(head, sizeof head, "%zu#0x%" PRIx64 "#", index, offset);
            text += head + symbol + "\n";
        }
    }
    anr_image_list = list.entries();
    // If no address resolved, the earlier stack trace stays, while the image list above is
    // replaced either way.
    if (!text.empty()) anr_stack_trace = PlistArray{PlistValue(PlistArray{1, kRVSANRThreadName, text})};
}

PlistArray RVSVexa_iOSANREntity::renderToArray() const {
    // The manager accepts a cached row only with 15 fields and integers in the first three, so a
    // change here must be matched in isRecordRow.
    return PlistArray{
        anrTime_,
        appStartTime_,
        app_init_flag,
        anrType_,
        anrObject_,
        anr_message,
        anr_stack_trace,
        anrController,
        anr_trace_file,
        anr_system_log,
        device_data,
        app_info_override,
        additional_info,
        anr_os_build_version,
        anr_image_list,
    };
}

}  // namespace rvs
