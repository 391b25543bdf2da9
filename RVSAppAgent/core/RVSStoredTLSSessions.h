// The collector link's TLS sessions kept across launches, in a file beside the host cache:
// the lookup and handshake of each start resume the session of an earlier launch instead
// of verifying the collector's chain afresh. Used by RVSPostToCollector.cpp on the posting
// thread, from inside libcurl's connection set-up; written by the upload loop.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace rvs {

inline constexpr const char* kRVSCollectorSessionCacheFile = "rvs_c_s.tls";

// "host:port" of an https URL, port 443 when it names none; "" for any other URL.
std::string RVSOriginOfURL(const std::string& url);

// Reads the file once until the next reset; a file that cannot be read or parsed, or an
// entry that cannot, counts as none.
void RVSLoadStoredTLSSessions();

// For a new connection's TLS context, after the process's own set-up: the stored session of
// origin is offered when libcurl has none of this process to offer, and the sessions the
// collector sends are kept for RVSWriteStoredTLSSessions. False when the context could not
// be marked (it then offers and keeps nothing).
bool RVSPrepareStoredTLSSessions(SSL_CTX* context, const std::string& origin);

// Whether session, resumed on a connection to origin, is the one stored for origin and the
// authority that verified the collector's chain when it was made is among authorities.
bool RVSStoredTLSSessionStillTrusted(const std::string& origin, SSL_SESSION* session, X509_STORE* authorities);

// After a full handshake to origin: the authority its verified chain ends in, which the
// sessions made on the connection are stored with.
void RVSNoteVerifiedAuthority(const std::string& origin, SSL* ssl);

// Writes the file (mode 0600) when a session has come for an origin whose authority is
// known and none was written for that origin yet in this process; at most one write a
// call. The upload loop calls it at the end of each pass: it waits for the disk.
void RVSWriteStoredTLSSessions();

// Forgets what was read and kept in memory, not the file: the next load reads it again,
// as a new launch would. Tests only.
void RVSResetStoredTLSSessions();

// How many connections resumed a session read from the file.
int RVSStoredTLSSessionResumptions();

}  // namespace rvs
