// Symbol lookup. The in-memory path walks .dynsym through PT_DYNAMIC; the file path
// reads the symbol table once per image with libelf into a table sorted by value, with
// a copy of the file's string table for the names.
#include "platform/image/Symbols.h"

#include "platform/image/DynamicTables.h"
#include "platform/image/ImageIdentity.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

bool isCodeOrDataSymbol(unsigned char info, ElfW(Section) section) {
    if (section == SHN_UNDEF || (section >= SHN_LORESERVE && section != SHN_XINDEX)) return false;
    switch (ELF64_ST_TYPE(info)) {
        case STT_FUNC:
        case STT_OBJECT:
        case STT_NOTYPE:
        case STT_GNU_IFUNC: return true;
        default: return false;
    }
}

SymbolInfo makeInfo(const LoadedImage& image, std::string name, uint64_t value) {
    return SymbolInfo{std::move(name), value, static_cast<uintptr_t>(value + image.slide)};
}

// An open ELF file. Read, not mapped: libelf reads each section it is asked for into its
// own memory, so a file truncated or rewritten in place gives an error or other bytes,
// never a SIGBUS in the reader.
struct ElfHandle {
    int fd = -1;
    Elf* elf = nullptr;
    ElfHandle() = default;
    ElfHandle(const ElfHandle&) = delete;
    ElfHandle& operator=(const ElfHandle&) = delete;
    ~ElfHandle() {
        if (elf != nullptr) elf_end(elf);
        if (fd >= 0) close(fd);
    }
};

// The qualifying symbols of one file, sorted by value; equal values keep file order.
// Their names stay in a copy of the file's string table, read in one call: what a later
// change of the file does cannot reach them. (Copying only the names kept, one by one,
// would save about a hundredth of that memory, and cost the first lookup 60% more.)
struct FileSymbolTable {
    struct Entry {
        uint64_t value;
        size_t nameOffset;  // into names
    };
    std::vector<Entry> entries;
    std::unique_ptr<char[]> names;

    const char* nameAt(size_t offset) const { return names.get() + offset; }

    std::optional<std::pair<uint64_t, const char*>> at(uint64_t address) const {
        auto after = std::upper_bound(entries.begin(), entries.end(), address,
                                      [](uint64_t a, const Entry& e) { return a < e.value; });
        if (after == entries.begin()) return std::nullopt;
        uint64_t value = std::prev(after)->value;
        auto first = std::lower_bound(entries.begin(), after, value,
                                      [](const Entry& e, uint64_t v) { return e.value < v; });
        return std::pair{value, nameAt(first->nameOffset)};
    }

    std::optional<uint64_t> valueOf(std::string_view name) const {
        for (const Entry& e : entries) {
            if (nameAt(e.nameOffset) == name) return e.value;
        }
        return std::nullopt;
    }
};

// Orders the entries by value, equal values in file order: a least-significant-digit
// radix sort, which is stable and linear in the count, where a comparison sort of a large
// program's tens of thousands of symbols costs millions of instructions.
void sortByValue(std::vector<FileSymbolTable::Entry>& entries) {
    constexpr int kDigitBits = 11;
    constexpr size_t kBuckets = size_t{1} << kDigitBits;
    uint64_t bits = 0;
    for (const auto& e : entries) bits |= e.value;
    std::vector<FileSymbolTable::Entry> sorted(entries.size());
    for (int shift = 0; shift < 64 && (bits >> shift) != 0; shift += kDigitBits) {
        std::vector<size_t> starts(kBuckets + 1);
        for (const auto& e : entries) ++starts[((e.value >> shift) & (kBuckets - 1)) + 1];
        for (size_t i = 1; i <= kBuckets; ++i) starts[i] += starts[i - 1];
        for (const auto& e : entries) sorted[starts[(e.value >> shift) & (kBuckets - 1)]++] = e;
        entries.swap(sorted);
    }
}

struct ElfFile {
    ElfHandle handle;
    Elf* elf = nullptr;
    explicit ElfFile(const std::string& path) {
        if (elf_version(EV_CURRENT) == EV_NONE) return;
        handle.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (handle.fd >= 0) elf = handle.elf = elf_begin(handle.fd, ELF_C_READ, nullptr);
    }

    std::optional<std::vector<uint8_t>> buildId() const {
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr shdr;
            if (gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != SHT_NOTE) continue;
            Elf_Data* data = elf_getdata(scn, nullptr);
            GElf_Nhdr note;
            size_t offset = 0, nameAt = 0, descAt = 0;
            while (data != nullptr && (offset = gelf_getnote(data, offset, &note, &nameAt, &descAt)) > 0) {
                const char* bytes = static_cast<const char*>(data->d_buf);
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::string_view(bytes + nameAt, 3) == "GNU") {
                    return std::vector<uint8_t>(bytes + descAt, bytes + descAt + note.n_descsz);
                }
            }
        }
        return std::nullopt;
    }

    // The qualifying symbols of the first section of that type in a 64-bit file, with a
    // copy of their string table.
    bool readSymbols(Elf64_Word type, FileSymbolTable& table) const {
        if (gelf_getclass(elf) != ELFCLASS64) return false;
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr shdr;
            if (gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != type || shdr.sh_entsize != sizeof(Elf64_Sym)) {
                continue;
            }
            Elf_Data* data = elf_getdata(scn, nullptr);
            if (data == nullptr || data->d_type != ELF_T_SYM) return true;
            auto names = readStringTable(shdr.sh_link);
            if (names.empty()) return true;
            // Names start below the table's last NUL, so every one ends inside it.
            const auto* last = static_cast<const char*>(memrchr(names.bytes.get(), '\0', names.size));
            const size_t namesEnd = last ? static_cast<size_t>(last - names.bytes.get()) : 0;
            const auto* symbols = static_cast<const Elf64_Sym*>(data->d_buf);
            const size_t count = data->d_size / sizeof(Elf64_Sym);
            table.entries.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                const Elf64_Sym& sym = symbols[i];
                if (!isCodeOrDataSymbol(sym.st_info, sym.st_shndx)) continue;
                if (sym.st_name >= namesEnd || names.bytes[sym.st_name] == '\0') continue;
                table.entries.push_back({sym.st_value, sym.st_name});
            }
            table.names = std::move(names.bytes);
            return true;
        }
        return false;
    }

private:
    struct Bytes {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        bool empty() const { return size == 0; }
    };

    // The string table section, read whole into memory of its own; empty when the file
    // no longer holds all of it.
    Bytes readStringTable(size_t index) const {
        GElf_Shdr shdr;
        Elf_Scn* scn = elf_getscn(elf, index);
        if (scn == nullptr || gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != SHT_STRTAB || shdr.sh_size == 0) {
            return {};
        }
        // A damaged header may name any size: only what the file holds is read.
        struct stat file;
        if (fstat(handle.fd, &file) != 0 || shdr.sh_offset > static_cast<uint64_t>(file.st_size) ||
            shdr.sh_size > static_cast<uint64_t>(file.st_size) - shdr.sh_offset) {
            return {};
        }
        Bytes table{std::make_unique_for_overwrite<char[]>(shdr.sh_size), 0};
        while (table.size < shdr.sh_size) {
            const ssize_t got = pread(handle.fd, table.bytes.get() + table.size, shdr.sh_size - table.size,
                                      static_cast<off_t>(shdr.sh_offset + table.size));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return {};
            table.size += static_cast<size_t>(got);
        }
        return table;
    }
};

std::string hexText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Tries the file, then the debug file that carries the same build id.
std::shared_ptr<const FileSymbolTable> loadFileSymbols(const LoadedImage& image) {
    auto table = std::make_shared<FileSymbolTable>();
    // The vDSO's "path" names no file.
    if (reinterpret_cast<unsigned long>(image.header) == getauxval(AT_SYSINFO_EHDR)) return table;
    auto mapped = imageBuildId(image);
    std::optional<std::vector<uint8_t>> loadedId;
    if (!mapped.empty()) loadedId.emplace(mapped.begin(), mapped.end());
    auto readFrom = [&](const std::string& path, bool dynamicToo) {
        ElfFile file(path);
        if (file.elf == nullptr) return false;
        auto fileId = file.buildId();
        if (loadedId && fileId && *loadedId != *fileId) return false;
        return file.readSymbols(SHT_SYMTAB, *table) || (dynamicToo && file.readSymbols(SHT_DYNSYM, *table));
    };
    bool found = readFrom(image.path, false);
    if (!found && loadedId && loadedId->size() > 1) {
        std::string hex = hexText(*loadedId);
        found = readFrom("/usr/lib/debug/.build-id/" + hex.substr(0, 2) + "/" + hex.substr(2) + ".debug", false);
    }
    if (!found) readFrom(image.path, true);
    sortByValue(table->entries);
    return table;
}

std::shared_ptr<const FileSymbolTable> fileSymbols(const LoadedImage& image) {
    static std::mutex lock;  // guards tables
    static auto* tables = new std::map<std::pair<std::string, const void*>, std::shared_ptr<const FileSymbolTable>>;
    std::lock_guard guard(lock);
    auto& slot = (*tables)[{image.path, image.header}];
    if (!slot) slot = loadFileSymbols(image);
    return slot;
}

}  // namespace

std::optional<SymbolInfo> dynamicSymbolAt(const LoadedImage& image, uint64_t unslidAddress) {
    auto tables = detail::dynamicTables(image);
    if (!tables) return std::nullopt;
    const ElfW(Sym)* best = nullptr;
    for (size_t i = 0; i < tables->symbolCount(); ++i) {
        const ElfW(Sym)& s = tables->symbols[i];
        if (!isCodeOrDataSymbol(s.st_info, s.st_shndx) || s.st_value > unslidAddress) continue;
        if (best == nullptr || s.st_value > best->st_value) best = &s;
    }
    const char* name = best ? tables->nameOf(static_cast<size_t>(best - tables->symbols)) : nullptr;
    if (name == nullptr) return std::nullopt;
    return makeInfo(image, name, best->st_value);
}

std::optional<SymbolInfo> fileSymbolAt(const LoadedImage& image, uint64_t unslidAddress) {
    auto found = fileSymbols(image)->at(unslidAddress);
    if (!found) return std::nullopt;
    return makeInfo(image, found->second, found->first);
}

std::optional<SymbolInfo> symbolAt(const LoadedImage& image, uint64_t unslidAddress) {
    auto symbol = fileSymbolAt(image, unslidAddress);
    return symbol ? symbol : dynamicSymbolAt(image, unslidAddress);
}

std::optional<SymbolInfo> symbolForAddress(const void* address) {
    std::optional<SymbolInfo> symbol;
    withImageContaining(address, [&](const LoadedImage& image) {
        symbol = symbolAt(image, reinterpret_cast<uintptr_t>(address) - image.slide);
    });
    if (symbol) return symbol;
    // Outside the walk: dladdr takes the loader's lock, which a dlopen holds while it
    // waits for the walk's.
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr) return std::nullopt;
    auto base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    auto symbolAddress = reinterpret_cast<uintptr_t>(info.dli_saddr);
    return SymbolInfo{info.dli_sname, symbolAddress - base, symbolAddress};
}

std::optional<SymbolInfo> symbolNamed(const LoadedImage& image, std::string_view name) {
    if (auto tables = detail::dynamicTables(image)) {
        for (size_t i = 0; i < tables->symbolCount(); ++i) {
            const ElfW(Sym)& s = tables->symbols[i];
            const char* symbolName = tables->nameOf(i);
            if (symbolName != nullptr && isCodeOrDataSymbol(s.st_info, s.st_shndx) && name == symbolName) {
                return makeInfo(image, std::string(name), s.st_value);
            }
        }
    }
    auto value = fileSymbols(image)->valueOf(name);
    if (!value) return std::nullopt;
    return makeInfo(image, std::string(name), *value);
}

}  // namespace platform
