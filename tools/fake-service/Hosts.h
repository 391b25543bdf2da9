// The service's hosts as one loopback server sees them: each host is a path
// prefix ("/auth", "/portal", ...) and the collector sits at the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qvfake {

// The collector stays at the root because the agent names its collector as a
// bare host[:port] and appends "/initMobileApp" and friends directly.
enum class Host { Auth, Account, Portal, Report, AlarmReport, Netmon, Collector };

inline constexpr Host kAllHosts[] = {Host::Auth,        Host::Account, Host::Portal,   Host::Report,
                                     Host::AlarmReport, Host::Netmon,  Host::Collector};

// Name used in fixture files and in the executable's output ("auth", "alarmReport").
std::string_view hostName(Host host);
// Path prefix on the server ("/auth"); "" for the collector.
std::string_view hostPrefix(Host host);
std::optional<Host> hostNamed(std::string_view name);

// The host a server path belongs to and the path below its prefix
// ("/auth/api/x" -> {Auth, "/api/x"}; "/uploadMobileData" -> {Collector, same}).
std::pair<Host, std::string> splitHostPath(const std::string& serverPath);

}  // namespace qvfake
