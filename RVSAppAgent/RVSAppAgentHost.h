// The few agent calls a host's own start-up code makes besides the public face:
// what its process entry sets before the start, and the dispatch the agent traces.
#pragma once

#include <string>

#include "platform/foundation/Dispatch.h"

namespace rvs {

// A value that must never reach a log line in clear (upload token, identifiers).
// Values shorter than 4 characters are not registered: masking them would garble text.
void RVSRegisterSecretValue(const std::string& value);

// The HTTPS base URL (no path) of the collector's redirect lookup.
void RVSSetRedirectBase(const std::string& base);

// The class name of another vendor's code-injection class on which the network start
// installs the agent's message forwarder, when a class of that name exists; empty (the
// default) for none.
void RVSSetCodeInjectionClassName(const std::string& name);

// Whether the start-up handshake with the collector has succeeded: until then the agent
// uploads nothing, the flush on leaving the foreground included.
bool RVSCollectorLinkUp();

// dispatch_async as the agent traces it: the same contract as the platform call;
// while UI tracing is on, the trace record spans the hand-over only and ends
// before the block runs.
void RVSDispatchAsync(const dispatch_queue_t& queue, dispatch_block_t block);
// dispatch_sync as the agent traces it: the same contract as the platform call,
// deadlocking as it does onto the serial queue the caller runs on; while UI
// tracing is on, the trace record spans the wait and the block.
void RVSDispatchSync(const dispatch_queue_t& queue, const dispatch_block_t& block);

}  // namespace rvs
