// The agent's hooks of an outside HTTP request library: six accessors grafted into its
// request class, so that a request answers what the transaction record asks of a
// platform request and reply, and ten of its steps replaced to record each request.
#pragma once

namespace rvs {

// The request class the agent looks for by name.
inline constexpr const char* kRVSRequestLibraryClassName = "QVHTTPRequest";
// Transactions of the request library carry this library id.
inline constexpr int kRVSRequestLibraryLibClassId = 6;

// Looks the request class up by name; absent, a debug line and nothing else. Grafts the
// accessors, stopping at the first the class already has; only when all six went in,
// replaces the steps. A second call finds the accessors there and changes nothing.
void RVSInstallRequestLibraryHooks();
// The same for a request class of another name (a stand-in of a library version).
void RVSInstallRequestLibraryHooksOn(const char* className);
// Exchanges every replaced step again: the first call takes the replacements out, the
// next puts them back. For measuring their cost in one process.
void RVSExchangeRequestLibraryHooks();

}  // namespace rvs
