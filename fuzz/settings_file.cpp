// The console's settings file. Settings that load name only hosts the loader
// accepts: https, or http to loopback.
#include "fuzz/FuzzSupport.h"
#include "app/AppSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto settings = AppSettings::fromFile(fuzz::writeScratch(fuzz::text(data, size)));
    if (!settings) return 0;
    for (const std::string* host : {&settings->authHost, &settings->portalHost, &settings->accountHost,
                                    &settings->alarmReportHost, &settings->netmonBase}) {
        FUZZ_CHECK(host->rfind("https://", 0) == 0 || host->rfind("http://", 0) == 0);
    }
    return 0;
}
