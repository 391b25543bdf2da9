/*
 * Implements the file reads and writes behind the selectors that NSData's inline methods send. The
 * short forms call the forms with options directly, so those hold the real work, and a write goes
 * either through writeFileAtomically or through writePlainly. Failures travel as a Result and are
 * copied into *error only when the caller passed one.
 */
#include "platform/foundation/NSData.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/AtomicFile.h"

// The selectors must be spelled exactly as in the header's msgSend calls, which find these methods
// by them.
QV_REGISTER_CLASS(NSData, NSObject,
                  QV_CLASS_METHOD("initWithContentsOfFile:", readFileImpl),
                  QV_CLASS_METHOD("initWithContentsOfFile:options:error:", readFileWithOptionsImpl),
                  QV_METHOD("writeToFile:atomically:", writeAtomicallyImpl),
                  QV_METHOD("writeToFile:options:error:", writeWithOptionsImpl))

namespace {

platform::Result<void> writePlainly(const std::string& path, const std::string& bytes, bool exclusive) {
    // An existing file is emptied on opening, so a write that fails halfway leaves it cut short;
    // with exclusive set, an existing file makes the open fail instead. Mode 0600 applies only to
    // a file created here.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return platform::Result<void>(platform::fileError(errno, path, true));
    size_t done = 0;
    // write may take fewer bytes than offered, so each round goes on from done; a call interrupted
    // by a signal is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return platform::Result<void>(platform::fileError(err, path, true));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) return platform::Result<void>(platform::fileError(errno, path, true));
    return {};
}

}  // namespace

std::shared_ptr<NSData> NSData::dataWithBytes(std::string bytes) {
    auto data = std::make_shared<NSData>();
    data->bytes_ = std::move(bytes);
    return data;
}

// The options take no part in the read: the whole file is copied into memory whatever they say.
std::shared_ptr<NSData> NSData::readFileWithOptionsImpl(Class, std::string path, unsigned, NSError* error) {
    auto bytes = platform::readWholeFile(path);
    if (!bytes) {
        if (error) *error = bytes.error();
        return nullptr;
    }
    return dataWithBytes(std::move(bytes.value()));
}

std::shared_ptr<NSData> NSData::readFileImpl(Class cls, std::string path) {
    return readFileWithOptionsImpl(cls, std::move(path), 0, nullptr);
}

bool NSData::writeWithOptionsImpl(std::string path, unsigned options, NSError* error) {
    auto written = (options & NSDataWritingAtomic)
                       ? platform::writeFileAtomically(path, bytes_)
                       : writePlainly(path, bytes_, (options & NSDataWritingWithoutOverwriting) != 0);
    if (!written && error) *error = written.error();
    return written.ok();
}

bool NSData::writeAtomicallyImpl(std::string path, bool atomically) {
    return writeWithOptionsImpl(std::move(path), atomically ? unsigned{NSDataWritingAtomic} : 0u, nullptr);
}
