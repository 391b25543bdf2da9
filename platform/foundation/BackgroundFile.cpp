// The writer. Every BackgroundFile keeps its contents in memory and shares itself
// with one process-wide writer thread: a change marks it dirty and queues it, and the
// writer, after a short gathering window, takes a snapshot of each queued file and
// writes it to the file's pending copy, unsynced (a temporary renamed to the pending
// name). waitUntilWritten() queues the file as urgent and waits until a write that
// began after the call is in the pending copy; the files waited for go first in a round.
// The writer never fsyncs, so a waiter never waits for the disk, whatever else the round
// writes. A second thread, the syncer, puts each pending copy in place: fsync, rename
// over the file, fsync of the folder. Renames onto and off a pending name take
// renameMutex, so the syncer only ever renames the copy it fsynced; a newer one that
// came meanwhile gets its own turn. The writer thread is never stopped: at exit the
// atexit drain (which also tries again what a failed write left pending) and
// destructors of stores still wait on it, and it runs until the process ends. A forked
// child starts its own writer on its first write.
#include "platform/foundation/BackgroundFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>
#include <tuple>
#include <utility>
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

    // Taken alone, for one rename onto or off a pending name and the stat before it;
    // never held across a write or an fsync.
    std::mutex renameMutex;

    // The syncer: puts pending copies in place.
    std::mutex syncMutex;  // guards the fields below to syncPid; taken under no other lock of the writer's or a file's
    std::condition_variable syncWake;
    std::condition_variable synced;  // a pending copy was dealt with
    // Paths whose pending copy may wait, each with its turn's number (in order).
    std::deque<std::pair<std::string, uint64_t>> toSync;
    std::string syncing;      // the path being dealt with; "" when idle
    uint64_t syncingTurn = 0;
    uint64_t turnsGiven = 0;  // the last turn's number
    uint64_t turnsDone = 0;   // every turn up to this one was dealt with
    pid_t syncPid = 0;  // the process whose syncer runs
    std::atomic<bool> exiting{false};  // the exit's drain has run in this process
    // In a forked child, the parent's writer as the fork copied it: never used or destroyed
    // (its locks may be held by threads the child does not have), only kept reachable.
    BackgroundWriter* parentsCopy = nullptr;

    // Never destroyed: files are written during exit, after static destructors ran. A
    // forked child gets a new one: its copy of the parent's may hold a waiter that is
    // gone (a condition variable with such a waiter blocks the next signal for good).
    static BackgroundWriter*& slot() {
        static BackgroundWriter* w = [] {
            pthread_atfork(nullptr, nullptr, [] {
                auto* fresh = new BackgroundWriter;
                fresh->parentsCopy = slot();
                slot() = fresh;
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
            std::tie(syncing, syncingTurn) = std::move(toSync.front());
            toSync.pop_front();
            lock.unlock();
            putInPlace(syncing);
            lock.lock();
            syncing.clear();
            turnsDone = syncingTurn;
            synced.notify_all();
        }
    }

    // On the syncer: once the pending copy's contents are on disk, renames it over the
    // file. A copy whose fsync fails stays: a load still finds it.
    void putInPlace(const std::string& path) {
        const std::string pending = pendingPathOf(path);
        const int fd = ::open(pending.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;  // put in place by an earlier turn
        // The open descriptor keeps the inode from being reused until the check below.
        struct stat onDisk {};
        bool renamed = false;
        if (fstat(fd, &onDisk) == 0 && fsync(fd) == 0) {
            std::lock_guard lock(renameMutex);
            struct stat now {};
            if (stat(pending.c_str(), &now) == 0 && now.st_dev == onDisk.st_dev && now.st_ino == onDisk.st_ino)
                renamed = ::rename(pending.c_str(), path.c_str()) == 0;
        }
        ::close(fd);
        if (renamed) syncFolderOf(path);
    }

    // Has the syncer put path's pending copy in place, starting it in this process when
    // none runs.
    void syncLater(std::string path) {
        {
            std::lock_guard lock(syncMutex);
            if (syncPid != getpid()) {
                syncPid = getpid();
                std::thread([this] { syncRun(); }).detach();
            }
            // A turn still waiting takes whatever the pending copy holds by then.
            if (!queuedTurnLocked(path)) toSync.emplace_back(std::move(path), ++turnsGiven);
        }
        syncWake.notify_one();
    }

    // Under syncMutex: the number of path's turn still waiting; 0 when none.
    uint64_t queuedTurnLocked(const std::string& path) const {
        auto it = std::find_if(toSync.begin(), toSync.end(), [&](const auto& turn) { return turn.first == path; });
        return it == toSync.end() ? 0 : it->second;
    }

    // Until neither thread has anything queued or under way in this process.
    void waitSettled() {
        {
            std::unique_lock lock(mutex);
            if (pid == getpid()) idle.wait(lock, [&] { return queue.empty() && !busy; });
        }
        std::unique_lock lock(syncMutex);
        if (syncPid == getpid()) synced.wait(lock, [&] { return toSync.empty() && syncing.empty(); });
    }

    // Until the syncer has dealt with what it was given for path so far; turns given
    // later (a thread that keeps writing) are not waited for.
    void waitInPlace(const std::string& path) {
        std::unique_lock lock(syncMutex);
        if (syncPid != getpid()) return;
        uint64_t turn = queuedTurnLocked(path);
        if (turn == 0 && syncing == path) turn = syncingTurn;
        synced.wait(lock, [&] { return turnsDone >= turn; });
    }

    // On the writer thread: writes contents to path's pending copy, unsynced.
    Result<void> writePendingCopy(const std::string& path, const std::string& contents, unsigned mode) {
        const std::string pending = pendingPathOf(path);
        // A folder in the file's place would keep the syncer from ever putting it there.
        if (struct stat st {}; stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fileError(EISDIR, path, true);
        auto tmp = writeTemporaryBeside(path, contents, mode, false);
        if (!tmp) return tmp.error();
        int err = 0;
        {
            std::lock_guard lock(renameMutex);
            err = tmp->renameTo(pending);
        }
        if (err == 0) return {};
        return fileError(err, path, true);
    }

    // At exit: what any file queued until now is written and put in place before the
    // process ends (what other threads change meanwhile may keep queueing; it is not
    // waited for). A wait after this one waits for the syncer too.
    static void drain() {
        BackgroundWriter& w = shared();
        w.exiting.store(true);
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
        const uint64_t turn = w.turnsGiven;
        if (w.syncPid == getpid()) w.synced.wait(lock, [&] { return w.turnsDone >= turn; });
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
    BackgroundWriter& writer = BackgroundWriter::shared();
    bool written = true;
    uint64_t request = 0;
    bool alreadyQueued = false;
    {
        std::lock_guard lock(mutex_);
        // A write under way may hold changes made before this call: it is waited for too.
        if (dirty_ || writing_) {
            request = ++requested_;
            alreadyQueued = queuedLocked();
            markQueuedLocked();
        }
    }
    if (request != 0) {
        // Queued once is enough: the write that takes it takes this request too.
        if (alreadyQueued) {
            writer.hurry();
        } else {
            queue(true);
        }
        std::unique_lock lock(mutex_);
        written_.wait(lock, [&] { return served_ >= request; });
        // The last write to end had this call's changes, whichever write it was.
        written = !lastWriteFailed_;
    }
    // After the drain nothing else waits for the syncer before the process ends.
    if (writer.exiting.load()) writer.waitInPlace(path_);
    return written;
}

bool BackgroundFile::waitUntilInPlace() {
    const bool written = waitUntilWritten();
    BackgroundWriter::shared().waitInPlace(path_);
    return written;
}

bool BackgroundFile::lastWriteFailed() const {
    std::lock_guard lock(mutex_);
    return lastWriteFailed_;
}

void BackgroundFile::writePending() {
    std::lock_guard io(ioMutex_);
    std::function<std::string()> snapshot;
    uint64_t taking;
    {
        std::lock_guard lock(mutex_);
        queued_ = false;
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
    Result<void> result = BackgroundWriter::shared().writePendingCopy(path_, snapshot(), mode_);
    // Queued before a waiter is let go, so that a wait for the syncer sees this write.
    if (result) BackgroundWriter::shared().syncLater(path_);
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
}

std::string pendingPathOf(const std::string& path) { return path + ".pending"; }

void waitUntilWritesSettle() { BackgroundWriter::shared().waitSettled(); }

Result<std::string> readStoredFile(const std::string& path, size_t maxBytes,
                                   const std::function<bool(const std::string&)>& parses) {
    removeAbandonedTemporaries(path);
    if (auto pending = readWholeFile(pendingPathOf(path), maxBytes); pending && parses(*pending)) {
        BackgroundWriter::shared().syncLater(path);
        return pending;
    }
    return readWholeFile(path, maxBytes);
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
