// What the fake service keeps of each request it receives, for tests to read:
// where it went, its decoded query, headers and decompressed body.
#pragma once

#include "tools/fake-service/Hosts.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvfake {

struct RecordedRequest {
    std::string scheme;  // "http" or "https"
    std::string method;
    std::string target;    // path and query as sent, still percent-encoded
    std::string path;      // decoded server path, host prefix included
    Host host = Host::Collector;
    std::string hostPath;  // path below the host's prefix
    std::string rawQuery;  // after '?', still encoded
    std::map<std::string, std::string> query;  // decoded ('+' is a space); a repeated name keeps its first value
    std::vector<std::pair<std::string, std::string>> headers;  // as received, sorted by name
    std::string body;  // decompressed when it came with "Content-Encoding: gzip"
    bool bodyWasGzip = false;
    int64_t timeMs = 0;  // platform::Clock wall time at arrival
    int clientPort = 0;  // the connection's port on the client's side: one a connection

    // Case-insensitive; "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The body parsed as JSON; a discarded value (is_discarded()) when it is not JSON.
    nlohmann::ordered_json json() const;
};

// Splits and decodes "a=1&b=x%20y" ('+' as space).
std::map<std::string, std::string> decodeQuery(std::string_view rawQuery);
std::string percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace qvfake
