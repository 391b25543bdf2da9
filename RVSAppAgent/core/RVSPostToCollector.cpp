#include "RVSAppAgent/core/RVSPostToCollector.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "RVSAppAgent/core/GZData.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSBundle.h"

namespace rvs {
namespace {

constexpr size_t kMaxReplyBytes = 1u << 20;

std::mutex gHostMutex;  // guards gHost and gExtraCAFile
std::optional<std::string> gHost;
std::string gExtraCAFile;
std::atomic<bool> gInitialized{false};
std::atomic<int32_t> gHandshakes{0};
std::atomic<int32_t> gTimeout{kRVSCollectorDefaultTimeout};

bool isJsonBody(const platform::PlistValue& value) { return value.isArray() || value.isDictionary(); }

size_t appendReply(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    if (reply->size() + bytes > kMaxReplyBytes) return 0;  // ends the transfer
    reply->append(data, bytes);
    return bytes;
}

std::string appSign() {
    const std::string stored = RVSAgentState::bundleIdentifier();
    return stored.empty() ? NSBundle::mainBundle().bundleIdentifier() : stored;
}

struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
    void addHeader(const std::string& name, const std::string& value) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
};

std::optional<std::string> send(const std::string& url, const std::optional<platform::PlistDictionary>& given,
                                const std::string& body, bool compressed) {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle h;
    if (!h.curl) return std::nullopt;
    if (given) {
        for (const auto& [name, value] : *given) h.addHeader(name, value.toString());
    }
    h.addHeader("Content-Type", "application/json");
    h.addHeader("Content-Length", std::to_string(body.size()));
    h.addHeader("Accept", "application/json");
    h.addHeader("X-App-Sign", appSign());
    if (compressed) h.addHeader("Content-Encoding", "gzip");
    h.addHeader("Expect", "");

    std::string reply;
    std::string caFile;
    {
        std::lock_guard guard(gHostMutex);
        caFile = gExtraCAFile;
    }
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, static_cast<long>(gTimeout.load()));
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(h.curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(h.curl, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, appendReply);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &reply);
    const CURLcode code = curl_easy_perform(h.curl);
    if (code != CURLE_OK) {
        RVSDebugLog(3, "err=%s", std::string(curl_easy_strerror(code)));
        return std::nullopt;
    }
    return reply;
}

}  // namespace

std::optional<std::string> RVSStoredCollectorHost() {
    std::lock_guard guard(gHostMutex);
    return gHost;
}

void RVSSetCollectorHost(std::optional<std::string> host) {
    std::lock_guard guard(gHostMutex);
    gHost = std::move(host);
}

bool RVSCollectorNotInitialized() { return !gInitialized.load(); }
void RVSSetCollectorInitialized(bool initialized) { gInitialized.store(initialized); }
int32_t RVSHandshakeCount() { return gHandshakes.load(); }
void RVSCountSuccessfulHandshake() { gHandshakes.fetch_add(1); }
int32_t RVSCollectorTimeout() { return gTimeout.load(); }
void RVSSetCollectorTimeout(int32_t seconds) { gTimeout.store(seconds); }

void RVSSetCollectorExtraCAFile(const std::string& path) {
    std::lock_guard guard(gHostMutex);
    gExtraCAFile = path;
}

platform::PlistDictionary RVSCollectorCommonHeaders() {
    static const platform::PlistDictionary headers{
        {"User-Agent", "RVS Ostrana Agent/" + std::string(kRVSAgentVersion) + "(iOS " + _priv_RVSDevice::systemVersion() + ")"},
        {"X-License-Key", RVSAgentState::appKey()},
    };
    return headers;
}

std::optional<platform::PlistDictionary> RVSPostToCollector(const std::string& url,
                                                            const std::optional<platform::PlistDictionary>& headers,
                                                            const std::optional<platform::PlistValue>& body) {
    if (RVSCurrentNetworkType() == RVSNetworkNone) return std::nullopt;
    if (url.empty()) return std::nullopt;
    std::string payload;
    bool compressed = false;
    if (body && isJsonBody(*body)) {
        payload = platform::dumpJson(platform::jsonFromPlist(*body));
        RVSDebugLog(3, "postData.unzip.length:%lu", static_cast<unsigned long>(payload.size()));
        if (auto zipped = _priv_RVSGZData::getZipedFrom(payload)) {
            payload.assign(zipped->begin(), zipped->end());
            compressed = true;
        } else {
            RVSDebugLog(3, "兼容不能成功压缩的情况");
        }
        RVSDebugLog(3, "postData.zip.length:%lu", static_cast<unsigned long>(payload.size()));
    }
    auto reply = send(url, headers, payload, compressed);
    if (!reply) return std::nullopt;
    RVSDebugLog(3, "postToServer,response:%s", *reply);
    auto json = platform::parseJson(*reply);
    if (!json.ok()) return std::nullopt;
    auto value = platform::plistFromJson(json.value());
    auto* dictionary = value.dictionaryValue();
    if (!dictionary || !dictionary->count("status")) return std::nullopt;
    if (value["status"].toString() != "error") return *dictionary;
    // Refusals that the link itself acts on reach the caller as no reply.
    const auto& code = value["result"]["errorCode"];
    if (!code.isNumber()) return std::nullopt;
    switch (code.toInteger()) {
        case 460:
        case 461:
        case 470:
        case 463:
        case -1: return std::nullopt;
        default: return *dictionary;
    }
}

}  // namespace rvs
