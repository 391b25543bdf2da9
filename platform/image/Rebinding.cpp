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

uintptr_t pageSize() {
    static const auto size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The protection of the page at `address` in the image as the loader leaves it: its
// PT_LOAD segment's flags, and read-only over the PT_GNU_RELRO pages, which the loader
// protects once relocated (whole pages only: a last partial page stays writable).
// Nothing when the address is in none of the image's segments. Taken from the program
// headers rather than /proc/self/maps, which the kernel formats afresh at every read.
std::optional<int> loadedProtection(const LoadedImage& image, uintptr_t address) {
    std::optional<int> protection;
    for (uint16_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& p = image.phdrs[i];
        const uintptr_t start = image.slide + p.p_vaddr;
        if (p.p_type != PT_LOAD || address < start || address - start >= p.p_memsz) continue;
        protection = ((p.p_flags & PF_R) != 0 ? PROT_READ : 0) | ((p.p_flags & PF_W) != 0 ? PROT_WRITE : 0) |
                     ((p.p_flags & PF_X) != 0 ? PROT_EXEC : 0);
    }
    if (!protection) return std::nullopt;
    for (uint16_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& p = image.phdrs[i];
        if (p.p_type != PT_GNU_RELRO) continue;
        const uintptr_t start = (image.slide + p.p_vaddr) & ~(pageSize() - 1);
        const uintptr_t end = (image.slide + p.p_vaddr + p.p_memsz) & ~(pageSize() - 1);
        if (address >= start && address < end) return PROT_READ;
    }
    return protection;
}

// Stores gathered for one image, made a run of pages at a time: one mprotect to make a
// read-only run writable and one to restore it, however many slots it holds.
class SlotStores {
public:
    explicit SlotStores(const LoadedImage& image) : image_(image) {}

    void add(void** slot, void* value) { stores_.push_back({slot, value}); }

    // Makes the stores; false when a slot is outside the image's readable segments or its
    // page's protection cannot be changed (that slot keeps its value).
    bool flush() {
        std::sort(stores_.begin(), stores_.end(), [](const Store& a, const Store& b) { return a.slot < b.slot; });
        bool all = true;
        for (size_t first = 0; first < stores_.size();) {
            const uintptr_t page = pageOf(stores_[first].slot);
            const auto protection = loadedProtection(image_, reinterpret_cast<uintptr_t>(stores_[first].slot));
            size_t last = first + 1;
            uintptr_t lastPage = page;
            while (last < stores_.size()) {
                const uintptr_t next = pageOf(stores_[last].slot);
                if (next > lastPage + pageSize() ||
                    (next != lastPage &&
                     loadedProtection(image_, reinterpret_cast<uintptr_t>(stores_[last].slot)) != protection)) {
                    break;
                }
                lastPage = next;
                ++last;
            }
            all = storeRun(first, last, page, lastPage + pageSize(), protection) && all;
            first = last;
        }
        stores_.clear();
        return all;
    }

private:
    struct Store {
        void** slot;
        void* value;
    };

    static uintptr_t pageOf(void** slot) { return reinterpret_cast<uintptr_t>(slot) & ~(pageSize() - 1); }

    bool storeRun(size_t first, size_t last, uintptr_t begin, uintptr_t end, std::optional<int> protection) {
        if (!protection || (*protection & PROT_READ) == 0) return false;
        const bool changes = std::any_of(stores_.begin() + first, stores_.begin() + last, [](const Store& s) {
            return __atomic_load_n(s.slot, __ATOMIC_RELAXED) != s.value;
        });
        if (!changes) return true;
        void* range = reinterpret_cast<void*>(begin);
        const bool writable = (*protection & PROT_WRITE) != 0;
        if (!writable && mprotect(range, end - begin, *protection | PROT_WRITE) != 0) return false;
        for (size_t i = first; i < last; ++i) __atomic_store_n(stores_[i].slot, stores_[i].value, __ATOMIC_RELEASE);
        if (!writable) mprotect(range, end - begin, *protection);
        return true;
    }

    const LoadedImage& image_;
    std::vector<Store> stores_;
};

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
    static const unsigned long vdso = getauxval(AT_SYSINFO_EHDR), loader = getauxval(AT_BASE);
    auto header = reinterpret_cast<unsigned long>(image.header);
    if (image.header != nullptr && image.header == sanitizerRuntimeHeader()) return true;
    return header == vdso || header == loader;
}

// Gives back the pages wholly inside the image's SysV hash table once its lookups are
// done. The dynamic linker reads the GNU table when there is one and nothing else reads
// this one, yet the lookups' scattered reads, mapped in 64 KB windows, left the whole table
// resident (a sixth of a megabyte of the app's). Only a table in file-backed bytes of a
// segment the image never writes is given back: its pages fault in again from the file.
void giveBackSysvHash(const LoadedImage& image, const detail::DynamicTables& tables) {
    if (tables.sysvHash == nullptr || tables.gnuHash == nullptr) return;
    const auto begin = reinterpret_cast<uintptr_t>(tables.sysvHash);
    const uintptr_t end = begin + tables.sysvHashBytes();
    const bool readOnlyFileBytes = std::any_of(image.phdrs, image.phdrs + image.phnum, [&](const ElfW(Phdr)& p) {
        const uintptr_t start = image.slide + p.p_vaddr;
        return p.p_type == PT_LOAD && (p.p_flags & PF_W) == 0 && begin >= start && end <= start + p.p_filesz;
    });
    const uintptr_t first = (begin + pageSize() - 1) & ~(pageSize() - 1);
    const uintptr_t last = end & ~(pageSize() - 1);
    if (readOnlyFileBytes && last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool isImportSlot(const ElfW(Rela)& r) {
    const uint32_t type = ELF64_R_TYPE(r.r_info);
    return (type == kJumpSlot || type == kGlobalData) && ELF64_R_SYM(r.r_info) != 0;
}

// The import slots of `names` in the image. The symbols of those names are looked up
// through the image's hash tables first and the relocations compared by symbol index: an
// image with none of them (nearly every library, for the loader hooks) has its relocations
// not read at all, and of its other symbols only a few names along a hash chain, or an
// import's first byte, are read. Only an image with neither hash table has every
// relocation's name compared.
template <typename Visit>
void forEachSlotOf(const LoadedImage& image, const std::vector<const char*>& names, Visit visit) {
    auto tables = detail::dynamicTables(image);
    if (!tables) return;
    std::vector<size_t> named;
    const bool byIndex = tables->symbolsNamed(names, named);
    giveBackSysvHash(image, *tables);
    if (byIndex && named.empty()) return;
    // The relocations of those symbols are picked out in a loop that calls nothing, so that it
    // runs in registers over the tens of thousands of relocations of the large libraries.
    std::vector<const ElfW(Rela)*> picked;
    auto walk = [&](const ElfW(Rela)* relocations, size_t from, size_t count) {
        if (byIndex) {
            picked.clear();
            const size_t* const first = named.data();
            const size_t* const last = first + named.size();
            // The low bits of the symbols' indices: one test passes over nearly every other relocation.
            uint64_t lowBits = 0;
            for (const size_t* n = first; n != last; ++n) lowBits |= uint64_t{1} << (*n % 64);
            for (size_t i = from; i < count; ++i) {
                const size_t symbol = ELF64_R_SYM(relocations[i].r_info);
                if (((lowBits >> (symbol % 64)) & 1) == 0) continue;
                const size_t* n = first;
                while (n != last && *n != symbol) ++n;
                if (n != last) picked.push_back(&relocations[i]);
            }
            for (const ElfW(Rela)* r : picked) {
                if (!isImportSlot(*r)) continue;
                const char* name = tables->nameOf(ELF64_R_SYM(r->r_info));
                if (name == nullptr || name[0] == '\0') continue;
                visit(name, reinterpret_cast<void**>(image.slide + r->r_offset));
            }
            return;
        }
        for (size_t i = from; i < count; ++i) {
            const ElfW(Rela)& r = relocations[i];
            if (!isImportSlot(r)) continue;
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

    std::vector<const char*> names;  // applyLocked's list, kept for its memory

    static bool appliesTo(const Node& node, const LoadedImage& image) {
        return !node.onlyImage || (node.onlyImage->first == image.header && node.onlyImage->second == image.path);
    }

    void* replacementFor(const char* name, const LoadedImage& image) const {
        for (const Node& node : nodes) {
            if (!appliesTo(node, image)) continue;
            for (const Entry& entry : node.entries) {
                if (entry.name == name) return entry.replacement;
            }
        }
        return nullptr;
    }

    void applyLocked(const LoadedImage& image) {
        // An image another thread is loading comes back once loaded, through the dlopen hook.
        if (isNeverRebound(image) || !image.isRelocated()) return;
        names.clear();
        for (const Node& node : nodes) {
            if (!appliesTo(node, image)) continue;
            for (const Entry& entry : node.entries) names.push_back(entry.name.c_str());
        }
        if (names.empty()) return;
        std::optional<ImageKey> key;  // made for the few images that hold one of the names
        SlotStores stores(image);
        forEachSlotOf(image, names, [&](const char* name, void** slot) {
            void* replacement = replacementFor(name, image);
            if (replacement == nullptr) return;
            if (!key) key = keyOf(image);
            auto known = journal.find(slot);
            if (known == journal.end() || known->second.image != *key) {
                void* before = __atomic_load_n(slot, __ATOMIC_RELAXED);
                journal.insert_or_assign(slot, JournalEntry{*key, name, before});
            }
            stores.add(slot, replacement);
        });
        stores.flush();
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
        // Each image loaded later comes here on its own: only the images with its header
        // are described, not the whole list each time.
        forEachLoadedImageWithHeader(only->first, [&](const LoadedImage& image) {
            if (keyOf(image) != *only) return false;
            std::lock_guard guard(lock);
            applyLocked(image);
            return true;
        });
    }
};

// Set while this thread registers the engine's image-added callback.
thread_local bool tlsRegisteringFollower = false;

Engine& engine() {
    // Never destroyed: slots may point into it during exit. The sanitizer runtime's image is
    // found first, outside any walk: dladdr takes the loader's lock, which a dlopen on another
    // thread holds while it waits for the image list that a walk holds.
    static Engine* e = (static_cast<void>(sanitizerRuntimeHeader()), new Engine);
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
    bool written = false;
    withImageContaining(slot, [&](const LoadedImage& image) {
        SlotStores stores(image);
        stores.add(slot, value);
        written = stores.flush();
    });
    return written;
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
        // Reports each image loaded later as it comes. The images loaded now, shown to the
        // callback at once on this thread, are left to the one walk below: looking each one up
        // in a walk of its own walked the whole list once an image.
        tlsRegisteringFollower = true;
        registerImageAddedCallback([](const LoadedImage& image) {
            if (!tlsRegisteringFollower) engine().applyInWalk(keyOf(image));
        });
        tlsRegisteringFollower = false;
    }
    e.applyInWalk(std::nullopt);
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
        if (!image.isRelocated()) return false;  // not one the records are of
        ImageKey key = keyOf(image);
        std::lock_guard guard(e.lock);
        SlotStores stores(image);
        for (auto it = e.journal.begin(); it != e.journal.end();) {
            auto& [slot, record] = *it;
            if (record.image != key) {
                ++it;
            } else if (void* replacement = e.replacementFor(record.name.c_str(), image)) {
                stores.add(slot, replacement);
                ++it;
            } else {
                stores.add(slot, record.before);
                it = e.journal.erase(it);
            }
        }
        stores.flush();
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
