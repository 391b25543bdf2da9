// The three handlers of one injection share a PageState: the errors held until the page
// has loaded, the loaded flag and the injection time. They run on the thread that runs
// the page's script (the web view's), so the state needs no lock; nothing is shared
// between contexts.
//
// Page script can call the handlers itself with objects of its making: every read of an
// event goes through ScriptValue (a throwing getter reads as undefined), takes a member
// only when it has the expected type, and cuts texts, so no handler ever throws back
// into the page and no error is reported twice.
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/Clock.h"

namespace rvs {

namespace {

using platform::ScriptContext;
using platform::ScriptValue;

// Texts taken from a page are cut to this many bytes before anything keeps them.
constexpr size_t kMaxPageTextLength = 1024;
// Errors a page holds until its load, the oldest dropped first, as the data manager keeps
// its lists: a page that throws in a loop and never loads must not grow the list without end.
// The page's count still takes every one.
constexpr size_t kMaxHeldPageErrors = 1000;

struct PageState {
    std::deque<_priv_RVSVexa_jsError> held;
    uint64_t heldCount = 0;  // errors before the load, the dropped ones too
    bool loaded = false;
    double startMs = 0;
};

double nowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

std::string cut(std::string text) {
    if (text.size() > kMaxPageTextLength) text.resize(kMaxPageTextLength);
    return text;
}

// The member when it is a string; nullopt otherwise.
std::optional<std::string> stringMember(const ScriptValue& object, const char* name) {
    const ScriptValue value = object.property(name);
    if (!value.isString()) return std::nullopt;
    auto text = value.toString();
    return text ? std::optional<std::string>(cut(std::move(*text))) : std::nullopt;
}

// The member when it is a number, as script's ToInt32; 0 otherwise.
int32_t int32Member(const ScriptValue& object, const char* name) {
    const ScriptValue value = object.property(name);
    return value.isNumber() ? value.toInt32().value_or(0) : 0;
}

// Toward zero, clamped to the 32-bit range.
int32_t clampedInt32(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (truncated >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

// For debug lines only: the conversion may run page code.
std::string debugText(const ScriptValue& value) { return value.toString().value_or("undefined"); }

// The page's address, when location.href is a string.
std::optional<std::string> pageAddress(ScriptContext& context) {
    return stringMember(context.global("location"), "href");
}

void onScriptError(ScriptContext& context, PageState& state, const std::vector<ScriptValue>& args) {
    const ScriptValue event = args.empty() ? ScriptValue() : args.front();
    if (RVSDebugLogEnabled()) {
        RVSDebugLog(3, "ctx.JSErrorHandle---->line:%s,col:%s,ref:%s,message:%s\rerror:::%s",
                    debugText(event.property("lineno")), debugText(event.property("colno")),
                    debugText(event.property("filename")), debugText(event.property("message")),
                    debugText(event.property("error")));
    }
    _priv_RVSVexa_jsError error;
    error.line = int32Member(event, "lineno");
    error.col = int32Member(event, "colno");
    error.message = stringMember(event, "message");
    error.refFile = stringMember(event, "filename");
    if (state.loaded) {
        const auto address = pageAddress(context);
        if (address && !address->empty()) {
            error.URL = address;
            _priv_RVSVexa_webViewDataManager::singletonObject().logJSException(std::move(error));
        }
    } else {
        state.held.push_back(std::move(error));
        ++state.heldCount;
        if (state.held.size() > kMaxHeldPageErrors) state.held.pop_front();
    }
    if (RVSDebugLogEnabled()) RVSDebugLog(3, "description------>%s", debugText(event.property("ERROR_DESCRIPTION")));
}

void reportHeld(ScriptContext& context, PageState& state, double elapsedMs) {
    std::deque<_priv_RVSVexa_jsError> held = std::exchange(state.held, {});
    const uint64_t count = std::exchange(state.heldCount, 0);
    RVSReportWebPageLoad({std::make_move_iterator(held.begin()), std::make_move_iterator(held.end())}, count,
                         &context, elapsedMs);
}

// Called, not evaluated: an evaluation compiles its text, which is what a page load paid
// most for here.
void removeLoadListeners(ScriptContext& context) {
    context.removeEventListener("unload", "rvs_unload");
    context.removeEventListener("load", "rvs_onload");
}

void onLoad(ScriptContext& context, PageState& state) {
    // Once per injection, whoever calls it.
    if (state.loaded) return;
    state.loaded = true;
    removeLoadListeners(context);
    context.setUndefined("rvs_onload");
    context.setUndefined("rvs_unload");
    RVSDebugLog(3, "JSContext onload");
    reportHeld(context, state, nowMs() - state.startMs);
}

void onUnload(ScriptContext& context, PageState& state) {
    if (state.loaded) return;
    state.loaded = true;
    removeLoadListeners(context);
    context.setUndefined("rvs_JSErrorHandler");
    context.setUndefined("rvs_onload");
    context.setUndefined("rvs_unload");
    RVSDebugLog(3, "JSContext unload");
    reportHeld(context, state, -1.0);
}

// The timing members the report reads, read in one call into the page.
const std::vector<std::string>& timingRead() {
    static const std::vector<std::string> members = {
        "navigationStart", "connectEnd", "secureConnectionStart", "responseStart", "responseEnd",
        "domContentLoadedEventEnd", "loadEventEnd", "connectStart", "domainLookupEnd", "domainLookupStart",
        "secureConnectionEnd"};
    return members;
}

// Fills the timing fields; false when the page must not be reported. A phase the page
// has not reached (its end member still 0) is left unmeasured, -1, instead of giving a
// difference as large as the epoch that would drop the page and its errors.
bool fillTiming(_priv_RVSVexa_perfmItem& item, const ScriptValue& timing, double elapsedMs) {
    const std::vector<std::optional<double>> read = timing.numberProperties(timingRead());
    // A member that is no number counts as 0, as undefined does.
    auto at = [&read](const char* name) {
        const auto& names = timingRead();
        const size_t i = static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        const double number = i < read.size() ? read[i].value_or(0) : 0;
        return std::isnan(number) ? 0 : number;
    };
    const double navigationStart = at("navigationStart");
    const double connectEnd = at("connectEnd");
    const double secureConnectionStart = at("secureConnectionStart");
    const double responseStart = at("responseStart");
    const double responseEnd = at("responseEnd");
    const double domContentLoadedEventEnd = at("domContentLoadedEventEnd");
    double loadEventEnd = at("loadEventEnd");
    // The load handler (elapsed 0 or more) runs before the view stamps the load's end.
    if (elapsedMs >= 0 && loadEventEnd == 0) loadEventEnd = nowMs();

    if (responseEnd > 0) item.RESPONSE_TIME = clampedInt32(responseEnd - navigationStart);
    if (loadEventEnd > 0) {
        item.DURATION_PAGE_LOAD = clampedInt32(loadEventEnd - navigationStart);
        item.BROWSER_RENDER_TIME = clampedInt32(loadEventEnd - domContentLoadedEventEnd);
        item.FRONTEND_TIME = clampedInt32(loadEventEnd - responseStart);
    }
    item.TIME_TO_CONNECT = clampedInt32(connectEnd - at("connectStart"));
    item.TIME_TO_RESOLVE_DNS = clampedInt32(at("domainLookupEnd") - at("domainLookupStart"));
    // The standard timing has no secureConnectionEnd: a handshake ends with the connection.
    const double secureConnectionEnd = timing.property("secureConnectionEnd").isUndefined()
                                           ? (secureConnectionStart > 0 ? connectEnd : 0)
                                           : at("secureConnectionEnd");
    item.TIME_TO_SSL = clampedInt32(secureConnectionEnd - secureConnectionStart);
    item.TIME_TO_FIRST_PACKET = item.RESPONSE_TIME;
    if (domContentLoadedEventEnd > 0) item.TIME_TO_LOAD_DOM = clampedInt32(domContentLoadedEventEnd - responseStart);
    item.NETWORK_TIME = item.TIME_TO_FIRST_PACKET;
    return item.TIME_TO_SSL >= -1 && item.TIME_TO_LOAD_DOM >= -1;
}

}  // namespace

void RVSInjectWebScriptHandlers(const std::shared_ptr<ScriptContext>& context) {
    if (!context || context->isDefined("rvs_JSErrorHandler")) return;
    context->setExceptionHandler([](ScriptContext&, const ScriptValue& exception) {
        if (RVSDebugLogEnabled()) RVSDebugLog(3, "jsException:%s", debugText(exception));
    });
    auto state = std::make_shared<PageState>();
    state->startMs = nowMs();
    context->setFunction("rvs_JSErrorHandler", [state](ScriptContext& c, const std::vector<ScriptValue>& args) {
        onScriptError(c, *state, args);
    });
    context->setFunction("rvs_onload", [state](ScriptContext& c, const std::vector<ScriptValue>&) { onLoad(c, *state); });
    context->setFunction("rvs_unload",
                         [state](ScriptContext& c, const std::vector<ScriptValue>&) { onUnload(c, *state); });
    // Called, not evaluated, as for the removal.
    context->addEventListener("error", "rvs_JSErrorHandler");
    context->addEventListener("load", "rvs_onload");
    context->addEventListener("unload", "rvs_unload");
}

void RVSReportWebPageLoad(std::vector<_priv_RVSVexa_jsError> errors, uint64_t errorCount, ScriptContext* context,
                          double elapsedMs) {
    if (!context) {
        RVSDebugLog(3, "JSContext is nil!!!!");
        return;
    }
    const ScriptValue location = context->global("location");
    if (location.isUndefined()) {
        RVSDebugLog(3, "location is undefine");
        return;
    }
    const ScriptValue href = location.property("href");
    if (href.isUndefined()) {
        RVSDebugLog(3, "href is undefine");
        return;
    }
    const std::string address = href.isString() ? cut(href.toString().value_or("")) : "";
    if (address.empty() || address == "about:blank") {
        RVSDebugLog(3, "urlStr:%s", address);
        return;
    }
    _priv_RVSVexa_perfmItem item;
    item.URL = address;
    item.JS_ERRORS = clampedInt32(static_cast<double>(std::max<uint64_t>(errorCount, errors.size())));
    const ScriptValue timing = context->global("window").property("performance").property("timing");
    if (timing.isUndefined()) {
        item.DURATION_PAGE_LOAD = clampedInt32(elapsedMs);
    } else if (!fillTiming(item, timing, elapsedMs)) {
        return;
    }
    auto& manager = _priv_RVSVexa_webViewDataManager::singletonObject();
    if (_priv_RVSConfig::sharedConfig().sdk_enabled() && item.DURATION_PAGE_LOAD <= kRVSWebPageMaxDurationMs) {
        manager.logWebPerformance(item);
    }
    for (auto& error : errors) {
        error.URL = address;
        manager.logJSException(std::move(error));
    }
}

}  // namespace rvs
