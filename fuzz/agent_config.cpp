// The agent's configuration block as the handshake reply or its saved copy
// brings it, and the host text the collector lookup answers with.
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    if (rvs::RVSIsValidCollectorHost(input)) {
        // A host is host[:port] and nothing that would change the URL it goes into.
        FUZZ_CHECK(input.find_first_of("/?#@ \r\n") == std::string::npos);
    }
    auto json = platform::parseJson(input);
    if (!json) return 0;
    auto value = platform::plistFromJson(*json);
    if (const auto* block = value.dictionaryValue()) {
        auto& config = rvs::_priv_RVSConfig::sharedConfig();
        config.loadFromDictionary(*block);
        config.values();
    }
    return 0;
}
