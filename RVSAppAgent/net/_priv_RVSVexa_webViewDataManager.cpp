#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"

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
// Rows kept per list while an unconfirmed payload blocks taking them: a dead collector
// must not let a long-running app's pages grow the lists without bound.
constexpr size_t kMaxHeldRows = 1000;

// An address as stored: secrets masked, cut, file URLs in their local form.
std::optional<std::string> storedAddress(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    std::string text = platform::redactSecrets(*address);
    if (text.size() > kMaxAddressLength) text.resize(kMaxAddressLength);
    return RVSIsFileURLString(text) ? RVSLocalFileURLString(text) : text;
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
    logWebPerformance(item.render());
}

void _priv_RVSVexa_webViewDataManager::logJSException(_priv_RVSVexa_jsError error) {
    error.URL = storedAddress(error.URL);
    error.refFile = storedAddress(error.refFile);
    logJSException(error.render());
}

void _priv_RVSVexa_webViewDataManager::capLocked(platform::PlistArray& rows) {
    if (heldPayload_ && rows.size() > kMaxHeldRows) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(kMaxHeldRows));
}

void _priv_RVSVexa_webViewDataManager::logWebPerformance(platform::PlistArray row) {
    std::lock_guard guard(mutex_);
    pfmDatas_.emplace_back(std::move(row));
    capLocked(pfmDatas_);
}

void _priv_RVSVexa_webViewDataManager::logJSException(platform::PlistArray row) {
    std::lock_guard guard(mutex_);
    jsErrors_.emplace_back(std::move(row));
    capLocked(jsErrors_);
}

std::optional<platform::Json> _priv_RVSVexa_webViewDataManager::getPostData() {
    platform::PlistArray pages, errors;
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
    payload["webviews"] = platform::jsonFromPlist(std::move(pages));
    payload["jserrs"] = platform::jsonFromPlist(std::move(errors));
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
