#include "RVSAppAgent/net/_priv_RVSErrorManager.h"

#include <algorithm>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"

namespace rvs {

namespace {

std::string uriOf(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

_priv_RVSErrorManager& _priv_RVSErrorManager::sharedErrorManager() {
    static _priv_RVSErrorManager manager;
    return manager;
}

void _priv_RVSErrorManager::logErrorWithHTTPError(const _priv_RVSHTTPTransaction& item) {
    if (item.statusCode < 400) return;
    const auto filters = RVSConfiguredFilters::current();
    if (filters.ignoresError(item.url, item.statusCode) || filters.leavesOut(item.url)) return;
    const std::string uri = uriOf(item.url);
    if (uri.empty() || uri.find("://") == std::string::npos) return;
    const auto& config = _priv_RVSConfig::sharedConfig();
    if (!config.isLogError()) return;
    const Key key{uri, item.urlParams.value_or(""), item.statusCode, item.httpMethodNumber};
    std::lock_guard guard(mutex_);
    if (auto found = rows_.find(key); found != rows_.end()) {
        ++found->second.errCount;
        return;
    }
    const size_t max = static_cast<size_t>(std::max(config.maxCountOffError(), 1));
    if (keys_.size() >= max) {
        const size_t drop = keys_.size() + 1 - max;
        for (size_t i = 0; i < drop; ++i) rows_.erase(keys_[i]);
        keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    rows_[key] = Row{uri, item.urlParams.value_or(""), item.ip.value_or(""), item.httpMethodNumber, item.statusCode, 1};
    keys_.push_back(key);
}

size_t _priv_RVSErrorManager::ErrList() const {
    std::lock_guard guard(mutex_);
    return keys_.size();
}

platform::PlistArray _priv_RVSErrorManager::getUploadErrors() {
    const bool logging = _priv_RVSConfig::sharedConfig().isLogError();
    const auto max = static_cast<size_t>(std::max(_priv_RVSConfig::sharedConfig().maxCountOffError(), 1));
    std::lock_guard guard(mutex_);
    if (!uploadBuf_) uploadBuf_.emplace();
    if (!logging || keys_.empty()) return *uploadBuf_;
    if (uploadBuf_->size() >= max) {
        uploadBuf_->erase(uploadBuf_->begin(), uploadBuf_->begin() + static_cast<std::ptrdiff_t>(max / 2));
    }
    for (const auto& key : keys_) {
        const Row& row = rows_.at(key);
        uploadBuf_->push_back(platform::PlistArray{row.uri, row.urlParams, row.method, row.remoteIP, row.statusCode,
                                                   row.errCount, std::string()});
    }
    keys_.clear();
    rows_.clear();
    return *uploadBuf_;
}

void _priv_RVSErrorManager::freeUploadErrorsBuf(bool replied) {
    std::lock_guard guard(mutex_);
    if (replied) uploadBuf_.reset();
}

}  // namespace rvs
