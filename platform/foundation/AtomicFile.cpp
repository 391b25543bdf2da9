#include "platform/foundation/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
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

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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
    std::string reason = strerror_r(err, buf, sizeof buf);
    return NSError(NSCocoaErrorDomain, code,
                   {{NSLocalizedDescriptionKey, std::string(writing ? "Could not write " : "Could not read ") + path +
                                                    ": " + reason},
                    {NSFilePathErrorKey, path},
                    {NSUnderlyingErrorKey, PlistDictionary{{"domain", NSPOSIXErrorDomain}, {"code", err}}}});
}

Result<std::string> writeTemporaryBeside(const std::string& path, const std::string& contents, unsigned mode,
                                         bool syncNow) {
    std::string templ = path + ".tmp-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fileError(errno, path, true);
    std::string tmp = name.data();

    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return fileError(err, path, true);
    };
    if (fchmod(fd, mode) != 0) return fail(errno);
    if (!writeAll(fd, contents.data(), contents.size())) return fail(errno);
    if (syncNow && fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    return tmp;
}

Result<void> writeFileAtomically(const std::string& path, const std::string& contents, unsigned mode) {
    auto tmp = writeTemporaryBeside(path, contents, mode, true);
    if (!tmp) return tmp.error();
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp->c_str());
        return fileError(err, path, true);
    }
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
            if (ec == std::errc() && end == digits.data() + digits.size()) asides.emplace_back(n, std::string(name));
        }
        ::closedir(dir);
    }
    if (asides.size() > kCorruptFilesKept) {
        std::sort(asides.begin(), asides.end(), std::greater<>());
        for (size_t i = kCorruptFilesKept; i < asides.size(); ++i) ::unlink((folder + "/" + asides[i].second).c_str());
    }
    return aside;
}

}  // namespace platform
