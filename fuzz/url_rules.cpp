// A collector URL rule against a URL, and the masking every recorded URL goes through.
// Input: the mode digit and the rule text on the first line, the codes (separated by ",")
// on the second, the URL after. A rule answers within its match limit (libFuzzer's
// time-out catches one that does not), plain rules are containment, a rule's codes only
// narrow it, no URL's user-info is left in the masked text, and masking it again changes
// nothing unless a user-info mark is left.
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "platform/foundation/Redaction.h"

namespace {

std::string line(const std::string& input, size_t& at) {
    const size_t end = std::min(input.find('\n', at), input.size());
    std::string text = input.substr(at, end - at);
    at = end + 1;
    return text;
}

// The user-info of the authority starting at `a` (just after "://"), its last "@"
// included; empty when there is none.
std::string userInfo(const std::string& text, size_t a) {
    size_t end = a;
    for (size_t i = a; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' || c == '?' || c == '#' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' ||
            c == '\t' || c == '\r' || c == '\n') {
            break;
        }
        if (c == '@') end = i + 1;
    }
    return text.substr(a, end - a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    size_t at = 0;
    const std::string head = line(input, at);
    const std::string codesText = at <= input.size() ? line(input, at) : std::string();
    const std::string url = at <= input.size() ? input.substr(at) : std::string();
    if (head.empty()) return 0;
    const int32_t mode = head[0] == '1' ? 1 : 0;
    const std::string rule = head.substr(1);
    const auto codes = rvs::_priv_RVSVEXA_URLParamsFilter::separateString(codesText).value_or(std::vector<std::string>{});

    const auto item = rvs::_priv_RVSFilterItem::filterWithStr(rule, codes, mode);
    FUZZ_CHECK(item.CodesCount() == static_cast<int32_t>(std::min(codes.size(), rvs::kRVSMaxFilterCodes)));
    const auto answer = item.matchText(url);
    if (!item.hasExpression()) {
        FUZZ_CHECK((answer == rvs::RVSRuleMatch::Match) == (url.find(rule) != std::string::npos));
    }
    const bool accepted = item.isMatch(url, 404);
    FUZZ_CHECK(!accepted || answer == rvs::RVSRuleMatch::Match);
    if (item.CodesCount() == 0) FUZZ_CHECK(accepted == (answer == rvs::RVSRuleMatch::Match));

    rvs::_priv_RVSFilter filter;
    filter.addRule(rule, codes, mode);
    FUZZ_CHECK(filter.isMatch(url, 404) == accepted);

    // The user-info of every URL of the text is gone. (A masked value may take the "/" or
    // "?" that ended an authority, so that a later "@" seems to end one: that text was a
    // path or query, never user-info.)
    const std::string masked = platform::redactSecrets(url);
    for (size_t p = url.find("://"); p != std::string::npos; p = url.find("://", p + 1)) {
        const std::string info = userInfo(url, p + 3);
        if (!info.empty()) FUZZ_CHECK(masked.find("://" + info) == std::string::npos);
    }
    // Masked text without a user-info mark left masks to itself (segments rely on it).
    if (masked.find('@') == std::string::npos && masked.find("%40") == std::string::npos) {
        FUZZ_CHECK(platform::redactSecrets(masked) == masked);
    }
    return 0;
}
