// Archived values (as read back from disk) and the defaults file loader.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    auto value = NSKeyedUnarchiver::unarchivedPlainValue(input);
    if (value) {
        // What we read we archive again to the same value.
        auto again = NSKeyedUnarchiver::unarchivedPlainValue(NSKeyedArchiver::archivedDataWithRootObject(*value));
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(*again == *value);
    }
    return 0;
}
