// The URL-creation hooks: which strings are reported, the betaFeatures gate read once at
// the network start, and held reports reaching "errs" when a real request fails as an
// unsupported URL.
#include <gtest/gtest.h>

#include "RVSAppAgent/net/RVSVEXA_hookNSURL.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/image/Images.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;

namespace urlcreationtest {
namespace {

// Sends the class message by selector, so the call runs whichever implementation is registered at
// that moment. The text is optional because a nil string is one of the inputs under test.
std::shared_ptr<NSURL> sendCreation(const char* message, const std::optional<std::string>& text) {
    return msgSend<std::shared_ptr<NSURL>>(NSURL::staticClass(), sel_registerName(message), text);
}

// Reads the implementation registered for the class method right now. Two reads that differ show
// that the method was replaced between them.
IMP creationImp(const char* message) {
    return method_getImplementation(class_getClassMethod(NSURL::staticClass(), sel_registerName(message)));
}

class URLCreationHooksTest : public SessionHookTest {
protected:
    // The configuration loaded when the network start runs.
    virtual uint32_t betaFeaturesAtStart() const { return 0xFFFF; }
    // Takes the fixture's block and overwrites betaFeatures alone, so a derived test changes the
    // gate by overriding betaFeaturesAtStart() and leaves the rest as it was.
    nlohmann::ordered_json configBlock() const override {
        auto block = SessionHookTest::configBlock();
        block["cfg"]["betaFeatures"] = betaFeaturesAtStart();
        return block;
    }
    // The two implementations are read before the install call; read after it, they would already
    // be the replacements and the comparisons in the tests would show nothing.
    void SetUp() override {
        SessionHookTest::SetUp();
        plainInit = creationImp("initWithString:");
        plainFactory = creationImp("URLWithString:");
        RVSInstallURLCreationHooksIfEnabled();
    }
    // The count comes from the shared manager, not from the fixture, so it covers every report
    // held at that moment.
    size_t held() const { return _priv_RVSErrorManager::sharedErrorManager().heldURLErrorCount(); }
    // A real request that fails as an unsupported URL flushes what is held into "errs".
    nlohmann::ordered_json flushByUnsupportedRequest(size_t rowsWanted) {
        // This URL has a scheme, so creating it should add no report of its own to the rows the
        // caller counts.
        const auto out = fetch(NSURLRequest::requestWithURL(NSURL::URLWithString("qvx://nowhere.invalid/x")));
        EXPECT_TRUE(out.error);
        if (out.error) {
            EXPECT_EQ(out.error->code(), -1002);
        }
        return errorRows(rowsWanted);
    }

    IMP plainInit = nullptr, plainFactory = nullptr;
};

TEST_F(URLCreationHooksTest, StringsWithoutASchemeOrAResultAreReportedAndTheResultIsThePlatforms) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // The column "url" says whether an object comes back and "reported" whether the held count
    // grows by one. The relative string sets both: a report does not mean that creation failed.
    const struct {
        const char* name;
        std::optional<std::string> text;
        bool url;
        bool reported;
    } cases[] = {
        {"relative", "conn/relative?q=1", true, true},
        {"nil", std::nullopt, false, true},
        {"rejected", "http://bad host/", false, true},
        {"absolute http", "http://qv.example/ok", true, false},
    };
    for (const char* message : {"URLWithString:", "initWithString:"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(message) + " " + c.name);
            // Reports pile up across cases, so each one is measured against a count taken just
            // before it. One pass over the table adds three, both messages together six.
            const size_t before = held();
            auto url = sendCreation(message, c.text);
            EXPECT_EQ(url != nullptr, c.url);
            if (url) {
                EXPECT_EQ(url->absoluteString(), *c.text);
            }
            EXPECT_EQ(held(), before + (c.reported ? 1 : 0));
        }
    }
    // Each message has its own implementation, so both are checked for replacement.
    EXPECT_NE(creationImp("URLWithString:"), plainFactory);
    EXPECT_NE(creationImp("initWithString:"), plainInit);
}

TEST_F(URLCreationHooksTest, AHeldReportReachesTheErrorRowsWhenARealRequestFailsAsUnsupported) {
    NSURL::URLWithString("conn/held?x=1");
    // One report comes from each creation message, which gives the two held below. Their order is
    // also the order of the rows: errs[0] is the relative string, errs[1] the nil one.
    sendCreation("initWithString:", std::nullopt);
    ASSERT_EQ(held(), 2u);
    const auto errs = flushByUnsupportedRequest(2);
    ASSERT_EQ(errs.size(), 2u) << errs.dump();
    // The flush must empty the store as well as copy it, or the same reports would go out again
    // with the next failure.
    EXPECT_EQ(held(), 0u);
    const auto image = platform::mainImage();
    ASSERT_TRUE(image);
    for (const auto& row : errs) {
        EXPECT_EQ(row[4], 900);
        EXPECT_EQ(row[2], 7);
        // This element is a string that itself holds JSON, so it needs a second parse before its
        // fields can be read.
        const auto params = nlohmann::json::parse(row[6].get<std::string>());
        // Frames 1 to 6 of the creating call stack, all inside this test's executable.
        ASSERT_EQ(params["stacktrace"].size(), 6u) << params.dump();
        for (const auto& line : params["stacktrace"])
            EXPECT_NE(line.get<std::string>().find(image->name), std::string::npos) << line;
    }
    // The string's query is kept as parameters; the nil string gives the empty one.
    EXPECT_EQ(errs[0][0], "conn/held");
    // "conn/held?x=1" is split at the question mark: "conn/held" becomes the first element of the
    // row and "x=1" the requestParams.
    EXPECT_EQ(nlohmann::json::parse(errs[0][6].get<std::string>())["requestParams"], "x=1");
    EXPECT_EQ(errs[1][0], "");
}

TEST_F(URLCreationHooksTest, ClearingTheBitLaterInTheRunChangesNothing) {
    loadConfig({{"enabled", 1}, {"cfg", {{"betaFeatures", 0}, {"features", 0x3F}}}});
    // Shows that the new configuration was really taken. Without this check the test would also
    // pass if the load had been ignored.
    ASSERT_EQ(_priv_RVSConfig::sharedConfig().betaFeatures() & 1, 0u);
    NSURL::URLWithString("still/reported");
    EXPECT_EQ(held(), 1u);
}

class URLCreationHooksOffAtStartTest : public URLCreationHooksTest {
protected:
    // 0xFFFE differs from the base value 0xFFFF in the lowest bit alone, so that bit is what keeps
    // the hooks out.
    uint32_t betaFeaturesAtStart() const override { return 0xFFFE; }
};

TEST_F(URLCreationHooksOffAtStartTest, NothingIsReplacedAndSettingTheBitLaterChangesNothing) {
    // Implementations belong to the class and outlive a fixture, so hooks installed by another
    // test in the same process would break the held count expected here.
    QVMO_RUN_ALONE_IN_PROCESS();
    EXPECT_EQ(creationImp("URLWithString:"), plainFactory);
    EXPECT_EQ(creationImp("initWithString:"), plainInit);
    // The bit is set only after SetUp has made its install call, and nothing here makes that call
    // again.
    loadConfig({{"enabled", 1}, {"cfg", {{"betaFeatures", 0xFFFF}, {"features", 0x3F}}}});
    NSURL::URLWithString("not/reported");
    sendCreation("initWithString:", std::nullopt);
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(creationImp("URLWithString:"), plainFactory);
}

}  // namespace
}  // namespace urlcreationtest
