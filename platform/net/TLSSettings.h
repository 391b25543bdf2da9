// Process-wide TLS settings of URL loading, and the one TLS set-up that every libcurl
// handle of the process gets. Peer and host verification are always on; an extra
// authority file (the settings' CA file) may be trusted besides the system's.
#pragma once

#include <curl/curl.h>

#include <string>

namespace platform {

// Starts libcurl and its TLS library once for the process; both stay until the
// process ends. Called before any other use of libcurl.
void startURLLibraries();

// A PEM file of certificate authorities trusted in addition to the system's
// ("" removes it). Takes effect for connections opened afterwards.
void setExtraCAFile(const std::string& path);
std::string extraCAFile();

// Sets up one easy handle's TLS: HTTP and HTTPS only, no redirect to anything else, peer
// and host verification on, the system's authorities plus the extra file's. CURLE_OK, or
// the code of the first option that failed, logged with the option's name: a handle for
// which it fails must carry no request.
CURLcode applyTLSSettings(CURL* handle);

}  // namespace platform
