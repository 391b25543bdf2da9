// What identifies a loaded image in crash and hang records: its GNU build id (shown as
// UUID text), the range of its executable segment and its architecture name.
#pragma once

#include "platform/image/Images.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The bytes of the NT_GNU_BUILD_ID note of the image's PT_NOTE segments, where the
// image maps them (valid while it stays loaded); empty when it carries none.
// Async-signal-safe: reads mapped memory only.
std::span<const uint8_t> imageBuildId(const LoadedImage& image);
// The first 16 bytes of an id as upper-case 8-4-4-4-12 text; nothing for a shorter id.
// Not async-signal-safe (allocates).
std::optional<std::string> uuidText(std::span<const uint8_t> id);
// uuidText of the image's build id.
std::optional<std::string> imageUUID(const LoadedImage& image);

struct AddressRange {
    uint64_t start = 0;
    uint64_t end = 0;  // one past the last byte
    bool operator==(const AddressRange&) const = default;
};

// The first executable PT_LOAD segment, [p_vaddr, p_vaddr + p_memsz) as the file counts
// it (add the slide for the loaded range); 0 to 0 when the image has none.
// Async-signal-safe.
AddressRange imageTextRange(const LoadedImage& image);
AddressRange imageLoadedTextRange(const LoadedImage& image);

// "x86_64", "arm64", "i386", "armv7"; empty for other machines.
std::string_view architectureName(uint16_t elfMachine);
std::string_view imageArchitectureName(const LoadedImage& image);
// The architecture of the code running in this process (its main executable's).
std::string_view processArchitectureName();

}  // namespace platform
