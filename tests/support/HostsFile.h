// Names the hosts file gives the loopback address.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qvtest {

// A name the hosts file gives 127.0.0.1, other than localhost (which libcurl answers
// itself, without a lookup): resolving it sends no query to any server.
inline std::optional<std::string> hostsFileLoopbackName() {
    std::ifstream hosts("/etc/hosts");
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string address, name;
        if (!(fields >> address) || address != "127.0.0.1") continue;
        while (fields >> name) {
            if (name != "localhost" && !name.ends_with(".localhost")) return name;
        }
    }
    return std::nullopt;
}

}  // namespace qvtest
