// What /proc/self/status says of this process, for tests of its threads and memory.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace qvtest {

// A size field of /proc/self/status ("VmRSS", "VmHWM"), in kB; -1 when it is not there.
inline long processStatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    const std::string key = field + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

}  // namespace qvtest
