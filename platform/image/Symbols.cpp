// Symbol lookup. The in-memory path walks .dynsym through PT_DYNAMIC; the file path
// reads the symbol table once per image with libelf into a table sorted by value.
#include "platform/image/Symbols.h"

#include "platform/image/DynamicTables.h"
#include "platform/image/ImageIdentity.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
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

// The qualifying symbols of one file, sorted by value; equal values keep file order.
struct FileSymbolTable {
    struct Entry {
        uint64_t value;
        size_t nameOffset;
    };
    std::vector<Entry> entries;
    std::string names;

    std::optional<std::pair<uint64_t, const char*>> at(uint64_t address) const {
        auto after = std::upper_bound(entries.begin(), entries.end(), address,
                                      [](uint64_t a, const Entry& e) { return a < e.value; });
        if (after == entries.begin()) return std::nullopt;
        uint64_t value = std::prev(after)->value;
        auto first = std::lower_bound(entries.begin(), after, value,
                                      [](const Entry& e, uint64_t v) { return e.value < v; });
        return std::pair{value, names.c_str() + first->nameOffset};
    }

    std::optional<uint64_t> valueOf(std::string_view name) const {
        for (const Entry& e : entries) {
            if (names.c_str() + e.nameOffset == name) return e.value;
        }
        return std::nullopt;
    }
};

struct ElfFile {
    int fd = -1;
    Elf* elf = nullptr;
    explicit ElfFile(const std::string& path) {
        if (elf_version(EV_CURRENT) == EV_NONE) return;
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) elf = elf_begin(fd, ELF_C_READ, nullptr);
    }
    ~ElfFile() {
        if (elf != nullptr) elf_end(elf);
        if (fd >= 0) close(fd);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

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

    // The qualifying symbols of the first section of that type.
    bool readSymbols(Elf64_Word type, FileSymbolTable& table) const {
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr shdr;
            if (gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != type || shdr.sh_entsize == 0) continue;
            Elf_Data* data = elf_getdata(scn, nullptr);
            size_t count = shdr.sh_size / shdr.sh_entsize;
            for (size_t i = 0; data != nullptr && i < count; ++i) {
                GElf_Sym sym;
                if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) break;
                if (!isCodeOrDataSymbol(sym.st_info, sym.st_shndx)) continue;
                const char* name = elf_strptr(elf, shdr.sh_link, sym.st_name);
                if (name == nullptr || name[0] == '\0') continue;
                table.entries.push_back({sym.st_value, table.names.size()});
                table.names.append(name).push_back('\0');
            }
            return true;
        }
        return false;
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
    std::stable_sort(table->entries.begin(), table->entries.end(),
                     [](const auto& a, const auto& b) { return a.value < b.value; });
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
