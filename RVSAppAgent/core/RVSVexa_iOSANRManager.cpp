/*
 * Delivers hang records to the collector and keeps on disk what could not be sent. logANREntity
 * queues a record and starts a send, which joins the rows cached earlier with the queued ones into
 * one report. Success deletes the cache file; a missing address, a missing device description or a
 * failed post writes the whole batch back to it. listMutex_ is held briefly around the queue,
 * while sendMonitor_ spans a complete send, so records can be queued during a slow post.
 */
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSPrivateFolder.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"

namespace fs = std::filesystem;

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

// A row as renderToArray makes it: 15 fields, the first three integers.
bool isRecordRow(const PlistValue& row) {
    // The cache file may hold anything, and getUploadData later reads field 0 as an integer
    // without testing it, so rows are checked here.
    const PlistArray* fields = row.arrayValue();
    return fields && fields->size() == kRVSANRRenderedFields && (*fields)[0].isInteger() &&
           (*fields)[1].isInteger() && (*fields)[2].isInteger();
}

void makeCacheFolder() { RVSMakePrivateFolder(RVSANRCacheFolderPath()); }

void removeCacheFile() {
    // Often there is no cache file to remove, so the result is not looked at.
    std::error_code ignored;
    fs::remove(RVSANRCacheFilePath(), ignored);
}

// The upload body; nothing when the link is not initialised and the probe cannot
// describe the device and the app.
std::optional<platform::Json> reportBody(const PlistArray& rows, bool initialized) {
    platform::Json body = platform::Json::object();
    // With an initialised link the body holds just "data". Otherwise it also carries "did", "dev"
    // and "app", and an empty device or app list means no body at all.
    if (!initialized) {
        auto probe = RVSAgentState::probe();
        if (!probe) return std::nullopt;
        PlistArray device = probe->getDeviceInfo();
        PlistArray app = probe->getAppInfo();
        if (device.empty() || app.empty()) return std::nullopt;
        body["did"] = _priv_RVSConfig::sharedConfig().rvsID().value_or("");
        body["dev"] = platform::jsonFromPlist(std::move(device));
        body["app"] = platform::jsonFromPlist(std::move(app));
    }
    body["data"] = platform::jsonFromPlist(rows);
    return body;
}

}  // namespace

std::string RVSANRCacheFolderPath() { return platform::Sandbox::path(std::string("Documents/") + kRVSANRCacheFolder); }
std::string RVSANRCacheFilePath() { return RVSANRCacheFolderPath() + "/" + kRVSANRCacheFile; }

std::shared_ptr<RVSVexa_iOSANRManager> RVSVexa_iOSANRManager::shareInstance() {
    static std::once_flag once;
    static std::shared_ptr<RVSVexa_iOSANRManager>* shared = nullptr;  // never destroyed: the watchdog outlives exit
    std::call_once(once, [] { shared = new std::shared_ptr<RVSVexa_iOSANRManager>(std::make_shared<RVSVexa_iOSANRManager>()); });
    return *shared;
}

RVSVexa_iOSANRManager::RVSVexa_iOSANRManager() { makeCacheFolder(); }

void RVSVexa_iOSANRManager::logANREntity(const std::shared_ptr<RVSVexa_iOSANREntity>& entity) {
    if (!entity) return;
    {
        std::lock_guard guard(listMutex_);
        // The same record object is not queued twice while it waits.
        if (std::find(entitys_.begin(), entitys_.end(), entity) == entitys_.end()) entitys_.push_back(entity);
    }
    // Called after the list lock is released, because getUploadData takes that lock again and it
    // must not be held during the post.
    postANRDataToServer();
}

PlistArray RVSVexa_iOSANRManager::getUploadData() {
    std::vector<std::shared_ptr<RVSVexa_iOSANREntity>> taken;
    {
        std::lock_guard guard(listMutex_);
        // The swap empties the queue, so from here on the caller has to send the rows or cache
        // them, or they are lost.
        taken.swap(entitys_);
    }
    // Cached rows come before new ones, which cacheANRDataToDisk relies on to drop the oldest. The
    // file is left in place, so its rows survive if the process ends during the post.
    PlistArray rows = cachedRows();
    for (const auto& entity : taken) rows.emplace_back(entity->renderToArray());
    std::erase_if(rows, [](const PlistValue& row) {
        return !cacheDataIsValidFromTimePoint(static_cast<double>((*row.arrayValue())[0].toInteger()));
    });
    return rows;
}

bool RVSVexa_iOSANRManager::cacheDataIsValidFromTimePoint(double epochSeconds) {
    // An age equal to the lifetime still counts as valid, and so does a time in the future, whose
    // age is negative.
    return platform::Clock::current().nowSeconds() - epochSeconds <= kRVSANRCacheLifetimeSeconds;
}

void RVSVexa_iOSANRManager::postANRDataToServer() {
    // Covers reading the cache, posting and rewriting the file; two sends at once could report the
    // same cached rows twice.
    std::lock_guard monitor(sendMonitor_);
    const PlistArray rows = getUploadData();
    if (rows.empty()) return;
    // Read once, so that the address and the body agree even if the link state changes in between.
    const bool initialized = !RVSCollectorNotInitialized();
    // Before a handshake the record goes with an empty token and describes the device itself.
    const auto url = RVSCollectorUploadURL("reportAnr", initialized);
    if (!url) {
        cacheANRDataToDisk(rows);
        return;
    }
    const auto body = reportBody(rows, initialized);
    if (!body) {
        // Without a device description nothing can go out now; the records wait.
        cacheANRDataToDisk(rows);
        return;
    }
    if (RVSDebugLogEnabled()) RVSDebugLog(3, "postDataToServer:ANRData=%s", platform::dumpJson(*body));
    if (RVSPostToCollector(*url, RVSCollectorCommonHeaders(), *body)) {
        removeCacheFile();
    } else {
        cacheANRDataToDisk(rows);
    }
}

void RVSVexa_iOSANRManager::cacheANRDataToDisk(const PlistArray& rows) {
    if (rows.empty()) return;
    // Keeps the rows at the end, which are the newest. If the limit were 10, then 12 rows would
    // give a skip of 2 and the first two would go.
    const size_t skip = rows.size() > kRVSANRMaxCachedRows ? rows.size() - kRVSANRMaxCachedRows : 0;
    const PlistArray kept(rows.begin() + static_cast<ptrdiff_t>(skip), rows.end());
    // Repeated although the constructor does it, since the folder may have been removed since
    // then.
    makeCacheFolder();
    // The atomic write replaces the old file only once the new one is complete.
    auto written = platform::writeFileAtomically(RVSANRCacheFilePath(),
                                                 platform::dumpJson(platform::typedJsonFromPlist(PlistValue(kept))), 0600);
    if (!written.ok()) RVSDebugLog(3, "ANR数据缓存失败！");
}

PlistArray RVSVexa_iOSANRManager::cachedRows() {
    const std::string path = RVSANRCacheFilePath();
    auto text = platform::readWholeFile(path, kRVSANRCacheMaxBytes);
    if (!text.ok()) {
        // A file over the size limit is set aside, or it would block the cache on later reads.
        // Other failures, such as no file yet, simply mean no cached rows.
        if (text.error().code() == NSFileReadTooLargeError) platform::setAsideCorruptFile(path);
        return {};
    }
    auto json = platform::parseJson(text.value());
    // Reads back the typed form that cacheANRDataToDisk writes; a parse error is passed on so that
    // both failures share the branch below.
    auto value = json.ok() ? platform::plistFromTypedJson(json.value()) : platform::Result<PlistValue>(json.error());
    if (!value.ok() || !value.value().isArray()) {
        platform::setAsideCorruptFile(path);
        return {};
    }
    PlistArray rows;
    for (const auto& row : *value.value().arrayValue()) {
        // A malformed row is left out by itself and the other rows of the file are still used.
        if (isRecordRow(row)) rows.push_back(row);
    }
    return rows;
}

}  // namespace rvs
