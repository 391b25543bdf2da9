#include "RVSAppAgent/net/RVSRebindSymbols.h"

#include <mutex>
#include <vector>

#include "platform/image/Rebinding.h"

namespace rvs {

namespace {

std::mutex gAgentRebindingsMutex;  // guards gAgentRebindings; the engine is never called under it
std::vector<platform::RebindingId> gAgentRebindings;

}  // namespace

int RVSRebindSymbols(const RVSRebinding* entries, size_t count, void** const* originals) {
    if (!entries || count == 0) return -1;
    std::vector<platform::Rebinding> engineEntries;
    engineEntries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        engineEntries.push_back({entries[i].name, entries[i].replacement, originals ? originals[i] : nullptr});
    }
    const platform::RebindingId id = platform::rebindSymbols(engineEntries);
    if (id == 0) return -1;
    std::lock_guard guard(gAgentRebindingsMutex);
    gAgentRebindings.push_back(id);
    return 0;
}

void RVSUndoRebindings() {
    std::vector<platform::RebindingId> ids;
    {
        std::lock_guard guard(gAgentRebindingsMutex);
        ids.swap(gAgentRebindings);
    }
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) platform::undoRebinding(*it);
}

}  // namespace rvs
