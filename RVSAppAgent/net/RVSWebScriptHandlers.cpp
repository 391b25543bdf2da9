// The three handlers of one injection share a PageState: the errors held until the page
// has loaded, the loaded flag, the injection time and the count of errors logged since the
// load. They run on the app's side, on the thread that serves the page's requests (the main
// queue for the web view's page tasks), and so do the answers of the page tasks they post, so
// the state needs no lock; nothing is shared between contexts.
//
// What is the app's own runs no page code on the app's side and posts nothing page code can
// multiply. The injection is one task posted to the page (its calls run at once on the page's
// thread, and add the handlers to the window's lists without calling the page's methods). The
// error handler takes the event's own data members in place (ScriptValue::ownDataMembers: no
// getter, proxy trap or conversion of the page's runs) and, after the load, logs at once with
// the address the context was made for, at most kMaxHeldPageErrors a page: a page whose
// getters report errors cannot make it post page work that reports again. The page's address
// and timing for its report, whose getters are the page's, are read in the one task the load
// or unload handler posts, and reported from its answer on the main queue.
//
// Page script can call the handlers itself with objects of its making: a member is taken
// only when it has the expected type, texts are cut, so no handler ever throws back into the
// page and no error is reported twice.
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
// The page's count still takes every one. Errors after the load are logged up to as many.
constexpr size_t kMaxHeldPageErrors = 1000;

struct PageState {
    std::deque<_priv_RVSVexa_jsError> held;
    uint64_t heldCount = 0;  // errors before the load, the dropped ones too
    bool loaded = false;
    double startMs = 0;
    size_t loggedAfterLoad = 0;
};

// The members of an error event the handler reads, in place.
enum EventMember : size_t { kLineno, kColno, kMessage, kFilename, kError, kDescription };
const std::vector<std::string>& eventMembers() {
    static const std::vector<std::string> members = {"lineno", "colno", "message", "filename", "error",
                                                     "ERROR_DESCRIPTION"};
    return members;
}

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
int32_t int32Of(const platform::ScriptDataMember& member) {
    return member.number ? platform::scriptToInt32(*member.number) : 0;
}

// Toward zero, clamped to the 32-bit range.
int32_t clampedInt32(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (truncated >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

// For debug lines only: a member as it was read.
std::string debugText(const platform::ScriptDataMember& member) {
    if (member.text) return *member.text;
    if (!member.number) return "undefined";
    char text[32];
    const bool whole = std::trunc(*member.number) == *member.number && std::fabs(*member.number) < 1e15;
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.17g", *member.number);
    return text;
}

// For debug lines only: a string or number as it is, an object by its own message; no
// conversion of the page's runs.
std::string debugText(const ScriptValue& value) {
    if (value.isString() || value.isNumber()) return value.toString().value_or("undefined");
    if (!value.isObject()) return "undefined";
    return value.ownDataMembers({"message"}, kMaxPageTextLength).front().text.value_or("[object]");
}

// The page's address, when location.href is a string. On the page's thread.
std::optional<std::string> pageAddress(ScriptContext& context) {
    const ScriptValue location = context.global("location");
    return location.isUndefined() ? std::nullopt : stringMember(location, "href");
}

// Logs an error of the loaded page at once with the address the context was made for, up to
// kMaxHeldPageErrors a page; nothing for a context without an address.
void logAfterLoad(const ScriptContext& context, PageState& state, _priv_RVSVexa_jsError error) {
    if (state.loggedAfterLoad >= kMaxHeldPageErrors || context.address().empty()) return;
    ++state.loggedAfterLoad;
    error.URL = context.address();
    _priv_RVSVexa_webViewDataManager::singletonObject().logJSException(std::move(error));
}

void onScriptError(ScriptContext& context, PageState& state, const std::vector<ScriptValue>& args) {
    const ScriptValue event = args.empty() ? ScriptValue() : args.front();
    const std::vector<platform::ScriptDataMember> members = event.ownDataMembers(eventMembers(), kMaxPageTextLength);
    if (RVSDebugLogEnabled()) {
        RVSDebugLog(3, "ctx.JSErrorHandle---->line:%s,col:%s,ref:%s,message:%s\rerror:::%s",
                    debugText(members[kLineno]), debugText(members[kColno]), debugText(members[kFilename]),
                    debugText(members[kMessage]), debugText(members[kError]));
    }
    _priv_RVSVexa_jsError error;
    error.line = int32Of(members[kLineno]);
    error.col = int32Of(members[kColno]);
    error.message = members[kMessage].text;
    error.refFile = members[kFilename].text;
    if (state.loaded) {
        logAfterLoad(context, state, std::move(error));
    } else {
        state.held.push_back(std::move(error));
        ++state.heldCount;
        if (state.held.size() > kMaxHeldPageErrors) state.held.pop_front();
    }
    if (RVSDebugLogEnabled()) RVSDebugLog(3, "description------>%s", debugText(members[kDescription]));
}

// Takes the page's handlers off the window (its listeners, and `globals`), reads what the
// report needs of the page, both on the page's thread after the task under way, and reports
// the held errors with it from the main queue. The task keeps the context until it has run,
// so a page left or let go right after its unload is still reported. Nothing when the
// page was given up first.
void reportAfterReads(ScriptContext& context, PageState& state, double elapsedMs, std::vector<std::string> globals) {
    auto held = std::make_shared<std::deque<_priv_RVSVexa_jsError>>(std::exchange(state.held, {}));
    const uint64_t count = std::exchange(state.heldCount, 0);
    auto read = std::make_shared<RVSWebPageReadings>();
    std::shared_ptr<ScriptContext> kept = context.weak_from_this().lock();
    context.post(
        [read, globals = std::move(globals), kept = std::move(kept)](ScriptContext& page) {
            // Called, not evaluated: an evaluation compiles its text, which is what a page
            // load paid most for here.
            page.removeEventListener("unload", "rvs_unload");
            page.removeEventListener("load", "rvs_onload");
            for (const std::string& name : globals) page.setUndefined(name);
            *read = RVSReadWebPage(page);
        },
        [read, held, count, elapsedMs](bool ran) {
            if (!ran) return;
            RVSReportWebPageLoad({std::make_move_iterator(held->begin()), std::make_move_iterator(held->end())},
                                 count, *read, elapsedMs);
        });
}

void onLoad(ScriptContext& context, PageState& state) {
    // Once per injection, whoever calls it.
    if (state.loaded) return;
    state.loaded = true;
    RVSDebugLog(3, "JSContext onload");
    reportAfterReads(context, state, nowMs() - state.startMs, {"rvs_onload", "rvs_unload"});
}

void onUnload(ScriptContext& context, PageState& state) {
    if (state.loaded) return;
    state.loaded = true;
    RVSDebugLog(3, "JSContext unload");
    reportAfterReads(context, state, -1.0, {"rvs_JSErrorHandler", "rvs_onload", "rvs_unload"});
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
bool fillTiming(_priv_RVSVexa_perfmItem& item, const RVSWebPageReadings& page, double elapsedMs) {
    const std::vector<std::optional<double>>& read = page.timing;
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
    const double secureConnectionEnd = page.secureConnectionEndUndefined
                                           ? (secureConnectionStart > 0 ? connectEnd : 0)
                                           : at("secureConnectionEnd");
    item.TIME_TO_SSL = clampedInt32(secureConnectionEnd - secureConnectionStart);
    item.TIME_TO_FIRST_PACKET = item.RESPONSE_TIME;
    if (domContentLoadedEventEnd > 0) item.TIME_TO_LOAD_DOM = clampedInt32(domContentLoadedEventEnd - responseStart);
    item.NETWORK_TIME = item.TIME_TO_FIRST_PACKET;
    return item.TIME_TO_SSL >= -1 && item.TIME_TO_LOAD_DOM >= -1;
}

// The injection, on the page's thread: its calls run at once there, and none runs page code.
void injectHandlers(ScriptContext& context, double startMs) {
    if (context.isDefined("rvs_JSErrorHandler")) return;
    context.setExceptionHandler([](ScriptContext&, const ScriptValue& exception) {
        if (RVSDebugLogEnabled()) RVSDebugLog(3, "jsException:%s", debugText(exception));
    });
    auto state = std::make_shared<PageState>();
    state->startMs = startMs;
    context.setFunction("rvs_JSErrorHandler", [state](ScriptContext& c, const std::vector<ScriptValue>& args) {
        onScriptError(c, *state, args);
    });
    context.setFunction("rvs_onload", [state](ScriptContext& c, const std::vector<ScriptValue>&) { onLoad(c, *state); });
    context.setFunction("rvs_unload",
                        [state](ScriptContext& c, const std::vector<ScriptValue>&) { onUnload(c, *state); });
    context.addEventListener("error", "rvs_JSErrorHandler");
    context.addEventListener("load", "rvs_onload");
    context.addEventListener("unload", "rvs_unload");
}

}  // namespace

void RVSInjectWebScriptHandlers(const std::shared_ptr<ScriptContext>& context) {
    if (!context) return;
    const double startMs = nowMs();
    context->post([startMs](ScriptContext& page) { injectHandlers(page, startMs); });
}

RVSWebPageReadings RVSReadWebPage(ScriptContext& context) {
    RVSWebPageReadings read;
    // Each read stops at the first that gives nothing: a getter cut by its run ends the reads.
    read.address = pageAddress(context);
    if (!read.address) return read;
    const ScriptValue timing = context.global("window").property("performance").property("timing");
    if (timing.isUndefined()) return read;
    read.hasTiming = true;
    read.timing = timing.numberProperties(timingRead());
    // A member that is a number is not undefined; one that is no number is asked only when
    // the timing gave any number at all.
    const auto& names = timingRead();
    const size_t secureEnd =
        static_cast<size_t>(std::find(names.begin(), names.end(), "secureConnectionEnd") - names.begin());
    const bool anyNumber = std::any_of(read.timing.begin(), read.timing.end(), [](const auto& n) { return n.has_value(); });
    read.secureConnectionEndUndefined =
        !read.timing[secureEnd] && (!anyNumber || timing.property("secureConnectionEnd").isUndefined());
    return read;
}

void RVSReportWebPageLoad(std::vector<_priv_RVSVexa_jsError> errors, uint64_t errorCount,
                          const RVSWebPageReadings& page, double elapsedMs) {
    if (!page.address || page.address->empty() || *page.address == "about:blank") {
        RVSDebugLog(3, "urlStr:%s", page.address.value_or("undefined"));
        return;
    }
    const std::string& address = *page.address;
    _priv_RVSVexa_perfmItem item;
    item.URL = address;
    item.JS_ERRORS = clampedInt32(static_cast<double>(std::max<uint64_t>(errorCount, errors.size())));
    if (!page.hasTiming) {
        item.DURATION_PAGE_LOAD = clampedInt32(elapsedMs);
    } else if (!fillTiming(item, page, elapsedMs)) {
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
