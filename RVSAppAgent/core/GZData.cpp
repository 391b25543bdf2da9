// zlib streams fed in pieces that fit its 32-bit counters, so inputs of any size work.
#include "RVSAppAgent/core/GZData.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace rvs {

namespace {

constexpr int kGzipWindow = 15 + 16;        // 15-bit window, gzip wrapper
constexpr int kDetectHeaderWindow = 15 + 32;  // gzip or zlib wrapper, told by its header
constexpr size_t kDeflateGrowth = 16384;

// Gives the stream its next piece of input once it has used the last one; tells
// whether the piece given is the last.
struct InputFeeder {
    std::span<const uint8_t> data;
    size_t offset = 0;
    bool refill(z_stream& s) {
        if (s.avail_in == 0 && offset < data.size()) {
            size_t piece = std::min<size_t>(data.size() - offset, UINT_MAX);
            s.next_in = const_cast<Bytef*>(data.data() + offset);
            s.avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        return offset == data.size();
    }
};

void exposeOutput(z_stream& s, platform::Bytes& out, size_t growth) {
    if (s.total_out >= out.size()) out.resize(out.size() + growth);
    s.next_out = out.data() + s.total_out;
    s.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - s.total_out, UINT_MAX));
}

}  // namespace

std::optional<platform::Bytes> _priv_RVSGZData::getZipedFrom(std::span<const uint8_t> data) {
    if (data.empty()) return platform::Bytes();
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // Sized for the worst case up front, so the output is normally written in one go.
    platform::Bytes out(deflateBound(&s, data.size()));
    InputFeeder input{data};
    int rc = Z_OK;
    while (rc == Z_OK) {
        bool last = input.refill(s);
        exposeOutput(s, out, kDeflateGrowth);
        rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
    }
    size_t length = s.total_out;
    deflateEnd(&s);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<platform::Bytes> _priv_RVSGZData::getZipedFrom(std::string_view text) {
    return getZipedFrom(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<platform::Bytes> _priv_RVSGZData::getUnzipFrom(std::span<const uint8_t> data) {
    if (data.empty()) return platform::Bytes();
    z_stream s{};
    if (inflateInit2(&s, kDetectHeaderWindow) != Z_OK) return std::nullopt;
    size_t growth = std::max<size_t>(data.size() / 2, 1);
    platform::Bytes out(data.size() + growth);
    InputFeeder input{data};
    int rc = Z_OK;
    while (rc == Z_OK) {
        input.refill(s);
        exposeOutput(s, out, growth);
        // A truncated stream stops making progress: zlib answers Z_BUF_ERROR.
        rc = inflate(&s, Z_SYNC_FLUSH);
    }
    size_t length = s.total_out;
    if (inflateEnd(&s) != Z_OK || rc != Z_STREAM_END) return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace rvs
