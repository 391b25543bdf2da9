// Process-wide TLS settings of URL loading, and the one TLS set-up that every libcurl
// handle of the process gets. Peer and host verification are always on; an extra
// authority file (the settings' CA file) may be trusted besides the system's, which are
// looked up one by one in the system's hashed certificate folder when it has one.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace platform {

// Starts libcurl and its TLS library once for the process; both stay until the
// process ends. Called before any other use of libcurl.
void startURLLibraries();

// A PEM file of certificate authorities trusted in addition to the system's
// ("" removes it; one that cannot be read adds none). Takes effect for connections
// opened afterwards: the first of them reads the file.
void setExtraCAFile(const std::string& path);
std::string extraCAFile();

// Counts the changes of the authorities (extra file or system location) made so far: a
// connection opened under an older count was verified against what may no longer be
// trusted.
uint64_t trustGeneration();

// Where the system's authorities are found.
struct SystemAuthorities {
    // Links named by subject hash ("1a2b3c4d.0"): an authority is read only when a chain
    // names its subject. Used when it holds at least one such link.
    std::string folder;
    // One PEM file of them all, read whole; used when the folder is not. "" trusts no
    // system authority; a file that cannot be read refuses every connection.
    std::string bundle;
};

// libcurl's defaults: its CA folder, else its bundle's own folder (where the system keeps
// the hash links beside the bundle), and its bundle.
SystemAuthorities defaultSystemAuthorities();

// Replaces the defaults (tests name folders of their own). Takes effect for connections
// opened afterwards.
void setSystemAuthorities(const SystemAuthorities& system);

// Sets up one easy handle's TLS: HTTP and HTTPS only, no redirect to anything else, peer
// and host verification on, the system's authorities plus the extra file's. CURLE_OK, or
// the code of the first option that failed, logged with the option's name: a handle for
// which it fails must carry no request.
CURLcode applyTLSSettings(CURL* handle);

// The TLS context set-up that applyTLSSettings installs as the handle's
// CURLOPT_SSL_CTX_FUNCTION: a handle that replaces that function with one of its own
// calls this first, and fails the connection unless it returns CURLE_OK.
CURLcode setUpTLSContext(CURL* handle, void* sslctx);

}  // namespace platform
