// gzip in memory (libdeflate, whole buffers), for reply bodies and for tests that
// send compressed uploads as the agent does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvfake {

// Why a body could not be inflated.
enum class GunzipFault {
    Damaged,   // not gzip or zlib, corrupt, a checksum that does not match, or cut short
    TooLarge,  // would inflate past the limit given, or memory ran out
};

// What gunzip gives back: the text, or the fault and no text.
struct Gunzipped {
    std::string text;
    std::optional<GunzipFault> fault;
};

// Larger bodies than any upload or reply the fake service deals in.
inline constexpr std::size_t kGunzipLimit = 256u << 20;

// One gzip member (header, CRC-32, ISIZE) at zlib's default level 6.
std::string gzipCompress(std::string_view data);
// Inflates a gzip stream of one or more members, concatenated as `gzip` itself reads
// them, or one zlib stream; at most limit bytes. Empty input gives empty text. Bytes
// after the last member that do not start another member are ignored.
Gunzipped gunzip(std::string_view data, std::size_t limit = kGunzipLimit);
// gunzip's text, or std::nullopt on any fault.
std::optional<std::string> gzipDecompress(std::string_view data);

}  // namespace qvfake
