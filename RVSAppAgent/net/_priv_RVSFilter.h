// URL rules and parameter capture of the collector's configuration: a rule accepts a URL
// by regular expression (mode 1, caseless) or plain containment, optionally only for
// listed codes; the capturer names the query, form-body and header parameters reported
// with the requests of one URI. Built once per configuration load and never changed, so
// readers on any thread match without a lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"

struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace rvs {

struct RVSFilterRuleSpec;

inline constexpr size_t kRVSMaxFilterCodes = 20;
// Collector rules must not steer the app's threads: a mode-1 rule gives up after this
// much backtracking (and this nesting depth) and then counts as no match. A rule such as
// "(a+)+$" spends the whole limit on every URL: about 0.3 ms compiled to machine code, a
// few ms interpreted; the rules of real configurations stay far below it.
inline constexpr uint32_t kRVSFilterMatchLimit = 10'000;
inline constexpr uint32_t kRVSFilterDepthLimit = 1'000;
// What one upload may spend testing its rows against the rules; the rows it did not reach
// stay for the next upload. The upload holds the transaction store's lock meanwhile.
inline constexpr std::chrono::milliseconds kRVSFilterUploadBudget{250};

enum class RVSRuleMatch { Match, NoMatch, LimitHit };

class _priv_RVSFilterItem {
public:
    // codes: the first 20 are kept, each read as an integer (not a number: 0).
    static _priv_RVSFilterItem filterWithStr(const std::string& rule, const std::vector<std::string>& codes,
                                             int32_t mode);
    bool isMatch(std::string_view text, int32_t code) const;
    // How the rule's text (expression or plain) meets the string, codes aside.
    RVSRuleMatch matchText(std::string_view text) const;
    bool hasExpression() const { return reg_ != nullptr; }
    // The expression runs as machine code (false where the platform gives none: the
    // interpreter then runs it, with the same answers).
    bool usesJIT() const;
    int32_t CodesCount() const { return codesCount_; }

private:
    friend class _priv_RVSFilter;
    struct Expression;
    // As matchText and isMatch, with the thread's match data and the limits looked up once
    // for all of a filter's rules.
    RVSRuleMatch matchText(std::string_view text, pcre2_real_match_data_8* data, pcre2_real_match_context_8* context) const;
    bool isMatch(std::string_view text, int32_t code, pcre2_real_match_data_8* data, pcre2_real_match_context_8* context) const;
    std::string filterStr_;
    std::array<int32_t, kRVSMaxFilterCodes> codes_{};
    int32_t codesCount_ = 0;
    std::shared_ptr<const Expression> reg_;  // mode 1 with a text that compiles
};

class _priv_RVSFilter {
public:
    static std::shared_ptr<_priv_RVSFilter> withRules(const std::vector<RVSFilterRuleSpec>& rules);
    void addRule(const std::string& rule, const std::vector<std::string>& codes, int32_t mode);
    // The first rule (in order added) that accepts decides; no rules accept nothing.
    // -1 tests the URL only; no text never matches.
    bool isMatch(std::string_view text, int32_t code) const;
    bool isMatch(const char* text, int32_t code) const { return text && isMatch(std::string_view(text), code); }
    bool isMatch(std::nullopt_t, int32_t) const { return false; }
    size_t count() const { return items_.size(); }

private:
    std::vector<_priv_RVSFilterItem> items_;
};

// The capture rule of one URI.
struct _priv_RVSURLParamItem {
    std::string filterURL;
    std::vector<std::string> getParamRules, postParamRules, headerParamRules;

    // name=value pairs joined by "&": query names, then form-body names, then header
    // names, each in rule order, values as sent except that secrets read "***"
    // (platform::redactedValue); nothing when none is found. Header names, the
    // "Content-Type" field's included, are found in any case.
    std::optional<std::string> captureParamsWithURLString(const std::string& url,
                                                          const std::map<std::string, std::string>* headers,
                                                          const std::optional<std::string>& body) const;
};

class _priv_RVSVEXA_URLParamsFilter {
public:
    // From the "urlParams" array: elements without a "url" text are skipped; a later
    // element of the same "url" replaces an earlier one.
    static std::shared_ptr<_priv_RVSVEXA_URLParamsFilter> captureWithParamRules(const platform::PlistArray& rules);
    // The text split at ","; nothing for no or an empty text.
    static std::optional<std::vector<std::string>> separateString(const std::optional<std::string>& text);
    // The parameters of the rule entered under the URL's part before "?" exactly; the
    // empty string when there is no rule or nothing to capture. The method is not used.
    std::string getParamsFromURLString(const std::optional<std::string>& url,
                                       const std::map<std::string, std::string>* headers,
                                       const std::optional<std::string>& body,
                                       const std::optional<std::string>& method = std::nullopt) const;
    size_t count() const { return paramItems_.size(); }

private:
    std::map<std::string, _priv_RVSURLParamItem> paramItems_;
};

// The time one upload has for its rule tests, on the installed clock's monotonic time
// from construction.
class RVSFilterBudget {
public:
    explicit RVSFilterBudget(std::chrono::nanoseconds budget = kRVSFilterUploadBudget);
    // Read before the tests of each row: true once the time is up.
    bool spent() const;

private:
    int64_t deadlineNs_;
};

// The filters of the configuration snapshot and the tests applied with them.
struct RVSConfiguredFilters {
    std::shared_ptr<const _priv_RVSFilter> actionFilter, errorFilter;
    std::shared_ptr<const _priv_RVSVEXA_URLParamsFilter> urlParamsCapturer;
    int32_t actionURLMatchMode = 0;
    // Reads the current configuration snapshot; nothing is compiled here.
    static RVSConfiguredFilters current();
    // The ActionFilter's answer differs from "the rules name what is reported".
    bool leavesOut(const std::string& url) const;
    bool ignoresError(const std::string& url, int32_t code) const;
    // A failure is not recorded: its error rule applies, or the URL rules leave it out.
    bool ignoresFailure(const std::string& url, int32_t code) const {
        return ignoresError(url, code) || leavesOut(url);
    }
};

}  // namespace rvs
