/*
 * Turns JSON fixture files into Route values and picks the reply to a request from a table of
 * them. parseFixtureFile and parseRoute validate and build the routes, and their exceptions travel
 * up to loadFixtureSet, which adds the file name. Routes enter the table through RouteTable::set,
 * where order matters, because next lets a later route win a tie. Each entry keeps its own count
 * of served replies.
 */
#include "tools/fake-service/Routes.h"

#include "tools/fake-service/Hosts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace qvfake {

// The old entry is erased and the new one appended, so a replaced route also moves to the end and
// wins ties. A route without replies only removes its match, which keeps each stored reply list
// non-empty, as next requires.
void RouteTable::set(Route route) {
    auto same = [&](const Entry& e) {
        return e.route.match.method == route.match.method && e.route.match.path == route.match.path &&
               e.route.match.query == route.match.query && e.route.match.cookies == route.match.cookies;
    };
    routes_.erase(std::remove_if(routes_.begin(), routes_.end(), same), routes_.end());
    if (!route.replies.empty()) routes_.push_back({std::move(route), 0});
}

namespace {

// Members of given that wanted does not list are ignored, so an empty wanted matches any request.
bool holdsAll(const QueryMap& wanted, const QueryMap& given) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const auto& kv) {
        auto it = given.find(kv.first);
        return it != given.end() && it->second == kv.second;
    });
}

}  // namespace

std::optional<Reply> RouteTable::next(const std::string& method, const std::string& path, const QueryMap& query,
                                      const QueryMap& cookies) {
    Entry* best = nullptr;
    for (auto& e : routes_) {
        const RouteMatch& m = e.route.match;
        if (m.method != method || m.path != path) continue;
        // Using >= while scanning in insertion order lets a later entry take over when the
        // condition counts are equal. A route with one query condition beats one with none,
        // wherever it stands.
        if (holdsAll(m.query, query) && holdsAll(m.cookies, cookies) &&
            (!best || m.conditions() >= best->route.match.conditions()))
            best = &e;
    }
    if (!best) return std::nullopt;
    const auto& replies = best->route.replies;
    // With two replies, served values 0, 1 and 2 give indexes 0, 1 and 1. The subtraction would
    // wrap around on an empty list, which set keeps out.
    std::size_t index = std::min(best->served, replies.size() - 1);
    ++best->served;
    return replies[index];
}

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

void checkMembers(const nlohmann::ordered_json& object, const std::set<std::string>& known, const std::string& what) {
    for (const auto& [key, value] : object.items())
        if (!known.count(key)) throw std::invalid_argument("unknown " + what + " member \"" + key + "\"");
}

// Strings are taken as they are because dump would add quotes. Other values become their JSON
// text, so 5 gives "5" and true gives "true".
std::string queryValue(const nlohmann::ordered_json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// One route per combination of the query's choices: a member whose value is an
// array matches any of its values.
std::vector<Route> expandQueryChoices(const Route& route, const nlohmann::ordered_json& query) {
    // Each array multiplies the routes built so far: {"a":[1,2],"b":["x","y"]} grows one route to
    // two, then four. In a table each of them counts its replies separately.
    std::vector<Route> out{route};
    for (const auto& [name, value] : query.items()) {
        if (!value.is_array()) {
            for (auto& r : out) r.match.query[name] = queryValue(value);
            continue;
        }
        // An empty array would leave expanded empty and silently drop the route.
        if (value.empty()) throw std::invalid_argument("query member \"" + name + "\" lists no value");
        std::vector<Route> expanded;
        for (const auto& r : out) {
            for (const auto& choice : value) {
                expanded.push_back(r);
                expanded.back().match.query[name] = queryValue(choice);
            }
        }
        out = std::move(expanded);
    }
    return out;
}

std::vector<Route> parseRoute(const nlohmann::ordered_json& spec, Host host) {
    if (!spec.is_object()) throw std::invalid_argument("a route must be an object");
    checkMembers(spec, {"method", "path", "query", "cookie", "reply", "replies"}, "route");
    Route route;
    route.match.method = upper(spec.value("method", std::string("POST")));
    std::string path = spec.at("path").get<std::string>();
    if (path.empty() || path[0] != '/') throw std::invalid_argument("route path \"" + path + "\" must start with /");
    // RouteTable::next compares whole paths, so the host prefix goes into the match, while path
    // stays as written for the error messages below.
    route.match.path = std::string(hostPrefix(host)) + path;
    auto query = spec.find("query");
    if (query != spec.end() && !query->is_object())
        throw std::invalid_argument("route member \"query\" must be an object");
    if (auto cookie = spec.find("cookie"); cookie != spec.end()) {
        if (!cookie->is_object()) throw std::invalid_argument("route member \"cookie\" must be an object");
        for (const auto& [name, value] : cookie->items()) {
            if (!value.is_string()) throw std::invalid_argument("cookie \"" + name + "\" must be a string");
            route.match.cookies[name] = value.get<std::string>();
        }
    }
    // The two sides are equal when both members are present or both are absent.
    if (spec.contains("reply") == spec.contains("replies"))
        throw std::invalid_argument("route " + path + " needs exactly one of \"reply\" and \"replies\"");
    if (spec.contains("reply")) {
        route.replies.push_back(Reply::fromFixture(spec["reply"]));
    } else {
        const auto& list = spec["replies"];
        if (!list.is_array() || list.empty())
            throw std::invalid_argument("route " + path + ": \"replies\" must be a non-empty array");
        for (const auto& r : list) route.replies.push_back(Reply::fromFixture(r));
    }
    if (query == spec.end()) return {std::move(route)};
    return expandQueryChoices(route, *query);
}

std::vector<Route> parseFixtureFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read");
    auto doc = nlohmann::ordered_json::parse(in);
    if (!doc.is_object()) throw std::invalid_argument("the file must hold an object");
    checkMembers(doc, {"host", "comment", "routes"}, "file");
    if (!doc.contains("host") || !doc["host"].is_string()) throw std::invalid_argument("\"host\" must name a host");
    std::string name = doc["host"].get<std::string>();
    auto host = hostNamed(name);
    if (!host) throw std::invalid_argument("unknown host \"" + name + "\"");
    const auto& routes = doc.at("routes");
    if (!routes.is_array()) throw std::invalid_argument("\"routes\" must be an array");
    std::vector<Route> out;
    for (const auto& r : routes) {
        auto parsed = parseRoute(r, *host);
        out.insert(out.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
    }
    return out;
}

}  // namespace

std::vector<Route> loadFixtureSet(const std::string& dir) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    // When the folder cannot be opened the loop body never runs, so without this check the failure
    // would look like an empty set.
    if (ec) throw std::runtime_error("fixture set " + dir + ": " + ec.message());
    // Directory order is unspecified, and the order of routes decides ties. Paths compare as text,
    // so 10.json comes before 2.json.
    std::sort(files.begin(), files.end());

    std::vector<Route> routes;
    for (const auto& file : files) {
        try {
            auto parsed = parseFixtureFile(file);
            routes.insert(routes.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
        } catch (const std::exception& e) {
            throw std::runtime_error("fixture " + file.string() + ": " + e.what());
        }
    }
    return routes;
}

QueryMap parseCookieHeader(const std::string& header) {
    QueryMap cookies;
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(at, end - at);
        at = end + 1;
        // For "a=1; b=2" the second piece is " b=2": first is 1 and equals is 2, which gives name
        // "b" and value "2".
        std::size_t first = pair.find_first_not_of(' ');
        std::size_t equals = pair.find('=');
        // Blank pieces and pieces without a name or an equals sign are skipped. Only the first
        // equals sign splits, so "t=a=b" has the value "a=b".
        if (first == std::string::npos || equals == std::string::npos || equals <= first) continue;
        std::string name = pair.substr(first, equals - first);
        std::string value = pair.substr(equals + 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        cookies.emplace(std::move(name), std::move(value));
    }
    return cookies;
}

}  // namespace qvfake
