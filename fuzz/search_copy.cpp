// The application search's text against the local search copy. A search finds
// stored rows only and changes none of them.
#include "fuzz/FuzzSupport.h"
#include "appmon/AppListSearchModel.h"

namespace {
const char* const kSearchRows[] = {"Shop", "shop-prod", "50%_off", "地图", "O'Brien \"app\"", "a;DROP TABLE t"};
constexpr size_t kSearchRowCount = sizeof kSearchRows / sizeof kSearchRows[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool filled = [] {
        FUZZ_CHECK(AppListSearchModel::removeAppLsit().ok());
        for (size_t i = 0; i < kSearchRowCount; ++i) {
            FUZZ_CHECK(AppListSearchModel::saveMobileAppId(std::to_string(i), std::string(kSearchRows[i]), "90", "1",
                                                           "0", "0", "0", "10", "1")
                           .ok());
        }
        return true;
    }();
    (void)filled;
    auto found = AppListSearchModel::appListWithSearchStr(fuzz::text(data, size));
    FUZZ_CHECK(found.ok());
    FUZZ_CHECK(found->size() <= kSearchRowCount);
    auto all = AppListSearchModel::appListWithSearchStr("");
    FUZZ_CHECK(all.ok() && all->size() == kSearchRowCount);
    return 0;
}
