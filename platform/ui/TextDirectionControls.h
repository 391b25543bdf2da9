// The text engine's bound on directional formatting (embeddings, overrides, isolates):
// what the engine lays out holds only as much of it as fribidi resolves soundly. Used by
// the engine's drawable text (TextEngine.cpp), which both measuring and drawing lay out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ui::text {

// The highest embedding level the openers of a text laid out may ask for, from a
// paragraph level of 1 (where they ask the most): fribidi's own deepest explicit level.
inline constexpr size_t kDeepestDirectionLevel = 125;

// `text` (valid UTF-8) with its directional formatting within kDeepestDirectionLevel: an
// opener that would raise the level past it, from a paragraph level of 0 or of 1, is
// dropped with the closer that ends it, and an isolate's end that also ends embeddings
// opened inside the isolate gets their ends written before it (U+202C each). The same
// text where every opener fits and each embedding inside an isolate ends before the
// isolate's end; every part of the result fits too, and comes back unchanged. Closers
// that close nothing stay.
std::string boundedDirectionControls(std::string_view text);

// How deep the directional formatting of `text` nests: the highest level its openers
// raise it to from a paragraph level of 1, read from its start as fribidi's stack follows
// them (an embedding's end ends the innermost when it is no isolate, an isolate's end the
// innermost isolate and what is open inside it; a first-strong isolate counted as the
// direction that raises it more), unbounded: what the engine checks every text it lays
// out against. 1 for a text without them.
size_t directionNesting(std::string_view text);

}  // namespace platform::ui::text
