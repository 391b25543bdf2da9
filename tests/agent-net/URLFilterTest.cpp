// The collector's URL rules and parameter capture: how rules match, how a hostile rule is
// stopped, what capture takes and masks, and that the configuration builds them once.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "platform/foundation/Json.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;

namespace urlfiltertest {
namespace {

// Builds the codes "401" up to 400 + n as text. codesUpTo(25) ends at "425", its 20th entry is
// "420" and its 21st "421", the two sides of the limit tested below.
std::vector<std::string> codesUpTo(int n) {
    std::vector<std::string> codes;
    for (int i = 1; i <= n; ++i) codes.push_back(std::to_string(400 + i));
    return codes;
}

TEST(URLRules, ModesCodesAndOrderDecide) {
    _priv_RVSFilter none;
    EXPECT_FALSE(none.isMatch("https://a.example/api/login", -1));  // no rules accept nothing

    // Mode 0 looks for the rule as plain text and mode 1 compiles it as an expression. An empty
    // code list accepts any code; otherwise both the text and the code must fit, so "/api" with
    // 404 and 500 refuses 403.
    const struct {
        const char* name;
        const char* rule;
        std::vector<std::string> codes;
        int32_t mode;
        const char* url;
        int32_t code;
        bool accepted;
    } cases[] = {
        {"plain text, any code", "api/login", {}, 0, "https://a.example/v2/api/login?x=1", 500, true},
        {"plain text is case-sensitive", "api/login", {}, 0, "https://a.example/API/LOGIN", -1, false},
        {"expression is caseless", "\\.PNG$", {}, 1, "https://a.example/logo.png", -1, true},
        {"expression anchors", "\\.PNG$", {}, 1, "https://a.example/logo.png.txt", -1, false},
        {"plain mode keeps the text", "\\.PNG$", {}, 0, "https://a.example/logo.png", -1, false},
        {"listed code", "/api", {"404", "500"}, 0, "https://a.example/api", 500, true},
        {"unlisted code", "/api", {"404", "500"}, 0, "https://a.example/api", 403, false},
        {"blank before a code", "/api", {" 404"}, 0, "https://a.example/api", 404, true},
        {"not a number is 0", "/api", {"x"}, 0, "https://a.example/api", 0, true},
        {"20th code kept", "/api", codesUpTo(25), 0, "https://a.example/api", 420, true},
        {"21st code dropped", "/api", codesUpTo(25), 0, "https://a.example/api", 421, false},
        {"25th code dropped", "/api", codesUpTo(25), 0, "https://a.example/api", 425, false},
        {"look-behind", "(?<=/)static/", {}, 1, "https://cdn.example/static/a.js", -1, true},
        {"look-behind refuses", "(?<=/)static/", {}, 1, "https://cdn.example/nonstatic/a.js", -1, false},
        {"broken expression as text", "([unclosed", {}, 1, "https://a.example/([unclosed", -1, true},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh filter, because one accepting rule is enough: a rule left over
        // from an earlier case could answer for the current one.
        _priv_RVSFilter filter;
        filter.addRule(c.rule, c.codes, c.mode);
        EXPECT_EQ(filter.isMatch(std::string(c.url), c.code), c.accepted) << c.name;
    }
    // The list is cut when the item is built, so 25 codes leave 20 and the rest can never match.
    EXPECT_EQ(_priv_RVSFilterItem::filterWithStr("/api", codesUpTo(25), 0).CodesCount(), 20);
    // An expression that fails to compile leaves the item without one. The item then compares the
    // rule as plain text, which is how the broken row in the table still finds its URL.
    EXPECT_FALSE(_priv_RVSFilterItem::filterWithStr("([unclosed", {}, 1).hasExpression());

    // The first accepting rule decides: a later rule with codes cannot refuse.
    _priv_RVSFilter ordered;
    // The first rule finds "/api" but lists only 404, so it does not accept 500. That does not end
    // the search: "example" has no codes and accepts.
    ordered.addRule("/api", {"404"}, 0);
    ordered.addRule("example", {}, 0);
    EXPECT_TRUE(ordered.isMatch(std::string("https://a.example/api"), 500));
    // A missing URL matches nothing, even with a rule present that takes any code.
    EXPECT_FALSE(ordered.isMatch(std::nullopt, -1));
}

TEST(URLRules, CatastrophicRuleAnswersNoMatchThroughTheLimit) {
    // The nested repeats can split a run of n letters in 2^(n-1) ways. When the end anchor then
    // fails, a backtracking matcher tries them one after another, so the work doubles with each
    // added letter.
    const auto rule = _priv_RVSFilterItem::filterWithStr("(a+)+$", {}, 1);
    // Had the rule fallen back to plain text, the URL below would simply not contain it, and the
    // test would say nothing about the limit.
    ASSERT_TRUE(rule.hasExpression());
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(rule.usesJIT());  // PCRE2 has machine code for these
#endif
    // The closing "!" keeps the end anchor from ever holding after the 10240 letters, which forces
    // the full search.
    const std::string hostile = "https://a.example/" + std::string(10 * 1024, 'a') + "!";
    // matchText() reports the limit as a result of its own, while isMatch() turns it into a plain
    // refusal. A caller of isMatch() therefore cannot tell a stopped rule from one that did not
    // match.
    EXPECT_EQ(rule.matchText(hostile), RVSRuleMatch::LimitHit);
    EXPECT_FALSE(rule.isMatch(hostile, -1));
    EXPECT_EQ(rule.matchText("https://a.example/aaa"), RVSRuleMatch::Match);  // still a working rule
}

// In each case "url" is only the tail added to a common base, "rule" lacks its own "url" until the
// loop adds it, and "captured" is the whole string expected back.
struct CaptureCase {
    const char* name;
    nlohmann::ordered_json rule;
    const char* url;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
    std::string captured;
};

TEST(ParameterCapture, TakesNamesLiterallyInOrderAndMasksSecrets) {
    const std::string base = "https://api.example/login";
    // The charset after the media type is deliberate: a body must still count as a form when the
    // header carries parameters.
    const std::map<std::string, std::string> form = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
    // Pairs come out in the order of the rule, not of the URL: "b,a" over "?a=1&b=2&ab=3" gives
    // "b=2&a=1", and "ab" is left alone because names are compared whole. Masking keeps the name
    // and replaces the value. It goes by the parts of a name, so "access_token" is masked while
    // "keyword" is not, although it contains "key".
    const CaptureCase cases[] = {
        {"query in rule order", {{"get", "b,a"}}, "?a=1&b=2&ab=3", {}, {}, "b=2&a=1"},
        {"whole name only", {{"get", "a"}}, "?xa=1&a=2", {}, {}, "a=2"},
        {"dot taken literally", {{"get", "a.b"}}, "?axb=1&a.b=2", {}, {}, "a.b=2"},
        {"dot matches no other", {{"get", "a.b"}}, "?axb=1", {}, {}, ""},
        {"bar taken literally", {{"post", "a|b"}}, "", form, "b=1&a=2&a|b=3", "a|b=3"},
        {"bar matches no other", {{"post", "a|b"}}, "", form, "b=1&a=2", ""},
        {"value kept encoded", {{"get", "q"}}, "?q=a%20b", {}, {}, "q=a%20b"},
        {"name listed twice", {{"get", "a,a"}}, "?a=1", {}, {}, "a=1&a=1"},
        {"form body", {{"post", "user,passwd"}}, "", form, "user=ann&passwd=hunter2", "user=ann&passwd=***"},
        {"JSON body", {{"post", "user"}}, "", {{"Content-Type", "application/json"}}, R"({"user":"ann"})", ""},
        {"body not UTF-8", {{"post", "user"}}, "", form, std::string("user=\xff\xfe"), ""},
        {"secret headers masked", {{"headers", "Authorization,Cookie,X-License-Key,Proxy-Authorization,X-Api-Key"}}, "",
         {{"Authorization", "Bearer t0k"}, {"Cookie", "sid=1"}, {"X-License-Key", "LK"}, {"Proxy-Authorization", "P"},
          {"X-Api-Key", "K"}}, {}, "Authorization=***&Cookie=***&X-License-Key=***&Proxy-Authorization=***&X-Api-Key=***"},
        {"secret query masked", {{"get", "token,page"}}, "?page=2&token=s3cret", {}, {}, "token=***&page=2"},
        {"secret names by their parts", {{"get", "access_token,errorCode,client_secret,keyword"}},
         "?access_token=a&errorCode=7&client_secret=c&keyword=k", {}, {},
         "access_token=***&errorCode=7&client_secret=***&keyword=k"},
        {"a value carrying a URL", {{"headers", "Referer"}}, "", {{"Referer", "https://u:p@h/cb?sig=s&x=1"}}, {},
         "Referer=https://h/cb?sig=***&x=1"},
        {"groups in order", {{"get", "q"}, {"post", "f"}, {"headers", "H"}}, "?q=1", {{"Content-Type",
         "application/x-www-form-urlencoded"}, {"H", "h"}}, "f=2", "q=1&f=2&H=h"},
    };
    for (const auto& c : cases) {
        // The table is const, so the rule is copied before its "url" is added. That URL is the
        // base without the query, because rules are looked up by the part before the question
        // mark.
        auto element = c.rule;
        element["url"] = base;
        const auto capturer = _priv_RVSVEXA_URLParamsFilter::captureWithParamRules(
            *platform::plistFromJson(nlohmann::ordered_json::array({element})).arrayValue());
        EXPECT_EQ(capturer->getParamsFromURLString(base + c.url, &c.headers, c.body, "POST"), c.captured) << c.name;
    }
}

TEST(ParameterCapture, HeaderNamesAndTheFormTypeAreFoundInAnyCase) {
    const std::string url = "https://api.example/form";
    const auto capturer = _priv_RVSVEXA_URLParamsFilter::captureWithParamRules(*platform::plistFromJson(
        nlohmann::ordered_json::array({{{"url", url}, {"post", "user"}, {"headers", "X-App,x-other"}}})).arrayValue());
    // The output uses the rule's spelling of a name, not the sender's: a header sent as "x-app" is
    // still written "X-App=7". In the row with two spellings, "X-OTHER" sorts first in the map, so
    // a search that took the first caseless hit would give 9; the exact name must be tried first
    // to give 8.
    const struct {
        const char* name;
        std::map<std::string, std::string> headers;
        std::string captured;
    } cases[] = {
        {"as the rule spells them", {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-App", "7"}, {"x-other", "8"}},
         "user=ann&X-App=7&x-other=8"},
        {"lower case", {{"content-type", "application/x-www-form-urlencoded"}, {"x-app", "7"}, {"x-other", "8"}},
         "user=ann&X-App=7&x-other=8"},
        {"upper case", {{"CONTENT-TYPE", "Application/X-WWW-Form-Urlencoded"}, {"X-APP", "7"}, {"X-OTHER", "8"}},
         "user=ann&X-App=7&x-other=8"},
        {"the exact spelling before another", {{"Content-Type", "application/x-www-form-urlencoded"},
         {"X-OTHER", "9"}, {"x-other", "8"}}, "user=ann&x-other=8"},
        {"a JSON body in lower case", {{"content-type", "application/json"}}, ""},
    };
    for (const auto& c : cases) {
        // The body is the same in every case, so the content type alone decides whether "user" is
        // captured.
        EXPECT_EQ(capturer->getParamsFromURLString(url, &c.headers, std::string("user=ann")), c.captured) << c.name;
    }
    // A field secret by its own spelling stays masked when a rule spelling it otherwise finds it.
    const auto shouting = _priv_RVSVEXA_URLParamsFilter::captureWithParamRules(*platform::plistFromJson(
        nlohmann::ordered_json::array({{{"url", url}, {"headers", "XAPIKEY"}}})).arrayValue());
    // The sent spelling shows its parts through its capitals, while "XAPIKEY" shows none. The mask
    // must therefore look at the name found in the request as well as the one in the rule, though
    // the output keeps the rule's.
    const std::map<std::string, std::string> sent = {{"XApiKey", "K3Y"}};
    EXPECT_EQ(shouting->getParamsFromURLString(url, &sent, std::nullopt), "XAPIKEY=***");
}

TEST(ParameterCapture, RuleIsFoundByTheExactURIBeforeTheQuery) {
    // Four elements leave two rules: the one without a URL is skipped, and the two for "/q" share
    // one entry in which the later wins.
    const auto capturer = _priv_RVSVEXA_URLParamsFilter::captureWithParamRules(*platform::plistFromJson(
        nlohmann::ordered_json::array({{{"url", "https://a.example/p"}, {"get", "x"}},
                                       {{"get", "y"}},  // no "url": skipped
                                       {{"url", "https://a.example/q"}, {"get", "old"}},
                                       {{"url", "https://a.example/q"}, {"get", "new"}}})).arrayValue());
    EXPECT_EQ(capturer->count(), 2u);
    EXPECT_EQ(capturer->getParamsFromURLString("https://a.example/p?x=1", nullptr, {}), "x=1");
    // The lookup compares text and normalises nothing, so an added slash here, or a capital in the
    // host on the next line, finds no rule and the result is empty.
    EXPECT_EQ(capturer->getParamsFromURLString("https://a.example/p/?x=1", nullptr, {}), "");
    EXPECT_EQ(capturer->getParamsFromURLString("https://A.example/p?x=1", nullptr, {}), "");
    // The earlier rule for this URL is replaced, not merged: "old" is present in the query and
    // still not captured.
    EXPECT_EQ(capturer->getParamsFromURLString("https://a.example/q?old=1&new=2", nullptr, {}), "new=2");
    EXPECT_EQ(capturer->getParamsFromURLString(std::nullopt, nullptr, {}), "");
    // An empty string gives no list at all, not a list with one empty name. Empty names between
    // commas are kept, as the next check shows.
    EXPECT_FALSE(_priv_RVSVEXA_URLParamsFilter::separateString(std::string()));
    EXPECT_EQ(_priv_RVSVEXA_URLParamsFilter::separateString(std::string("a,,b")),
              (std::vector<std::string>{"a", "", "b"}));
}

TEST(ParameterCapture, ConfigurationBuildsFiltersOnceAndPublishesThemWithItsValues) {
    qvtest::SandboxHome home;
    auto& config = _priv_RVSConfig::sharedConfig();
    // The second URL rule has no matchMode on purpose, and the codes in "errs" are one
    // comma-separated string, not an array.
    const auto block = nlohmann::ordered_json{
        {"enabled", 1},
        {"cfg",
         {{"urlFilterMode", 1},
          {"urlRules", {{{"matchMode", 1}, {"rule", "\\.png$"}}, {{"rule", "no mode"}}}},
          {"ignoredErrRules", {{{"matchMode", 0}, {"rule", "/x"}, {"errs", "404,500"}}}},
          {"urlParams", {{{"url", "https://a.example/p"}, {"get", "x"}}}}}}};
    config.loadFromDictionary(*platform::plistFromJson(block).dictionaryValue());
    // Fetched twice with no load in between, so equal pointers below mean that both readers share
    // the objects built by the load.
    const auto first = RVSConfiguredFilters::current();
    const auto second = RVSConfiguredFilters::current();
    ASSERT_TRUE(first.actionFilter && first.errorFilter && first.urlParamsCapturer);
    EXPECT_EQ(first.actionFilter, second.actionFilter);  // no reader compiles again
    EXPECT_EQ(first.errorFilter, second.errorFilter);
    EXPECT_EQ(first.urlParamsCapturer, second.urlParamsCapturer);
    EXPECT_EQ(first.actionFilter->count(), 1u);  // the element without a mode is skipped
    // With urlFilterMode 1 the rules name what is kept: "logo.PNG" matches the caseless expression
    // and stays, while "page" matches nothing and is left out.
    EXPECT_FALSE(first.leavesOut("https://a.example/logo.PNG"));
    EXPECT_TRUE(first.leavesOut("https://a.example/page"));
    // Needs both halves of the rule: the URL contains "/x", and 500 is the second code in
    // "404,500".
    EXPECT_TRUE(first.ignoresError("https://a.example/x", 500));

    // Covers two ways of having no list, a key that is absent and a value of the wrong type. Both
    // must end in a null filter and not in the one from the previous load, while the untouched
    // urlParams still gives a capturer.
    auto withoutLists = block;
    withoutLists["cfg"].erase("urlRules");
    withoutLists["cfg"]["ignoredErrRules"] = "not a list";
    config.loadFromDictionary(*platform::plistFromJson(withoutLists).dictionaryValue());
    const auto third = RVSConfiguredFilters::current();
    EXPECT_FALSE(third.actionFilter);
    EXPECT_FALSE(third.errorFilter);
    EXPECT_TRUE(third.urlParamsCapturer);
    EXPECT_EQ(first.actionFilter->count(), 1u);  // a reader keeps the object it fetched
}

}  // namespace
}  // namespace urlfiltertest
