// NSThread::callStackSymbols: the stack from backtrace(), each frame named by the image
// that holds it and the symbol lookup of the executable images.
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/NSThread.h"
#include "platform/image/Images.h"
#include "platform/image/Symbols.h"

namespace {

constexpr int kMaxCallStackFrames = 128;

std::string readableSymbol(const std::string& name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !demangled) return name;
    std::string out(demangled);
    std::free(demangled);
    return out;
}

std::string frameLine(size_t index, const void* address) {
    const auto pc = reinterpret_cast<uintptr_t>(address);
    std::string imageName = "???";
    std::string symbol;
    uint64_t offset = pc;
    platform::withImageContaining(address, [&](const platform::LoadedImage& image) {
        imageName = image.name;
        offset = pc - image.slide;
        if (auto found = platform::symbolAt(image, pc - image.slide); found && !found->name.empty()) {
            symbol = found->name;
            offset = pc - found->address;
        }
    });
    symbol = symbol.empty() ? imageName : readableSymbol(symbol);
    char head[96];
    std::snprintf(head, sizeof head, "%-4zu%-35s 0x%016llx ", index, imageName.c_str(),
                  static_cast<unsigned long long>(pc));
    return head + symbol + " + " + std::to_string(offset);
}

}  // namespace

__attribute__((noinline)) std::vector<std::string> NSThread::callStackSymbols() {
    void* frames[kMaxCallStackFrames];
    const int count = backtrace(frames, kMaxCallStackFrames);
    // The list starts at the caller. Frame 0 is this function, unless a
    // sanitizer's wrapper of backtrace() put its own frame first: the caller is
    // the frame this function returns to.
    const void* caller = __builtin_return_address(0);
    int first = 1;
    for (int i = 1; i < count; ++i) {
        if (frames[i] == caller) {
            first = i;
            break;
        }
    }
    std::vector<std::string> lines;
    for (int i = first; i < count; ++i) lines.push_back(frameLine(static_cast<size_t>(i - first), frames[i]));
    return lines;
}
