// What the socket, name-resolution and TLS hooks learn, kept in small records and
// process-wide registries: one record per TCP socket, per HTTP request seen on a socket,
// per successful lookup (indexed by host and by each address), per TLS connection and per
// TLS context's write function.
//
// Lock order: a registry's lock, then the address-to-host cache's, then the raw event
// list's (unregisterSocketItem). A record's own lock is taken last and never held while a
// registry is entered. No lock is held across a platform call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "RVSAppAgent/core/_priv_RVSSafeMutableDictionary.h"
#include "RVSAppAgent/core/_priv_RVS_Lock.h"

namespace rvs {

// The lookups and addresses kept, each list dropping its oldest first: nothing else ever
// prunes them, and a process that resolves many hosts would grow them without end.
inline constexpr size_t kRVSMaxDNSHosts = 4096;
inline constexpr size_t kRVSMaxDNSAddresses = 4096;
// The sockets the TLS hooks scan for a first send, dropping the oldest first. The scan
// wants a socket whose first send was just made (the handshake's), so only recent ones
// count; more open TCP sockets than this at once is beyond what the agent measures, and
// the bound keeps the scan, and a process that loses track of its closes, small.
inline constexpr size_t kRVSMaxScannedSockets = 4096;

// What a descriptor holds, as fstat names it: the same device and inode is the same
// socket, whichever descriptor (a dup's too) shows it.
struct RVSSocketIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const RVSSocketIdentity&) const = default;
};
// Nothing when the descriptor is not open. One system call; keeps errno.
std::optional<RVSSocketIdentity> RVSSocketIdentityOf(int descriptor);

// A measured duration that is handed out once: the first asker gets it, later ones -1,
// until it is set again. The owner's lock guards it.
struct RVSOnceDuration {
    int64_t ms = -1;
    int32_t refCount = 0;

    void set(int64_t value) {
        ms = value;
        refCount = 0;
    }
    int64_t take() {
        if (refCount > 0) return -1;
        refCount = 1;
        return ms;
    }
};

// One HTTP request seen on a socket. url and ip are set before the item is handed to a
// transaction; the times may be stamped afterwards from the socket's thread.
class _priv_RVSVexaSocketHTTPItem : public NSObject {
    QV_OBJECT(_priv_RVSVexaSocketHTTPItem)
public:
    std::optional<std::string> ip;   // the connection's address
    std::optional<std::string> url;  // the URL key
    std::atomic<int64_t> tm_d_connect{-1};
    std::atomic<int64_t> tm_d_SSLHandShake{-1};
    std::atomic<int64_t> tm_d_DNS{-1};
    std::atomic<double> tm_p_firstRead{-1.0};
    std::atomic<double> tm_p_lastSend{-1.0};
};

// One TCP socket. Durations are handed out once (get_connect, get_ssl): the first request
// on the connection gets the measured value, every later one -1. The scalar fields belong
// to the socket's thread in practice; they are atomics so that another thread's read is
// defined. The record's lock guards its pending HTTP items, its address and the counts.
class _priv_RVSVexaSocketConnection : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketConnection)
public:
    _priv_RVSVexaSocketConnection() = default;

    void set_connect(int64_t ms);
    int64_t get_connect();
    int64_t pearConnectTm();
    void set_ssl(int64_t ms);
    int64_t get_ssl();
    int64_t pearSSLHandShakeTime();

    // nil is ignored.
    void addHTTPItem(const std::shared_ptr<_priv_RVSVexaSocketHTTPItem>& item);
    // Removes the oldest pending item, if any.
    void removeHttpItem();
    std::shared_ptr<_priv_RVSVexaSocketHTTPItem> firstHTTPItem();
    std::shared_ptr<_priv_RVSVexaSocketHTTPItem> lastHTTPItem();
    size_t HTTPItemCount();

    std::optional<std::string> ip();
    void setIp(std::optional<std::string> address);

    std::atomic<bool> IPv6{false};
    std::atomic<bool> isHTTPS{false};
    std::atomic<int32_t> port{-1};
    // -1 not yet classified, 0 carries no tracked HTTP, 1 carries tracked HTTP.
    std::atomic<int32_t> isHTTP{-1};
    // Start of the last connect call; 0 after an already-connected result; -1 once a
    // connect time was derived from it.
    std::atomic<double> tm1{-1.0};
    std::atomic<int64_t> sendDataAddr{-1};
    // The descriptor of the send that set sendDataAddr: the TLS hooks check through it
    // that the socket is still the record's when they tie a connection to it.
    std::atomic<int> sendDescriptor{-1};

private:
    friend class _priv_RVSVexaSocketConnections;
    // Both set under the registry's lock: the identity once, at the first registration
    // (before any other thread can reach the record), the count at every one.
    std::optional<RVSSocketIdentity> identity_;
    bool identified_ = false;
    int descriptorCount_ = 0;  // descriptors the registry has the record under

    RVSOnceDuration time_connect_, time_ssl_;
    std::optional<std::string> ip_;
    std::deque<std::shared_ptr<_priv_RVSVexaSocketHTTPItem>> HTTPItems_;  // oldest first
};

// Descriptor to connection record; dup shares one record between descriptors.
class _priv_RVSVexaSocketConnections : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketConnections)
public:
    static _priv_RVSVexaSocketConnections& sharedObject();

    // nil is ignored. A record registered for the first time takes the identity of the
    // socket the descriptor holds (one system call). A record already under the descriptor
    // belongs to a socket closed where the hooks do not look (fclose of an fdopen stream,
    // dup2 over it, close_range): it leaves the registry, and the TLS scan unless another
    // descriptor (a dup's) still has it.
    void registerSocketItem(const std::shared_ptr<_priv_RVSVexaSocketConnection>& item, int descriptor);
    // The descriptor was handed out for something the records do not track: a record
    // still under it is such a leftover and goes, as above.
    void forgetStaleSocketItem(int descriptor);
    // Whether the descriptor still holds the socket the record was registered for. When
    // it does not (a call the hooks do not see, such as accept, open, pipe, socketpair,
    // dup2 or fcntl, handed the number out again), the record, if still under the
    // descriptor, goes as a leftover does. One system call; no lock is held across it.
    bool confirmSocketItem(int descriptor, const std::shared_ptr<_priv_RVSVexaSocketConnection>& record);
    // findSocketItem, then confirmSocketItem: nil for a leftover.
    std::shared_ptr<_priv_RVSVexaSocketConnection> findConfirmedSocketItem(int descriptor);
    // The records in the TLS hooks' scan.
    size_t scannedSocketCount();
    // Forgets the descriptor; a connection that carried no tracked HTTP (isHTTP 0) leaves
    // a type-2 raw event with its connect time (consumed).
    void unregisterSocketItem(int descriptor);
    // The close hook's halves of unregisterSocketItem: the record leaves the registry
    // before the descriptor is released (another thread may be handed the same number
    // at once), and its event is logged only once the close succeeded.
    std::shared_ptr<_priv_RVSVexaSocketConnection> takeSocketItem(int descriptor);
    static void logClosedSocketItem(_priv_RVSVexaSocketConnection& record);
    std::shared_ptr<_priv_RVSVexaSocketConnection> findSocketItem(int descriptor);
    // False when the descriptor surely has no record: the hooks ask it for every file
    // and pipe, so it takes no lock and allocates nothing. Descriptors beyond the map's
    // range always answer true.
    bool mayHaveSocketItem(int descriptor) const {
        if (descriptor < 0) return false;
        if (descriptor >= kDescriptorMapSize) return true;
        return (descriptorMap_[descriptor / 64].load(std::memory_order_acquire) >> (descriptor % 64)) & 1;
    }
    // Newest first; nil when no open socket's first send used that buffer.
    std::shared_ptr<_priv_RVSVexaSocketConnection> ssl_findSocketItemWithDataAddress(int64_t address);

private:
    static constexpr int kDescriptorMapSize = 1 << 16;
    void markDescriptor(int descriptor, bool held);
    // Under the lock: drops what is under the descriptor; it leaves the scan unless it is
    // `kept` or another descriptor still has it.
    void dropLocked(int descriptor, const _priv_RVSVexaSocketConnection* kept);

    // One bit per descriptor below kDescriptorMapSize: set while it has a record. Written
    // under the lock, read without it.
    std::atomic<uint64_t> descriptorMap_[kDescriptorMapSize / 64] = {};
    std::unordered_map<int, std::shared_ptr<_priv_RVSVexaSocketConnection>> dict_find_;
    std::deque<std::shared_ptr<_priv_RVSVexaSocketConnection>> socketItems_;  // registration order
};

// One successful lookup. usedIP is the first address a connection used afterwards.
class _priv_RVSVexaSocketDNSItem : public NSObject {
    QV_OBJECT(_priv_RVSVexaSocketDNSItem)
public:
    std::string hostName;
    std::vector<std::string> IPs;  // in the order the lookup returned them

    void set_dns(int64_t ms);
    int64_t get_dns();
    int64_t pearDNSTime();
    std::optional<std::string> usedIP();
    // Sets usedIP when it has none yet; true when this call set it.
    bool claimUsedIP(const std::string& address);

private:
    std::mutex mutex_;  // guards the fields below; nothing else is taken under it
    RVSOnceDuration tm_duration_;
    std::optional<std::string> usedIP_;
};

// The address-to-host cache: numeric address text to the host last resolved to it.
// Callers read it directly, under its own lock.
using RVSAddressHostCache = _priv_RVSSafeMutableDictionary<std::string, std::string>;
RVSAddressHostCache& RVS_IP_DNSCaches();

class _priv_RVSVexaSocketDNSLogger : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketDNSLogger)
public:
    // The first use also lets the error aggregation ask it for a host's used address.
    static _priv_RVSVexaSocketDNSLogger& sharedObject();

    // Replaces an older item of the host; each address then names this host.
    void log(const std::shared_ptr<_priv_RVSVexaSocketDNSItem>& item);
    // Exact and case-sensitive; nil when none.
    std::shared_ptr<_priv_RVSVexaSocketDNSItem> findDNSItemOfHost(const std::string& host);
    size_t hostCount();

private:
    void rememberAddressLocked(const std::string& address, const std::string& host);

    std::unordered_map<std::string, std::shared_ptr<_priv_RVSVexaSocketDNSItem>> rvs_DNSCache_;
    std::unordered_map<std::string, uint64_t> hostAge_;  // host to the sequence of its last log
    std::map<uint64_t, std::string> hostsByAge_;
    std::unordered_map<std::string, uint64_t> addressAge_;
    std::map<uint64_t, std::string> addressesByAge_;
    uint64_t sequence_ = 0;
};

class _priv_RVSVexaSocketWriteFuncHelper : public NSObject {
    QV_OBJECT(_priv_RVSVexaSocketWriteFuncHelper)
public:
    // The TLS layer's write callback: connection reference, data, in/out length; a status.
    using WriteFunc = int (*)(const void* connection, const void* data, size_t* length);
    WriteFunc writeFunc = nullptr;
    int64_t contextAddr = -1;
};

// One TLS connection, keyed by its connection reference.
class _priv_RVSVexaSocketSSLItem : public NSObject {
    QV_OBJECT(_priv_RVSVexaSocketSSLItem)
public:
    int32_t port = -1;
    double handshakeStartTime = -1.0;
    double handshakeEndTime = -1.0;  // set only on a successful handshake
    int64_t sslConnectionAddr = 0;
    int64_t sendDataAddr = -1;
    std::optional<std::string> host;
    std::shared_ptr<_priv_RVSVexaSocketConnection> socket_connection;
    std::shared_ptr<_priv_RVSVexaSocketWriteFuncHelper> funcHelper;
};

class _priv_RVSVexaSocketSSLItems : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketSSLItems)
public:
    static _priv_RVSVexaSocketSSLItems& sharedObject();
    void registerItem(const std::shared_ptr<_priv_RVSVexaSocketSSLItem>& item);
    void unregisterItem(int64_t connection);
    // Nil at once, without the lock, for a connection that surely has no item (one the
    // agent saw no handshake of, such as a server's): the read hook asks for every read.
    std::shared_ptr<_priv_RVSVexaSocketSSLItem> findItem(int64_t connection);
    // False when the connection surely has no item; takes no lock.
    bool mayHaveItem(int64_t connection) const {
        return itemsInSlot_[slotOf(connection)].load(std::memory_order_acquire) != 0;
    }

private:
    static constexpr size_t kSlots = 1024;
    static size_t slotOf(int64_t connection) {
        // Connection objects are heap blocks: the low bits say little.
        const auto bits = static_cast<uint64_t>(connection);
        return static_cast<size_t>((bits >> 4) ^ (bits >> 14)) % kSlots;
    }

    // Per slot of connection addresses, how many have an item. Written under the lock,
    // read without it.
    std::atomic<uint32_t> itemsInSlot_[kSlots] = {};
    std::unordered_map<int64_t, std::shared_ptr<_priv_RVSVexaSocketSSLItem>> items_;
};

class _priv_RVSVexaSocketSSLWriteFuncs : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketSSLWriteFuncs)
public:
    static _priv_RVSVexaSocketSSLWriteFuncs& sharedObject();
    void registerWriteFuncHelper(const std::shared_ptr<_priv_RVSVexaSocketWriteFuncHelper>& helper);
    void unregisterWriteFuncWithContext(int64_t context);
    std::shared_ptr<_priv_RVSVexaSocketWriteFuncHelper> findWriteFuncWithContext(int64_t context);

private:
    std::unordered_map<int64_t, std::shared_ptr<_priv_RVSVexaSocketWriteFuncHelper>> funcHelperItems_;
};

}  // namespace rvs
