// A page heap's own memory block by block: what a block held survives every resize across
// size classes, slabs and mappings of its own; its blocks in use and its mappings stay within
// their limits, room freed in any class serves any other, a refusal keeps the block as it
// was, and all of it goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kits/ScriptHeapMemory.h"

namespace scriptheapmemoryblockstest {
namespace {

using platform::script::HeapMemory;

// Whether blocks may pass the limits now (the app's own step), as its owner answers.
bool mayPass(void* owner) { return *static_cast<bool*>(owner); }

void fill(void* block, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
}

bool holds(const void* block, size_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<uint8_t>(seed + i * 7 + (i >> 8))) return false;
    }
    return true;
}

struct Resize {
    size_t from;
    size_t to;
};

// Within a class, to a neighbour class, from a slab's block to a mapping of its own and back,
// and a mapping grown and shrunk in place or moved.
const Resize kResizes[] = {
    {1, 16},        {24, 40},         {100, 130},          {8192, 8000},         {8192, 8193},
    {9000, 200},    {5000, 70000},    {70000, 3 << 20},    {3 << 20, 100000},    {1 << 20, (1 << 20) + 1},
    {40000, 40},    {16, 24 << 20},   {24 << 20, 8192},    {300, 300},
};

TEST(ScriptHeapMemoryBlocks, AResizedBlockKeepsWhatItHeldUpToTheSmallerSize) {
    bool never = false;
    HeapMemory memory(SIZE_MAX, SIZE_MAX, &mayPass, &never);
    // Neighbours on either side, so that a resize in place would show as a neighbour overwritten.
    std::vector<std::pair<void*, size_t>> neighbours;
    for (const Resize& row : kResizes) {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
        void* before = memory.allocate(row.from);
        void* block = memory.allocate(row.from);
        void* after = memory.allocate(row.from);
        ASSERT_TRUE(before && block && after);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        fill(before, row.from, 1);
        fill(block, row.from, 2);
        fill(after, row.from, 3);
        void* resized = memory.reallocate(block, row.to);
        ASSERT_TRUE(resized);
        EXPECT_TRUE(holds(resized, std::min(row.from, row.to), 2));
        fill(resized, row.to, 4);
        EXPECT_TRUE(holds(before, row.from, 1));
        EXPECT_TRUE(holds(after, row.from, 3));
        neighbours.push_back({before, row.from});
        neighbours.push_back({after, row.from});
        neighbours.push_back({resized, row.to});
    }
    for (size_t i = 0; i < neighbours.size(); ++i) {
        const uint8_t seed = i % 3 == 0 ? 1 : i % 3 == 1 ? 3 : 4;
        EXPECT_TRUE(holds(neighbours[i].first, neighbours[i].second, seed)) << "block " << i;
        memory.release(neighbours[i].first);
    }
    // Blocks all gone, what stays held is what is kept for the next ones: a few slabs and a
    // few mappings of at most a quarter megabyte.
    EXPECT_LE(memory.held(), size_t{5} << 18);
    memory.releaseAll();
    EXPECT_EQ(memory.held(), 0u);
}

TEST(ScriptHeapMemoryBlocks, BlocksStayWithinTheLimitsAndRoomFreedInOneClassServesAnother) {
    constexpr size_t kInUse = size_t{8} << 20;
    constexpr size_t kHeld = size_t{16} << 20;
    bool passing = false;
    HeapMemory memory(kInUse, kHeld, &mayPass, &passing);
    // Blocks of every class until one is refused: by the blocks in use, or by a slab more.
    std::vector<void*> blocks;
    for (size_t size = 16;; size = size % 8192 + 48) {
        void* block = memory.allocate(size);
        if (!block) break;
        blocks.push_back(block);
        ASSERT_LE(memory.inUse(), kInUse);
        ASSERT_LE(memory.held(), kHeld);
    }
    EXPECT_TRUE(memory.inUse() > kInUse - 8192 || memory.held() > kHeld - (size_t{64} << 10))
        << "refused short of both limits: " << memory.inUse() << " in use, " << memory.held() << " held";
    // Every other one let go: their room, in every class, makes room for blocks of one class.
    size_t freed = 0;
    for (size_t i = 0, size = 16; i < blocks.size(); ++i, size = size % 8192 + 48) {
        if (i % 2 == 0) continue;
        memory.release(blocks[i]);
        blocks[i] = nullptr;
        freed += size;
    }
    size_t madeAgain = 0;
    while (madeAgain + 64 <= freed / 2) {
        void* block = memory.allocate(64);
        ASSERT_TRUE(block) << "refused after " << madeAgain << " of " << freed / 2 << " bytes";
        blocks.push_back(block);
        madeAgain += 64;
    }
    EXPECT_LE(memory.held(), kHeld);
    // A large block past what may be in use is refused whole; a block that cannot grow stays.
    const size_t held = memory.held();
    EXPECT_EQ(memory.allocate(kInUse), nullptr);
    EXPECT_EQ(memory.held(), held);
    for (void*& block : blocks) {
        memory.release(block);
        block = nullptr;
    }
    void* large = memory.allocate(size_t{2} << 20);
    ASSERT_TRUE(large);
    fill(large, size_t{2} << 20, 5);
    EXPECT_EQ(memory.reallocate(large, kInUse), nullptr);
    EXPECT_TRUE(holds(large, size_t{2} << 20, 5));
    // The owner's own step may pass the limits.
    passing = true;
    void* past = memory.reallocate(large, kHeld);
    ASSERT_TRUE(past);
    EXPECT_TRUE(holds(past, size_t{2} << 20, 5));
    EXPECT_GT(memory.held(), kHeld);
    memory.release(past);
    EXPECT_LE(memory.held(), size_t{5} << 18) << "what stays held once every block is gone is what is kept";
    memory.releaseAll();
    EXPECT_EQ(memory.held(), 0u);
    EXPECT_EQ(memory.inUse(), 0u);
}

}  // namespace
}  // namespace scriptheapmemoryblockstest
