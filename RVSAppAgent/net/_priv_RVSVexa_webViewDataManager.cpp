#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"

#include <iterator>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Redaction.h"

namespace rvs {

namespace {

constexpr size_t kMaxAddressLength = 1024;
// Rows kept per list between uploads, the oldest dropped first: an unconfirmed payload,
// a handshake that never succeeds or a disabled agent must not let a long-running app's
// pages grow the lists without bound.
constexpr size_t kMaxStoredRows = 1000;

// An address as stored: secrets masked, cut, file URLs in their local form.
std::optional<std::string> storedAddress(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    std::string text = platform::redactSecrets(*address);
    if (text.size() > kMaxAddressLength) text.resize(kMaxAddressLength);
    return RVSIsFileURLString(text) ? RVSLocalFileURLString(text) : text;
}

// Any other text a page hands over can carry an address too ("GET https://...?token=...
// failed"): its secrets are masked as the addresses' are.
std::optional<std::string> storedText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::redactSecrets(*text);
}

platform::Json rowsJson(std::deque<platform::PlistArray> rows) {
    return platform::jsonFromPlist(platform::PlistArray(std::make_move_iterator(rows.begin()),
                                                        std::make_move_iterator(rows.end())));
}

}  // namespace

_priv_RVSVexa_webViewDataManager& _priv_RVSVexa_webViewDataManager::singletonObject() {
    static _priv_RVSVexa_webViewDataManager* manager = new _priv_RVSVexa_webViewDataManager;  // lives for the process
    return *manager;
}

_priv_RVSVexa_webViewDataManager::_priv_RVSVexa_webViewDataManager() {
    auto center = NSNotificationCenter::defaultCenter();
    uploadToken_ = center->addObserverForName(kRVSDataUploadNotification, nullptr, nullptr,
                                              [this](const auto&) { postToServer(); });
    memoryToken_ = center->addObserverForName(kRVSMemoryWarningNotification, nullptr, nullptr,
                                              [this](const auto&) { handleMemoryWarning(); });
}

void _priv_RVSVexa_webViewDataManager::logWebPerformance(_priv_RVSVexa_perfmItem item) {
    item.URL = storedAddress(item.URL);
    item.REQUEST_URL_PARAMS = storedText(item.REQUEST_URL_PARAMS);
    item.APP_DATA = storedText(item.APP_DATA);
    logWebPerformance(item.render());
}

void _priv_RVSVexa_webViewDataManager::logJSException(_priv_RVSVexa_jsError error) {
    error.URL = storedAddress(error.URL);
    error.refFile = storedAddress(error.refFile);
    error.message = storedText(error.message);
    error.REQUEST_URL_PARAMS = storedText(error.REQUEST_URL_PARAMS);
    error.ERROR_DESCRIPTION = storedText(error.ERROR_DESCRIPTION);
    logJSException(error.render());
}

void _priv_RVSVexa_webViewDataManager::appendLocked(std::deque<platform::PlistArray>& rows, platform::PlistArray row) {
    rows.emplace_back(std::move(row));
    if (rows.size() > kMaxStoredRows) rows.pop_front();
}

void _priv_RVSVexa_webViewDataManager::logWebPerformance(platform::PlistArray row) {
    std::lock_guard guard(mutex_);
    appendLocked(pfmDatas_, std::move(row));
}

void _priv_RVSVexa_webViewDataManager::logJSException(platform::PlistArray row) {
    std::lock_guard guard(mutex_);
    appendLocked(jsErrors_, std::move(row));
}

std::optional<platform::Json> _priv_RVSVexa_webViewDataManager::getPostData() {
    std::deque<platform::PlistArray> pages, errors;
    {
        std::lock_guard guard(mutex_);
        if (heldPayload_) return heldPayload_;
        if (pfmDatas_.empty() && jsErrors_.empty()) return std::nullopt;
        pages.swap(pfmDatas_);
        errors.swap(jsErrors_);
    }
    const auto probe = RVSAgentState::probe();
    platform::Json payload = platform::Json::object();
    payload["type"] = "webviewPerfMetrics";
    payload["interval"] = _priv_RVSConfig::sharedConfig().data_sent_interval();
    payload["dev"] = platform::jsonFromPlist(probe ? probe->getDynamicData() : platform::PlistArray{});
    payload["webviews"] = rowsJson(std::move(pages));
    payload["jserrs"] = rowsJson(std::move(errors));
    std::lock_guard guard(mutex_);
    heldPayload_ = payload;
    return payload;
}

void _priv_RVSVexa_webViewDataManager::postToServer() {
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled()) {
        std::lock_guard guard(mutex_);
        heldPayload_.reset();
        return;
    }
    if (RVSCollectorNotInitialized()) return;
    const auto url = RVSUploadDataURL();
    if (!url) return;
    const auto payload = getPostData();
    if (!payload) return;
    const auto reply = RVSPostToCollector(*url, RVSCollectorCommonHeaders(), platform::Json::array({*payload}));
    if (reply && reply->count("status")) {
        std::lock_guard guard(mutex_);
        heldPayload_.reset();
    }
}

void _priv_RVSVexa_webViewDataManager::handleMemoryWarning() {
    std::lock_guard guard(mutex_);
    pfmDatas_.clear();
    jsErrors_.clear();
}

}  // namespace rvs
