// The URL-creation hooks: NSURL's two creation messages from a string report a string
// that gives no URL, an empty one, or one without "://" to the error aggregation, which
// holds the reports (with the creating call stack) for a later unsupported-URL failure.
#pragma once

#include <cstdint>

namespace rvs {

// Bit 0 of the configuration's betaFeatures: the network start installs the hooks.
inline constexpr uint32_t kRVSBetaURLCreationHooks = 1;

// Exchanges +[NSURL initWithString:] and +[NSURL URLWithString:] (both class messages in
// our platform) for the reporting replacements; a second call changes nothing.
void RVSInstallURLCreationHooks();
// What the network start does, once: +[RVSVEXA_hookNSURL install] when the configuration
// loaded now has the bit; a value received later in the run takes effect at the next launch.
void RVSInstallURLCreationHooksIfEnabled();
// Exchanges the two pairs again: the first call takes the hooks out, the next puts them
// back. For measuring the hooks' cost in one process.
void RVSExchangeURLCreationHooks();

}  // namespace rvs
