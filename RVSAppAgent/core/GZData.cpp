// Whole-buffer gzip through libdeflate. Compression writes into a buffer sized for the
// worst case; decompression does not know the output size up front, so it starts from
// the size the gzip trailer states and grows the buffer, redoing the stream, until it
// fits or passes what any deflate stream of that length could hold.
#include "RVSAppAgent/core/GZData.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/foundation/Dispatch.h"

namespace rvs {

namespace {

constexpr int kLevel = 6;  // zlib's default level, which the uploads have always used
// A deflate stream expands at most about 1032 to 1, so a longer output means a damaged
// stream, not too small a buffer.
constexpr size_t kMaxExpansion = 1032;
// Without a stated size (zlib framing) the first guess for JSON bodies.
constexpr size_t kUnstatedExpansion = 4;
// A stated size beyond this many times the input is more likely damage than JSON: the
// first buffer stops there and grows, so a damaged trailer costs no huge buffer.
constexpr size_t kTrustedExpansion = 64;
constexpr size_t kGzipTrailer = 8;  // CRC-32 and ISIZE, both little-endian

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// libdeflate's blocks from this size up (the level-6 compressor's tables, two thirds of a
// megabyte) are mapped for their use and unmapped after it. From malloc they would stay
// resident between uploads, and freeing a block that size makes malloc keep every later
// block up to that size in its heap: the app's own large buffers too.
constexpr size_t kMappedBlockBytes = 64 * 1024;

struct MappedBlocks {
    std::mutex mutex;  // guards sizes; nothing is mapped or unmapped under it
    std::unordered_map<void*, size_t> sizes;
};

MappedBlocks& mappedBlocks() {
    static auto* blocks = new MappedBlocks;  // never destroyed: a block may be freed during exit
    return *blocks;
}

void* allocateBlock(size_t size) {
    if (size < kMappedBlockBytes) return std::malloc(size);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto& blocks = mappedBlocks();
    std::lock_guard guard(blocks.mutex);
    blocks.sizes.emplace(block, size);
    return block;
}

// Blocks allocated before the switch (malloc's, libdeflate's default) go back to malloc.
void freeBlock(void* block) {
    if (block == nullptr) return;
    size_t size = 0;
    {
        auto& blocks = mappedBlocks();
        std::lock_guard guard(blocks.mutex);
        auto found = blocks.sizes.find(block);
        if (found != blocks.sizes.end()) {
            size = found->second;
            blocks.sizes.erase(found);
        }
    }
    if (size == 0) std::free(block);
    else ::munmap(block, size);
}

void useMappedBlocks() {
    static std::once_flag once;
    std::call_once(once, [] { libdeflate_set_memory_allocator(allocateBlock, freeBlock); });
}

// The compressor of the last compression, kept for the ones that follow: setting up a
// fresh one costs a fifth of a megabyte's compression. The uploads compress in short runs,
// so it goes two seconds after the compression that kept it, and its tables are not
// resident between uploads; a run still going then sets up another. The release is never
// put off from the pool's worker that runs it: a dispatch_after made there, with that
// worker busy, starts another worker, which stays for good.
constexpr auto kKeptCompressorLife = std::chrono::seconds(2);

struct KeptCompressor {
    std::mutex mutex;  // guards every field; nothing is allocated or freed under it
    libdeflate_compressor* compressor = nullptr;
    bool releaseDue = false;  // a release is scheduled
};

KeptCompressor& keptCompressor() {
    static auto* kept = new KeptCompressor;  // never destroyed: a release may run during exit
    return *kept;
}

std::unique_ptr<libdeflate_compressor, CompressorFree> takeCompressor() {
    auto& kept = keptCompressor();
    {
        std::lock_guard guard(kept.mutex);
        if (kept.compressor) return std::unique_ptr<libdeflate_compressor, CompressorFree>(std::exchange(kept.compressor, nullptr));
    }
    return std::unique_ptr<libdeflate_compressor, CompressorFree>(libdeflate_alloc_compressor(kLevel));
}

// A compression under way when this runs keeps its compressor and schedules the next release.
void releaseKept() {
    auto& kept = keptCompressor();
    libdeflate_compressor* idle = nullptr;
    {
        std::lock_guard guard(kept.mutex);
        idle = std::exchange(kept.compressor, nullptr);
        kept.releaseDue = false;
    }
    if (idle) libdeflate_free_compressor(idle);
}

void keepCompressor(std::unique_ptr<libdeflate_compressor, CompressorFree> compressor) {
    auto& kept = keptCompressor();
    bool schedule = false;
    {
        std::lock_guard guard(kept.mutex);
        if (!kept.compressor) kept.compressor = compressor.release();
        schedule = !std::exchange(kept.releaseDue, true);
    }
    if (schedule) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kKeptCompressorLife).count();
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, ns), dispatch_get_global_queue(0, 0), releaseKept);
    }
}  // a second compressor, made while the kept one was in use, is freed here

bool hasGzipMagic(std::span<const uint8_t> data) { return data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

// ISIZE, the length of the input modulo 2^32, from the last four bytes; only a first
// guess, since bytes may follow the stream.
size_t statedSize(std::span<const uint8_t> data) {
    if (data.size() < kGzipTrailer) return 0;
    const uint8_t* p = data.data() + data.size() - 4;
    return static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 | static_cast<size_t>(p[2]) << 16 |
           static_cast<size_t>(p[3]) << 24;
}

}  // namespace

std::optional<platform::Bytes> _priv_RVSGZData::getZipedFrom(std::span<const uint8_t> data) {
    if (data.empty()) return platform::Bytes();
    useMappedBlocks();
    auto compressor = takeCompressor();
    if (!compressor) return std::nullopt;
    platform::Bytes out(libdeflate_gzip_compress_bound(compressor.get(), data.size()));
    size_t length = libdeflate_gzip_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    keepCompressor(std::move(compressor));
    if (length == 0) return std::nullopt;
    out.resize(length);
    return out;
}

bool _priv_RVSGZData::keepsCompressor() {
    auto& kept = keptCompressor();
    std::lock_guard guard(kept.mutex);
    return kept.compressor != nullptr;
}

void _priv_RVSGZData::releaseKeptCompressor() { releaseKept(); }

std::optional<platform::Bytes> _priv_RVSGZData::getZipedFrom(std::string_view text) {
    return getZipedFrom(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<platform::Bytes> _priv_RVSGZData::getUnzipFrom(std::span<const uint8_t> data) {
    if (data.empty()) return platform::Bytes();
    useMappedBlocks();
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    const bool gzip = hasGzipMagic(data);
    auto decode = gzip ? libdeflate_gzip_decompress_ex : libdeflate_zlib_decompress_ex;
    const size_t limit = data.size() > SIZE_MAX / kMaxExpansion ? SIZE_MAX : data.size() * kMaxExpansion;
    size_t guess = gzip ? statedSize(data) : data.size() * kUnstatedExpansion;
    platform::Bytes out(std::clamp(guess, data.size(), std::min(limit, data.size() * kTrustedExpansion)));
    for (;;) {
        size_t used = 0;
        size_t written = 0;
        libdeflate_result rc =
            decode(decompressor.get(), data.data(), data.size(), out.data(), out.size(), &used, &written);
        if (rc == LIBDEFLATE_SUCCESS) {
            out.resize(written);
            return out;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || out.size() >= limit) return std::nullopt;
        out.resize(out.size() > limit / 2 ? limit : out.size() * 2);
    }
}

}  // namespace rvs
