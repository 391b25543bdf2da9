// Shared by the fuzz targets: a check that stops the run with the input saved, the
// input's lines, and a scratch file for readers that only take a path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

// The sanitizers' report channel, which stays open when scripts/fuzz closes the
// targets' own output (-close_fd_mask).
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

// A broken invariant is a finding like a crash: libFuzzer saves the input on abort.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) fuzz::broken(#cond, __FILE__, __LINE__);                             \
    } while (0)

namespace fuzz {

[[noreturn]] inline void broken(const char* condition, const char* file, int line) {
    char text[512];
    std::snprintf(text, sizeof text, "invariant broken: %s (%s:%d)", condition, file, line);
    if (__sanitizer_report_error_summary) __sanitizer_report_error_summary(text);
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The text's lines, split at each "\n"; always at least one (empty for empty text).
inline std::vector<std::string> lines(const std::string& input) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= input.size()) {
        const size_t end = std::min(input.find('\n', at), input.size());
        out.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// One file per process, rewritten for each input.
inline const std::string& scratchPath() {
    // In the target's own home (set before the first input), never a shared folder.
    static const std::string path = [] {
        const char* home = std::getenv("QVMO_HOME");
        return std::string(home && *home ? home : "/tmp") + "/fuzz-input-" + std::to_string(::getpid()) + ".json";
    }();
    return path;
}

inline const std::string& writeScratch(const std::string& contents) {
    const std::string& path = scratchPath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fuzz
