// The memory of one page's script heap: every block the engine makes is carved from mappings
// of the heap's own, so what a page filled goes back to the system as its mappings empty, and
// all of it when the heap ends, whatever the C library's arenas keep. ScriptHeap.cpp hands the
// engine these blocks and counts what they hold against the heap's budget.
#pragma once

#include <cstddef>

namespace platform::script {

// Small blocks come from slabs of one size class each (64 KB, aligned to their size, so a
// block finds its slab from its address); a larger block is a mapping of its own. A slab that
// empties, and a large block let go, go back to the system, but for a few kept for the next
// blocks. Two limits: the blocks in use (inUse: each at its class's size, or its mapping's
// length), which room freed anywhere makes room for again; and every byte mapped (held, the
// few kept included), which bounds what the slabs of a mix of sizes made and let go in turn
// keep around the blocks. Not thread-safe: one thread at a time uses it (the page's).
class HeapMemory {
public:
    // Whether a block may take the memory past a limit now; asked only then.
    using MayPass = bool (*)(void* owner);

    HeapMemory(size_t inUseLimit, size_t heldLimit, MayPass mayPass, void* owner)
        : inUseLimit_(inUseLimit), heldLimit_(heldLimit), mayPass_(mayPass), owner_(owner) {}
    // Unmaps everything, blocks still in use included.
    ~HeapMemory();
    HeapMemory(const HeapMemory&) = delete;
    HeapMemory& operator=(const HeapMemory&) = delete;

    // A block of `size` bytes (at least one), aligned for any type; null when it would pass a
    // limit and may not, or the system has no memory.
    void* allocate(size_t size);
    // As realloc: null `block` allocates, `size` 0 releases and gives null; null when the
    // bigger block cannot be had, `block` then kept as it was. A block made smaller never fails.
    void* reallocate(void* block, size_t size);
    // A block of this memory's, or null (nothing).
    void release(void* block);
    // Every block at once, and every mapping: what is held drops to 0.
    void releaseAll();
    size_t inUse() const { return inUse_; }
    size_t held() const { return held_; }

    struct Mapping;

private:
    void* allocateSmall(unsigned sizeClass);
    void* allocateLarge(size_t size);
    void releaseSmall(Mapping& slab, void* block);
    void releaseLarge(Mapping& large);
    void* resizeLarge(Mapping& large, size_t size);
    Mapping* newSlab(unsigned sizeClass);
    // `kept` (the head of a list of kept mappings, or one on it) taken off, or else a new
    // mapping of `length`; null when none can be had.
    Mapping* keptOrMapped(Mapping* kept, unsigned& keptCount, size_t length);
    // A new mapping of `length` bytes, counted held; null when it may not pass the limit of
    // what is held, or the system has none.
    Mapping* mapFor(size_t length);
    // Unmaps the mappings kept for reuse; false when there were none.
    bool dropKept();
    bool mayUse(size_t more);
    bool mayHold(size_t more);

    const size_t inUseLimit_;
    const size_t heldLimit_;
    MayPass mayPass_;
    void* owner_;
    size_t inUse_ = 0;
    size_t held_ = 0;
    // Doubly linked lists of mappings, by their links in the mapping's head: slabs with room,
    // one list per size class; full slabs; large blocks in use; empty slabs and large
    // mappings kept for reuse.
    static constexpr unsigned kSizeClasses = 32;
    Mapping* withRoom_[kSizeClasses] = {};
    Mapping* full_ = nullptr;
    Mapping* large_ = nullptr;
    Mapping* keptSlabs_ = nullptr;
    Mapping* keptLarge_ = nullptr;
    unsigned keptSlabCount_ = 0;
    unsigned keptLargeCount_ = 0;
};

}  // namespace platform::script
