// The kernel copies the bytes (process_vm_readv on our own pid), so a bad address comes
// back as EFAULT instead of a fault in this thread.
#include "platform/image/SafeMemory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool readMemorySafely(const void* source, void* destination, size_t size) {
    if (size == 0) return true;
    int savedErrno = errno;
    iovec local{destination, size};
    iovec remote{const_cast<void*>(source), size};
    ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    errno = savedErrno;
    return copied == static_cast<ssize_t>(size);
}

}  // namespace platform
