// The tokenizer of call-stack symbol lines ("<n>  <image>  0x<address> <symbol> + <offset>"),
// shared by crash records and the network monitoring's stack traces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rvs {

// Modes: 0 frame number, 1 image name, 2 address, 3 symbol. Returns the next token from
// *position (bytes of the line) and moves *position past it; nothing when the line is
// empty, the position lies outside it or only skipped bytes remain.
std::optional<std::string_view> RVSSplitBacktraceLine(std::string_view line, int64_t* position, int mode);

}  // namespace rvs
