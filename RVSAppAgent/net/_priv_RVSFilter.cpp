#include "RVSAppAgent/net/_priv_RVSFilter.h"

#include <cstdlib>

#include "RVSAppAgent/core/_priv_RVSConfig.h"

namespace rvs {

_priv_RVSFilterItem _priv_RVSFilterItem::filterWithStr(const std::string& rule, const std::vector<std::string>& codes,
                                                       int32_t mode) {
    _priv_RVSFilterItem item;
    item.filterStr_ = rule;
    for (size_t i = 0; i < codes.size() && i < kRVSMaxFilterCodes; ++i) {
        item.codes_.push_back(static_cast<int32_t>(std::strtol(codes[i].c_str(), nullptr, 10)));
    }
    if (mode == 1) {
        try {
            item.reg_.emplace(rule, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            // A rule that does not compile matches as plain text.
        }
    }
    return item;
}

bool _priv_RVSFilterItem::isMatch(const std::optional<std::string>& text, int32_t code) const {
    if (!text) return false;
    const bool matched = reg_ ? std::regex_search(*text, *reg_) : text->find(filterStr_) != std::string::npos;
    if (!matched) return false;
    if (codes_.empty()) return true;
    for (int32_t c : codes_) {
        if (c == code) return true;
    }
    return false;
}

std::shared_ptr<_priv_RVSFilter> _priv_RVSFilter::withRules(const std::vector<RVSFilterRuleSpec>& rules) {
    auto filter = std::make_shared<_priv_RVSFilter>();
    for (const auto& rule : rules) filter->addRule(rule.rule, rule.codes, rule.matchMode);
    return filter;
}

void _priv_RVSFilter::addRule(const std::string& rule, const std::vector<std::string>& codes, int32_t mode) {
    items_.push_back(_priv_RVSFilterItem::filterWithStr(rule, codes, mode));
}

bool _priv_RVSFilter::isMatch(const std::optional<std::string>& text, int32_t code) const {
    for (const auto& item : items_) {
        if (item.isMatch(text, code)) return true;
    }
    return false;
}

RVSConfiguredFilters RVSConfiguredFilters::current() {
    const auto values = _priv_RVSConfig::sharedConfig().values();
    RVSConfiguredFilters filters;
    if (values->actionRules) filters.actionFilter = _priv_RVSFilter::withRules(*values->actionRules);
    if (values->errorRules) filters.errorFilter = _priv_RVSFilter::withRules(*values->errorRules);
    filters.actionURLMatchMode = values->actionURLMatchMode;
    return filters;
}

bool RVSConfiguredFilters::leavesOut(const std::string& url) const {
    return actionFilter && actionFilter->isMatch(url, -1) != (actionURLMatchMode == 1);
}

bool RVSConfiguredFilters::ignoresError(const std::string& url, int32_t code) const {
    return errorFilter && errorFilter->isMatch(url, code);
}

}  // namespace rvs
