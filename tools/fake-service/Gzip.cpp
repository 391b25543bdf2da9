// The inflater walks gzip members one after another. libdeflate wants the whole output
// buffer up front; a member's own ISIZE gives its first size, and a member that does
// not fit is decoded again into a buffer twice as large, up to the caller's limit.
#include "tools/fake-service/Gzip.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace qvfake {

namespace {

constexpr int kLevel = 6;  // zlib's default level
constexpr std::size_t kMinimumMember = 18;  // 10-byte header, an empty block, 8-byte trailer
constexpr std::size_t kFirstGuess = 64 * 1024;
// A stated size beyond this many times the input is more likely damage than JSON; such
// a member starts from this and grows, so a damaged trailer costs no huge buffer.
constexpr std::size_t kTrustedExpansion = 64;

struct Deleters {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

bool startsMember(std::string_view data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

using Decode = libdeflate_result (*)(libdeflate_decompressor*, const void*, size_t, void*, size_t, size_t*,
                                     size_t*);

// Appends one member or stream to out; returns the input bytes it took, or the fault.
struct Step {
    std::size_t used = 0;
    std::optional<GunzipFault> fault;
};

Step inflateOne(libdeflate_decompressor* d, Decode decode, std::string_view data, std::size_t guess,
                std::size_t limit, std::string& out) {
    const std::size_t start = out.size();
    if (start >= limit) return {0, GunzipFault::TooLarge};
    std::size_t room = std::clamp<std::size_t>(guess, 1, limit - start);
    for (;;) {
        out.resize(start + room);
        std::size_t used = 0;
        std::size_t written = 0;
        libdeflate_result rc = decode(d, data.data(), data.size(), out.data() + start, room, &used, &written);
        if (rc == LIBDEFLATE_SUCCESS) {
            out.resize(start + written);
            return {used, std::nullopt};
        }
        out.resize(start);
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) return {0, GunzipFault::Damaged};
        if (room == limit - start) return {0, GunzipFault::TooLarge};
        room = room > (limit - start) / 2 ? limit - start : room * 2;
    }
}

// A member's ISIZE (its length modulo 2^32) sits at its end, which is known only after
// decoding it; the last member's is at the end of the input, so that guess is exact for
// the usual single member.
std::size_t sizeAtEnd(std::string_view data) {
    if (data.size() < kMinimumMember) return kFirstGuess;
    auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(data[i])); };
    std::size_t at = data.size() - 4;
    std::size_t stated = byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
    return std::clamp<std::size_t>(stated, 1, data.size() * kTrustedExpansion);
}

}  // namespace

std::string gzipCompress(std::string_view data) {
    std::unique_ptr<libdeflate_compressor, Deleters> c(libdeflate_alloc_compressor(kLevel));
    if (!c) throw std::runtime_error("libdeflate_alloc_compressor failed");
    std::string out(libdeflate_gzip_compress_bound(c.get(), data.size()), '\0');
    std::size_t length = libdeflate_gzip_compress(c.get(), data.data(), data.size(), out.data(), out.size());
    if (length == 0) throw std::runtime_error("libdeflate_gzip_compress failed");
    out.resize(length);
    return out;
}

Gunzipped gunzip(std::string_view data, std::size_t limit) {
    Gunzipped result;
    if (data.empty()) return result;
    std::unique_ptr<libdeflate_decompressor, Deleters> d(libdeflate_alloc_decompressor());
    if (!d) return {{}, GunzipFault::TooLarge};  // out of memory
    if (!startsMember(data)) {
        Step step = inflateOne(d.get(), libdeflate_zlib_decompress_ex, data, data.size() * 4, limit, result.text);
        if (step.fault) return {{}, step.fault};
        return result;
    }
    do {
        Step step = inflateOne(d.get(), libdeflate_gzip_decompress_ex, data, sizeAtEnd(data), limit, result.text);
        if (step.fault) return {{}, step.fault};
        data.remove_prefix(step.used);
    } while (startsMember(data));
    return result;
}

std::optional<std::string> gzipDecompress(std::string_view data) {
    Gunzipped result = gunzip(data);
    if (result.fault) return std::nullopt;
    return std::move(result.text);
}

}  // namespace qvfake
