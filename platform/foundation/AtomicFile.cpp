/*
 * Reads whole files and replaces them by way of a locked temporary that is renamed over the
 * target, so a reader meets either the old contents or the new. An atomic write runs in a fixed
 * order: create and lock the temporary, fill it, fsync it, rename it, then fsync the folder. The
 * lock ties the writer to the sweep: it lasts as long as the TemporaryFile, and the sweep unlinks
 * only a temporary it can lock itself. POSIX failures of these reads and writes become
 * Cocoa-domain errors that keep the errno underneath. Damaged files are renamed aside and the
 * oldest of them pruned.
 */
#include "platform/foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

// "a" gives ".", "/a" gives "/" and "/d/a" gives "/d", so the result can always be opened as a
// folder.
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// write() may take fewer bytes than asked, so the loop moves on by what was taken. On false, errno
// is still that of the failed write, which writeTemporaryBeside reads.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A rename is durable only once the folder's entry is on disk.
void syncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

}  // namespace

bool createFileIfAbsent(const std::string& path, std::string_view contents, unsigned mode) {
    // O_EXCL makes the existence check and the creation one step, so of two callers racing for a
    // path only one gets the descriptor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool written = writeAll(fd, contents.data(), contents.size());
    ::close(fd);
    return written;
}

NSError fileError(int err, const std::string& path, bool writing) {
    long code;
    switch (err) {
        case ENOENT: code = writing ? NSFileNoSuchFileError : NSFileReadNoSuchFileError; break;
        case EACCES:
        case EPERM: code = writing ? NSFileWriteNoPermissionError : NSFileReadNoPermissionError; break;
        case EEXIST: code = NSFileWriteFileExistsError; break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: code = NSFileWriteOutOfSpaceError; break;
        default: code = writing ? NSFileWriteUnknownError : NSFileReadUnknownError; break;
    }
    char buf[256];
    // This is the GNU strerror_r: it returns the text, which need not be in buf, so the return
    // value is what must be used.
    std::string reason = strerror_r(err, buf, sizeof buf);
    return NSError(NSCocoaErrorDomain, code,
                   {{NSLocalizedDescriptionKey, std::string(writing ? "Could not write " : "Could not read ") + path +
                                                    ": " + reason},
                    {NSFilePathErrorKey, path},
                    {NSUnderlyingErrorKey, PlistDictionary{{"domain", NSPOSIXErrorDomain}, {"code", err}}}});
}

TemporaryFile::~TemporaryFile() {
    // A negative descriptor marks a moved-from object, whose file now belongs to the new owner.
    // Otherwise the unlink comes before the close, so the lock is held until the name is gone.
    if (lockFd_ < 0) return;
    if (!renamed_) ::unlink(name_.c_str());
    ::close(lockFd_);
}

int TemporaryFile::renameTo(const std::string& to) {
    if (::rename(name_.c_str(), to.c_str()) != 0) return errno;
    // From here the old name is no longer this object's, so the destructor must not unlink it; it
    // still closes the lock's descriptor.
    renamed_ = true;
    return 0;
}

namespace {

// A new temporary, locked. A sweep may have taken the name between its creation and the
// lock (it found it unlocked): then the file is unlinked and another name is tried.
int createLockedTemporary(const std::string& path, std::string& tmp) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string templ = path + ".tmp-XXXXXX";
        // mkostemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        int fd = mkostemp(name.data(), O_CLOEXEC);
        // Descriptors are never negative, so a negated errno can share the return value with them.
        if (fd < 0) return -errno;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (locked != 0 || fstat(fd, &st) != 0) {
            // Saved first, since close and unlink may change errno.
            const int err = errno;
            ::close(fd);
            ::unlink(name.data());
            return -err;
        }
        // A link count of 0 means a sweep unlinked the file before the lock was obtained, so
        // nothing could be renamed from that name any more.
        if (st.st_nlink > 0) {
            tmp = name.data();
            return fd;
        }
        ::close(fd);
    }
    return -EEXIST;
}

}  // namespace

Result<TemporaryFile> writeTemporaryBeside(const std::string& path, const std::string& contents, unsigned mode,
                                           bool syncNow) {
    std::string tmp;
    int fd = createLockedTemporary(path, tmp);
    if (fd < 0) return fileError(-fd, path, true);
    // The lock lives on the open file, so a second descriptor holds it past the close,
    // whose error is the write's.
    const int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The errno arrives by value, read before the close and unlink here can overwrite it.
    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        if (lockFd >= 0) ::close(lockFd);
        return fileError(err, path, true);
    };
    if (lockFd < 0) return fail(errno);
    // mkostemp creates the file as 0600; fchmod sets the exact mode, which the umask does not
    // reduce.
    if (fchmod(fd, mode) != 0) return fail(errno);
    if (!writeAll(fd, contents.data(), contents.size())) return fail(errno);
    // The contents must reach the disk before the rename does, or a crash could leave the final
    // name on an incomplete file.
    if (syncNow && fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    // Even a failed close gives up the descriptor on Linux; without this, fail would close the
    // number again, perhaps after another thread had been given it.
    fd = -1;
    if (closed != 0) return fail(errno);
    // The lock's descriptor passes to the TemporaryFile, which closes it.
    return TemporaryFile(std::move(tmp), lockFd);
}

void removeAbandonedTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1) + ".tmp-";
    constexpr size_t kSuffix = 6;  // mkostemp's XXXXXX
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            // For "/d/a.plist" the prefix is "a.plist.tmp-", 12 characters, so only names of
            // exactly 18 match.
            if (name.size() == prefix.size() + kSuffix && name.starts_with(prefix)) names.emplace_back(name);
        }
        ::closedir(dir);
    }
    for (const auto& name : names) {
        const std::string tmp = folder + "/" + name;
        // O_NOFOLLOW refuses a symbolic link under such a name, and O_NONBLOCK keeps the open from
        // hanging on a FIFO.
        const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // Its writer holds the lock until it has renamed the file or given it up; once
        // the lock is ours no writer can take it back, and the name is checked to still be
        // this file, not one a new writer made since.
        struct stat held {}, named {};
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(tmp.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            ::unlink(tmp.c_str());
        }
        ::close(fd);
    }
}

Result<void> writeFileAtomically(const std::string& path, const std::string& contents, unsigned mode) {
    auto tmp = writeTemporaryBeside(path, contents, mode, true);
    if (!tmp) return tmp.error();
    // On failure the temporary is removed when tmp goes out of scope, and the old file has not
    // been touched.
    if (const int err = tmp->renameTo(path)) return fileError(err, path, true);
    syncFolder(folderOf(path));
    return {};
}

void syncFolderOf(const std::string& path) { syncFolder(folderOf(path)); }

Result<std::string> readWholeFile(const std::string& path, size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fileError(errno, path, false);
    auto fail = [&](NSError error) {
        ::close(fd);
        return error;
    };
    auto tooLarge = [&] {
        return fail(NSError::withDescription(NSCocoaErrorDomain, NSFileReadTooLargeError, "File too large to read: " + path));
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(fileError(errno, path, false));
    // Opening a folder read-only succeeds, so it has to be turned away here.
    if (!S_ISREG(st.st_mode)) return fail(fileError(EISDIR, path, false));
    if (static_cast<size_t>(st.st_size) > maxBytes) return tooLarge();
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fileError(errno, path, false));
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // The size seen by fstat can be outdated if the file grows during the read, so the limit
        // is checked again on what was read. Exactly maxBytes is still accepted.
        if (out.size() > maxBytes) return tooLarge();
    }
    ::close(fd);
    return out;
}

std::string setAsideCorruptFile(const std::string& path) {
    const std::string prefix = path + ".corrupt-";
    // A file damaged again within the same millisecond gets the next free number.
    int64_t stamp = Clock::current().nowMs();
    std::string aside = prefix + std::to_string(stamp);
    while (::access(aside.c_str(), F_OK) == 0) aside = prefix + std::to_string(++stamp);
    if (::rename(path.c_str(), aside.c_str()) != 0) return "";
    // A file that is damaged at every launch must not fill the disk: the newest few stay.
    const std::string folder = folderOf(path), namePrefix = prefix.substr(folder == "/" ? 1 : folder.size() + 1);
    std::vector<std::pair<int64_t, std::string>> asides;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (!name.starts_with(namePrefix)) continue;
            int64_t n = 0;
            auto digits = name.substr(namePrefix.size());
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // The whole remainder must be a number: "17" counts, while "17.bak" is left alone and
            // never pruned.
            if (ec == std::errc() && end == digits.data() + digits.size()) asides.emplace_back(n, std::string(name));
        }
        ::closedir(dir);
    }
    if (asides.size() > kCorruptFilesKept) {
        // Pairs compare by number first, so this puts the newest first. With stamps 100, 200, 300
        // and 400 and three kept, index 3 holds 100, which is unlinked.
        std::sort(asides.begin(), asides.end(), std::greater<>());
        for (size_t i = kCorruptFilesKept; i < asides.size(); ++i) ::unlink((folder + "/" + asides[i].second).c_str());
    }
    return aside;
}

}  // namespace platform
