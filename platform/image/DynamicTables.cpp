// PT_DYNAMIC reader. The loader relocates the address entries of most images' dynamic
// sections in place, but not of read-only ones (the vDSO): an entry below the load bias
// is still a file address and gets the bias added.
#include "platform/image/DynamicTables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::detail {

namespace {

// The GNU table's chain values, one per symbol from its first hashed one: each symbol's
// hash, the low bit marking a chain's end.
const uint32_t* gnuChains(const uint32_t* table) {
    const uint32_t bucketCount = table[0], bloomWords = table[2];
    const auto* buckets = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(table + 4) + bloomWords);
    return buckets + bucketCount;
}

size_t countFromGnuHash(const uint32_t* table) {
    uint32_t bucketCount = table[0];
    uint32_t firstHashed = table[1];
    const uint32_t* chains = gnuChains(table);
    const uint32_t* buckets = chains - bucketCount;
    uint32_t last = 0;
    for (uint32_t i = 0; i < bucketCount; ++i) {
        if (buckets[i] > last) last = buckets[i];
    }
    if (last < firstHashed) return firstHashed;
    // The chain of the highest bucket ends at the record whose low bit is set.
    while ((chains[last - firstHashed] & 1u) == 0) ++last;
    return static_cast<size_t>(last) + 1;
}

uint32_t gnuHashOf(const char* name) {
    uint32_t hash = 5381;
    for (const char* c = name; *c != '\0'; ++c) hash = hash * 33 + static_cast<unsigned char>(*c);
    return hash;
}

uint32_t sysvHashOf(const char* name) {
    uint32_t hash = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        hash = (hash << 4) + static_cast<unsigned char>(*c);
        const uint32_t high = hash & 0xf0000000u;
        if (high != 0) hash ^= high >> 24;
        hash &= ~high;
    }
    return hash;
}

// Along the name's SysV chain. A candidate the GNU table holds carries its hash there: one
// of another hash is passed over without reading its name. The chains run through the whole
// symbol list, so reading every candidate's name paged in windows of the string table far apart.
void appendSysvNamed(const DynamicTables& t, const char* name, std::vector<size_t>& indices) {
    const uint32_t bucketCount = t.sysvHash[0], chainCount = t.sysvHash[1];
    const uint32_t* buckets = t.sysvHash + 2;
    const uint32_t* chains = buckets + bucketCount;
    const size_t firstHashed = t.firstHashedSymbol();
    const uint32_t* hashedChains = t.gnuHash ? gnuChains(t.gnuHash) : nullptr;
    const uint32_t wanted = t.gnuHash ? gnuHashOf(name) | 1u : 0;
    // A damaged chain that loops ends after as many steps as there are symbols.
    size_t steps = 0;
    for (uint32_t i = buckets[sysvHashOf(name) % bucketCount]; i != STN_UNDEF && i < chainCount && steps < chainCount;
         i = chains[i], ++steps) {
        if (hashedChains != nullptr && i >= firstHashed && (hashedChains[i - firstHashed] | 1u) != wanted) continue;
        const char* candidate = t.nameOf(i);
        if (candidate != nullptr && std::strcmp(candidate, name) == 0) indices.push_back(i);
    }
}

// Along the name's GNU chain: every symbol of that name the table holds (the versions of one
// symbol share it), by the bloom filter first.
void appendGnuNamed(const DynamicTables& t, const char* name, std::vector<size_t>& indices) {
    const uint32_t bucketCount = t.gnuHash[0], firstHashed = t.gnuHash[1], bloomWords = t.gnuHash[2];
    const uint32_t shift = t.gnuHash[3];
    if (bucketCount == 0) return;
    const uint32_t hash = gnuHashOf(name);
    constexpr uint32_t kBits = sizeof(ElfW(Addr)) * 8;
    if (bloomWords != 0 && shift < 32) {
        const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(t.gnuHash + 4);
        const ElfW(Addr) word = bloom[(hash / kBits) % bloomWords];
        const ElfW(Addr) mask = (ElfW(Addr){1} << (hash % kBits)) | (ElfW(Addr){1} << ((hash >> shift) % kBits));
        if ((word & mask) != mask) return;
    }
    const uint32_t* chains = gnuChains(t.gnuHash);
    const uint32_t* buckets = chains - bucketCount;
    // A chain without its end mark stops at the last symbol counted.
    const size_t count = t.symbolCount();
    for (size_t index = buckets[hash % bucketCount]; index >= firstHashed && index < count; ++index) {
        const uint32_t chained = chains[index - firstHashed];
        if ((chained | 1u) == (hash | 1u)) {
            const char* candidate = t.nameOf(index);
            if (candidate != nullptr && std::strcmp(candidate, name) == 0) indices.push_back(index);
        }
        if ((chained & 1u) != 0) return;
    }
}

// The symbols below the GNU table's first, which it does not hold: the imports (and locals),
// compared by name. Most imports' first byte already tells them from every name.
void appendUnhashedNamed(const DynamicTables& t, std::span<const char* const> names, std::vector<size_t>& indices) {
    bool firstBytes[256] = {};
    for (const char* name : names) firstBytes[static_cast<unsigned char>(name[0])] = true;
    // Copies the loop keeps in registers across the rare calls below.
    const ElfW(Sym)* const symbols = t.symbols;
    const char* const strings = t.strings;
    const size_t stringsSize = t.stringsSize;
    const size_t end = t.firstHashedSymbol();  // the GNU table's count is never below it
    for (size_t i = 1; i < end; ++i) {
        const size_t offset = symbols[i].st_name;
        if (offset >= stringsSize || !firstBytes[static_cast<unsigned char>(strings[offset])]) continue;
        const char* candidate = strings + offset;
        if (std::any_of(names.begin(), names.end(), [&](const char* n) { return std::strcmp(n, candidate) == 0; })) {
            indices.push_back(i);
        }
    }
}

}  // namespace

bool DynamicTables::symbolsNamed(std::span<const char* const> names, std::vector<size_t>& indices) const {
    if (sysvHash != nullptr && sysvHash[0] != 0) {
        for (const char* name : names) appendSysvNamed(*this, name, indices);
        return true;
    }
    if (gnuHash == nullptr) return false;
    appendUnhashedNamed(*this, names, indices);
    for (const char* name : names) appendGnuNamed(*this, name, indices);
    return true;
}

size_t DynamicTables::countSymbols() const {
    if (sysvHash != nullptr) return sysvHash[1];  // nchain: one chain slot per symbol
    return gnuHash != nullptr ? countFromGnuHash(gnuHash) : 0;
}

const char* DynamicTables::nameOf(size_t symbolIndex) const {
    const size_t count = symbolCount();
    if (count != 0 && symbolIndex >= count) return nullptr;
    size_t offset = symbols[symbolIndex].st_name;
    return offset < stringsSize ? strings + offset : nullptr;
}

std::optional<DynamicTables> dynamicTables(const LoadedImage& image) {
    const ElfW(Dyn)* dynamic = nullptr;
    for (uint16_t i = 0; i < image.phnum; ++i) {
        if (image.phdrs[i].p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(image.slide + image.phdrs[i].p_vaddr);
        }
    }
    if (dynamic == nullptr) return std::nullopt;
    auto address = [&](ElfW(Addr) value) -> uintptr_t { return value < image.slide ? value + image.slide : value; };

    DynamicTables t;
    const uint32_t* sysvHash = nullptr;
    const uint32_t* gnuHash = nullptr;
    uintptr_t jmprel = 0, rela = 0;
    size_t pltBytes = 0, relaBytes = 0;
    ElfW(Sxword) pltKind = DT_RELA;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: t.symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
            case DT_STRTAB: t.strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
            case DT_STRSZ: t.stringsSize = d->d_un.d_val; break;
            case DT_HASH: sysvHash = reinterpret_cast<const uint32_t*>(address(d->d_un.d_ptr)); break;
            case DT_GNU_HASH: gnuHash = reinterpret_cast<const uint32_t*>(address(d->d_un.d_ptr)); break;
            case DT_JMPREL: jmprel = address(d->d_un.d_ptr); break;
            case DT_PLTRELSZ: pltBytes = d->d_un.d_val; break;
            case DT_PLTREL: pltKind = static_cast<ElfW(Sxword)>(d->d_un.d_val); break;
            case DT_RELA: rela = address(d->d_un.d_ptr); break;
            case DT_RELASZ: relaBytes = d->d_un.d_val; break;
            case DT_RELACOUNT: t.relativeCount = d->d_un.d_val; break;
            default: break;
        }
    }
    if (t.symbols == nullptr || t.strings == nullptr) return std::nullopt;
    t.gnuHash = gnuHash;
    t.sysvHash = sysvHash;
    if (jmprel != 0 && pltKind == DT_RELA) {
        t.pltRelocations = reinterpret_cast<const ElfW(Rela)*>(jmprel);
        t.pltRelocationCount = pltBytes / sizeof(ElfW(Rela));
    }
    if (rela != 0) {
        t.relocations = reinterpret_cast<const ElfW(Rela)*>(rela);
        t.relocationCount = relaBytes / sizeof(ElfW(Rela));
    }
    if (t.relativeCount > t.relocationCount) t.relativeCount = 0;
    return t;
}

}  // namespace platform::detail
