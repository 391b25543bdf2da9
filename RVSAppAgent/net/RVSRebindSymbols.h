// The agent's entry to symbol rebinding: the socket install hands it its replacements,
// one call per function, and the platform's engine rewrites every loaded object's import
// slots (and those of objects loaded later).
#pragma once

#include <cstddef>

namespace rvs {

struct RVSRebinding {
    const char* name;   // "connect"; must outlive the process (a literal)
    void* replacement;
};

// Rebinds the entries everywhere, the newest call winning for a name. originals, when
// given, holds one out-pointer per entry (null to skip one); each receives the function
// the callers reached before, stored before any slot changes. 0, or -1 when refused
// (no entries, an entry without name or replacement, an original asked for a symbol that
// cannot be found): then nothing changed.
int RVSRebindSymbols(const RVSRebinding* entries, size_t count, void** const* originals = nullptr);
// Takes every rebinding made through RVSRebindSymbols out of force, newest first: the
// slots get back what they held before. For tests and benchmarks.
void RVSUndoRebindings();

}  // namespace rvs
