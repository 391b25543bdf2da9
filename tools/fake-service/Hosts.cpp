/*
 * Maps between hosts, their names and their path prefixes through one table, scanned in order by
 * each lookup.
 */
#include "tools/fake-service/Hosts.h"

namespace qvfake {

namespace {

struct HostInfo {
    Host host;
    std::string_view name;
    std::string_view prefix;
};

constexpr HostInfo kHosts[] = {
    {Host::Auth, "auth", "/auth"},
    {Host::Account, "account", "/account"},
    {Host::Portal, "portal", "/portal"},
    {Host::Report, "report", "/report"},
    {Host::AlarmReport, "alarmReport", "/alarm-report"},
    {Host::Netmon, "netmon", "/netmon"},
    {Host::Collector, "collector", ""},
};

const HostInfo& info(Host host) {
    for (const auto& h : kHosts)
        if (h.host == host) return h;
    // A host with no row gets the last row's name and prefix, so the collector's row has to stay
    // last.
    return kHosts[std::size(kHosts) - 1];
}

}  // namespace

std::string_view hostName(Host host) { return info(host).name; }

std::string_view hostPrefix(Host host) { return info(host).prefix; }

std::optional<Host> hostNamed(std::string_view name) {
    for (const auto& h : kHosts)
        if (h.name == name) return h.host;
    return std::nullopt;
}

std::pair<Host, std::string> splitHostPath(const std::string& serverPath) {
    for (const auto& h : kHosts) {
        if (h.prefix.empty() || serverPath.compare(0, h.prefix.size(), h.prefix) != 0) continue;
        if (serverPath.size() == h.prefix.size()) return {h.host, "/"};
        // The prefix must end at a slash: "/reportUser" starts with "/report" but goes on with
        // 'U', so it falls through to the collector with its path whole.
        if (serverPath[h.prefix.size()] == '/') return {h.host, serverPath.substr(h.prefix.size())};
    }
    return {Host::Collector, serverPath};
}

}  // namespace qvfake
