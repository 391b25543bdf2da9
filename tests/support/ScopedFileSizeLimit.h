// Caps the size of files this process may write, so that writes beyond it fail
// as on a full disk (EFBIG) without filling a real volume.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace qvtest {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~ScopedFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit old_{};
};

}  // namespace qvtest
