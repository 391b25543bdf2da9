// A reply's head read one line at a time, as the transfer hands the lines over.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A status line starts a head afresh (an interim 1xx head gives way to the
// final one), a "name: value" line adds a field (the value without the white
// space around it), other lines are ignored.
struct HTTPResponseHead {
    long status = 0;
    std::string version;
    std::vector<std::pair<std::string, std::string>> fields;
    // True when the line (its CR LF optional) is the empty one that ends a head.
    bool addLine(std::string_view line);
};

}  // namespace platform
