#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"

#include <gtest/gtest.h>

#include <string>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"

using namespace rvs;

namespace {

struct FileURLCase {
    const char* name;
    std::string input;
    std::string expected;
};

std::string textAt(const platform::PlistArray& row, size_t i) {
    const std::string* text = row[i].stringValue();
    return text ? *text : "<no string>";
}

}  // namespace

TEST(WebViewDataTest, FileURLsTakeTheirLocalFormAndOtherAddressesStayAsTheyAre) {
    const std::string home = NSHomeDirectory();
    const FileURLCase cases[] = {
        {"bundle", "file:///var/containers/Bundle/Application/X/Foo.app/index.html", "file://localfile/Foo.app/index.html"},
        {"documents", "file://" + home + "/Documents/pages/a.html", "file://localfile/Documents/pages/a.html"},
        {"upper-case scheme", "FILE:///opt/Foo.app/x.html", "FILE://localfile/Foo.app/x.html"},
        {"ftp address", "ftp://files.example/dist/x.app.js", "ftp://files.example/dist/x.app.js"},
        {"ftp under home", "ftp://files.example" + home + "/x.js", "ftp://files.example" + home + "/x.js"},
        {"other file", "file:///tmp/page.html", "file:///tmp/page.html"},
        {".app first", ".app/file:", ".app/file:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RVSLocalFileURLString(c.input), c.expected);
    }
    EXPECT_EQ(RVSLocalFileURLString(std::nullopt), std::nullopt);
    EXPECT_TRUE(RVSIsFileURLString("File:///x"));
    EXPECT_FALSE(RVSIsFileURLString("ftp://x"));
    EXPECT_FALSE(RVSIsFileURLString(""));
}

TEST(WebViewDataTest, ItemsRenderTheirPositionalRows) {
    _priv_RVSVexa_perfmItem page;
    page.URL = "https://app.example/home";
    page.DURATION_PAGE_LOAD = 812;
    page.JS_ERRORS = 2;
    platform::PlistArray row = page.render();
    ASSERT_EQ(row.size(), 22u);
    EXPECT_EQ(textAt(row, 0), "https://app.example/home");
    EXPECT_EQ(textAt(row, 1), "");
    EXPECT_EQ(textAt(row, 21), "");
    EXPECT_EQ(row[2].toInteger(), 0);
    EXPECT_EQ(row[3].toInteger(), -1);
    EXPECT_EQ(row[4].toInteger(), 812);
    EXPECT_EQ(row[16].toInteger(), 2);
    EXPECT_EQ(row[17].toInteger(), -1);
    EXPECT_EQ(row[19].toInteger(), 0);
    for (size_t i = 2; i < 21; ++i) EXPECT_EQ(row[i].type(), platform::PlistValue::Type::Integer) << i;

    _priv_RVSVexa_jsError error;
    error.URL = "https://app.example/home";
    error.refFile = "https://app.example/home";
    error.message = "ReferenceError: x";
    error.line = 12;
    platform::PlistArray errorRow = error.render();
    ASSERT_EQ(errorRow.size(), 8u);
    EXPECT_EQ(textAt(errorRow, 7), "#");
    EXPECT_EQ(error.refFile, "#");
    EXPECT_EQ(textAt(errorRow, 3), "ReferenceError: x");
    EXPECT_EQ(errorRow[4].toInteger(), 12);
    EXPECT_EQ(errorRow[5].toInteger(), 0);
    EXPECT_EQ(textAt(errorRow, 6), "");
}

TEST(WebViewDataTest, StoredAddressesAreMaskedCutAndLocal) {
    auto& manager = _priv_RVSVexa_webViewDataManager::singletonObject();
    _priv_RVSVexa_perfmItem page;
    page.URL = "https://app.example/page?token=s3cr3t&pad=" + std::string(1500, 'p');
    manager.logWebPerformance(page);
    _priv_RVSVexa_jsError error;
    error.URL = "file://" + NSHomeDirectory() + "/Documents/a.html";
    error.refFile = error.URL;
    manager.logJSException(error);

    auto payload = manager.getPostData();
    ASSERT_TRUE(payload);
    std::string stored = (*payload)["webviews"][0][0].get<std::string>();
    EXPECT_EQ(stored.size(), 1024u);
    EXPECT_EQ(stored.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(stored.rfind("https://app.example/page?token=***&pad=ppp", 0), 0u) << stored.substr(0, 60);
    EXPECT_EQ((*payload)["jserrs"][0][0], "file://localfile/Documents/a.html");
    EXPECT_EQ((*payload)["jserrs"][0][7], "#");
}

TEST(WebViewDataTest, WhileAPayloadAwaitsConfirmationEachListKeepsItsNewest1000) {
    auto& manager = _priv_RVSVexa_webViewDataManager::singletonObject();
    _priv_RVSVexa_perfmItem page;
    page.URL = "https://app.example/held";
    manager.logWebPerformance(page);
    ASSERT_TRUE(manager.getPostData());  // held until a reply confirms it
    for (int i = 0; i < 1005; ++i) {
        page.URL = "https://app.example/p" + std::to_string(i);
        manager.logWebPerformance(page);
    }
    // Switching the agent off drops the held payload and lets the lists be taken.
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    manager.postToServer();
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);

    auto payload = manager.getPostData();
    ASSERT_TRUE(payload);
    const auto& rows = (*payload)["webviews"];
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front()[0], "https://app.example/p5");
    EXPECT_EQ(rows.back()[0], "https://app.example/p1004");
}

// Before the first handshake and while the agent is off no payload takes the rows: each
// list still keeps only its newest 1000.
TEST(WebViewDataTest, WithNoPayloadHeldEachListStillKeepsItsNewest1000) {
    auto& manager = _priv_RVSVexa_webViewDataManager::singletonObject();
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    _priv_RVSVexa_perfmItem page;
    _priv_RVSVexa_jsError error;
    for (int i = 0; i < 1005; ++i) {
        page.URL = "https://app.example/p" + std::to_string(i);
        manager.logWebPerformance(page);
        error.URL = page.URL;
        error.message = "e" + std::to_string(i);
        manager.logJSException(error);
        if (i % 500 == 0) manager.postToServer();  // the uploads the disabled agent lets pass
    }
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);

    auto payload = manager.getPostData();
    ASSERT_TRUE(payload);
    const auto& pages = (*payload)["webviews"];
    ASSERT_EQ(pages.size(), 1000u);
    EXPECT_EQ(pages.front()[0], "https://app.example/p5");
    EXPECT_EQ(pages.back()[0], "https://app.example/p1004");
    const auto& errors = (*payload)["jserrs"];
    ASSERT_EQ(errors.size(), 1000u);
    EXPECT_EQ(errors.front()[3], "e5");
    EXPECT_EQ(errors.back()[3], "e1004");
}

TEST(WebViewDataTest, AnErrorRowsURIOfAFileURLTakesItsLocalForm) {
    const std::string home = NSHomeDirectory();
    auto request = [](const std::string& url) { return NSURLRequest::requestWithURL(NSURL::URLWithString(url)); };
    EXPECT_EQ(RVSRequestURI(request("file://" + home + "/Documents/data.json?x=1")), "file://localfile/Documents/data.json");
    EXPECT_EQ(RVSRequestURI(request("file:///opt/Bundle/Foo.app/conf.json")), "file://localfile/Foo.app/conf.json");
    EXPECT_EQ(RVSRequestURI(request("ftp://files.example/dist/x.app.js")), "ftp://files.example/dist/x.app.js");
}

TEST(WebViewDataTest, AFileURLRecordOfTheURLProtocolIsStoredInItsLocalForm) {
    const std::string home = NSHomeDirectory();
    auto list = _priv_RVSHTTPTransactionList::create();
    for (int32_t libClassId : {4, 1}) {
        auto t = _priv_RVSHTTPTransaction::init();
        const std::string name = "lib" + std::to_string(libClassId) + ".html";
        t->startWithIP(std::nullopt, -1, 1000,
                       NSURLRequest::requestWithURL(NSURL::URLWithString("file://" + home + "/Documents/" + name)));
        t->libClassId = libClassId;
        t->finishAt(1020);
        list->logHTTPWithTranItem(t);
    }
    list->waitForRecordings();
    const std::string payload = list->buildPayload().dump();
    EXPECT_NE(payload.find("\"file://localfile/Documents/lib4.html\""), std::string::npos) << payload;
    // Other interception paths keep the address as it is.
    EXPECT_NE(payload.find("\"file://" + home + "/Documents/lib1.html\""), std::string::npos) << payload;
}
