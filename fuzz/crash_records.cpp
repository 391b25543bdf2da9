// Crash records left by an earlier process. A record read back is always a
// whole one (it runs to its end line).
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    rvs::RVSIsSignalCrashRecord(input);
    const bool whole = rvs::RVSSignalCrashRecordIsWhole(input);
    auto info = rvs::RVSCrashInfoFromSignalRecord(input);
    if (info) FUZZ_CHECK(whole);
    return 0;
}
