// Links of the app's scheme as another app or a notification hands them over.
#include "fuzz/FuzzSupport.h"
#include "app/DeepLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    DeepLink::isAppLink(input);
    for (const auto& [name, value] : DeepLink::getParamsWithURL(input)) {
        // Pairs split at "&" and "=": neither part keeps a separator.
        FUZZ_CHECK(name.find('=') == std::string::npos && name.find('&') == std::string::npos);
        FUZZ_CHECK(value.find('=') == std::string::npos);
    }
    return 0;
}
