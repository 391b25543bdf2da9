// The fake service's route table and the loader of fixture sets that fill it.
// A route answers one method and path (and optional query values and request
// cookies) with a sequence of replies whose last one repeats.
#pragma once

#include "tools/fake-service/Reply.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvfake {

using QueryMap = std::map<std::string, std::string>;

struct RouteMatch {
    std::string method;  // upper case: "POST"
    std::string path;    // full server path, host prefix included, decoded
    QueryMap query;      // every listed parameter must be present with this value
    QueryMap cookies;    // every listed cookie must come with the request with this value
    std::size_t conditions() const { return query.size() + cookies.size(); }
};

struct Route {
    RouteMatch match;
    std::vector<Reply> replies;
};

// Not thread-safe; its owner locks.
class RouteTable {
public:
    // Replaces a route with the same match, which restarts its sequence.
    void set(Route route);
    // The reply for a request, advancing that route's sequence; the route with
    // most query and cookie conditions wins, then the one set last.
    std::optional<Reply> next(const std::string& method, const std::string& path, const QueryMap& query,
                              const QueryMap& cookies = {});
    void clear() { routes_.clear(); }
    bool empty() const { return routes_.empty(); }

private:
    struct Entry {
        Route route;
        std::size_t served = 0;
    };
    std::vector<Entry> routes_;
};

// Every *.json file of a folder, in name order. Throws std::runtime_error
// naming the file and the problem (unreadable, malformed, unknown member).
std::vector<Route> loadFixtureSet(const std::string& dir);

// The cookies of a "Cookie" header ("a=1; b=2"); a repeated name keeps its first value.
QueryMap parseCookieHeader(const std::string& header);

}  // namespace qvfake
