// One rebinding per function, as the socket and TLS installs make them.
#pragma once

#include "RVSAppAgent/net/RVSRebindSymbols.h"

namespace rvs {

// Rebinds name to replacement and stores what callers reached before in *original, before
// any slot changes. An install made again (after RVSUndoRebindings) keeps an original it
// already holds when the lookup hands back the replacement itself, which would recurse.
template <class Function>
void RVSRebindOne(const char* name, Function replacement, Function* original) {
    const RVSRebinding entry{name, reinterpret_cast<void*>(replacement)};
    if (!*original) {
        void** const originals[] = {reinterpret_cast<void**>(original)};
        RVSRebindSymbols(&entry, 1, originals);
        return;
    }
    Function found = nullptr;
    void** const originals[] = {reinterpret_cast<void**>(&found)};
    if (RVSRebindSymbols(&entry, 1, originals) == 0 && found && found != replacement) {
        __atomic_store_n(original, found, __ATOMIC_RELEASE);
    }
}

// An original as a hook reads it. The install stores it before the first slot leads to
// the hook, but a caller on another thread reaches the hook through a slot it reads with
// no ordering at all: only the hook's own acquire load makes the stored value its to see.
template <class Function>
Function RVSOriginal(const Function& original) {
    return __atomic_load_n(&original, __ATOMIC_ACQUIRE);
}

}  // namespace rvs
