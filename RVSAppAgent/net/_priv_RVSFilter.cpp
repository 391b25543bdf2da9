// Mode-1 rules are compiled once, when the configuration is loaded, with PCRE2 (the
// rules use look-behind, which std::regex lacks), and then to machine code where PCRE2
// can (the interpreter runs a rule whose JIT compile failed). Every match runs under a
// shared, read-only match context that carries the backtracking and depth limits, with
// match data kept per thread; a rule that hits a limit answers "no match". The limit
// bounds one match; RVSFilterBudget bounds an upload's many.
//
// Capture names are matched literally: the query or form body is split at "&" and a pair
// is taken when it begins with the name and "=". This gives the answers of the pattern
// "(?<=&|^)(name=[^&]*)" for plain names, while no name from the collector can inject a
// pattern.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "RVSAppAgent/net/_priv_RVSFilter.h"

#include <pcre2.h>

#include <cstdlib>
#include <string_view>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Redaction.h"
#include "platform/foundation/TextUtil.h"
#include "platform/net/NSURL.h"

namespace rvs {

struct _priv_RVSFilterItem::Expression {
    pcre2_code* code = nullptr;
    bool jit = false;
    ~Expression() { pcre2_code_free(code); }
};

namespace {

// Built once and only read afterwards, so every thread may pass it to pcre2_match.
const pcre2_match_context* limitedMatchContext() {
    static pcre2_match_context* const context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, kRVSFilterMatchLimit);
        pcre2_set_depth_limit(c, kRVSFilterDepthLimit);
        return c;
    }();
    return context;
}

// One ovector pair is enough for a yes or no.
pcre2_match_data* threadMatchData() {
    struct Holder {
        pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
        ~Holder() { pcre2_match_data_free(data); }
    };
    thread_local Holder holder;
    return holder.data;
}

// secretField: the value was sent under a secret name other than `name` ("XApiKey" found
// by "XAPIKEY", which has no parts of its own).
void appendPair(std::string& out, std::string_view name, std::string_view value, bool secretField = false) {
    out.append(name).push_back('=');
    out.append(secretField ? std::string(platform::kRedactionMask) : platform::redactedValue(name, value));
    out.push_back('&');
}

using HeaderField = std::map<std::string, std::string>::value_type;

// Header names are not case-sensitive: the field of exactly this name, else the first in
// any case.
const HeaderField* headerField(const std::map<std::string, std::string>& headers, const std::string& name) {
    if (auto exact = headers.find(name); exact != headers.end()) return &*exact;
    for (const auto& field : headers) {
        if (platform::equalsIgnoringCase(field.first, name)) return &field;
    }
    return nullptr;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// For each name in order, the first "name=value" pair of the "&"-separated text.
void capturePairs(std::string& out, std::string_view pairs, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        size_t pos = 0;
        while (pos <= pairs.size()) {
            size_t amp = pairs.find('&', pos);
            if (amp == std::string_view::npos) amp = pairs.size();
            const std::string_view pair = pairs.substr(pos, amp - pos);
            if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=') {
                appendPair(out, name, pair.substr(name.size() + 1));
                break;
            }
            pos = amp + 1;
        }
    }
}

std::vector<std::string> namesOf(const platform::PlistValue& value) {
    const std::string* text = value.stringValue();
    return _priv_RVSVEXA_URLParamsFilter::separateString(text ? std::optional(*text) : std::nullopt)
        .value_or(std::vector<std::string>{});
}

}  // namespace

_priv_RVSFilterItem _priv_RVSFilterItem::filterWithStr(const std::string& rule, const std::vector<std::string>& codes,
                                                       int32_t mode) {
    _priv_RVSFilterItem item;
    item.filterStr_ = rule;
    for (size_t i = 0; i < codes.size() && i < kRVSMaxFilterCodes; ++i) {
        item.codes_[i] = static_cast<int32_t>(std::strtol(codes[i].c_str(), nullptr, 10));
        item.codesCount_ = static_cast<int32_t>(i + 1);
    }
    if (mode == 1) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.data()), rule.size(),
                                         PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                                         nullptr);
        // A rule that does not compile matches as plain text.
        if (code) {
            auto expression = std::make_shared<Expression>();
            expression->code = code;
            expression->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
            item.reg_ = std::move(expression);
        }
    }
    return item;
}

RVSRuleMatch _priv_RVSFilterItem::matchText(std::string_view text) const {
    return matchText(text, threadMatchData(), const_cast<pcre2_match_context*>(limitedMatchContext()));
}

RVSRuleMatch _priv_RVSFilterItem::matchText(std::string_view text, pcre2_match_data* data,
                                            pcre2_match_context* context) const {
    if (!reg_) return text.find(filterStr_) != std::string_view::npos ? RVSRuleMatch::Match : RVSRuleMatch::NoMatch;
    const int rc = pcre2_match(reg_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, context);
    if (rc >= 0) return RVSRuleMatch::Match;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        return RVSRuleMatch::LimitHit;
    }
    return RVSRuleMatch::NoMatch;
}

bool _priv_RVSFilterItem::usesJIT() const { return reg_ && reg_->jit; }

bool _priv_RVSFilterItem::isMatch(std::string_view text, int32_t code) const {
    return isMatch(text, code, threadMatchData(), const_cast<pcre2_match_context*>(limitedMatchContext()));
}

bool _priv_RVSFilterItem::isMatch(std::string_view text, int32_t code, pcre2_match_data* data,
                                  pcre2_match_context* context) const {
    if (matchText(text, data, context) != RVSRuleMatch::Match) return false;
    if (codesCount_ == 0) return true;
    for (int32_t i = 0; i < codesCount_; ++i) {
        if (codes_[static_cast<size_t>(i)] == code) return true;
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

bool _priv_RVSFilter::isMatch(std::string_view text, int32_t code) const {
    if (items_.empty()) return false;
    pcre2_match_data* data = threadMatchData();
    auto* context = const_cast<pcre2_match_context*>(limitedMatchContext());
    for (const auto& item : items_) {
        if (item.isMatch(text, code, data, context)) return true;
    }
    return false;
}

std::optional<std::string> _priv_RVSURLParamItem::captureParamsWithURLString(
    const std::string& url, const std::map<std::string, std::string>* headers,
    const std::optional<std::string>& body) const {
    std::string out;
    if (!getParamRules.empty()) {
        const auto parsed = NSURL::URLWithString(url);
        if (parsed && parsed->query()) capturePairs(out, *parsed->query(), getParamRules);
    }
    if (body && !postParamRules.empty() && headers) {
        const HeaderField* type = headerField(*headers, "Content-Type");
        if (type && startsWithIgnoringCase(type->second, "application/x-www-form-urlencoded") &&
            platform::isValidUtf8(*body)) {
            capturePairs(out, *body, postParamRules);
        }
    }
    if (headers) {
        for (const auto& name : headerParamRules) {
            if (const HeaderField* field = headerField(*headers, name)) {
                appendPair(out, name, field->second, platform::isSecretKey(field->first));
            }
        }
    }
    if (out.empty()) return std::nullopt;
    out.pop_back();
    return out;
}

std::shared_ptr<_priv_RVSVEXA_URLParamsFilter> _priv_RVSVEXA_URLParamsFilter::captureWithParamRules(
    const platform::PlistArray& rules) {
    auto capturer = std::make_shared<_priv_RVSVEXA_URLParamsFilter>();
    for (const auto& element : rules) {
        const std::string* url = element["url"].stringValue();
        if (!url) continue;
        capturer->paramItems_[*url] =
            _priv_RVSURLParamItem{*url, namesOf(element["get"]), namesOf(element["post"]), namesOf(element["headers"])};
    }
    return capturer;
}

std::optional<std::vector<std::string>> _priv_RVSVEXA_URLParamsFilter::separateString(
    const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = text->find(',', start)) != std::string::npos; start = comma + 1) {
        parts.push_back(text->substr(start, comma - start));
    }
    parts.push_back(text->substr(start));
    return parts;
}

std::string _priv_RVSVEXA_URLParamsFilter::getParamsFromURLString(const std::optional<std::string>& url,
                                                                  const std::map<std::string, std::string>* headers,
                                                                  const std::optional<std::string>& body,
                                                                  const std::optional<std::string>&) const {
    if (!url) return {};
    const auto rule = paramItems_.find(url->substr(0, url->find('?')));
    if (rule == paramItems_.end()) return {};
    return rule->second.captureParamsWithURLString(*url, headers, body).value_or("");
}

RVSFilterBudget::RVSFilterBudget(std::chrono::nanoseconds budget)
    : deadlineNs_(platform::Clock::current().monotonicNs() + budget.count()) {}

bool RVSFilterBudget::spent() const { return platform::Clock::current().monotonicNs() >= deadlineNs_; }

RVSConfiguredFilters RVSConfiguredFilters::current() {
    const auto values = _priv_RVSConfig::sharedConfig().values();
    return RVSConfiguredFilters{values->ActionFilter, values->ErrorFilter, values->urlParamsCapturer,
                                values->actionURLMatchMode};
}

bool RVSConfiguredFilters::leavesOut(const std::string& url) const {
    return actionFilter && actionFilter->isMatch(url, -1) != (actionURLMatchMode == 1);
}

bool RVSConfiguredFilters::ignoresError(const std::string& url, int32_t code) const {
    return errorFilter && errorFilter->isMatch(url, code);
}

}  // namespace rvs
