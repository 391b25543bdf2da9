// The script handlers the agent puts into a web page's script context: an error handler
// that holds the page's script errors, and load and unload handlers that read the page's
// navigation timing and hand a page item and the held errors to the web-view data manager.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"
#include "platform/kits/ScriptContext.h"

namespace rvs {

// Page loads that last this long or longer are not reported (their errors are).
inline constexpr int32_t kRVSWebPageMaxDurationMs = 119999;

// Installs the three handlers once per context: a context whose "rvs_JSErrorHandler" is
// defined is left alone. Posted to the page as one task of its own after those before it, so
// the caller waits for nothing: the check and the handlers happen on the page's thread, where
// no page code runs between them, and a second injection posted before the first has run
// finds the first's handler. The task goes to the context given, and keeps nothing of it: a
// view that has since moved to a new page gets its own injection at that page's callbacks.
// Nothing for nullptr, or for a context given up or let go before the task ran.
void RVSInjectWebScriptHandlers(const std::shared_ptr<platform::ScriptContext>& context);

// What the page's report takes of the page: its address, location.href when it is a string
// (cut to 1024 bytes), and, when window.performance.timing is there, its members that the
// report reads, each when it is a number.
struct RVSWebPageReadings {
    std::optional<std::string> address;
    bool hasTiming = false;
    std::vector<std::optional<double>> timing;  // in the report's order of members
    bool secureConnectionEndUndefined = true;
};

// Reads them, running what the page made of them (getters): on the page's thread, in a task
// of the page's (ScriptContext::post), never from the app's side.
RVSWebPageReadings RVSReadWebPage(platform::ScriptContext& context);

// Builds the page's item from the page's address and timing and hands it over with the
// errors (each given the page's address). `errorCount` is how many errors the page threw,
// which is more than `errors` holds when the oldest were dropped; the item counts that many.
// `elapsedMs` is the time since injection for the load handler, -1 for the unload handler.
// Nothing for a page without an address, for "about:blank", or for timing whose
// handshake or document phase is negative. Runs no page code.
void RVSReportWebPageLoad(std::vector<_priv_RVSVexa_jsError> errors, uint64_t errorCount,
                          const RVSWebPageReadings& page, double elapsedMs);

}  // namespace rvs
