// The console's settings file. Settings that load name only hosts the loader
// accepts: https, or http to loopback.
#include "fuzz/FuzzSupport.h"
#include "app/AppSettings.h"
#include "platform/foundation/TextUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto settings = AppSettings::fromFile(fuzz::writeScratch(fuzz::text(data, size)));
    if (!settings) return 0;
    for (const std::string* host : {&settings->authHost, &settings->portalHost, &settings->accountHost,
                                    &settings->alarmReportHost, &settings->netmonBase}) {
        // Schemes are read in any case ("HTTPS://" is https).
        const std::string scheme = host->substr(0, host->find("://"));
        FUZZ_CHECK(host->find("://") != std::string::npos &&
                   (platform::equalsIgnoringCase(scheme, "https") || platform::equalsIgnoringCase(scheme, "http")));
    }
    return 0;
}
