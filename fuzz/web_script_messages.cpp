// What a page's script hands the agent's web-view handlers: error events of any shape,
// load and unload in any order and number, timing members of any value. Input: the page's
// address on the first line, then one message a line: "e" and a JSON value (the error
// event), "c" (a crafted event whose getters and conversions throw), "l" (load), "u"
// (unload), "t" and "member=number" (a timing member). Checked on what the web-view data
// manager would upload: rows of their sizes, at most 1000 of each, every error row with
// its page's address, a page row counting every error the handler took before the page's
// load or unload (more than the 1000 rows it keeps of them), and those rows reported.
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t kPageRowSize = 22, kErrorRowSize = 8, kMaxRows = 1000;
constexpr size_t kPageErrorsField = 16;

// Drops a payload held from an earlier input, so that each input's rows are its own.
void dropHeldPayload(rvs::_priv_RVSVexa_webViewDataManager& manager) {
    auto& config = rvs::_priv_RVSConfig::sharedConfig();
    config.setSdk_enabled(false);
    manager.postToServer();
    config.setSdk_enabled(true);
}

// How many errors the handler took, before the page's first load or unload and in all.
struct HandledErrors {
    uint64_t beforeLoad = 0;
    uint64_t all = 0;
    bool loaded = false;
    bool failed = false;  // the last evaluation threw: the handler was not called
};

// The handler never throws back into the page: an evaluation that threw did not reach it
// (JSON that is no script literal, the handler gone after an unload).
void callHandler(platform::ScriptContext& context, HandledErrors& handled, const std::string& line) {
    handled.failed = false;
    context.evaluate(line);
    if (handled.failed) return;
    ++handled.all;
    if (!handled.loaded) ++handled.beforeLoad;
}

void send(platform::ScriptContext& context, HandledErrors& handled, const std::string& message) {
    if (message.empty()) return;
    const std::string rest = message.substr(1);
    switch (message[0]) {
        case 'e':
            // Only JSON, which is a script literal: the handlers are fuzzed, not the engine.
            if (nlohmann::json::accept(rest)) callHandler(context, handled, "rvs_JSErrorHandler(" + rest + ")");
            break;
        case 'c':
            callHandler(context, handled,
                        "rvs_JSErrorHandler({get lineno() { throw 1; }, colno: {valueOf: function () { throw 2; }},"
                        " message: {toString: function () { throw 3; }}, filename: 7})");
            break;
        case 'l':
            context.dispatchEvent("load");
            handled.loaded = true;
            break;
        case 'u':
            context.dispatchEvent("unload");
            handled.loaded = true;
            break;
        case 't': {
            const size_t equals = rest.find('=');
            if (equals == std::string::npos) break;
            context.setTiming(rest.substr(0, equals), std::strtod(rest.c_str() + equals + 1, nullptr));
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> input = fuzz::lines(fuzz::text(data, size));
    auto& manager = rvs::_priv_RVSVexa_webViewDataManager::singletonObject();
    manager.getPostData();
    dropHeldPayload(manager);

    auto context = platform::ScriptContext::make(input[0]);
    if (!context) return 0;  // refused: no page to send to
    rvs::RVSInjectWebScriptHandlers(context);
    HandledErrors handled;
    context->setExceptionHandler(
        [&handled](platform::ScriptContext&, const platform::ScriptValue&) { handled.failed = true; });
    // At most a few thousand messages: each one runs script.
    for (size_t i = 1; i < input.size() && i < 4096; ++i) send(*context, handled, input[i]);
    // The handlers report from the answers of the page tasks they post, on the main queue, in
    // the order the tasks ran: once a last task's answer has come, every report has been made.
    bool answered = false;
    context->post([](platform::ScriptContext&) {}, [&answered](bool) { answered = true; });
    NSRunLoop::mainRunLoop()->runUntil([&answered] { return answered; }, 60);
    context.reset();

    const auto payload = manager.getPostData();
    dropHeldPayload(manager);
    if (!payload) return 0;
    const auto& pages = (*payload)["webviews"];
    const auto& errors = (*payload)["jserrs"];
    FUZZ_CHECK(pages.is_array() && errors.is_array());
    FUZZ_CHECK(pages.size() <= 1 && errors.size() <= std::min<uint64_t>(kMaxRows, handled.all));
    for (const auto& row : pages) {
        FUZZ_CHECK(row.size() == kPageRowSize);
        FUZZ_CHECK(row[0].is_string() && !row[0].get<std::string>().empty());
        FUZZ_CHECK(row[kPageErrorsField].is_number_integer());
        FUZZ_CHECK(row[kPageErrorsField].get<int64_t>() == static_cast<int64_t>(handled.beforeLoad));
        FUZZ_CHECK(errors.size() >= std::min<uint64_t>(kMaxRows, handled.beforeLoad));
    }
    for (const auto& row : errors) {
        FUZZ_CHECK(row.size() == kErrorRowSize);
        FUZZ_CHECK(row[0].is_string() && !row[0].get<std::string>().empty());
    }
    return 0;
}
