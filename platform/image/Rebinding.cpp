// The rebinding engine. The list of rebindings in force is kept newest first; a journal
// remembers, for every slot the engine changed, what it held before, so that a
// rebinding can be undone. Slots are only touched inside the loader's image walk, so a
// concurrent dlclose cannot unmap an image under the engine. Lock order: the image
// registry's lock, then the loader's walk lock, then the engine's lock; the engine
// never waits for the loader while holding its own lock.
#include "platform/image/Rebinding.h"

#include "platform/image/DynamicTables.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// GCC names a sanitizer build by macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVMO_SANITIZED_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVMO_SANITIZED_RUNTIME 1
#endif
#endif
#ifndef QVMO_SANITIZED_RUNTIME
#define QVMO_SANITIZED_RUNTIME 0
#endif
#if QVMO_SANITIZED_RUNTIME
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_AARCH64_GLOB_DAT;
#else
#error "symbol rebinding knows the GOT relocations of x86-64 and arm64 only"
#endif

// Page protections as /proc/self/maps tells them, read at most once per pass.
class PageProtections {
public:
    std::optional<int> of(uintptr_t address) {
        if (!mappings_) load();
        for (const Mapping& m : *mappings_) {
            if (address >= m.start && address < m.end) return m.protection;
        }
        return std::nullopt;
    }

private:
    struct Mapping {
        uintptr_t start;
        uintptr_t end;
        int protection;
    };

    void load() {
        mappings_.emplace();
        FILE* maps = std::fopen("/proc/self/maps", "re");
        if (maps == nullptr) return;
        // The file is formatted afresh at every read: a few large reads instead of one a page
        // cost a quarter less.
        std::vector<char> buffer(size_t{1} << 16);
        std::setvbuf(maps, buffer.data(), _IOFBF, buffer.size());
        char line[512];
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            if (auto mapping = parse(line)) mappings_->push_back(*mapping);
        }
        std::fclose(maps);
    }

    // "start-end perms ...", the addresses in lower-case hex. By hand: sscanf cost more
    // than all the rest of the start-up rebinding.
    static std::optional<Mapping> parse(const char* line) {
        uintptr_t start = 0, end = 0;
        const char* p = hex(line, start);
        if (p == nullptr || *p != '-') return std::nullopt;
        p = hex(p + 1, end);
        if (p == nullptr || *p != ' ' || p[1] == '\0' || p[2] == '\0' || p[3] == '\0') return std::nullopt;
        int protection = (p[1] == 'r' ? PROT_READ : 0) | (p[2] == 'w' ? PROT_WRITE : 0) | (p[3] == 'x' ? PROT_EXEC : 0);
        return Mapping{start, end, protection};
    }

    // The digits at p into value; the character after them, or nullptr when there are none.
    static const char* hex(const char* p, uintptr_t& value) {
        const char* begin = p;
        for (;; ++p) {
            const char c = *p;
            unsigned digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else {
                break;
            }
            value = value * 16 + digit;
        }
        return p == begin ? nullptr : p;
    }

    std::optional<std::vector<Mapping>> mappings_;
};

bool storeSlot(void** slot, void* value, PageProtections& protections) {
    auto address = reinterpret_cast<uintptr_t>(slot);
    auto protection = protections.of(address);
    if (!protection || (*protection & PROT_READ) == 0) return false;
    if (__atomic_load_n(slot, __ATOMIC_RELAXED) == value) return true;
    if ((*protection & PROT_WRITE) != 0) {
        __atomic_store_n(slot, value, __ATOMIC_RELEASE);
        return true;
    }
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (mprotect(page, pageSize, *protection | PROT_WRITE) != 0) return false;
    __atomic_store_n(slot, value, __ATOMIC_RELEASE);
    mprotect(page, pageSize, *protection);
    return true;
}

using ImageKey = std::pair<const void*, std::string>;
ImageKey keyOf(const LoadedImage& image) { return {image.header, image.path}; }

// The sanitizer runtime, where it is a library of its own (GCC's): its calls are its own
// work, not the program's. Its report symbolizes while it holds its thread registry's
// lock, opening and closing files through its GOT; a replacement reached from there runs
// instrumented code, which re-enters the runtime's report and waits on that lock forever.
const void* sanitizerRuntimeHeader() {
#if QVMO_SANITIZED_RUNTIME
    static const void* const header = [] () -> const void* {
        Dl_info runtime{}, self{};
        if (dladdr(reinterpret_cast<void*>(&__sanitizer_print_stack_trace), &runtime) == 0) return nullptr;
        if (dladdr(reinterpret_cast<void*>(&sanitizerRuntimeHeader), &self) == 0) return nullptr;
        // A runtime linked into the program (clang's default) shares the program's image.
        return runtime.dli_fbase == self.dli_fbase ? nullptr : runtime.dli_fbase;
    }();
    return header;
#else
    return nullptr;
#endif
}

bool isNeverRebound(const LoadedImage& image) {
    auto header = reinterpret_cast<unsigned long>(image.header);
    if (image.header != nullptr && image.header == sanitizerRuntimeHeader()) return true;
    return header == getauxval(AT_SYSINFO_EHDR) || header == getauxval(AT_BASE);
}

bool isImportSlot(const ElfW(Rela)& r) {
    const uint32_t type = ELF64_R_TYPE(r.r_info);
    return (type == kJumpSlot || type == kGlobalData) && ELF64_R_SYM(r.r_info) != 0;
}

// The import slots of `names` in the image. The start-up rebinding of every library
// read the name of every GOT relocation, and so paged in the whole string tables of the
// C++ libraries, whose own exported symbols fill their GOTs: a symbol the image defines
// (the GNU hash table's part) is passed over without its name unless the image defines
// one of `names`, and the relative relocations leading the list are not read at all.
template <typename Visit>
void forEachSlotOf(const LoadedImage& image, const std::vector<const char*>& names, Visit visit) {
    auto tables = detail::dynamicTables(image);
    if (!tables) return;
    size_t namedBelow = SIZE_MAX;
    if (tables->gnuHash != nullptr &&
        std::none_of(names.begin(), names.end(), [&](const char* name) { return tables->mayDefine(name); })) {
        namedBelow = tables->firstHashedSymbol();
    }
    // With a SysV hash table, which holds the imports too, the symbols of each name are
    // looked up first and the relocations compared by index: the other imports' names are
    // not read, which paged in most of the string table of an image that exports many
    // symbols (a third of a megabyte of the app's).
    std::vector<size_t> named;
    bool byIndex = true;
    for (const char* n : names) byIndex = byIndex && tables->symbolsNamed(n, named);
    auto walk = [&](const ElfW(Rela)* relocations, size_t from, size_t count) {
        for (size_t i = from; i < count; ++i) {
            const ElfW(Rela)& r = relocations[i];
            if (!isImportSlot(r) || ELF64_R_SYM(r.r_info) >= namedBelow) continue;
            if (byIndex && std::find(named.begin(), named.end(), ELF64_R_SYM(r.r_info)) == named.end()) continue;
            const char* name = tables->nameOf(ELF64_R_SYM(r.r_info));
            if (name == nullptr || name[0] == '\0') continue;
            if (std::none_of(names.begin(), names.end(), [&](const char* n) { return std::strcmp(n, name) == 0; })) {
                continue;
            }
            visit(name, reinterpret_cast<void**>(image.slide + r.r_offset));
        }
    };
    walk(tables->pltRelocations, 0, tables->pltRelocationCount);
    walk(tables->relocations, tables->relativeCount, tables->relocationCount);
}

struct Entry {
    std::string name;
    void* replacement;
};

struct Node {
    RebindingId id;
    std::vector<Entry> entries;
    std::optional<ImageKey> onlyImage;
};

struct JournalEntry {
    ImageKey image;
    std::string name;
    void* before;
};

struct Engine {
    std::mutex lock;  // guards every member
    std::list<Node> nodes;  // newest first
    std::map<void**, JournalEntry> journal;  // slots changed, with their value from before
    RebindingId nextId = 1;
    bool followsNewImages = false;  // the image-added callback is registered (or being so)

    void* replacementFor(const char* name, const ImageKey& image) const {
        for (const Node& node : nodes) {
            if (node.onlyImage && *node.onlyImage != image) continue;
            for (const Entry& entry : node.entries) {
                if (entry.name == name) return entry.replacement;
            }
        }
        return nullptr;
    }

    void applyLocked(const LoadedImage& image) {
        if (isNeverRebound(image)) return;
        ImageKey key = keyOf(image);
        std::vector<const char*> names;
        for (const Node& node : nodes) {
            if (node.onlyImage && *node.onlyImage != key) continue;
            for (const Entry& entry : node.entries) names.push_back(entry.name.c_str());
        }
        if (names.empty()) return;
        PageProtections protections;
        forEachSlotOf(image, names, [&](const char* name, void** slot) {
            void* replacement = replacementFor(name, key);
            if (replacement == nullptr) return;
            auto known = journal.find(slot);
            if (known == journal.end() || known->second.image != key) {
                void* before = __atomic_load_n(slot, __ATOMIC_RELAXED);
                journal.insert_or_assign(slot, JournalEntry{key, name, before});
            }
            storeSlot(slot, replacement, protections);
        });
    }

    // Applies the list to the loaded images that match (all when no key is given).
    void applyInWalk(const std::optional<ImageKey>& only) {
        if (!only) {
            forEachLoadedImage([&](const LoadedImage& image) {
                std::lock_guard guard(lock);
                applyLocked(image);
                return false;
            });
            return;
        }
        // Each image loaded at start-up comes here on its own: only the images with its
        // header are described, not the whole list each time.
        forEachLoadedImageWithHeader(only->first, [&](const LoadedImage& image) {
            if (keyOf(image) != *only) return false;
            std::lock_guard guard(lock);
            applyLocked(image);
            return true;
        });
    }
};

Engine& engine() {
    static Engine* e = new Engine;  // never destroyed: slots may point into it during exit
    return *e;
}

std::optional<std::vector<Entry>> validated(std::span<const Rebinding> entries) {
    if (entries.empty()) return std::nullopt;
    std::vector<Entry> copies;
    std::vector<std::pair<void**, void*>> originals;
    for (const Rebinding& r : entries) {
        if (r.name == nullptr || r.name[0] == '\0' || r.replacement == nullptr) return std::nullopt;
        if (r.original != nullptr) {
            void* found = dlsym(RTLD_DEFAULT, r.name);
            if (found == nullptr || found == r.replacement) found = dlsym(RTLD_NEXT, r.name);
            if (found == nullptr || found == r.replacement) return std::nullopt;
            originals.emplace_back(r.original, found);
        }
        copies.push_back({r.name, r.replacement});
    }
    // Stored before any slot changes: a replacement may be called the moment it is bound.
    for (auto& [where, function] : originals) __atomic_store_n(where, function, __ATOMIC_RELEASE);
    return copies;
}

}  // namespace

void forEachImportSlot(const LoadedImage& image, const std::function<void(const char* name, void** slot)>& visit) {
    auto tables = detail::dynamicTables(image);
    if (!tables) return;
    auto walk = [&](const ElfW(Rela)* relocations, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const ElfW(Rela)& r = relocations[i];
            uint32_t type = ELF64_R_TYPE(r.r_info);
            size_t symbol = ELF64_R_SYM(r.r_info);
            if ((type != kJumpSlot && type != kGlobalData) || symbol == 0) continue;
            const char* name = tables->nameOf(symbol);
            if (name == nullptr || name[0] == '\0') continue;
            visit(name, reinterpret_cast<void**>(image.slide + r.r_offset));
        }
    };
    walk(tables->pltRelocations, tables->pltRelocationCount);
    walk(tables->relocations, tables->relocationCount);
}

bool writeImportSlot(void** slot, void* value) {
    PageProtections protections;
    return storeSlot(slot, value, protections);
}

RebindingId rebindSymbols(std::span<const Rebinding> entries) {
    auto copies = validated(entries);
    if (!copies) return 0;
    Engine& e = engine();
    RebindingId id;
    bool registerFollower;
    {
        std::lock_guard guard(e.lock);
        id = e.nextId++;
        e.nodes.push_front({id, std::move(*copies), std::nullopt});
        registerFollower = !std::exchange(e.followsNewImages, true);
    }
    if (registerFollower) {
        // Reports every image loaded now at once, and each later one as it comes.
        registerImageAddedCallback([](const LoadedImage& image) { engine().applyInWalk(keyOf(image)); });
    } else {
        e.applyInWalk(std::nullopt);
    }
    return id;
}

RebindingId rebindSymbolsInImage(const LoadedImage& image, std::span<const Rebinding> entries) {
    auto copies = validated(entries);
    if (!copies) return 0;
    Engine& e = engine();
    RebindingId id;
    {
        std::lock_guard guard(e.lock);
        id = e.nextId++;
        e.nodes.push_front({id, std::move(*copies), keyOf(image)});
    }
    e.applyInWalk(keyOf(image));
    return id;
}

bool undoRebinding(RebindingId id) {
    Engine& e = engine();
    std::set<void**> journaled;
    {
        std::lock_guard guard(e.lock);
        auto node = std::find_if(e.nodes.begin(), e.nodes.end(), [&](const Node& n) { return n.id == id; });
        if (node == e.nodes.end()) return false;
        e.nodes.erase(node);
        for (const auto& entry : e.journal) journaled.insert(entry.first);
    }
    // Each changed slot of a loaded image gets the newest remaining replacement, or its
    // value from before.
    std::set<ImageKey> present;
    forEachLoadedImage([&](const LoadedImage& image) {
        ImageKey key = keyOf(image);
        std::lock_guard guard(e.lock);
        PageProtections protections;
        for (auto it = e.journal.begin(); it != e.journal.end();) {
            auto& [slot, record] = *it;
            if (record.image != key) {
                ++it;
            } else if (void* replacement = e.replacementFor(record.name.c_str(), key)) {
                storeSlot(slot, replacement, protections);
                ++it;
            } else {
                storeSlot(slot, record.before, protections);
                it = e.journal.erase(it);
            }
        }
        present.insert(std::move(key));
        return false;
    });
    // Records of images unloaded since: their memory is gone. Records made during the
    // walk (images loaded meanwhile) are not among those looked at.
    std::lock_guard guard(e.lock);
    for (void** slot : journaled) {
        auto it = e.journal.find(slot);
        if (it != e.journal.end() && present.count(it->second.image) == 0) e.journal.erase(it);
    }
    return true;
}

}  // namespace platform
