// What the app reads of a page without running the page's code, and what becomes of the
// tasks queued for a context the app has let go.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/PageThreads.h"

namespace scriptappreadstest {
namespace {

using platform::ScriptContext;
using platform::ScriptDataMember;

// Every getter, conversion and trap of the page's notes that it ran.
constexpr const char* kPage = R"JS(
var touched = 0;
function touch() { touched++; return 'page code'; }
var event = Object.create({ inherited: 'from the prototype' });
event.text = 'a text';
event.number = 7;
event.object = { toString: touch, valueOf: touch };
Object.defineProperty(event, 'getter', { get: touch, enumerable: true });
var trapped = new Proxy({ text: 'a text' }, { get: touch, has: touch, getOwnPropertyDescriptor: touch, ownKeys: touch });
)JS";

struct Read {
    const char* member;
    std::optional<std::string> text;
    std::optional<double> number;
};

TEST(ScriptAppReadsTest, OwnDataMembersAreReadInPlaceAndNoPageCodeRuns) {
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    ASSERT_TRUE(context);
    ASSERT_TRUE(qvtest::runUntilItRuns(*context, kPage));

    const std::vector<Read> reads = {
        {"text", "a text", std::nullopt}, {"number", std::nullopt, 7},        {"object", std::nullopt, std::nullopt},
        {"getter", std::nullopt, std::nullopt}, {"inherited", std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    std::vector<std::string> names;
    for (const Read& read : reads) names.push_back(read.member);
    const std::vector<ScriptDataMember> members = context->global("event").ownDataMembers(names, 3);
    ASSERT_EQ(members.size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(reads[i].member);
        // Cut to three bytes.
        EXPECT_EQ(members[i].text, reads[i].text ? std::optional<std::string>(reads[i].text->substr(0, 3)) : std::nullopt);
        EXPECT_EQ(members[i].number, reads[i].number);
    }
    for (const ScriptDataMember& member : context->global("trapped").ownDataMembers(names)) {
        EXPECT_FALSE(member.text || member.number);
    }
    EXPECT_EQ(context->global("touched").toInt32(), 0);
}

// The first task holds the page's thread while the app lets the context go; the second,
// which would call an app native, finds the context gone.
TEST(ScriptAppReadsTest, ATaskQueuedForAContextLetGoIsDroppedUnrunAndTheHeapEnds) {
    const int heapsBefore = ScriptContext::heapsAlive();
    auto context = ScriptContext::make("http://127.0.0.1/page.html");
    ASSERT_TRUE(context);
    bool nativeCalled = false;
    context->setFunction("app_native", [&nativeCalled](ScriptContext&, const auto&) { nativeCalled = true; });
    std::optional<bool> firstRan;
    std::optional<bool> secondRan;
    context->post([](ScriptContext& page) { page.evaluate("var e = Date.now() + 300; while (Date.now() < e) {}"); },
                  [&firstRan](bool ran) { firstRan = ran; });
    context->post([](ScriptContext& page) { page.evaluate("app_native();"); },
                  [&secondRan](bool ran) { secondRan = ran; });
    context.reset();

    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return firstRan && secondRan; }, 60));
    EXPECT_FALSE(*secondRan);
    EXPECT_FALSE(nativeCalled);
    EXPECT_TRUE(qvtest::heapsBackTo(heapsBefore));
}

}  // namespace
}  // namespace scriptappreadstest
