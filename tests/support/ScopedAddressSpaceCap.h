// Caps this process's address space at what it holds now and `margin` bytes more (the soft
// limit, so the scope's end lifts it), so that what needs more (a thread's stack, a page's
// heap) cannot be mapped, as when memory runs short. Useless under a sanitizer, whose runtime
// reserves terabytes of address space: check QVMO_SANITIZED_ALLOCATOR first.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace qvtest {

class ScopedAddressSpaceCap {
public:
    explicit ScopedAddressSpaceCap(rlim_t margin) {
        getrlimit(RLIMIT_AS, &old_);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + margin;
        const rlimit cap{bound, old_.rlim_max};
        held_ = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~ScopedAddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
    ScopedAddressSpaceCap(const ScopedAddressSpaceCap&) = delete;
    ScopedAddressSpaceCap& operator=(const ScopedAddressSpaceCap&) = delete;

    bool held() const { return held_; }

private:
    rlimit old_{};
    bool held_ = false;
};

}  // namespace qvtest
