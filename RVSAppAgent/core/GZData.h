// Gzip compression of the agent's upload bodies and decompression of what comes back
// (libdeflate underneath, whole buffers). Bodies are built and sent by the collector link.
#pragma once

#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace rvs {

// A data value that can gzip or gunzip itself; the class functions do the same for
// bytes that the caller holds.
class _priv_RVSGZData {
public:
    explicit _priv_RVSGZData(platform::Bytes bytes) : bytes_(std::move(bytes)) {}
    const platform::Bytes& bytes() const { return bytes_; }

    // One gzip member (RFC 1952 framing: header, CRC-32, ISIZE) at zlib's default level 6.
    // Empty input comes back empty; nothing when the compressor cannot be set up.
    static std::optional<platform::Bytes> getZipedFrom(std::span<const uint8_t> data);
    static std::optional<platform::Bytes> getZipedFrom(std::string_view text);
    // Inflates a gzip member or a zlib stream, its checksum checked. Empty input comes back
    // empty; nothing when the stream is corrupt or ends early. Bytes after the end of the
    // first member or stream are ignored.
    static std::optional<platform::Bytes> getUnzipFrom(std::span<const uint8_t> data);
    // Whether the last compression's compressor is kept for the next one; it goes two
    // seconds after the compression that kept it.
    static bool keepsCompressor();
    // Frees the kept compressor at once, for a caller that knows no compression follows
    // soon; one in use is kept by its compression as before.
    static void releaseKeptCompressor();

    std::optional<platform::Bytes> gzipDeflate() const { return getZipedFrom(bytes_); }
    std::optional<platform::Bytes> gzipInflate() const { return getUnzipFrom(bytes_); }

private:
    platform::Bytes bytes_;
};

}  // namespace rvs
