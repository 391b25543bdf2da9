// The TLS hooks. A TLS connection is keyed by its SSL object and named by the server name
// it asks for. Its tie to a socket: while the handshake runs, the first block the thread
// sends on a tracked socket is the hello, and the socket notes the same address as its
// first data; the first request written in plaintext then finds the socket by it. The
// bytes always go the caller's own way: nothing here touches the connection's transport.
#include "RVSAppAgent/net/RVSTLSHooks.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/net/RVSRebindOne.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketAgent.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"

namespace rvs {

namespace {

constexpr int32_t kRVSDefaultTLSPort = 443;

thread_local _priv_RVSVexaSocketSSLItem* tHandshaking = nullptr;

int64_t sslKeyOf(const SSL* ssl) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(ssl)); }

_priv_RVSVexaSocketSSLItems& sslItems() {
    static auto& items = _priv_RVSVexaSocketSSLItems::sharedObject();
    return items;
}

std::shared_ptr<_priv_RVSVexaSocketSSLItem> sslItemOf(const SSL* ssl) { return sslItems().findItem(sslKeyOf(ssl)); }

int handshake(SSL* ssl, int (*real)(SSL*)) {
    if (!ssl || RVSInCollectorTransfer()) return real(ssl);
    auto item = sslItemOf(ssl);
    if (!item) {
        const RVSKeptErrno kept;
        item = std::make_shared<_priv_RVSVexaSocketSSLItem>();
        item->sslConnectionAddr = sslKeyOf(ssl);
        item->handshakeStartTime = RVSSocketHookNowMs();
        if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name); name && *name) item->host = name;
        sslItems().registerItem(item);
    }
    tHandshaking = item.get();
    const int result = real(ssl);
    tHandshaking = nullptr;
    if (result == 1) {
        const RVSKeptErrno kept;
        item->handshakeEndTime = RVSSocketHookNowMs();
    }
    return result;
}

// The tie, tried on each write until it holds: the host and port it names, the lookup of
// the host and the socket whose first data was this connection's hello.
void tieToSocket(_priv_RVSVexaSocketSSLItem& item, const std::optional<std::string>& hostValue) {
    std::string host;
    std::optional<std::string> portText;
    if (hostValue) RVSSplitHostPort(*hostValue, &host, &portText);
    if (!item.host && hostValue) item.host = host;
    item.port = portText ? static_cast<int32_t>(std::strtol(portText->c_str(), nullptr, 10)) : kRVSDefaultTLSPort;
    const auto lookup = item.host ? _priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost(*item.host) : nullptr;
    if (!lookup || item.sendDataAddr < 0) return;
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    const auto socket = connections.ssl_findSocketItemWithDataAddress(item.sendDataAddr);
    if (!socket || !connections.confirmSocketItem(socket->sendDescriptor.load(), socket)) return;
    item.socket_connection = socket;
    if (socket->tm1.load() > 0 && socket->pearConnectTm() < 0) {
        socket->set_connect(RVSWholeMs(socket->tm1.load(), item.handshakeStartTime));
        socket->tm1 = -1.0;
    }
    socket->isHTTP = 1;
    socket->isHTTPS = true;
    // A handshake that never succeeded has no duration.
    socket->set_ssl(item.handshakeEndTime < 0 ? -1 : RVSWholeMs(item.handshakeStartTime, item.handshakeEndTime));
    if (const auto ip = socket->ip()) RVSNoteFirstUseOfLookup(*lookup, *ip);
}

void noteTLSWrite(SSL* ssl, const void* data, size_t length) {
    if (RVSInCollectorTransfer()) return;
    const RVSKeptErrno kept;
    const auto item = sslItemOf(ssl);
    if (!item) return;
    const double time = RVSSocketHookNowMs();
    std::optional<std::string> urlKey, hostValue;
    if (data && RVSIsHTTPRequest(data, length)) RVSParseHTTPRequest(data, length, &urlKey, &hostValue);
    if (!item->socket_connection) tieToSocket(*item, hostValue);
    const auto socket = item->socket_connection;
    if (!socket) return;
    if (urlKey) {
        RVSAttachSocketHTTPItem(*socket, *urlKey, item->host, time, socket->get_ssl(), false);
    } else if (const auto newest = socket->lastHTTPItem()) {
        newest->tm_p_lastSend = time;
    }
}

void noteTLSRead(SSL* ssl, int result) {
    if (!sslItems().mayHaveItem(sslKeyOf(ssl))) return;
    const RVSKeptErrno kept;
    const auto item = sslItemOf(ssl);
    if (!item || !item->socket_connection) return;
    // A read that only would block has read nothing: it is not the request's first byte.
    if (result <= 0) {
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    }
    const double time = RVSSocketHookNowMs();
    const auto& socket = item->socket_connection;
    if (const auto oldest = socket->firstHTTPItem()) {
        oldest->tm_p_firstRead = time;
        socket->removeHttpItem();
    }
}

}  // namespace

RVSTLSOriginals& RVSTLSOriginalFunctions() {
    static RVSTLSOriginals originals;
    return originals;
}

void RVSNoteTLSHandshakeSend(const void* buffer) {
    if (tHandshaking && tHandshaking->sendDataAddr < 0) {
        tHandshaking->sendDataAddr = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer));
    }
}

int RVSSSLConnectHook(SSL* ssl) {
    return handshake(ssl, RVSOriginal(RVSTLSOriginalFunctions().SSL_connect));
}

int RVSSSLDoHandshakeHook(SSL* ssl) {
    const auto real = RVSOriginal(RVSTLSOriginalFunctions().SSL_do_handshake);
    // The accepting side of a connection (its role is set by now) has no socket the agent
    // tracked a connect of, so it could never be tied: it gets no item, and its reads pass
    // after a look that takes no lock (a server reading a request's lines reads a byte at
    // a time). SSL_connect is a client's whatever its role said before.
    if (ssl && SSL_is_server(ssl)) return real(ssl);
    return handshake(ssl, real);
}

int RVSSSLWriteHook(SSL* ssl, const void* data, int length) {
    const int result = RVSOriginal(RVSTLSOriginalFunctions().SSL_write)(ssl, data, length);
    if (result > 0) noteTLSWrite(ssl, data, static_cast<size_t>(length));
    return result;
}

int RVSSSLWriteExHook(SSL* ssl, const void* data, size_t length, size_t* written) {
    const int result = RVSOriginal(RVSTLSOriginalFunctions().SSL_write_ex)(ssl, data, length, written);
    if (result == 1) noteTLSWrite(ssl, data, length);
    return result;
}

int RVSSSLReadHook(SSL* ssl, void* data, int length) {
    const int result = RVSOriginal(RVSTLSOriginalFunctions().SSL_read)(ssl, data, length);
    noteTLSRead(ssl, result);
    return result;
}

int RVSSSLReadExHook(SSL* ssl, void* data, size_t length, size_t* read) {
    const int result = RVSOriginal(RVSTLSOriginalFunctions().SSL_read_ex)(ssl, data, length, read);
    noteTLSRead(ssl, result == 1 ? 1 : 0);
    return result;
}

int RVSSSLShutdownHook(SSL* ssl) {
    const int result = RVSOriginal(RVSTLSOriginalFunctions().SSL_shutdown)(ssl);
    const RVSKeptErrno kept;
    sslItems().unregisterItem(sslKeyOf(ssl));
    return result;
}

void RVSSSLFreeHook(SSL* ssl) {
    {
        // Before the free: a new connection may be given the same address at once.
        const RVSKeptErrno kept;
        if (ssl) sslItems().unregisterItem(sslKeyOf(ssl));
    }
    RVSOriginal(RVSTLSOriginalFunctions().SSL_free)(ssl);
}

void RVSInstallTLSHooks() {
    auto& originals = RVSTLSOriginalFunctions();
    RVSRebindOne("SSL_connect", &RVSSSLConnectHook, &originals.SSL_connect);
    RVSRebindOne("SSL_do_handshake", &RVSSSLDoHandshakeHook, &originals.SSL_do_handshake);
    RVSRebindOne("SSL_write", &RVSSSLWriteHook, &originals.SSL_write);
    RVSRebindOne("SSL_write_ex", &RVSSSLWriteExHook, &originals.SSL_write_ex);
    RVSRebindOne("SSL_read", &RVSSSLReadHook, &originals.SSL_read);
    RVSRebindOne("SSL_read_ex", &RVSSSLReadExHook, &originals.SSL_read_ex);
    RVSRebindOne("SSL_shutdown", &RVSSSLShutdownHook, &originals.SSL_shutdown);
    RVSRebindOne("SSL_free", &RVSSSLFreeHook, &originals.SSL_free);
}

}  // namespace rvs
