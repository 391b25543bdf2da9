// Files whose contents live in memory and reach the disk through one process-wide
// writer thread, so that the thread that changes them never waits for the disk.
// Shared by the user defaults, the keychain and the agent's small files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/NSError.h"

namespace platform {

// A change queues the file; the writer, after a short gathering window (a burst of
// changes makes one write), takes a snapshot under mutex() and writes it, unsynced, to
// the file's pending copy "<path>.pending" (a temporary renamed to that name). The
// syncer thread then fsyncs the pending copy, renames it over the file and fsyncs the
// folder: the file is only ever replaced by contents already on disk, so a power loss at
// any moment leaves the file as it was or as it became, and a kill leaves the newest
// write in the pending copy, which a load prefers (readStoredFile). A failed write keeps
// the old files and leaves the changes pending for the next change or wait.
// At normal exit what is queued is written and put in place before the process ends;
// a crash or _exit loses the changes of the last gathering window that nobody waited
// for. A forked child starts its own writer. Must be owned by a shared_ptr (the writer
// holds one while queued).
class BackgroundFile : public std::enable_shared_from_this<BackgroundFile> {
public:
    // Written with permission bits `mode`; with makeFolder a missing parent folder is
    // made (0700) before each write.
    BackgroundFile(std::string path, unsigned mode, bool makeFolder = false);
    virtual ~BackgroundFile() = default;
    BackgroundFile(const BackgroundFile&) = delete;
    BackgroundFile& operator=(const BackgroundFile&) = delete;

    const std::string& path() const { return path_; }

    // Guards the subclass's contents and the write bookkeeping; not held while the
    // file is written. Taken after the writer's own lock, never before it; the
    // functions below that queue or wait must be called without it.
    std::mutex& mutex() const { return mutex_; }

    // Under mutex(), after changing the contents. True when the caller must call
    // queueWrite() once it has let go of mutex().
    bool changedLocked();
    void queueWrite() { queue(false); }
    // Has the writer write what is pending at once and waits until the pending copy holds
    // it (a kill keeps it; the syncer puts it on disk afterwards, so the caller never
    // waits for the disk, nor behind another file's fsync); false when it could not be
    // written. Returns at once when nothing is pending. Once the exit's drain has run,
    // it also waits for the syncer, whose thread the exit would otherwise cut short.
    bool waitUntilWritten();
    // waitUntilWritten(), then waits until the syncer has put the write in place, so that
    // the file itself holds it (for a caller that reads or replaces the file next). Waits
    // for the disk.
    bool waitUntilInPlace();
    bool lastWriteFailed() const;
    // Under mutex(): changes are not yet on disk (waiting, being written, or left by a
    // failed write).
    bool pendingLocked() const { return dirty_ || writing_; }
    // Under mutex(): a waitUntilWritten() call waits for the next write.
    bool awaitedLocked() const { return served_ < requested_; }

protected:
    // Under mutex(): what to write; the writer thread calls the result off the lock.
    virtual std::function<std::string()> snapshotLocked() const = 0;
    // Under mutex(), on the writer thread, when a write ended (failed or not).
    virtual void writeEndedLocked(const Result<void>& result) { (void)result; }

private:
    friend struct BackgroundWriter;

    void queue(bool urgent);
    // Under mutex_: queued for this process's writer (a forked child's writer starts
    // with an empty queue, whatever the parent had queued).
    bool queuedLocked() const;
    void markQueuedLocked();
    // On the writer thread, or on the caller's at exit: writes the contents when dirty.
    void writePending();

    const std::string path_;
    const unsigned mode_;
    const bool makeFolder_;
    std::mutex ioMutex_;  // orders file writes, so an older snapshot never lands last
    mutable std::mutex mutex_;  // guards the fields below and the subclass's contents
    std::condition_variable written_;  // a write ended
    bool dirty_ = false;
    bool queued_ = false;       // waiting in the writer's queue
    uint64_t queuedFork_ = 0;   // the fork generation queued_ was set in
    bool writing_ = false;      // a snapshot is on its way to the file
    uint64_t requested_ = 0;    // waitUntilWritten() calls so far
    uint64_t served_ = 0;       // the last request a write that ended had taken in
    bool lastWriteFailed_ = false;
};

// The name a write of path goes to before the syncer puts it in place.
std::string pendingPathOf(const std::string& path);

// Waits until the writer and the syncer of this process have nothing queued or under way.
// For a process about to fork: the child gets no copy of the threads' work in progress, so
// what they held would be left half done in it.
void waitUntilWritesSettle();
// What a load of a BackgroundFile's path starts from: the pending copy when `parses`
// accepts it (a write the syncer has not put in place; a kill or power loss may have
// left it), else the file as readWholeFile reads it. A pending copy that does not parse
// (cut short by a power loss) is ignored; one that is used is put in place by the syncer.
// Temporaries of the path that a killed writer left are removed first.
Result<std::string> readStoredFile(const std::string& path, size_t maxBytes,
                                   const std::function<bool(const std::string&)>& parses);

// A small text file kept in memory: text() answers what was last set, written or not.
class BackgroundTextFile final : public BackgroundFile {
public:
    explicit BackgroundTextFile(std::string path, unsigned mode = 0600);
    std::string text() const;
    // Queues the text for the file.
    void setText(std::string text);

private:
    std::function<std::string()> snapshotLocked() const override;

    std::string text_;  // guarded by mutex()
};

}  // namespace platform
