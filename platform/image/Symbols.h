// Symbol names for code addresses and addresses for symbol names, from the dynamic
// symbols mapped in memory and from the full symbol table of the image's file.
#pragma once

#include "platform/image/Images.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct SymbolInfo {
    std::string name;
    uint64_t value = 0;     // as the image's file counts it (unslid)
    uintptr_t address = 0;  // in memory: value + slide
};

// The symbol "containing" an unslid address: among the symbols defined in a section
// whose type is function, object, untyped or indirect function, the one with the
// largest value not above the address; the earlier record wins a tie. Nothing when no
// such symbol lies at or below the address.
// From .dynsym in memory (exported symbols only):
std::optional<SymbolInfo> dynamicSymbolAt(const LoadedImage& image, uint64_t unslidAddress);
// From the image's file on disk: .symtab (static functions too), else .dynsym, else a
// separate debug file found by build id. Read once per image, at its first lookup, and
// kept in memory with a copy of its names: a file truncated or rewritten afterwards
// changes no answer; a file whose build id differs from the loaded image's is not used.
// Any thread: the one that reads a table holds a lock while it does, and a table is only
// read once made.
std::optional<SymbolInfo> fileSymbolAt(const LoadedImage& image, uint64_t unslidAddress);
// The file's answer, else the in-memory one.
std::optional<SymbolInfo> symbolAt(const LoadedImage& image, uint64_t unslidAddress);
// symbolAt in the image containing the address, else what dladdr says.
std::optional<SymbolInfo> symbolForAddress(const void* address);

// The defined symbol of that exact name: .dynsym first, then the file's symbols.
std::optional<SymbolInfo> symbolNamed(const LoadedImage& image, std::string_view name);

// None of these is async-signal-safe: they allocate, and the file lookups open files
// and take a lock. Crash and hang records resolve symbols when they are rendered.

}  // namespace platform
