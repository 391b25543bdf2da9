// The socket, lookup and TLS registries. Each holds its own read/write lock for one
// operation at a time; a closed connection's raw event is logged after its registry
// lock is left (the order the header gives still holds).
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "platform/runtime/Message.h"

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketHTTPItem, "_priv_RVSVexaSocketHTTPItem", NSObject)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketConnection, "_priv_RVSVexaSocketConnection", rvs::_priv_RVS_Lock)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketConnections, "_priv_RVSVexaSocketConnections", rvs::_priv_RVS_Lock)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketDNSItem, "_priv_RVSVexaSocketDNSItem", NSObject)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketDNSLogger, "_priv_RVSVexaSocketDNSLogger", rvs::_priv_RVS_Lock)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketWriteFuncHelper, "_priv_RVSVexaSocketWriteFuncHelper", NSObject)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketSSLItem, "_priv_RVSVexaSocketSSLItem", NSObject)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketSSLItems, "_priv_RVSVexaSocketSSLItems", rvs::_priv_RVS_Lock)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketSSLWriteFuncs, "_priv_RVSVexaSocketSSLWriteFuncs", rvs::_priv_RVS_Lock)

namespace rvs {

namespace {

// Registries live for the process: the hooks may run on any thread until it exits.
template <class T>
T& socketRegistryObject() {
    // One object per type T, made at the first call; concurrent first calls wait for that one
    // initialisation.
    static auto* object = new std::shared_ptr<T>(std::make_shared<T>());
    return **object;
}

}  // namespace

// The device and inode numbers tell one open socket from another that later gets the same
// descriptor number. A number that is not open gives no identity. fstat may set errno, so the
// value is put back for callers that still have to report the error of the socket call.
std::optional<RVSSocketIdentity> RVSSocketIdentityOf(int descriptor) {
    const int kept = errno;
    struct stat status;
    const bool open = fstat(descriptor, &status) == 0;
    errno = kept;
    if (!open) return std::nullopt;
    return RVSSocketIdentity{status.st_dev, status.st_ino};
}

void _priv_RVSVexaSocketConnection::set_connect(int64_t ms) {
    RVSWriteLocked guard(*this);
    time_connect_.set(ms);
}

// Taking the time changes the stored value, so this getter needs the write lock; pearConnectTm
// only looks at the value and leaves it for a later get_connect. The TLS time below follows the
// same pattern.
int64_t _priv_RVSVexaSocketConnection::get_connect() {
    RVSWriteLocked guard(*this);
    return time_connect_.take();
}

int64_t _priv_RVSVexaSocketConnection::pearConnectTm() {
    RVSReadLocked guard(*this);
    return time_connect_.ms;
}

void _priv_RVSVexaSocketConnection::set_ssl(int64_t ms) {
    RVSWriteLocked guard(*this);
    time_ssl_.set(ms);
}

int64_t _priv_RVSVexaSocketConnection::get_ssl() {
    RVSWriteLocked guard(*this);
    return time_ssl_.take();
}

int64_t _priv_RVSVexaSocketConnection::pearSSLHandShakeTime() {
    RVSReadLocked guard(*this);
    return time_ssl_.ms;
}

// Requests queue in the order they are added: new ones go to the back and removeHttpItem takes
// from the front. firstHTTPItem is therefore the oldest request still held and lastHTTPItem the
// newest; with one request both return the same item, with none both return null.
void _priv_RVSVexaSocketConnection::addHTTPItem(const std::shared_ptr<_priv_RVSVexaSocketHTTPItem>& item) {
    if (!item) return;
    RVSWriteLocked guard(*this);
    HTTPItems_.push_back(item);
}

void _priv_RVSVexaSocketConnection::removeHttpItem() {
    RVSWriteLocked guard(*this);
    if (!HTTPItems_.empty()) HTTPItems_.pop_front();
}

std::shared_ptr<_priv_RVSVexaSocketHTTPItem> _priv_RVSVexaSocketConnection::firstHTTPItem() {
    RVSReadLocked guard(*this);
    return HTTPItems_.empty() ? nullptr : HTTPItems_.front();
}

std::shared_ptr<_priv_RVSVexaSocketHTTPItem> _priv_RVSVexaSocketConnection::lastHTTPItem() {
    RVSReadLocked guard(*this);
    return HTTPItems_.empty() ? nullptr : HTTPItems_.back();
}

size_t _priv_RVSVexaSocketConnection::HTTPItemCount() {
    RVSReadLocked guard(*this);
    return HTTPItems_.size();
}

std::optional<std::string> _priv_RVSVexaSocketConnection::ip() {
    // Returned as a copy made under the lock, because setIp may replace the text on another
    // thread.
    RVSReadLocked guard(*this);
    return ip_;
}

void _priv_RVSVexaSocketConnection::setIp(std::optional<std::string> address) {
    RVSWriteLocked guard(*this);
    ip_ = std::move(address);
}

_priv_RVSVexaSocketConnections& _priv_RVSVexaSocketConnections::sharedObject() {
    return socketRegistryObject<_priv_RVSVexaSocketConnections>();
}

void _priv_RVSVexaSocketConnections::registerSocketItem(const std::shared_ptr<_priv_RVSVexaSocketConnection>& item,
                                                        int descriptor) {
    if (!item) return;
    // Only the thread that registers a record first can see it unidentified.
    const auto identity = item->identified_ ? std::nullopt : RVSSocketIdentityOf(descriptor);
    // The identity was read above, before the lock, so no system call runs while other threads
    // wait for the registry.
    RVSWriteLocked guard(*this);
    // Clears whatever the number held, so that its count and map bit are undone before they are
    // set again. Passing the item as the kept record leaves its place in the scan list when the
    // same record is registered again under its number.
    dropLocked(descriptor, item.get());
    try {
        socketItems_.push_back(item);
        // The bound limits only the scan list. A record pushed out here is still found by its
        // descriptor, but no longer by ssl_findSocketItemWithDataAddress.
        if (socketItems_.size() > kRVSMaxScannedSockets) socketItems_.pop_front();
        dict_find_[descriptor] = item;
        markDescriptor(descriptor, true);
        // The identity is set once, under the lock. A record registered under a second number
        // keeps its first identity and only gains a descriptor count.
        if (!item->identified_) {
            item->identity_ = identity;
            item->identified_ = true;
        }
        ++item->descriptorCount_;
    } catch (const std::exception&) {
        // Out of memory inside a socket call: the socket goes untracked, the call carries on.
    }
}

void _priv_RVSVexaSocketConnections::forgetStaleSocketItem(int descriptor) {
    // Asked before the lock, so a number without a record does not cost a write lock. A record
    // dropped on this path leaves no raw event, unlike one that goes through unregisterSocketItem.
    if (!mayHaveSocketItem(descriptor)) return;
    RVSWriteLocked guard(*this);
    dropLocked(descriptor, nullptr);
}

bool _priv_RVSVexaSocketConnections::confirmSocketItem(int descriptor,
                                                       const std::shared_ptr<_priv_RVSVexaSocketConnection>& record) {
    // A closed number has no identity, so it fails here unless the record had none either when it
    // was registered.
    if (RVSSocketIdentityOf(descriptor) == record->identity_) return true;
    RVSWriteLocked guard(*this);
    // Another thread may have put a new record under the number since the look.
    const auto found = dict_find_.find(descriptor);
    if (found != dict_find_.end() && found->second == record) dropLocked(descriptor, nullptr);
    return false;
}

std::shared_ptr<_priv_RVSVexaSocketConnection> _priv_RVSVexaSocketConnections::findConfirmedSocketItem(
    int descriptor) {
    // Gives null both for an unknown number and for one that now belongs to another socket; in the
    // second case the old record has been dropped on the way.
    auto record = findSocketItem(descriptor);
    return record && confirmSocketItem(descriptor, record) ? record : nullptr;
}

size_t _priv_RVSVexaSocketConnections::scannedSocketCount() {
    RVSReadLocked guard(*this);
    return socketItems_.size();
}

// The caller must hold the write lock. A record can sit under several numbers: with 5 and 6 both
// pointing at it, dropping 5 lowers the count to 1 and it stays in the scan list, and dropping 6
// brings it to 0 and removes it.
void _priv_RVSVexaSocketConnections::dropLocked(int descriptor, const _priv_RVSVexaSocketConnection* kept) {
    const auto found = dict_find_.find(descriptor);
    if (found == dict_find_.end()) return;
    // Moved out before the erase, so the record stays alive for the count and the list comparison
    // below even if the map held the last reference.
    const auto stale = std::move(found->second);
    dict_find_.erase(found);
    markDescriptor(descriptor, false);
    --stale->descriptorCount_;
    // Erases by value, which removes each copy: a record registered more than once has been pushed
    // to the list more than once.
    if (stale.get() != kept && stale->descriptorCount_ == 0) std::erase(socketItems_, stale);
}

void _priv_RVSVexaSocketConnections::unregisterSocketItem(int descriptor) {
    if (const auto record = takeSocketItem(descriptor)) logClosedSocketItem(*record);
}

// Removes the record and hands it to the caller, so unregisterSocketItem can log it with the lock
// released. When two threads close the same number, just one gets the record and logs it.
std::shared_ptr<_priv_RVSVexaSocketConnection> _priv_RVSVexaSocketConnections::takeSocketItem(int descriptor) {
    RVSWriteLocked guard(*this);
    const auto found = dict_find_.find(descriptor);
    if (found == dict_find_.end()) return nullptr;
    auto record = found->second;
    dict_find_.erase(found);
    markDescriptor(descriptor, false);
    --record->descriptorCount_;
    // Unlike dropLocked, this leaves the scan list without looking at the count; a record still
    // held under a second number is then found by that number only.
    std::erase(socketItems_, record);
    return record;
}

void _priv_RVSVexaSocketConnections::logClosedSocketItem(_priv_RVSVexaSocketConnection& record) {
    if (record.isHTTP.load() != 0) return;
    auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(kRVSSocketEventConnection);
    event.ip = record.ip();
    // The name comes from the cache that logged lookups fill. For an address not in it the event
    // has no host, which the action filter treats as not matching.
    if (event.ip) event.hostName = RVS_IP_DNSCaches().objectForKey(*event.ip);
    event.port = record.port.load();
    event.duration = static_cast<int32_t>(record.get_connect());
    _priv_RVSVexaSocketRawItems::sharedObject().logRawSocketEvent(std::move(event));
}

void _priv_RVSVexaSocketConnections::markDescriptor(int descriptor, bool held) {
    // Numbers outside the map have no bit, so the map can say nothing about them. Inside it,
    // descriptor 70 is bit 6 of word 1.
    if (descriptor < 0 || descriptor >= kDescriptorMapSize) return;
    const uint64_t bit = uint64_t{1} << (descriptor % 64);
    // Writers hold the registry lock, but mayHaveSocketItem is called without it, so the words
    // change atomically.
    auto& word = descriptorMap_[descriptor / 64];
    if (held) {
        word.fetch_or(bit, std::memory_order_release);
    } else {
        word.fetch_and(~bit, std::memory_order_release);
    }
}

std::shared_ptr<_priv_RVSVexaSocketConnection> _priv_RVSVexaSocketConnections::findSocketItem(int descriptor) {
    RVSReadLocked guard(*this);
    const auto found = dict_find_.find(descriptor);
    return found == dict_find_.end() ? nullptr : found->second;
}

std::shared_ptr<_priv_RVSVexaSocketConnection> _priv_RVSVexaSocketConnections::ssl_findSocketItemWithDataAddress(
    int64_t address) {
    RVSReadLocked guard(*this);
    // Scans from the newest record back, so when several records carry the same address the one
    // registered last wins. The scan is linear, which is why the list has a bound.
    for (auto it = socketItems_.rbegin(); it != socketItems_.rend(); ++it) {
        if ((*it)->sendDataAddr.load() == address) return *it;
    }
    return nullptr;
}

void _priv_RVSVexaSocketDNSItem::set_dns(int64_t ms) {
    std::lock_guard guard(mutex_);
    tm_duration_.set(ms);
}

int64_t _priv_RVSVexaSocketDNSItem::get_dns() {
    std::lock_guard guard(mutex_);
    return tm_duration_.take();
}

int64_t _priv_RVSVexaSocketDNSItem::pearDNSTime() {
    std::lock_guard guard(mutex_);
    return tm_duration_.ms;
}

std::optional<std::string> _priv_RVSVexaSocketDNSItem::usedIP() {
    std::lock_guard guard(mutex_);
    return usedIP_;
}

bool _priv_RVSVexaSocketDNSItem::claimUsedIP(const std::string& address) {
    std::lock_guard guard(mutex_);
    if (usedIP_) return false;
    usedIP_ = address;
    return true;
}

RVSAddressHostCache& RVS_IP_DNSCaches() { return socketRegistryObject<RVSAddressHostCache>(); }

_priv_RVSVexaSocketDNSLogger& _priv_RVSVexaSocketDNSLogger::sharedObject() {
    // The static initialiser also installs the error manager's host lookup, so this happens once,
    // at the first use of the logger. The callback may keep a reference to the logger because that
    // object is never destroyed. It yields no address until a connection has claimed one for the
    // host.
    static _priv_RVSVexaSocketDNSLogger& logger = [&]() -> _priv_RVSVexaSocketDNSLogger& {
        auto& made = socketRegistryObject<_priv_RVSVexaSocketDNSLogger>();
        _priv_RVSErrorManager::setHostAddressLookup([&made](const std::string& host) -> std::optional<std::string> {
            const auto item = made.findDNSItemOfHost(host);
            return item ? item->usedIP() : std::nullopt;
        });
        return made;
    }();
    return logger;
}

// Stores the newest lookup per host and keeps hosts in order of last logging: hostAge_ gives a
// host's sequence number, hostsByAge_ the host for a number. If "a" gets 1, "b" gets 2 and "a" is
// logged again, entry 1 goes, "a" gets 3, and "b" is now the oldest. Both maps must change
// together.
void _priv_RVSVexaSocketDNSLogger::log(const std::shared_ptr<_priv_RVSVexaSocketDNSItem>& item) {
    if (!item) return;
    RVSWriteLocked guard(*this);
    const std::string host = item->hostName;
    rvs_DNSCache_[host] = item;
    if (const auto aged = hostAge_.find(host); aged != hostAge_.end()) hostsByAge_.erase(aged->second);
    hostAge_[host] = ++sequence_;
    hostsByAge_.emplace(sequence_, host);
    // The host just logged has the highest number, so the others go before it.
    while (hostsByAge_.size() > kRVSMaxDNSHosts) {
        const auto oldest = hostsByAge_.begin();
        rvs_DNSCache_.erase(oldest->second);
        hostAge_.erase(oldest->second);
        // Erased last, because the two lines above still read the host name through this iterator.
        hostsByAge_.erase(oldest);
    }
    // Addresses age on their own: a host dropped above does not take its addresses out of the
    // cache.
    for (const auto& address : item->IPs) rememberAddressLocked(address, host);
}

// The caller must hold the logger's write lock, which guards the age maps and the sequence counter
// that hosts and addresses share; only the order of the numbers matters, so gaps do no harm. An
// address returned for two hosts maps to the one logged last.
void _priv_RVSVexaSocketDNSLogger::rememberAddressLocked(const std::string& address, const std::string& host) {
    auto& cache = RVS_IP_DNSCaches();
    cache.setObject(host, address);
    if (const auto aged = addressAge_.find(address); aged != addressAge_.end()) addressesByAge_.erase(aged->second);
    addressAge_[address] = ++sequence_;
    addressesByAge_.emplace(sequence_, address);
    while (addressesByAge_.size() > kRVSMaxDNSAddresses) {
        const auto oldest = addressesByAge_.begin();
        // The cache entry and both age entries go together; an address left in the cache without
        // an age would never be dropped by this loop.
        cache.removeObjectForKey(oldest->second);
        addressAge_.erase(oldest->second);
        addressesByAge_.erase(oldest);
    }
}

std::shared_ptr<_priv_RVSVexaSocketDNSItem> _priv_RVSVexaSocketDNSLogger::findDNSItemOfHost(const std::string& host) {
    RVSReadLocked guard(*this);
    const auto found = rvs_DNSCache_.find(host);
    return found == rvs_DNSCache_.end() ? nullptr : found->second;
}

size_t _priv_RVSVexaSocketDNSLogger::hostCount() {
    RVSReadLocked guard(*this);
    return rvs_DNSCache_.size();
}

_priv_RVSVexaSocketSSLItems& _priv_RVSVexaSocketSSLItems::sharedObject() {
    return socketRegistryObject<_priv_RVSVexaSocketSSLItems>();
}

void _priv_RVSVexaSocketSSLItems::registerItem(const std::shared_ptr<_priv_RVSVexaSocketSSLItem>& item) {
    if (!item) return;
    RVSWriteLocked guard(*this);
    // The flag is true only for a new key. Replacing the item of a known connection must not raise
    // the slot count, since its removal lowers the count just once.
    if (items_.insert_or_assign(item->sslConnectionAddr, item).second) {
        itemsInSlot_[slotOf(item->sslConnectionAddr)].fetch_add(1, std::memory_order_release);
    }
}

void _priv_RVSVexaSocketSSLItems::unregisterItem(int64_t connection) {
    // The slot count answers first, without the lock, so a connection that was never registered
    // usually costs no write lock.
    if (!mayHaveItem(connection)) return;
    RVSWriteLocked guard(*this);
    // Lowers the count only when an entry was really erased. With two connections in one slot, the
    // first removal takes it from 2 to 1 and the slot still counts as occupied for the other.
    if (items_.erase(connection)) itemsInSlot_[slotOf(connection)].fetch_sub(1, std::memory_order_release);
}

std::shared_ptr<_priv_RVSVexaSocketSSLItem> _priv_RVSVexaSocketSSLItems::findItem(int64_t connection) {
    if (!mayHaveItem(connection)) return nullptr;
    RVSReadLocked guard(*this);
    // An occupied slot may belong to another connection, so the map decides.
    const auto found = items_.find(connection);
    return found == items_.end() ? nullptr : found->second;
}

_priv_RVSVexaSocketSSLWriteFuncs& _priv_RVSVexaSocketSSLWriteFuncs::sharedObject() {
    return socketRegistryObject<_priv_RVSVexaSocketSSLWriteFuncs>();
}

void _priv_RVSVexaSocketSSLWriteFuncs::registerWriteFuncHelper(
    const std::shared_ptr<_priv_RVSVexaSocketWriteFuncHelper>& helper) {
    if (!helper) return;
    RVSWriteLocked guard(*this);
    // A context registered again replaces its earlier helper, so a reused address finds the newest
    // one.
    funcHelperItems_[helper->contextAddr] = helper;
}

void _priv_RVSVexaSocketSSLWriteFuncs::unregisterWriteFuncWithContext(int64_t context) {
    RVSWriteLocked guard(*this);
    funcHelperItems_.erase(context);
}

std::shared_ptr<_priv_RVSVexaSocketWriteFuncHelper> _priv_RVSVexaSocketSSLWriteFuncs::findWriteFuncWithContext(
    int64_t context) {
    RVSReadLocked guard(*this);
    const auto found = funcHelperItems_.find(context);
    // The caller gets its own reference, so the helper outlives an unregister that runs meanwhile
    // on another thread.
    return found == funcHelperItems_.end() ? nullptr : found->second;
}

}  // namespace rvs
