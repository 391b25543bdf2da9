#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/ScriptContext.h"

using platform::ScriptContext;
using platform::ScriptValue;

// Listeners added and removed by native calls behave as the evaluated lines do: they are
// found by their global name when added, each reached once per event, and a removal
// stops only its own type; from inside a native function too.
TEST(ScriptContextNativeCalls, ListenersAddedAndRemovedWithoutScriptText) {
    const auto made = ScriptContext::make("https://page.example/");
    ScriptContext& context = *made;
    std::vector<std::string> calls;
    context.setFunction("on_load", [&](ScriptContext&, const std::vector<ScriptValue>& args) {
        calls.push_back("load:" + args.at(0).property("type").toString().value_or("?"));
    });
    context.setFunction("on_unload", [&](ScriptContext& c, const std::vector<ScriptValue>&) {
        calls.push_back("unload");
        c.removeEventListener("unload", "on_unload");
    });
    context.addEventListener("load", "on_load");
    context.addEventListener("load", "on_load");  // once only, as in script
    context.addEventListener("unload", "on_unload");
    context.dispatchEvent("load");
    context.dispatchEvent("unload");
    context.dispatchEvent("unload");
    EXPECT_EQ(calls, (std::vector<std::string>{"load:load", "unload"}));

    context.removeEventListener("load", "on_load");
    context.dispatchEvent("load");
    EXPECT_EQ(calls.size(), 2u);
    // Script sees the same lists.
    EXPECT_EQ(context.evaluate("var n = 0; addEventListener('load', function () { n++; }); dispatchEvent({type: 'load'}); n")
                  .toInt32(),
              1);
    EXPECT_EQ(calls.size(), 2u);
}

// The app's listener methods are the app's own steps: they call none of the window's methods
// the page replaced, read no getter the page made of the name, and throw nothing to the
// exception handler; the listener added is there all the same.
TEST(ScriptContextNativeCalls, TheAppsListenerMethodsCallNoneOfThePagesCode) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    std::vector<std::string> handled;
    context.setExceptionHandler([&](ScriptContext&, const ScriptValue& exception) {
        handled.push_back(exception.toString().value_or(""));
    });
    int loads = 0;
    context.setFunction("on_load", [&](ScriptContext&, const std::vector<ScriptValue>&) { ++loads; });
    context.evaluate("var pageCalls = 0;"
                     "window.addEventListener = function () { pageCalls++; throw new Error('page took it'); };"
                     "window.removeEventListener = function () { pageCalls++; for (;;) {} };"
                     "Object.defineProperty(window, 'on_getter', { get: function () { pageCalls++; return on_load; } });");
    context.addEventListener("load", "on_load");
    context.addEventListener("load", "on_getter");
    context.dispatchEvent("load");
    EXPECT_EQ(loads, 1);
    context.removeEventListener("load", "on_getter");
    context.removeEventListener("load", "on_load");
    context.dispatchEvent("load");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(context.global("pageCalls").toInt32(), 0);
    EXPECT_TRUE(handled.empty()) << handled.front();
}

TEST(ScriptContextNativeCalls, NumberPropertyReadsOnlyNumbersAndNeverThrows) {
    const auto made = ScriptContext::make("about:blank");
    ScriptContext& context = *made;
    const ScriptValue object = context.evaluate(
        "({ n: 12.5, zero: 0, text: '3', nan: NaN, get boom() { throw new Error('x'); }, obj: { valueOf: function () { return 4; } } })");
    EXPECT_EQ(object.numberProperty("n"), 12.5);
    EXPECT_EQ(object.numberProperty("zero"), 0.0);
    EXPECT_EQ(object.numberProperty("text"), std::nullopt);
    EXPECT_EQ(object.numberProperty("obj"), std::nullopt);
    EXPECT_EQ(object.numberProperty("missing"), std::nullopt);
    EXPECT_EQ(object.numberProperty("boom"), std::nullopt);
    ASSERT_TRUE(object.numberProperty("nan").has_value());
    EXPECT_TRUE(std::isnan(*object.numberProperty("nan")));
    EXPECT_EQ(ScriptValue().numberProperty("n"), std::nullopt);
    EXPECT_EQ(context.evaluate("5").numberProperty("n"), std::nullopt);
}
