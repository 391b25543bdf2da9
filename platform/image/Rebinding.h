// Symbol rebinding: rewriting the GOT slots through which images call imported
// functions, so that their calls reach a replacement. Applies to images loaded later too.
#pragma once

#include "platform/image/Images.h"

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

struct Rebinding {
    const char* name = nullptr;      // the symbol, "connect"; copied
    void* replacement = nullptr;
    void** original = nullptr;       // optional: receives the function that callers reached before
};

// Identifies one call of rebindSymbols / rebindSymbolsInImage; 0 means refused.
using RebindingId = uint64_t;

// Rebinds the named symbols in every loaded image and in every image loaded later
// (through the image-added notification), except the vDSO, the dynamic linker and a
// sanitizer runtime that is a library of its own (its calls are its own work). The
// image holding this code is rebound like any other: the code only ever reaches the
// functions it replaces through the saved originals, so it cannot loop into itself.
// Each original is stored (with a release store) before any slot changes: the symbol
// as dlsym finds it by default lookup, or the next definition when that is the
// replacement itself. A replacement that may run on another thread while the call is
// in progress reads its original with an acquire load. Refused
// (0, nothing changed) when the list is empty, an entry lacks a name or replacement,
// or an original is asked for and the symbol cannot be found. When several calls name
// the same symbol, the newest in force wins. Thread-safe; not async-signal-safe.
RebindingId rebindSymbols(std::span<const Rebinding> entries);
// The same for one image only; it is not applied to other images, now or later.
RebindingId rebindSymbolsInImage(const LoadedImage& image, std::span<const Rebinding> entries);
// Takes a rebinding out of force: every slot it changed in an image that is still
// loaded gets the newest remaining replacement for its symbol, or its value from before
// any rebinding. False when the id is unknown or already undone.
bool undoRebinding(RebindingId id);

// The building blocks, for callers that keep their own rebinding lists.
// Visits every JUMP_SLOT and GLOB_DAT relocation of the image that names a symbol,
// with the symbol's name and the address of its slot. Reads mapped memory only.
void forEachImportSlot(const LoadedImage& image, const std::function<void(const char* name, void** slot)>& visit);
// Stores value into a slot with one pointer-sized write, making a read-only page (RELRO)
// writable for the store and restoring its protection after. False when the slot is
// not in a readable segment of a loaded image or the protection cannot be changed.
bool writeImportSlot(void** slot, void* value);

}  // namespace platform
