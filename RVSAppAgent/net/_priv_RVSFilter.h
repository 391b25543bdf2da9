// URL rules of the collector's configuration: a rule accepts a URL by regular expression
// (mode 1, case-insensitive) or plain containment, optionally only for listed codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace rvs {

struct RVSFilterRuleSpec;

inline constexpr size_t kRVSMaxFilterCodes = 20;

class _priv_RVSFilterItem {
public:
    // codes: at most the first 20 are kept, each read as an integer (not a number: 0).
    static _priv_RVSFilterItem filterWithStr(const std::string& rule, const std::vector<std::string>& codes,
                                             int32_t mode);
    bool isMatch(const std::optional<std::string>& text, int32_t code) const;

private:
    std::string filterStr_;
    std::vector<int32_t> codes_;
    std::optional<std::regex> reg_;  // mode 1 with a text that compiles
};

class _priv_RVSFilter {
public:
    static std::shared_ptr<_priv_RVSFilter> withRules(const std::vector<RVSFilterRuleSpec>& rules);
    void addRule(const std::string& rule, const std::vector<std::string>& codes, int32_t mode);
    // Whether any rule accepts; a list without rules accepts nothing. -1 tests the URL only.
    bool isMatch(const std::optional<std::string>& text, int32_t code) const;

private:
    std::vector<_priv_RVSFilterItem> items_;
};

// The configuration's rules as filters (nullptr where it has none) and the test that
// leaves a URL out: the ActionFilter's answer differs from "the rules name what is reported".
struct RVSConfiguredFilters {
    std::shared_ptr<_priv_RVSFilter> actionFilter, errorFilter;
    int32_t actionURLMatchMode = 0;
    static RVSConfiguredFilters current();
    bool leavesOut(const std::string& url) const;
    bool ignoresError(const std::string& url, int32_t code) const;
};

}  // namespace rvs
