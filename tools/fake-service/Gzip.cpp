#include "tools/fake-service/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace qvfake {

namespace {

constexpr int kGzipWindow = 15 + 16;
constexpr int kAutoDetectWindow = 15 + 32;
constexpr std::size_t kChunk = 16384;

// Feeds data through one zlib step function, growing the output a chunk at a
// time while the step answers Z_OK; returns the step's last answer.
template <typename Step>
int pump(z_stream& zs, std::string_view data, std::string& out, Step step) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        std::size_t used = out.size();
        out.resize(used + kChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = static_cast<uInt>(kChunk);
        rc = step(&zs);
        out.resize(used + kChunk - zs.avail_out);
    }
    return rc;
}

}  // namespace

std::string gzipCompress(std::string_view data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    pump(zs, data, out, [](z_stream* s) { return deflate(s, Z_FINISH); });
    deflateEnd(&zs);
    return out;
}

std::optional<std::string> gzipDecompress(std::string_view data) {
    z_stream zs{};
    if (inflateInit2(&zs, kAutoDetectWindow) != Z_OK) return std::nullopt;
    std::string out;
    int rc = pump(zs, data, out, [](z_stream* s) { return inflate(s, Z_NO_FLUSH); });
    inflateEnd(&zs);
    // Z_BUF_ERROR here means the input ended before the stream did.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace qvfake
