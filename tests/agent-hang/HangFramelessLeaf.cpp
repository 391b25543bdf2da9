// A leaf without a frame pointer, as code from libraries built without them: a
// frame-pointer walk from it skips its caller. Compiled on its own, optimised and
// without frame pointers (the build gives *Frameless*.cpp files those flags),
// since clang has no per-function switch for them.
#include <atomic>

namespace hangtest {

[[gnu::noinline]] void spinUntilReleased(const std::atomic<bool>& released) {
    while (!released.load(std::memory_order_relaxed)) {
    }
}

}  // namespace hangtest
