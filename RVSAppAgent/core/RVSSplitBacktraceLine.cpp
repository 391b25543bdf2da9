/*
 * Cuts one token from a line: skipped passes over the mode's lead-in characters, then endsBefore
 * finds where the token stops. The position moves only on success, so the next call can continue
 * from it.
 */
#include "RVSAppAgent/core/RVSSplitBacktraceLine.h"

namespace rvs {
namespace {

bool skipped(char c, int mode) {
    switch (mode) {
        case 0:
        case 2: return c == ' ' || c == '\t';
        case 1: return c == '0';
        default: return c == '+';
    }
}

// Modes 1 and 3 need two characters to stop, so in "lib0 0x1f" the first 0 stays in the name.
bool endsBefore(std::string_view line, size_t at, int mode) {
    const char c = line[at];
    const char next = at + 1 < line.size() ? line[at + 1] : '\0';
    switch (mode) {
        case 0:
        case 2: return c == ' ' || c == '\t';
        case 1: return c == '0' && next == 'x';
        default: return c == '+' && next == ' ';
    }
}

}  // namespace

std::optional<std::string_view> RVSSplitBacktraceLine(std::string_view line, int64_t* position, int mode) {
    if (!position || line.empty() || *position < 0 || static_cast<uint64_t>(*position) >= line.size()) {
        return std::nullopt;
    }
    if (mode < 0 || mode > 3) return std::nullopt;
    size_t start = static_cast<size_t>(*position);
    while (start < line.size() && skipped(line[start], mode)) ++start;
    if (start == line.size()) return std::nullopt;
    // Starting one further on gives every token at least one character.
    size_t end = start + 1;
    while (end < line.size() && !endsBefore(line, end, mode)) ++end;
    *position = static_cast<int64_t>(end);
    return line.substr(start, end - start);
}

}  // namespace rvs
