// The script handlers the agent puts into a web page's script context: an error handler
// that holds the page's script errors, and load and unload handlers that read the page's
// navigation timing and hand a page item and the held errors to the web-view data manager.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"
#include "platform/kits/ScriptContext.h"

namespace rvs {

// Page loads that last this long or longer are not reported (their errors are).
inline constexpr int32_t kRVSWebPageMaxDurationMs = 119999;

// Installs the three handlers once per context: a context whose "rvs_JSErrorHandler" is
// defined is left alone. Nothing for nullptr.
void RVSInjectWebScriptHandlers(const std::shared_ptr<platform::ScriptContext>& context);

// Builds the page's item from the context's address and timing and hands it over with the
// errors (each given the page's address). `errorCount` is how many errors the page threw,
// which is more than `errors` holds when the oldest were dropped; the item counts that many.
// `elapsedMs` is the time since injection for the load handler, -1 for the unload handler.
// Nothing for a context without an address, for "about:blank", or for timing whose
// handshake or document phase is negative.
void RVSReportWebPageLoad(std::vector<_priv_RVSVexa_jsError> errors, uint64_t errorCount,
                          platform::ScriptContext* context, double elapsedMs);

}  // namespace rvs
