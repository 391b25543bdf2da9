// A page heap's own memory (ScriptHeapMemory.h): size classes, slabs and large mappings.
//
// Every mapping starts at a multiple of the slab size with its head (Mapping), and a block
// lies within the first slab's length of its mapping's start, so a block's address gives its
// mapping. A slab's blocks are all of its class; it is on its class's list while it has room,
// on the full list while not, and goes back once its last block does. A large block is a
// mapping of its own, grown in place or moved whole by the kernel (mremap), never copied.
#include "platform/kits/ScriptHeapMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace platform::script {

struct HeapMemory::Mapping {
    unsigned sizeClass;  // kLarge for a large block's
    unsigned live;       // a slab's blocks in use
    size_t length;       // bytes mapped
    void* freeBlocks;    // a slab's blocks let go, each holding the next
    char* fresh;         // a slab's first byte never used
    Mapping* prev;
    Mapping* next;
    Mapping** list;  // the head of the list it is on
};

namespace {

using Mapping = HeapMemory::Mapping;

constexpr size_t kSlabSize = size_t{64} << 10;
// A mapping's head, before its first block: blocks stay aligned for any type.
constexpr size_t kHead = 64;
static_assert(sizeof(Mapping) <= kHead && kHead % alignof(std::max_align_t) == 0);
constexpr unsigned kLarge = ~0u;

// The classes: 16 to 128 bytes by 16, then four steps to each doubling up to 8 KB, so a block
// wastes at most a fifth of itself; a slab of the largest still holds seven.
constexpr unsigned kClasses = 32;
constexpr size_t classSizeOf(unsigned sizeClass) {
    if (sizeClass < 8) return (sizeClass + 1) * 16;
    const size_t base = size_t{128} << ((sizeClass - 8) / 4);
    return base + ((sizeClass - 8) % 4 + 1) * (base / 4);
}
constexpr size_t kLargestSmall = classSizeOf(kClasses - 1);
static_assert(kLargestSmall == 8192 && (kSlabSize - kHead) / kLargestSmall >= 7);

constexpr auto kClassSize = [] {
    std::array<size_t, kClasses> sizes{};
    for (unsigned c = 0; c < kClasses; ++c) sizes[c] = classSizeOf(c);
    return sizes;
}();

// The class of a size up to kLargestSmall, by its count of 16-byte grains.
constexpr auto kClassOfGrains = [] {
    std::array<uint8_t, kLargestSmall / 16 + 1> classes{};
    unsigned c = 0;
    for (size_t grains = 0; grains < classes.size(); ++grains) {
        while (classSizeOf(c) < grains * 16) ++c;
        classes[grains] = static_cast<uint8_t>(c);
    }
    return classes;
}();

unsigned classOf(size_t size) { return kClassOfGrains[(size + 15) / 16]; }

// Empty slabs, and large mappings let go, kept for the next blocks: a loop that makes and
// drops blocks across a slab's edge, or strings of tens of kilobytes one after another, maps
// nothing anew. A kept large mapping is at most kLongestKept long, and serves a block that
// needs at least three quarters of it: what a heap keeps idle is at most 1.25 MB.
constexpr unsigned kKeptSlabs = 4;
constexpr unsigned kKeptLarge = 4;
constexpr size_t kLongestKept = size_t{256} << 10;

// Read once at load, before any thread can fork.
const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

size_t largeLength(size_t size) { return (kHead + size + kPage - 1) & ~(kPage - 1); }

Mapping& mappingOf(void* block) {
    return *reinterpret_cast<Mapping*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlabSize} - 1));
}

void* firstBlock(Mapping& mapping) { return reinterpret_cast<char*>(&mapping) + kHead; }

bool hasRoom(const Mapping& slab) {
    return slab.freeBlocks ||
           slab.fresh + kClassSize[slab.sizeClass] <= reinterpret_cast<const char*>(&slab) + kSlabSize;
}

void push(Mapping*& head, Mapping& mapping) {
    mapping.prev = nullptr;
    mapping.next = head;
    if (head) head->prev = &mapping;
    head = &mapping;
    mapping.list = &head;
}

void unlink(Mapping& mapping) {
    if (mapping.prev) {
        mapping.prev->next = mapping.next;
    } else {
        *mapping.list = mapping.next;
    }
    if (mapping.next) mapping.next->prev = mapping.prev;
    mapping.list = nullptr;
}

// `length` bytes (a multiple of the page) at a multiple of the slab size, unaccounted; null
// when the system has none.
Mapping* mapAligned(size_t length) {
    const size_t over = length + kSlabSize - std::min(kPage, kSlabSize);
    void* got = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(got);
    const uintptr_t start = (at + kSlabSize - 1) & ~(uintptr_t{kSlabSize} - 1);
    if (start > at) munmap(got, start - at);
    if (const size_t tail = at + over - (start + length)) munmap(reinterpret_cast<void*>(start + length), tail);
    return reinterpret_cast<Mapping*>(start);
}

// Unmaps every mapping of `list`, which it empties; the bytes unmapped.
size_t unmapAll(Mapping*& list) {
    size_t unmapped = 0;
    while (Mapping* mapping = list) {
        list = mapping->next;
        unmapped += mapping->length;
        munmap(mapping, mapping->length);
    }
    return unmapped;
}

}  // namespace

HeapMemory::~HeapMemory() { releaseAll(); }

void* HeapMemory::allocate(size_t size) {
    return size <= kLargestSmall ? allocateSmall(classOf(size)) : allocateLarge(size);
}

void* HeapMemory::reallocate(void* block, size_t size) {
    if (!block) return allocate(size);
    if (size == 0) {
        release(block);
        return nullptr;
    }
    Mapping& mapping = mappingOf(block);
    if (mapping.sizeClass == kLarge && size > kLargestSmall) return resizeLarge(mapping, size);
    const size_t had = mapping.sizeClass == kLarge ? mapping.length - kHead : kClassSize[mapping.sizeClass];
    if (mapping.sizeClass != kLarge && size <= kLargestSmall && classOf(size) == mapping.sizeClass) return block;
    void* moved = allocate(size);
    if (!moved) return size <= had ? block : nullptr;
    std::memcpy(moved, block, std::min(size, had));
    release(block);
    return moved;
}

void HeapMemory::release(void* block) {
    if (!block) return;
    Mapping& mapping = mappingOf(block);
    if (mapping.sizeClass == kLarge) {
        releaseLarge(mapping);
    } else {
        releaseSmall(mapping, block);
    }
}

void HeapMemory::releaseAll() {
    for (Mapping** list : {&full_, &large_, &keptSlabs_, &keptLarge_}) unmapAll(*list);
    for (Mapping*& list : withRoom_) unmapAll(list);
    held_ = 0;
    inUse_ = 0;
    keptSlabCount_ = 0;
    keptLargeCount_ = 0;
}

void* HeapMemory::allocateSmall(unsigned sizeClass) {
    if (!mayUse(kClassSize[sizeClass])) return nullptr;
    Mapping* slab = withRoom_[sizeClass];
    if (!slab && !(slab = newSlab(sizeClass))) return nullptr;
    void* block = slab->freeBlocks;
    if (block) {
        slab->freeBlocks = *static_cast<void**>(block);
    } else {
        block = slab->fresh;
        slab->fresh += kClassSize[sizeClass];
    }
    ++slab->live;
    inUse_ += kClassSize[sizeClass];
    if (!hasRoom(*slab)) {
        unlink(*slab);
        push(full_, *slab);
    }
    return block;
}

void HeapMemory::releaseSmall(Mapping& slab, void* block) {
    const bool wasFull = !hasRoom(slab);
    inUse_ -= kClassSize[slab.sizeClass];
    *static_cast<void**>(block) = slab.freeBlocks;
    slab.freeBlocks = block;
    if (--slab.live == 0) {
        unlink(slab);
        if (keptSlabCount_ < kKeptSlabs) {
            push(keptSlabs_, slab);
            ++keptSlabCount_;
        } else {
            held_ -= slab.length;
            munmap(&slab, slab.length);
        }
        return;
    }
    if (wasFull) {
        unlink(slab);
        push(withRoom_[slab.sizeClass], slab);
    }
}

HeapMemory::Mapping* HeapMemory::newSlab(unsigned sizeClass) {
    Mapping* slab = keptOrMapped(keptSlabs_, keptSlabCount_, kSlabSize);
    if (!slab) return nullptr;
    slab->sizeClass = sizeClass;
    slab->live = 0;
    slab->freeBlocks = nullptr;
    slab->fresh = static_cast<char*>(firstBlock(*slab));
    push(withRoom_[sizeClass], *slab);
    return slab;
}

void* HeapMemory::allocateLarge(size_t size) {
    if (size > SIZE_MAX / 2) return nullptr;
    const size_t length = largeLength(size);
    if (!mayUse(length)) return nullptr;
    Mapping* mapping = keptLarge_;
    while (mapping && !(mapping->length >= length && mapping->length - mapping->length / 4 <= length)) {
        mapping = mapping->next;
    }
    mapping = keptOrMapped(mapping, keptLargeCount_, length);
    if (!mapping) return nullptr;
    mapping->sizeClass = kLarge;
    inUse_ += mapping->length;
    push(large_, *mapping);
    return firstBlock(*mapping);
}

void HeapMemory::releaseLarge(Mapping& large) {
    unlink(large);
    inUse_ -= large.length;
    if (large.length > kLongestKept) {
        held_ -= large.length;
        munmap(&large, large.length);
        return;
    }
    if (keptLargeCount_ == kKeptLarge) {
        Mapping* oldest = keptLarge_;
        while (oldest->next) oldest = oldest->next;
        unlink(*oldest);
        held_ -= oldest->length;
        munmap(oldest, oldest->length);
        --keptLargeCount_;
    }
    push(keptLarge_, large);
    ++keptLargeCount_;
}

void* HeapMemory::resizeLarge(Mapping& large, size_t size) {
    if (size > SIZE_MAX / 2) return nullptr;
    const size_t length = largeLength(size);
    if (length <= large.length) {
        if (const size_t spare = large.length - length) {
            munmap(reinterpret_cast<char*>(&large) + length, spare);
            held_ -= spare;
            inUse_ -= spare;
            large.length = length;
        }
        return firstBlock(large);
    }
    const size_t more = length - large.length;
    if (!mayUse(more) || !mayHold(more)) return nullptr;
    if (mremap(&large, large.length, length, 0) != MAP_FAILED) {
        held_ += more;
        inUse_ += more;
        large.length = length;
        return firstBlock(large);
    }
    // Elsewhere: the kernel moves the pages onto a place of the right alignment.
    Mapping* place = mapAligned(length);
    if (!place) return nullptr;
    Mapping** list = large.list;
    unlink(large);
    void* moved = mremap(&large, large.length, length, MREMAP_MAYMOVE | MREMAP_FIXED, place);
    if (moved == MAP_FAILED) {
        munmap(place, length);
        push(*list, large);
        return nullptr;
    }
    Mapping& now = *static_cast<Mapping*>(moved);
    now.length = length;
    held_ += more;
    inUse_ += more;
    push(large_, now);
    return firstBlock(now);
}

HeapMemory::Mapping* HeapMemory::keptOrMapped(Mapping* kept, unsigned& keptCount, size_t length) {
    if (!kept) return mapFor(length);
    unlink(*kept);
    --keptCount;
    return kept;
}

HeapMemory::Mapping* HeapMemory::mapFor(size_t length) {
    if (!mayHold(length)) return nullptr;
    Mapping* mapping = mapAligned(length);
    // What is kept is the first to go when the system runs short (an address-space limit).
    if (!mapping && (!dropKept() || !(mapping = mapAligned(length)))) return nullptr;
    held_ += length;
    mapping->length = length;
    return mapping;
}

bool HeapMemory::mayUse(size_t more) {
    return (inUse_ <= inUseLimit_ && more <= inUseLimit_ - inUse_) || mayPass_(owner_);
}

bool HeapMemory::mayHold(size_t more) {
    const auto fits = [&] { return held_ <= heldLimit_ && more <= heldLimit_ - held_; };
    return fits() || (dropKept() && fits()) || mayPass_(owner_);
}

bool HeapMemory::dropKept() {
    if (!keptSlabs_ && !keptLarge_) return false;
    held_ -= unmapAll(keptSlabs_) + unmapAll(keptLarge_);
    keptSlabCount_ = 0;
    keptLargeCount_ = 0;
    return true;
}

}  // namespace platform::script
