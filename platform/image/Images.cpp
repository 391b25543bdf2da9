// Image list over dl_iterate_phdr and the image-added registry. New images are found
// by comparing the loader's add/remove counters and a set of images already reported;
// hooks on dlopen and dlclose, installed through symbol rebinding, make the comparison
// right after every load and unload made through them.
#include "platform/image/Images.h"

#include "platform/image/Rebinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace platform {

namespace {

// Never destroyed: the agent's hang and crash samplers name images while the process exits.
const std::string& mainExecutablePath() {
    static const auto* path = [] {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return new std::string(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string());
    }();
    return *path;
}

const ElfW(Ehdr)* mappedHeader(uintptr_t slide, const ElfW(Phdr)* phdrs, uint16_t phnum) {
    for (uint16_t i = 0; i < phnum; ++i) {
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_offset == 0) {
            auto* header = reinterpret_cast<const ElfW(Ehdr)*>(slide + phdrs[i].p_vaddr);
            return std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 ? header : nullptr;
        }
    }
    return nullptr;
}

// The length of an image's name as the loader lists it. The loader writes the name before
// it lists the image, under the write lock that dl_iterate_phdr holds through the walk, so
// a read in the walk comes after the write. ThreadSanitizer cannot see that lock (the
// loader is not instrumented): its dl_iterate_phdr forgets the writes to the name's bytes
// in whole 8-byte cells, which leaves the terminating NUL of a name whose length is a
// multiple of 8, and a scan for it was reported as racing with the loader's allocation of
// the name. So the scan is not instrumented; volatile keeps it from becoming a strlen call,
// which the sanitizer intercepts. The bytes themselves are then copied as usual.
__attribute__((no_sanitize("thread"))) size_t loaderNameLength(const volatile char* name) {
    size_t length = 0;
    while (name[length] != '\0') ++length;
    return length;
}

// Fills in an image, reusing the memory its texts already hold.
void describeInto(LoadedImage& image, const dl_phdr_info& info, bool first) {
    bool unnamed = info.dlpi_name == nullptr || info.dlpi_name[0] == '\0';
    if (first && unnamed) {
        image.path = mainExecutablePath();
    } else if (unnamed) {
        image.path.clear();
    } else {
        image.path.assign(info.dlpi_name, loaderNameLength(info.dlpi_name));
    }
    size_t slash = image.path.rfind('/');
    image.name.assign(image.path, slash == std::string::npos ? 0 : slash + 1);
    image.slide = info.dlpi_addr;
    image.phdrs = info.dlpi_phdr;
    image.phnum = info.dlpi_phnum;
    image.header = mappedHeader(image.slide, image.phdrs, image.phnum);
}

LoadedImage describe(const dl_phdr_info& info, bool first) {
    LoadedImage image;
    describeInto(image, info, first);
    return image;
}

struct LoaderCounters {
    unsigned long long adds = 0;
    unsigned long long subs = 0;
    bool operator==(const LoaderCounters&) const = default;
};

LoaderCounters loaderCounters() {
    LoaderCounters counters;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* c = static_cast<LoaderCounters*>(data);
            c->adds = info->dlpi_adds;
            c->subs = info->dlpi_subs;
            return 1;
        },
        &counters);
    return counters;
}

using ImageList = std::shared_ptr<const std::vector<LoadedImage>>;

// Orders images by header, then path: an image is reported once per (header, path).
bool reportedBefore(const LoadedImage* a, const LoadedImage* b) {
    return a->header != b->header ? a->header < b->header : a->path < b->path;
}

// The registry of image-added callbacks. The recursive lock guards every member and
// serialises delivery; it is recursive because a callback may load an image, whose
// dlopen hook comes back here on the same thread.
struct Registry {
    std::recursive_mutex lock;
    std::deque<ImageAddedCallback> callbacks;  // a deque: a running callback may register another
    ImageList reported = std::make_shared<const std::vector<LoadedImage>>();  // the list as last described
    std::optional<LoaderCounters> counters;

    // The current list and the images in it not reported before (reported now). The list is
    // described afresh only when the loader's counters moved since the last look: the first
    // registration of all comes right after the one the loader hooks' rebinding makes.
    std::pair<ImageList, std::vector<const LoadedImage*>> scanLocked() {
        const LoaderCounters now = loaderCounters();
        if (counters && *counters == now) return {reported, {}};
        // An image another thread is still loading is left to a later look, which the
        // counters alone, moved already, would skip. It is asked inside the walk: outside,
        // another thread's dlclose may have unmapped what its description points into.
        std::vector<LoadedImage> images;
        bool loading = false;
        forEachLoadedImage([&](const LoadedImage& image) {
            if (image.isRelocated()) images.push_back(image);
            else loading = true;
            return false;
        });
        if (loading) counters.reset();
        else counters = now;
        ImageList all = std::make_shared<const std::vector<LoadedImage>>(std::move(images));
        std::vector<const LoadedImage*> before;
        before.reserve(reported->size());
        for (const LoadedImage& image : *reported) before.push_back(&image);
        std::sort(before.begin(), before.end(), reportedBefore);
        std::vector<const LoadedImage*> fresh;  // into the list, which the caller holds
        for (const LoadedImage& image : *all) {
            if (!std::binary_search(before.begin(), before.end(), &image, reportedBefore)) fresh.push_back(&image);
        }
        reported = all;  // an unloaded image is reported again if it comes back
        return {std::move(all), std::move(fresh)};
    }

    void deliverLocked(const std::vector<const LoadedImage*>& images, size_t callbackCount) {
        for (const LoadedImage* image : images) {
            for (size_t i = 0; i < callbackCount; ++i) callbacks[i](*image);
        }
    }
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: hooks may run during exit
    return *r;
}

// Set by the rebinding engine (release) before any slot leads to the hooks.
void* (*gRealDlopen)(const char*, int) = nullptr;
int (*gRealDlclose)(void*) = nullptr;

void* dlopenThenNotice(const char* file, int mode) {
    void* handle = __atomic_load_n(&gRealDlopen, __ATOMIC_ACQUIRE)(file, mode);
    if (handle != nullptr) noticeNewImages();
    return handle;
}

// Forgets unloaded images at once, so that one loaded again is reported again (its
// fresh GOT needs rebinding).
int dlcloseThenNotice(void* handle) {
    int rc = __atomic_load_n(&gRealDlclose, __ATOMIC_ACQUIRE)(handle);
    noticeNewImages();
    return rc;
}

void installLoaderHooks() {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    const Rebinding hooks[] = {
        {"dlopen", reinterpret_cast<void*>(&dlopenThenNotice), reinterpret_cast<void**>(&gRealDlopen)},
        {"dlclose", reinterpret_cast<void*>(&dlcloseThenNotice), reinterpret_cast<void**>(&gRealDlclose)},
    };
    rebindSymbols(hooks);
}

template <typename Visit>
void forEachImage(Visit visit) {
    struct Walk {
        Visit* visit;
        bool first = true;
    } walk{&visit};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* w = static_cast<Walk*>(data);
            bool stop = (*w->visit)(*info, w->first);
            w->first = false;
            return stop ? 1 : 0;
        },
        &walk);
}

std::optional<LoadedImage> findImage(const std::function<bool(const LoadedImage&)>& match) {
    std::optional<LoadedImage> found;
    forEachLoadedImage([&](const LoadedImage& image) {
        if (!match(image)) return false;
        found = image;
        return true;
    });
    return found;
}

std::optional<LoadedImage> imageAt(uint32_t index) {
    uint32_t i = 0;
    return findImage([&](const LoadedImage&) { return i++ == index; });
}

}  // namespace

bool LoadedImage::contains(const void* address) const {
    auto a = reinterpret_cast<uintptr_t>(address);
    for (uint16_t i = 0; i < phnum; ++i) {
        const ElfW(Phdr)& p = phdrs[i];
        if (p.p_type == PT_LOAD && a >= slide + p.p_vaddr && a - (slide + p.p_vaddr) < p.p_memsz) return true;
    }
    return false;
}

// The loader adds a loaded image to its address index only after relocating it.
bool LoadedImage::isRelocated() const {
    for (uint16_t i = 0; i < phnum; ++i) {
        if (phdrs[i].p_type != PT_LOAD) continue;
        dl_find_object found{};
        return _dl_find_object(reinterpret_cast<void*>(slide + phdrs[i].p_vaddr), &found) == 0;
    }
    return false;
}

std::vector<LoadedImage> loadedImages() {
    std::vector<LoadedImage> images;
    forEachImage([&](const dl_phdr_info& info, bool first) {
        images.push_back(describe(info, first));
        return false;
    });
    return images;
}

// One description is filled in for each image in turn: its texts are allocated for the
// first few images only, not twice for every image of every walk.
void forEachLoadedImage(const std::function<bool(const LoadedImage&)>& visit) {
    LoadedImage image;
    forEachImage([&](const dl_phdr_info& info, bool first) {
        describeInto(image, info, first);
        return visit(image);
    });
}

void forEachLoadedImageWithHeader(const void* header, const std::function<bool(const LoadedImage&)>& visit) {
    LoadedImage image;
    forEachImage([&](const dl_phdr_info& info, bool first) {
        if (mappedHeader(info.dlpi_addr, info.dlpi_phdr, info.dlpi_phnum) != header) return false;
        describeInto(image, info, first);
        return visit(image);
    });
}

bool withImageContaining(const void* address, const std::function<void(const LoadedImage&)>& use) {
    bool found = false;
    forEachLoadedImage([&](const LoadedImage& image) {
        if (!image.contains(address)) return false;
        use(image);
        found = true;
        return true;
    });
    return found;
}

std::optional<LoadedImage> mainImage() { return imageAt(0); }

std::optional<LoadedImage> imageContaining(const void* address) {
    return findImage([&](const LoadedImage& image) { return image.contains(address); });
}

std::optional<LoadedImage> imageWithHeader(const void* header) {
    if (header == nullptr) return std::nullopt;
    return findImage([&](const LoadedImage& image) { return image.header == header; });
}

void registerImageAddedCallback(ImageAddedCallback callback) {
    installLoaderHooks();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto [all, fresh] = r.scanLocked();
    r.deliverLocked(fresh, r.callbacks.size());
    r.callbacks.push_back(std::move(callback));
    ImageAddedCallback& added = r.callbacks.back();
    for (const LoadedImage& image : *all) added(image);
}

void noticeNewImages() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Callbacks registered while these run were shown the fresh images already.
    size_t callbackCount = r.callbacks.size();
    auto [all, fresh] = r.scanLocked();  // holds the list that fresh points into
    r.deliverLocked(fresh, callbackCount);
}

uint32_t _dyld_image_count() {
    uint32_t count = 0;
    forEachImage([&](const dl_phdr_info&, bool) {
        ++count;
        return false;
    });
    return count;
}

const ElfW(Ehdr)* _dyld_get_image_header(uint32_t index) {
    auto image = imageAt(index);
    return image ? image->header : nullptr;
}

intptr_t _dyld_get_image_vmaddr_slide(uint32_t index) {
    auto image = imageAt(index);
    return image ? static_cast<intptr_t>(image->slide) : 0;
}

const char* _dyld_get_image_name(uint32_t index) {
    auto image = imageAt(index);
    if (!image) return nullptr;
    // Interned so that the text outlives the image, as callers keep it.
    static std::mutex namesLock;  // guards names
    static auto* names = new std::set<std::string>;
    std::lock_guard guard(namesLock);
    return names->insert(image->path).first->c_str();
}

void _dyld_register_func_for_add_image(void (*func)(const ElfW(Ehdr)* header, intptr_t slide)) {
    registerImageAddedCallback(
        [func](const LoadedImage& image) { func(image.header, static_cast<intptr_t>(image.slide)); });
}

}  // namespace platform
