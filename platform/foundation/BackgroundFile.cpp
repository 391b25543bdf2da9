// The writer. Every BackgroundFile keeps its contents in memory and shares itself
// with one process-wide writer thread: a change marks it dirty and queues it, and the
// writer, after a short gathering window, takes a snapshot of each queued file and
// writes it (the temporary's fsync and the rename's wait happen there, never on the
// thread that changed a value). waitUntilWritten() queues the file as urgent and waits
// until a write that began after the call has put the file in place: a write somebody
// waits for is renamed into place without an fsync, which a second thread, the syncer,
// does afterwards (so the next waited-for write is not held up by it either), and the
// files waited for go first in a round. The writer thread is never
// stopped: at exit the atexit drain (which also tries again what a failed write left
// pending) and destructors of stores still wait on it, and it runs until the process
// ends. A forked child starts its own writer on its first write.
#include "platform/foundation/BackgroundFile.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "platform/foundation/AtomicFile.h"

namespace platform {

namespace {

// A burst of changes (a screen storing several keys) within this window makes one write.
constexpr auto kGatherWindow = std::chrono::milliseconds(20);

// Forks since the writer first ran: a file queued before a fork is not in the child's queue.
std::atomic<uint64_t> gForks{0};

}  // namespace

struct BackgroundWriter {
    std::mutex mutex;  // guards queue, urgent, busy, rounds, pid; taken before a file's mutex, never under it
    std::condition_variable wake;
    std::deque<std::shared_ptr<BackgroundFile>> queue;
    // Files a write failed for: written again at exit when still pending.
    std::vector<std::shared_ptr<BackgroundFile>> failed;
    std::condition_variable idle;  // a round of writes ended
    bool urgent = false;
    bool busy = false;    // writing what it took from the queue
    uint64_t rounds = 0;  // queue takings whose writes ended
    bool drainsAtExit = false;
    pid_t pid = 0;  // the process whose writer thread runs; 0 before the first

    // The syncer: fsyncs files that were renamed into place unsynced.
    std::mutex syncMutex;  // guards toSync, syncing, syncPid; taken under nothing else
    std::condition_variable syncWake;
    std::condition_variable synced;  // the syncer went idle
    std::deque<std::string> toSync;
    bool syncing = false;
    pid_t syncPid = 0;  // the process whose syncer runs

    // Never destroyed: files are written during exit, after static destructors ran. A
    // forked child gets a new one: its copy of the parent's may hold a waiter that is
    // gone (a condition variable with such a waiter blocks the next signal for good).
    static BackgroundWriter*& slot() {
        static BackgroundWriter* w = [] {
            pthread_atfork(nullptr, nullptr, [] {
                slot() = new BackgroundWriter;
                gForks.fetch_add(1, std::memory_order_relaxed);
            });
            return new BackgroundWriter;
        }();
        return w;
    }

    static BackgroundWriter& shared() { return *slot(); }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !queue.empty(); });
            if (!urgent) wake.wait_for(lock, kGatherWindow, [&] { return urgent; });
            std::deque<std::shared_ptr<BackgroundFile>> due;
            due.swap(queue);
            std::stable_partition(due.begin(), due.end(), [](const auto& file) {
                std::lock_guard fileLock(file->mutex_);
                return file->awaitedLocked();
            });
            urgent = false;
            busy = true;
            lock.unlock();
            for (auto& file : due) file->writePending();
            lock.lock();
            for (auto& file : due)
                if (file->lastWriteFailed() && std::find(failed.begin(), failed.end(), file) == failed.end())
                    failed.push_back(std::move(file));
            due.clear();
            std::erase_if(failed, [](const auto& file) { return !file->lastWriteFailed(); });
            busy = false;
            ++rounds;
            idle.notify_all();
        }
    }

    void syncRun() {
        std::unique_lock lock(syncMutex);
        for (;;) {
            syncWake.wait(lock, [&] { return !toSync.empty(); });
            std::string path = std::move(toSync.front());
            toSync.pop_front();
            syncing = true;
            lock.unlock();
            syncFileToDisk(path);
            lock.lock();
            syncing = false;
            if (toSync.empty()) synced.notify_all();
        }
    }

    // Has the syncer fsync the file at path, starting it in this process when none runs.
    void syncLater(std::string path) {
        {
            std::lock_guard lock(syncMutex);
            if (syncPid != getpid()) {
                syncPid = getpid();
                std::thread([this] { syncRun(); }).detach();
            }
            if (std::find(toSync.begin(), toSync.end(), path) == toSync.end()) toSync.push_back(std::move(path));
        }
        syncWake.notify_one();
    }

    // At exit: what any file queued until now is written before the process ends (what
    // other threads change meanwhile may keep queueing; it is not waited for), and
    // fsynced as a write nobody waited for is.
    static void drain() {
        BackgroundWriter& w = shared();
        {
            std::unique_lock lock(w.mutex);
            if (w.pid != getpid()) return;
            // A round under way may yet fail a file, which the retry below must see.
            w.idle.wait(lock, [&] { return !w.busy; });
            for (auto& file : w.failed) w.queue.push_back(std::move(file));
            w.failed.clear();
            if (!w.queue.empty()) {
                uint64_t until = w.rounds + 1;
                w.urgent = true;
                w.wake.notify_one();
                w.idle.wait(lock, [&] { return w.rounds >= until; });
            }
        }
        std::unique_lock lock(w.syncMutex);
        if (w.syncPid == getpid()) w.synced.wait(lock, [&] { return w.toSync.empty() && !w.syncing; });
    }

    // Has the writer take what is queued without the gathering window.
    void hurry() {
        {
            std::lock_guard lock(mutex);
            urgent = true;
        }
        wake.notify_one();
    }

    // Queues file, starting the writer in this process when none runs.
    void add(std::shared_ptr<BackgroundFile> file, bool urgentWrite) {
        {
            std::lock_guard lock(mutex);
            if (pid != getpid()) {
                pid = getpid();
                std::thread([this] { run(); }).detach();
                if (!drainsAtExit) std::atexit(drain);
                drainsAtExit = true;
            }
            queue.push_back(std::move(file));
            urgent |= urgentWrite;
        }
        wake.notify_one();
    }
};

BackgroundFile::BackgroundFile(std::string path, unsigned mode, bool makeFolder)
    : path_(std::move(path)), mode_(mode), makeFolder_(makeFolder) {}

bool BackgroundFile::queuedLocked() const {
    return queued_ && queuedFork_ == gForks.load(std::memory_order_relaxed);
}

void BackgroundFile::markQueuedLocked() {
    queued_ = true;
    queuedFork_ = gForks.load(std::memory_order_relaxed);
}

bool BackgroundFile::changedLocked() {
    dirty_ = true;
    if (queuedLocked()) return false;
    markQueuedLocked();
    return true;
}

void BackgroundFile::queue(bool urgent) { BackgroundWriter::shared().add(shared_from_this(), urgent); }

bool BackgroundFile::waitUntilWritten() {
    uint64_t request;
    bool alreadyQueued;
    {
        std::lock_guard lock(mutex_);
        // A write under way may hold changes made before this call: it is waited for too.
        if (!dirty_ && !writing_) return true;
        request = ++requested_;
        alreadyQueued = queuedLocked();
        markQueuedLocked();
    }
    // Queued once is enough: the write that takes it takes this request too.
    if (alreadyQueued) {
        BackgroundWriter::shared().hurry();
    } else {
        queue(true);
    }
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return served_ >= request; });
    // The last write to end had this call's changes, whichever write it was.
    return !lastWriteFailed_;
}

bool BackgroundFile::lastWriteFailed() const {
    std::lock_guard lock(mutex_);
    return lastWriteFailed_;
}

void BackgroundFile::writePending() {
    std::lock_guard io(ioMutex_);
    std::function<std::string()> snapshot;
    uint64_t taking;
    bool awaited;
    {
        std::lock_guard lock(mutex_);
        queued_ = false;
        awaited = awaitedLocked();
        taking = requested_;
        if (!dirty_) {
            served_ = taking;
            lastWriteFailed_ = false;
            written_.notify_all();
            return;
        }
        snapshot = snapshotLocked();
        dirty_ = false;
        writing_ = true;
    }
    if (makeFolder_) {
        auto slash = path_.rfind('/');
        if (slash != std::string::npos && slash > 0) mkdir(path_.substr(0, slash).c_str(), 0700);
    }
    // A waiter is let go once the file is in place; the syncer fsyncs it afterwards.
    Result<void> result =
        writeFileAtomically(path_, snapshot(), mode_, awaited ? AtomicSync::later : AtomicSync::beforeRename);
    {
        std::lock_guard lock(mutex_);
        // A failed write leaves the changes pending for the next change or wait.
        if (!result) dirty_ = true;
        writing_ = false;
        lastWriteFailed_ = !result;
        served_ = taking;
        writeEndedLocked(result);
        written_.notify_all();
    }
    if (result && awaited) BackgroundWriter::shared().syncLater(path_);
}

BackgroundTextFile::BackgroundTextFile(std::string path, unsigned mode) : BackgroundFile(std::move(path), mode) {}

std::string BackgroundTextFile::text() const {
    std::lock_guard lock(mutex());
    return text_;
}

void BackgroundTextFile::setText(std::string text) {
    {
        std::lock_guard lock(mutex());
        text_ = std::move(text);
        if (!changedLocked()) return;
    }
    queueWrite();
}

std::function<std::string()> BackgroundTextFile::snapshotLocked() const {
    return [text = text_] { return text; };
}

}  // namespace platform
