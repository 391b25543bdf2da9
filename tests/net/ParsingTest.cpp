// What the URL layer reads from text: URLs (absolute, relative, refused),
// Set-Cookie lines, and reachability flags from an injected provider.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/Reachability.h"

namespace {

TEST(URL, PartsOfAbsoluteAndRelativeTextAndTextThatIsNoURL) {
    auto url = NSURL::URLWithString("HTTPS://user:pw@Example.COM:8443/a%20b/c?x=1&y=2#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a b/c");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(NSURL::URLWithString("http://[::1]:80/")->host(), "::1");

    auto relative = NSURL::URLWithString("api/list.json");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), "");
    EXPECT_EQ(relative->path(), "api/list.json");

    for (const char* bad : {"", "http://a b/", "http://host/%zz", "http://host:99999/", "http://host:12ab/",
                            "http://例子.cn/", "http://h/\"q\""}) {
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
        EXPECT_FALSE(NSURL::initWithString(bad)) << bad;
    }
}

TEST(URL, RelativeResolutionFollowsTheStandardExamples) {
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    struct Case {
        const char* ref;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{{"g", "http://a/b/c/g"},
                                           {"./g", "http://a/b/c/g"},
                                           {"/g", "http://a/g"},
                                           {"//g", "http://g"},
                                           {"?y", "http://a/b/c/d;p?y"},
                                           {"#s", "http://a/b/c/d;p?q#s"},
                                           {"../g", "http://a/b/g"},
                                           {"../../../g", "http://a/g"},
                                           {"g/../h", "http://a/b/c/h"},
                                           {"https://other/x", "https://other/x"}}) {
        auto url = NSURL::URLWithStringRelativeToURL(c.ref, base);
        ASSERT_TRUE(url) << c.ref;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.ref;
        EXPECT_EQ(url->relativeString(), c.ref);
    }
}

TEST(Cookie, SetCookieLinesAreParsedWithDomainPathExpiryAndSecure) {
    platform::ScopedManualClock clock(1'700'000'000'000);
    auto url = NSURL::URLWithString("https://www.example.com/account/login");
    std::vector<std::pair<std::string, std::string>> lines = {
        {"Set-Cookie", "sid=1; Path=/; Secure; HttpOnly"},
        {"set-cookie", "pref=a; Domain=.example.com; Path=/; Max-Age=60"},
        {"Set-Cookie", "dated=x; Expires=Wed, 21 Oct 2037 07:28:00 GMT"},
        {"Set-Cookie", "foreign=1; Domain=other.com"},
        {"Set-Cookie", "=novalue"},
        {"X-Other", "a=b"},
    };
    auto cookies = NSHTTPCookie::cookiesWithResponseHeaderLines(lines, *url);
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_TRUE(cookies[0]->isSecure());
    EXPECT_TRUE(cookies[0]->isHostOnly());
    EXPECT_TRUE(cookies[0]->isSessionOnly());
    EXPECT_EQ(cookies[1]->domain(), "example.com");
    EXPECT_EQ(cookies[1]->expiresDate()->ms, 1'700'000'060'000);
    EXPECT_EQ(cookies[2]->path(), "/account");  // the default path is the request's directory
    EXPECT_EQ(cookies[2]->expiresDate()->ms, 2139722880000);

    NSHTTPCookieStorage store;
    store.setCookies(cookies);
    struct Case {
        const char* url;
        const char* header;
    };
    for (const auto& c : std::vector<Case>{{"https://www.example.com/account/x", "dated=x; sid=1; pref=a"},
                                           {"http://www.example.com/account/x", "dated=x; pref=a"},
                                           {"https://api.example.com/", "pref=a"},
                                           {"https://www.example.com/accounting", "sid=1; pref=a"}}) {
        EXPECT_EQ(NSHTTPCookie::requestHeaderValue(store.cookiesForURL(*NSURL::URLWithString(c.url))), c.header) << c.url;
    }
    clock->advanceMs(61000);  // the Max-Age cookie expires
    EXPECT_EQ(NSHTTPCookie::requestHeaderValue(store.cookiesForURL(*NSURL::URLWithString("https://api.example.com/"))), "");
    // An expired Set-Cookie deletes the stored cookie.
    store.setCookies(NSHTTPCookie::cookiesWithResponseHeaderLines({{"Set-Cookie", "sid=; Path=/; Max-Age=0"}}, *url));
    EXPECT_EQ(store.cookies().size(), 1u);
}

TEST(Reachability, MonitorsHearEachChangeOfTheInjectedProvider) {
    uint32_t flags = kSCNetworkReachabilityFlagsReachable;
    platform::setReachabilityProvider([&flags] { return flags; });
    std::vector<uint32_t> heard;
    auto monitor = SCNetworkReachability::createWithName("service.example");
    monitor->setCallback([&](uint32_t f) { heard.push_back(f); });
    monitor->startMonitoring();
    flags = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
    platform::reachabilityMayHaveChanged();
    platform::reachabilityMayHaveChanged();  // no change: no callback
    flags = 0;
    platform::reachabilityMayHaveChanged();
    NSRunLoop::mainRunLoop()->runUntil([&] { return heard.size() >= 3; }, 5);
    EXPECT_EQ(heard, (std::vector<uint32_t>{kSCNetworkReachabilityFlagsReachable,
                                            kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN, 0u}));
    monitor->stopMonitoring();
    flags = kSCNetworkReachabilityFlagsReachable;
    platform::reachabilityMayHaveChanged();
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(heard.size(), 3u);
    platform::setReachabilityProvider(nullptr);
}

}  // namespace
