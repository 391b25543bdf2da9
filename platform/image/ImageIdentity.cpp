// Build ids, text ranges and architecture names from the program headers and notes
// that the loader mapped; nothing here opens a file.
#include "platform/image/ImageIdentity.h"

#include <elf.h>

#include <cstdio>

namespace platform {

namespace {

size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace

std::span<const uint8_t> imageBuildId(const LoadedImage& image) {
    for (uint16_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& p = image.phdrs[i];
        if (p.p_type != PT_NOTE) continue;
        const auto* at = reinterpret_cast<const uint8_t*>(image.slide + p.p_vaddr);
        const uint8_t* end = at + p.p_memsz;
        // Notes are 4-byte aligned on every platform we build for (ELF64 included).
        while (static_cast<size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const uint8_t* name = at + sizeof(ElfW(Nhdr));
            const uint8_t* desc = name + align4(note->n_namesz);
            if (desc > end || static_cast<size_t>(end - desc) < note->n_descsz) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && name[0] == 'G' && name[1] == 'N' &&
                name[2] == 'U' && name[3] == '\0') {
                return {desc, note->n_descsz};
            }
            at = desc + align4(note->n_descsz);
        }
    }
    return {};
}

std::optional<std::string> uuidText(std::span<const uint8_t> id) {
    if (id.size() < 16) return std::nullopt;
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id[0],
                  id[1], id[2], id[3], id[4], id[5], id[6], id[7], id[8], id[9], id[10], id[11], id[12], id[13],
                  id[14], id[15]);
    return std::string(text);
}

std::optional<std::string> imageUUID(const LoadedImage& image) {
    return uuidText(imageBuildId(image));
}

AddressRange imageTextRange(const LoadedImage& image) {
    for (uint16_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& p = image.phdrs[i];
        if (p.p_type == PT_LOAD && (p.p_flags & PF_X) != 0) return {p.p_vaddr, p.p_vaddr + p.p_memsz};
    }
    return {};
}

AddressRange imageLoadedTextRange(const LoadedImage& image) {
    AddressRange range = imageTextRange(image);
    if (range == AddressRange{}) return range;
    return {range.start + image.slide, range.end + image.slide};
}

std::string_view architectureName(uint16_t elfMachine) {
    switch (elfMachine) {
        case EM_X86_64: return "x86_64";
        case EM_AARCH64: return "arm64";
        case EM_386: return "i386";
        case EM_ARM: return "armv7";
        default: return {};
    }
}

std::string_view imageArchitectureName(const LoadedImage& image) {
    return image.header != nullptr ? architectureName(image.header->e_machine) : std::string_view();
}

std::string_view processArchitectureName() {
    static const std::string_view name = [] {
        auto main = mainImage();
        return main ? imageArchitectureName(*main) : std::string_view();
    }();
    return name;
}

}  // namespace platform
