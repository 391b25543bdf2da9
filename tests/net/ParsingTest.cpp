// What the URL layer reads from text: URLs (absolute, relative, refused),
// Set-Cookie lines, and reachability flags from an injected provider.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/HTTPResponseHead.h"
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

TEST(URL, TheHostOfTextIsTheHostOfItsURL) {
    for (const char* text : {
             "HTTPS://user:pw@Example.COM:8443/a%20b?x=1#f", "http://a@b@H.example/", "http://u:p@[FE80::1%25En0]:443/",
             "http://[::1]", "http://[::1]:/", "http://[::1]x/", "http://[::1", "http://[a]b]/", "http://h]/",
             "http://h[/", "http://h:/", "http://h:65535/", "http://h:65536/", "http://h:00080/", "http://h:123456/",
             "http://h:8a/", "http://h:-1/", "http://H%41ST.example/", "http://h?x=http://other.example/",
             "http://h.example#frag@evil.example", "http://h.example?q=u@evil.example", "x:y://h/", "1http://h/",
             "ht+tp.x-1://Host/p", "//Host.example/p", "http:///p", "file:///tmp/x", "mailto:a@b.example",
             "http://a b/", "http://例子.cn/", "http://h/%zz", "http://h/%4", "http://h.example/\"q\"", "", "h.example/p",
             "http://user:pass@h.example:8080?q#f", "http://:80/", "http://@/",
         }) {
        SCOPED_TRACE(text);
        const auto url = NSURL::URLWithString(text);
        EXPECT_EQ(NSURL::hostOfURLString(text), url ? url->host() : "");
    }
    EXPECT_EQ(NSURL::hostOfURLString("HTTPS://user:pw@Example.COM:8443/a"), "example.com");
    EXPECT_EQ(NSURL::hostOfURLString("http://u:p@[FE80::1%25En0]:443/"), "fe80::1%25en0");
    EXPECT_EQ(NSURL::hostOfURLString("http://h:65536/"), "");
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
    // Emptied and filled again, the store answers a request with what it holds each time.
    auto account = NSURL::URLWithString("https://www.example.com/account/x");
    store.removeAllCookies();
    EXPECT_TRUE(store.cookiesForURL(*account).empty());
    store.setCookies(NSHTTPCookie::cookiesWithResponseHeaderLines({{"Set-Cookie", "back=1; Path=/"}}, *url));
    EXPECT_EQ(NSHTTPCookie::requestHeaderValue(store.cookiesForURL(*account)), "back=1");
    store.deleteCookie(store.cookies().at(0));
    EXPECT_TRUE(store.cookiesForURL(*account).empty());
}

// Each case is a reply's head as the transfer hands it over, line by line.
TEST(ResponseHead, LinesGiveTheFinalStatusAndFieldsWithoutTheSpaceAroundValues) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<std::string> lines;
        long status;
        Fields fields;
        int64_t length;  // of the response made from the head
    };
    const Case cases[] = {
        {{"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "Content-Length: 2\r\n", "\r\n"},
         200, {{"Content-Type", "text/plain"}, {"Content-Length", "2"}}, 2},
        {{"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "no colon\r\n",
          "Location:/x\r\n", "\r\n"},
         201, {{"Location", "/x"}}, -1},
        {{"HTTP/2 204\n", "Content-Length: 42 \t\r\n", "X-Tabs:\t a b \t\r\n", "X-Empty:   \r\n", "\n"},
         204, {{"Content-Length", "42"}, {"X-Tabs", "a b"}, {"X-Empty", ""}}, 42},
        // A bare CR inside a value is a space; the value keeps no space at its end.
        {{"HTTP/1.1 201 Created\r\n", "Location: /x/1\r: \r\n", "\r\n"}, 201, {{"Location", "/x/1 :"}}, -1},
        // A length that is not all digits is no length; a code of more digits than a code has is none.
        {{"HTTP/1.1 200 OK\r\n", "Content-Length: 12x\r\n", "\r\n"}, 200, {{"Content-Length", "12x"}}, -1},
        {{"HTTP/1.1 2000000000000\r\n", "Content-Length: -5\r\n", "\r\n"}, 0, {{"Content-Length", "-5"}}, -1},
        {{"HTTP/1.1 OK\r\n", "Content-Length: 007\r\n", "\r\n"}, 0, {{"Content-Length", "007"}}, 7},
        // Bytes above 0x7F are no digits; a length past the largest 64-bit value is unknown, not wrapped.
        {{"HTTP/1.1 200 OK\r\n", "Content-Length: " + std::string(18, '\x80') + "\r\n", "\r\n"},
         200, {{"Content-Length", std::string(18, '\x80')}}, -1},
        {{"HTTP/1.1 200 OK\r\n", "Content-Length: 9223372036854775807\r\n", "\r\n"},
         200, {{"Content-Length", "9223372036854775807"}}, INT64_MAX},
        {{"HTTP/1.1 200 OK\r\n", "Content-Length: 9223372036854775808\r\n", "\r\n"},
         200, {{"Content-Length", "9223372036854775808"}}, -1},
        // Lines whose name is empty or no token name no field.
        {{"HTTP/1.1 200 OK\r\n", ": x\r\n", "Bad Name: y\r\n", " Folded: z\r\n", "Ctl\x01: w\r\n", "Ok: 1\r\n",
          "\r\n"},
         200, {{"Ok", "1"}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines[0] + c.lines[1]);
        platform::HTTPResponseHead head;
        size_t ends = 0;
        for (const auto& line : c.lines) ends += head.addLine(line);
        EXPECT_EQ(ends, static_cast<size_t>(std::count_if(c.lines.begin(), c.lines.end(), [](const std::string& line) {
                      return line == "\r\n" || line == "\n";
                  })));
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.fields, c.fields);
        auto response = NSHTTPURLResponse::initWithURL(NSURL::URLWithString("https://a.test/"), head.status,
                                                       head.version, head.fields);
        EXPECT_EQ(response->expectedContentLength(), c.length);
    }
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
