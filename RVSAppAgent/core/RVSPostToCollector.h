// The collector link as far as crash reporting needs it: the stored collector host, the
// initialised flag and handshake count, the request time-out, the common headers and
// the synchronous, gzip-compressed JSON post that answers the collector's reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr const char* kRVSCollectorScheme = "https";
inline constexpr const char* kRVSCollectorProtocolVersion = "2.2.1";
inline constexpr int32_t kRVSCollectorDefaultTimeout = 10;
inline constexpr int32_t kRVSCollectorCrashTimeout = 3;

// The host last stored (no lookup is made here); nothing until one is stored.
std::optional<std::string> RVSStoredCollectorHost();
void RVSSetCollectorHost(std::optional<std::string> host);

// Plain atomics: the signal handler reads them.
bool RVSCollectorNotInitialized();
void RVSSetCollectorInitialized(bool initialized);
int32_t RVSHandshakeCount();
void RVSCountSuccessfulHandshake();
int32_t RVSCollectorTimeout();
void RVSSetCollectorTimeout(int32_t seconds);

// A PEM file of authorities trusted besides the system's ("" for none).
void RVSSetCollectorExtraCAFile(const std::string& path);

// "User-Agent" and "X-License-Key", built on first use and kept.
platform::PlistDictionary RVSCollectorCommonHeaders();

// POSTs body (a JSON array or object, gzip-compressed) to url with the given headers
// and the link's time-out, blocking the caller. The reply dictionary when it has a
// "status" that is not a refusal; nothing without network, on a transport failure, an
// unreadable reply, a reply without "status" or a refusal code the link acts on.
std::optional<platform::PlistDictionary> RVSPostToCollector(const std::string& url,
                                                            const std::optional<platform::PlistDictionary>& headers,
                                                            const std::optional<platform::PlistValue>& body);

}  // namespace rvs
