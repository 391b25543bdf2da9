// gzip in memory (zlib with the gzip wrapper), for reply bodies and for tests
// that send compressed uploads as the agent does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvfake {

std::string gzipCompress(std::string_view data);
// Accepts a gzip or zlib stream; std::nullopt when it is damaged or incomplete.
std::optional<std::string> gzipDecompress(std::string_view data);

}  // namespace qvfake
