// The link to the collector: host lookup with its cache file, the handshake that brings
// the configuration and upload token, and the synchronous gzip JSON post with reply codes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr const char* kRVSCollectorScheme = "https";
inline constexpr const char* kRVSCollectorProtocolVersion = "2.2.1";
inline constexpr int32_t kRVSCollectorDefaultTimeout = 10;
inline constexpr int32_t kRVSCollectorCrashTimeout = 3;

inline constexpr const char* kRVSCollectorHostCacheFile = "rvs_c_s.tmp";
inline constexpr const char* kRVSTestCollectorHost = "rvs_test_config.json";
inline constexpr const char* kRVSDefaultRedirectBase = "https://redirect.collector.invalid";

// The host last stored (no lookup is made here); nothing until one is stored.
std::optional<std::string> RVSStoredCollectorHost();
void RVSSetCollectorHost(std::optional<std::string> host);
// The collector host, looked up first while no lookup has succeeded in this process.
std::optional<std::string> RVSCollectorHost();
// Looks the host up through the redirect base (falling back to the cache file); a host
// is accepted only as host[:port], anything else counts as a failed lookup.
std::optional<std::string> RVSFetchCollectorHost();
bool RVSIsValidCollectorHost(const std::string& host);
// The HTTPS base URL (no path) of the redirect lookup; set in RVSAppAgentHost.h.
std::string RVSRedirectBase();
// The redirecting switch file is obeyed only once this is set; only tests set it.
void RVSAllowTestPostSwitchFile(bool allowed);

// The handshake: posts the device and app arrays, saves and applies the returned block.
void RVSInitMobileApp();
// The one builder of upload URLs: "https://<host>/<endpoint>?version=2.2.1&token=<token>"
// with the configuration's dataToken encoded as a query component (the empty text when
// withToken is false); nothing without host.
std::optional<std::string> RVSCollectorUploadURL(const std::string& endpoint, bool withToken = true);
// The cached "uploadMobileData" URL, built on first need after each handshake.
std::optional<std::string> RVSUploadDataURL();
void RVSDropUploadDataURL();
// Called when the collector answers 460, so the upload thread ends.
void RVSSetCollectorDisableHandler(std::function<void()> handler);

// Plain atomics: the signal handler reads them.
bool RVSCollectorNotInitialized();
void RVSSetCollectorInitialized(bool initialized);
int32_t RVSHandshakeCount();
void RVSCountSuccessfulHandshake();
int32_t RVSCollectorTimeout();
void RVSSetCollectorTimeout(int32_t seconds);

// How many posts resumed the TLS session of an earlier one instead of verifying the
// collector's chain again.
int32_t RVSCollectorResumedPosts();
// How many connections the link has opened: a post to the origin of an earlier one goes
// out on that one's connection while it is open.
int32_t RVSCollectorConnections();

// Closes the kept connections when the caller posts nothing for longer than one may stay
// idle (then the next post could not use them): each holds its TLS state, a context of its
// own among it, until then.
void RVSCloseCollectorConnectionsIdleFor(double seconds);

// True on a thread while one of the link's transfers runs there: the socket and TLS hooks
// record nothing of the agent's own traffic.
bool RVSInCollectorTransfer();
// Whether the link has sent to the host (a name, without port). libcurl looks names up
// on a thread of its own, which the transfer's mark does not reach.
bool RVSIsCollectorLinkHost(const char* host);

// Resets every item of the link; tests only.
void RVSResetCollectorLink();

// "User-Agent" and "X-License-Key", built on first use and kept.
platform::PlistDictionary RVSCollectorCommonHeaders();

// POSTs body (a JSON array or object, gzip-compressed, its members in the order they
// were built; anything else goes as an empty POST) to url with the given headers and the
// link's time-out, blocking the caller. The reply dictionary when it has a
// "status" that is not a refusal; nothing without network, on a transport failure, an
// unreadable reply, a reply without "status" or a refusal code the link acts on
// (460 disables the agent and the link: no request leaves the process after it; 461/470
// clear the token, 463/-1 clear the handshake record). A code may come as a number or as
// its decimal text.
std::optional<platform::PlistDictionary> RVSPostToCollector(const std::string& url,
                                                            const std::optional<platform::PlistDictionary>& headers,
                                                            const nlohmann::ordered_json& body);
// What RVSPostToCollector makes of a reply's body, acting on the refusal codes as it does.
std::optional<platform::PlistDictionary> RVSReadCollectorReply(const std::string& reply);
// The same without a body.
std::optional<platform::PlistDictionary> RVSPostToCollector(const std::string& url,
                                                            const std::optional<platform::PlistDictionary>& headers);

}  // namespace rvs
