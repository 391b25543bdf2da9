// The socket and lookup hooks. Each calls the platform's function first (a connect or a
// lookup only between two clock reads), keeps the error number it left, records, and
// puts the number back. Descriptors the records do not track (files, pipes, sockets
// opened before the install or by the agent's own link) cost one registry lookup.
#include "RVSAppAgent/net/_priv_RVSVexaSocketAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/net/RVSRebindOne.h"
#include "RVSAppAgent/net/RVSTLSHooks.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"

namespace rvs {

namespace {

bool isTCPStream(int domain, int type, int protocol) {
    return (domain == AF_INET || domain == AF_INET6) && (type & 0xf) == SOCK_STREAM &&
           (protocol == 0 || protocol == IPPROTO_TCP);
}

bool isAddressText(const char* host) {
    in6_addr address;
    return inet_pton(AF_INET, host, &address) == 1 || inet_pton(AF_INET6, host, &address) == 1;
}

_priv_RVSVexaSocketConnections& connections() {
    static auto& registry = _priv_RVSVexaSocketConnections::sharedObject();
    return registry;
}

// A file's or a pipe's read or write leaves after the bit test, before errno is kept.
bool maybeTracked(int descriptor) { return connections().mayHaveSocketItem(descriptor); }

std::shared_ptr<_priv_RVSVexaSocketConnection> trackedSocket(int descriptor) {
    return maybeTracked(descriptor) ? connections().findSocketItem(descriptor) : nullptr;
}

void noteRead(int descriptor, ssize_t result) {
    if (!maybeTracked(descriptor)) return;
    const RVSKeptErrno kept;
    if (!trackedSocket(descriptor)) return;
    const double time = RVSSocketHookNowMs();
    errno = kept.value;
    RVSRecordRead(descriptor, result, time);
}

}  // namespace

double RVSSocketHookNowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

RVSSocketOriginals& RVSSocketOriginalFunctions() {
    static RVSSocketOriginals originals;
    return originals;
}

int RVSSocketHook(int domain, int type, int protocol) {
    const int descriptor = RVSOriginal(RVSSocketOriginalFunctions().socket)(domain, type, protocol);
    if (descriptor == -1) return descriptor;
    const RVSKeptErrno kept;
    // A new number proves that whatever record it still had outlived its socket.
    if (!isTCPStream(domain, type, protocol) || RVSInCollectorTransfer()) {
        connections().forgetStaleSocketItem(descriptor);
        return descriptor;
    }
    connections().registerSocketItem(std::make_shared<_priv_RVSVexaSocketConnection>(), descriptor);
    return descriptor;
}

int RVSDupHook(int descriptor) {
    const int copy = RVSOriginal(RVSSocketOriginalFunctions().dup)(descriptor);
    if (copy == -1) return copy;
    const RVSKeptErrno kept;
    if (const auto record = maybeTracked(descriptor) ? connections().findConfirmedSocketItem(descriptor) : nullptr) {
        connections().registerSocketItem(record, copy);
    } else {
        connections().forgetStaleSocketItem(copy);
    }
    return copy;
}

int RVSConnectHook(int descriptor, const sockaddr* address, socklen_t length) {
    const double start = RVSSocketHookNowMs();
    const int result = RVSOriginal(RVSSocketOriginalFunctions().connect)(descriptor, address, length);
    const RVSKeptErrno kept;
    const double end = RVSSocketHookNowMs();
    errno = kept.value;
    RVSRecordConnect(descriptor, address, result, start, end);
    return result;
}

int RVSCloseHook(int descriptor) {
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    const auto record = connections.mayHaveSocketItem(descriptor) ? connections.takeSocketItem(descriptor) : nullptr;
    const int result = RVSOriginal(RVSSocketOriginalFunctions().close)(descriptor);
    // The record never goes back, also when close fails: Linux releases the descriptor
    // even when it reports EINTR or EIO, and the number may already be another thread's.
    if (!record || result < 0) return result;
    const RVSKeptErrno kept;
    _priv_RVSVexaSocketConnections::logClosedSocketItem(*record);
    return result;
}

int RVSGetaddrinfoHook(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    const auto real = RVSOriginal(RVSSocketOriginalFunctions().getaddrinfo);
    // The link's lookups run on libcurl's resolver thread, outside the transfer's mark. An
    // address text resolves no name (a server's own address to bind, a client's literal):
    // it has no lookup time to give a request.
    if (!host || isAddressText(host) || RVSInCollectorTransfer() || RVSIsCollectorLinkHost(host)) {
        return real(host, service, hints, result);
    }
    // The caller's hints go through unchanged: a numeric-only lookup stays one.
    const double start = RVSSocketHookNowMs();
    const int status = real(host, service, hints, result);
    const double end = RVSSocketHookNowMs();
    const RVSKeptErrno kept;
    if (status != 0) {
        auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(kRVSSocketEventDNS);
        event.errorCode = status;
        event.hostName = host;
        _priv_RVSVexaSocketRawItems::sharedObject().logRawSocketEvent(std::move(event));
        return status;
    }
    auto lookup = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    lookup->hostName = host;
    lookup->set_dns(RVSWholeMs(start, end));
    for (const addrinfo* entry = result ? *result : nullptr; entry; entry = entry->ai_next) {
        if (auto address = RVSSockaddrIP(entry->ai_addr)) lookup->IPs.push_back(std::move(*address));
    }
    _priv_RVSVexaSocketDNSLogger::sharedObject().log(lookup);
    return status;
}

void RVSNoteSocketSend(int descriptor, const void* buffer, size_t length, ssize_t result) {
    if (!maybeTracked(descriptor)) return;
    const RVSKeptErrno kept;
    const auto record = trackedSocket(descriptor);
    if (!record) return;
    const double time = RVSSocketHookNowMs();
    RVSNoteTLSHandshakeSend(buffer);
    std::optional<std::string> urlKey, hostValue, host;
    if (buffer && RVSIsHTTPRequest(buffer, length)) {
        RVSParseHTTPRequest(buffer, length, &urlKey, &hostValue);
        if (hostValue) {
            std::string name;
            std::optional<std::string> port;
            RVSSplitHostPort(*hostValue, &name, &port);
            host = std::move(name);
        }
    }
    // The peer serves only a record that has no address yet: a system call per send otherwise.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const bool hasPeer = !record->ip() && getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
    errno = kept.value;
    RVSRecordSend(descriptor, hasPeer ? reinterpret_cast<const sockaddr*>(&peer) : nullptr, std::move(urlKey), host,
                  result, buffer, time);
}

ssize_t RVSSendHook(int descriptor, const void* buffer, size_t length, int flags) {
    const ssize_t result = RVSOriginal(RVSSocketOriginalFunctions().send)(descriptor, buffer, length, flags);
    RVSNoteSocketSend(descriptor, buffer, length, result);
    return result;
}

ssize_t RVSWriteHook(int descriptor, const void* buffer, size_t count) {
    const ssize_t result = RVSOriginal(RVSSocketOriginalFunctions().write)(descriptor, buffer, count);
    RVSNoteSocketSend(descriptor, buffer, count, result);
    return result;
}

ssize_t RVSRecvHook(int descriptor, void* buffer, size_t length, int flags) {
    const ssize_t result = RVSOriginal(RVSSocketOriginalFunctions().recv)(descriptor, buffer, length, flags);
    noteRead(descriptor, result);
    return result;
}

ssize_t RVSReadHook(int descriptor, void* buffer, size_t count) {
    const ssize_t result = RVSOriginal(RVSSocketOriginalFunctions().read)(descriptor, buffer, count);
    noteRead(descriptor, result);
    return result;
}

void _priv_RVSVexaSocketAgent::install() {
    _priv_RVSVexaSocketActivingHTTPs::sharedObject();
    auto& originals = RVSSocketOriginalFunctions();
    RVSRebindOne("socket", &RVSSocketHook, &originals.socket);
    RVSRebindOne("dup", &RVSDupHook, &originals.dup);
    RVSRebindOne("connect", &RVSConnectHook, &originals.connect);
    RVSRebindOne("send", &RVSSendHook, &originals.send);
    RVSRebindOne("recv", &RVSRecvHook, &originals.recv);
    RVSRebindOne("close", &RVSCloseHook, &originals.close);
    RVSRebindOne("getaddrinfo", &RVSGetaddrinfoHook, &originals.getaddrinfo);
    RVSInstallTLSHooks();
    RVSRebindOne("write", &RVSWriteHook, &originals.write);
    RVSRebindOne("read", &RVSReadHook, &originals.read);
    // connectx has no counterpart here.
}

}  // namespace rvs
