// The tables that an image's PT_DYNAMIC names, as mapped in memory: the dynamic
// symbols and strings and the relocation lists. Shared by symbol lookup and rebinding.
#pragma once

#include "platform/image/Images.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::detail {

struct DynamicTables {
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    size_t stringsSize = 0;
    const ElfW(Rela)* pltRelocations = nullptr;  // DT_JMPREL, when it holds RELA records
    size_t pltRelocationCount = 0;
    const ElfW(Rela)* relocations = nullptr;  // DT_RELA
    size_t relocationCount = 0;
    size_t relativeCount = 0;  // DT_RELACOUNT: the relative relocations leading DT_RELA, which name no symbol
    const uint32_t* gnuHash = nullptr;  // DT_GNU_HASH
    const uint32_t* sysvHash = nullptr;  // DT_HASH: every symbol, imports too

    // Symbols at this index and above are the ones the GNU hash table holds, all defined
    // in the image; those below are its imports (and locals). 0 without the table.
    size_t firstHashedSymbol() const { return gnuHash ? gnuHash[1] : 0; }

    // The bytes of the SysV hash table: its two counts, its buckets and its chains. 0 without it.
    size_t sysvHashBytes() const {
        return sysvHash ? (size_t{2} + sysvHash[0] + sysvHash[1]) * sizeof(uint32_t) : 0;
    }

    // Appends the indices of the symbols named any of `names` (each non-empty), found
    // through the hash tables: along each name's SysV hash chain, which holds every symbol;
    // without that table, the symbols below the GNU table's first are compared by name
    // (only those whose first byte matches one of the names read further) and the others
    // looked up along the GNU table's chain. Of the symbols the GNU table holds, only the
    // names whose hash there matches are read. False, and nothing appended, when the image
    // has neither table. Not async-signal-safe (allocates).
    bool symbolsNamed(std::span<const char* const> names, std::vector<size_t>& indices) const;

    // The name of a symbol by index, or nullptr when out of range.
    const char* nameOf(size_t symbolIndex) const;

    // The number of symbols: from DT_HASH, or counted along DT_GNU_HASH's chains at the
    // first ask (a read of every bucket, which most lookups need not pay); 0 when neither
    // table is present.
    size_t symbolCount() const {
        if (counted_ == kUncounted) counted_ = countSymbols();
        return counted_;
    }

private:
    static constexpr size_t kUncounted = SIZE_MAX;
    size_t countSymbols() const;
    mutable size_t counted_ = kUncounted;
};

// Nothing when the image has no PT_DYNAMIC or no symbol or string table.
// Reads mapped memory only: async-signal-safe.
std::optional<DynamicTables> dynamicTables(const LoadedImage& image);

}  // namespace platform::detail
