// The executable images (ELF objects) loaded in this process: the list, in the
// platform's order, and the image-added notification that reports every image once.
#pragma once

#include <link.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One loaded ELF object as the dynamic linker describes it.
struct LoadedImage {
    std::string path;  // absolute file path; the main executable's comes from /proc/self/exe
    std::string name;  // last path component
    uintptr_t slide = 0;  // load bias: in-memory address = file virtual address + slide
    const ElfW(Ehdr)* header = nullptr;  // the ELF header as mapped (first PT_LOAD at offset 0)
    const ElfW(Phdr)* phdrs = nullptr;
    uint16_t phnum = 0;

    // Whether the address lies inside one of the image's PT_LOAD segments.
    // Async-signal-safe.
    bool contains(const void* address) const;

    // Whether the loader has finished relocating the image and protected the pages it
    // makes read-only after relocation. An image that another thread is loading is in the
    // list before then: a slot written there is overwritten, or its page made read-only
    // under the loader's own writes. Async-signal-safe.
    bool isRelocated() const;
};

// Index 0 is the main executable, the others follow in load order (the vDSO and the
// dynamic linker included). Not async-signal-safe (allocates).
std::vector<LoadedImage> loadedImages();
// Visits the images in list order while the loader holds them in place: none of them
// is unmapped before the walk ends (dlclose takes an image out of the list, under the
// lock the walk holds, before unmapping it). visit returns true to stop; the image it is
// given is valid for that call only (copy it to keep it). Inside visit, do not load or
// unload images nor wait for a thread that may.
void forEachLoadedImage(const std::function<bool(const LoadedImage&)>& visit);
// The same walk, visiting only the images whose header is at `header`.
void forEachLoadedImageWithHeader(const void* header, const std::function<bool(const LoadedImage&)>& visit);
// The same walk, visiting only the image that holds `address`; false when none does.
// What is read from an image's mapping (its notes, tables, symbols) is read in `use`.
bool withImageContaining(const void* address, const std::function<void(const LoadedImage&)>& use);
std::optional<LoadedImage> mainImage();
std::optional<LoadedImage> imageContaining(const void* address);
std::optional<LoadedImage> imageWithHeader(const void* header);

// Image-added notification. A callback is called at once, on the registering thread,
// for every image already loaded, and later for each image that appears, on the thread
// that notices it. Images are noticed by hooks on dlopen and dlclose that are installed
// in every loaded image (by symbol rebinding) when the first callback is registered,
// and at every call of noticeNewImages(). Each image (header and path) is reported once
// per load; one unloaded and loaded again is reported again. An image is reported
// once relocated (one that another thread is loading waits for the next look), and one
// loaded through the hook after its constructors have run. Through the hook, dlopen
// searches paths as the hook's image would (its RUNPATH, not the caller's).
// Callbacks are never removed. They run one at a time under a process-wide recursive
// lock: a callback may load an image itself (it is reported at once), but one that
// loads images while another thread's library constructor loads one can deadlock with
// it, so keep callbacks to inspecting and patching images. Not async-signal-safe.
using ImageAddedCallback = std::function<void(const LoadedImage&)>;
void registerImageAddedCallback(ImageAddedCallback callback);
// Reports the images that appeared since the last look (cheap when none did).
void noticeNewImages();

// The image services under the platform's own names, over the list above. Index 0 is
// the main executable; an index past the end gives nullptr / 0. Image names stay valid
// for the life of the process.
uint32_t _dyld_image_count();
const ElfW(Ehdr)* _dyld_get_image_header(uint32_t index);
intptr_t _dyld_get_image_vmaddr_slide(uint32_t index);
const char* _dyld_get_image_name(uint32_t index);
void _dyld_register_func_for_add_image(void (*func)(const ElfW(Ehdr)* header, intptr_t slide));

}  // namespace platform
