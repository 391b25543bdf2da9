// The TLS hooks on OpenSSL: they time each client handshake, recognise HTTP requests in
// the plaintext written, tie a TLS connection to the TCP socket that carries it, and
// stamp the first read of each request, so that HTTPS requests get the socket timings
// plain ones get.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>

namespace rvs {

// The functions the hooks call on; set by RVSInstallTLSHooks (tests may inject).
struct RVSTLSOriginals {
    int (*SSL_connect)(SSL*) = nullptr;
    int (*SSL_do_handshake)(SSL*) = nullptr;
    int (*SSL_write)(SSL*, const void*, int) = nullptr;
    int (*SSL_write_ex)(SSL*, const void*, size_t, size_t*) = nullptr;
    int (*SSL_read)(SSL*, void*, int) = nullptr;
    int (*SSL_read_ex)(SSL*, void*, size_t, size_t*) = nullptr;
    int (*SSL_shutdown)(SSL*) = nullptr;
    void (*SSL_free)(SSL*) = nullptr;
};
RVSTLSOriginals& RVSTLSOriginalFunctions();

int RVSSSLConnectHook(SSL* ssl);
int RVSSSLDoHandshakeHook(SSL* ssl);
int RVSSSLWriteHook(SSL* ssl, const void* data, int length);
int RVSSSLWriteExHook(SSL* ssl, const void* data, size_t length, size_t* written);
int RVSSSLReadHook(SSL* ssl, void* data, int length);
int RVSSSLReadExHook(SSL* ssl, void* data, size_t length, size_t* read);
int RVSSSLShutdownHook(SSL* ssl);
void RVSSSLFreeHook(SSL* ssl);

// Rebinds the TLS functions the process has, one rebinding each.
void RVSInstallTLSHooks();

// The socket send hook's part of the tie: the first block a tracked socket sends while a
// handshake runs on the same thread is that handshake's first block.
void RVSNoteTLSHandshakeSend(const void* buffer);

}  // namespace rvs
