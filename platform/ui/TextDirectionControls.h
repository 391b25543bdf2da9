// The text engine's bound on directional formatting (embeddings, overrides, isolates):
// what the engine lays out holds only as much of it as fribidi resolves soundly. Used by
// the engine's drawable text (TextEngine.cpp), which both measuring and drawing lay out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ui::text {

// Embeddings, overrides and isolates open at once that a text laid out may hold.
inline constexpr size_t kDeepestDirectionControls = 60;

// `text` (valid UTF-8) with its directional formatting nested at most
// kDeepestDirectionControls deep: an opener that would go deeper is dropped with the closer
// that ends it, and an isolate's end that also ends embeddings opened inside the isolate
// gets their ends written before it (U+202C each). The same text where it nests no deeper
// and ends each embedding inside an isolate before the isolate's end; every part of the
// result nests no deeper either, and comes back unchanged. Closers that close nothing stay.
std::string boundedDirectionControls(std::string_view text);

// The most embeddings, overrides and isolates of `text` open at once, read from its start
// as fribidi's stack follows them (an embedding's end ends the innermost when it is no
// isolate, an isolate's end the innermost isolate and what is open inside it), unbounded:
// what the engine checks every text it lays out against. 0 for a text without them.
size_t directionNesting(std::string_view text);

}  // namespace platform::ui::text
