// _priv_RVS_Lock: the agent's read-write lock (shared for reads, exclusive for
// changes, one unlock for both). Base of the agent's self-locking registries.
#pragma once

#include <pthread.h>

#include "platform/runtime/NSObject.h"

namespace rvs {

class _priv_RVS_Lock : public NSObject {
    QV_OBJECT(_priv_RVS_Lock)
public:
    // Stops the process when the lock cannot be made: it is never used half-made.
    _priv_RVS_Lock();
    ~_priv_RVS_Lock() override;

    // Not re-entrant in either mode; a reader cannot upgrade.
    void lock() { pthread_rwlock_rdlock(&plock_); }
    void writeLock() { pthread_rwlock_wrlock(&plock_); }
    // Releases whichever mode the calling thread holds.
    void unlock() { pthread_rwlock_unlock(&plock_); }
    void unWriteLock() { pthread_rwlock_unlock(&plock_); }
    pthread_rwlock_t* getTheLock() { return &plock_; }

private:
    pthread_rwlock_t plock_;
};

// Scopes that hold a _priv_RVS_Lock shared or exclusive.
class RVSReadLocked {
public:
    explicit RVSReadLocked(_priv_RVS_Lock& lock) : lock_(lock) { lock_.lock(); }
    ~RVSReadLocked() { lock_.unlock(); }
    RVSReadLocked(const RVSReadLocked&) = delete;
    RVSReadLocked& operator=(const RVSReadLocked&) = delete;

private:
    _priv_RVS_Lock& lock_;
};

class RVSWriteLocked {
public:
    explicit RVSWriteLocked(_priv_RVS_Lock& lock) : lock_(lock) { lock_.writeLock(); }
    ~RVSWriteLocked() { lock_.unWriteLock(); }
    RVSWriteLocked(const RVSWriteLocked&) = delete;
    RVSWriteLocked& operator=(const RVSWriteLocked&) = delete;

private:
    _priv_RVS_Lock& lock_;
};

}  // namespace rvs
