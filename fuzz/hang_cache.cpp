// The hang records an earlier process cached. Rows read back are written and
// read again unchanged.
#include <filesystem>

#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::filesystem::create_directories(rvs::RVSANRCacheFolderPath());
        return rvs::RVSANRCacheFilePath();
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const platform::PlistArray rows = rvs::RVSVexa_iOSANRManager::cachedRows();
    if (rows.empty() || rows.size() > rvs::kRVSANRMaxCachedRows) return 0;
    rvs::RVSVexa_iOSANRManager::shareInstance()->cacheANRDataToDisk(rows);
    FUZZ_CHECK(rvs::RVSVexa_iOSANRManager::cachedRows() == rows);
    return 0;
}
