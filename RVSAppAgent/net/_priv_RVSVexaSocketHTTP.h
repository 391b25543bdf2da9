// HTTP over sockets: recognising a request in a sent buffer, the URL keys that join a
// socket's request to the transaction the URL-level hooks run for it, the registry of
// running transactions, and the recorders that the socket hooks call after each connect,
// send and read.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RVSAppAgent/core/_priv_RVS_Lock.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"

namespace platform {
class NotificationToken;
}

namespace rvs {

class _priv_RVSHTTPTransaction;

// The index of the CR of the first CR LF at or after start; -1 when an LF comes first,
// the buffer ends first, or the CR is last or not followed by LF.
long RVSFindCRLF(const char* buffer, size_t length, size_t start);
// A request line of GET, POST, HEAD, PUT, DELETE, TRACE or OPTIONS whose target begins
// with "/", followed at once by a "Host:" line. Reads the first line and five bytes more.
bool RVSIsHTTPRequest(const void* buffer, size_t length);
// The URL key (Host value, target, a closing "/") and the Host value. Neither without
// "HTTP" in the buffer; no Host value without a "Host:" line ending in CR LF (the key is
// then the target alone).
void RVSParseHTTPRequest(const void* buffer, size_t length, std::optional<std::string>* urlKey,
                         std::optional<std::string>* hostValue);
// The numeric address text and port of an IPv4 or IPv6 address; no text and port -1
// for no address or another family.
void RVSSockaddrIPAndPort(const sockaddr* address, std::optional<std::string>* ip, int32_t* port);
std::optional<std::string> RVSSockaddrIP(const sockaddr* address);
// Host before the first ":" (the whole text without one), the port text after it.
void RVSSplitHostPort(std::string_view text, std::string* host, std::optional<std::string>* port);
// The key with its host replaced by the address: "h:8080/x/" gives "10.0.0.1:8080/x/".
std::string RVSURLKeyWithIP(std::string_view urlKey, std::string_view ip);
// The key of a URL: the text after the first "//", cut before "#", ending in "/".
std::string RVSURLKeyOfURLString(std::string_view absoluteURL);

// The transactions that run, by URL key, in start order. Entries hold their transaction
// weakly: one that is dropped without finishing cannot hold its request, and the entry
// goes with the request.
class _priv_RVSVexaSocketActivingHTTPs : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketActivingHTTPs)
public:
    _priv_RVSVexaSocketActivingHTTPs();
    ~_priv_RVSVexaSocketActivingHTTPs() override;
    // Observes the transactions' start and finish notifications from its first use on.
    static _priv_RVSVexaSocketActivingHTTPs& sharedObject();

    // Nothing for a transaction without a request object or URL.
    void addAction(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction);
    void removeAction(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction);
    // One transaction under the key: that one. Several: the first that holds no socket
    // item yet, nil when all hold one.
    std::shared_ptr<_priv_RVSHTTPTransaction> findByURL(const std::string& urlKey);
    size_t count();

    void onNotification_httpStart(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction);
    // Copies the socket item's address and timings into the transaction and forgets it.
    void onNotification_httpFinish(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction);

    // Drops the entries under the key whose transaction is gone.
    void removeGoneActions(const std::string& urlKey);

private:
    struct Entry {
        std::vector<std::weak_ptr<_priv_RVSHTTPTransaction>> transactions;
        bool several = false;  // has held more than one: found by the empty socket item
    };
    std::unordered_map<std::string, Entry> activingHTTPs_;
    std::shared_ptr<platform::NotificationToken> startToken_, finishToken_;
};

// The recorders. Each reads errno on entry: the hook calls it right after the platform
// function, and the number it reports is that function's. Before a record changes, each
// checks that the descriptor still holds the record's socket (a read, only when a request
// is pending): a number that a call the hooks do not see handed out again loses its old
// record there. That costs a system call per send of a tracked socket; checking only at
// a record's first use could not see a number handed out later.
void RVSRecordConnect(int descriptor, const sockaddr* address, int result, double start, double end);
void RVSRecordSend(int descriptor, const sockaddr* peer, std::optional<std::string> urlKey,
                   const std::optional<std::string>& host, ssize_t result, const void* buffer, double time);
void RVSRecordRead(int descriptor, ssize_t result, double time);

// The first connection to an address of a looked-up host names it as the lookup's used
// address, once per lookup, with a type-1 event.
void RVSNoteFirstUseOfLookup(_priv_RVSVexaSocketDNSItem& lookup, const std::string& address);

// A new request on a connection: an HTTP item with the connection's address, its connect
// time (handed out once) and the given TLS time, joined to the transaction of the key or
// of its address form, with the host's lookup time (handed out once). A plain socket's
// first use of a looked-up host also leaves a type-1 raw event.
std::shared_ptr<_priv_RVSVexaSocketHTTPItem> RVSAttachSocketHTTPItem(_priv_RVSVexaSocketConnection& connection,
                                                                     const std::string& urlKey,
                                                                     const std::optional<std::string>& host,
                                                                     double time, int64_t sslTime, bool plainSocket);

}  // namespace rvs
