// Date text in the patterns the app and the HTTP headers use. A date read in a
// pattern that names every field down to the second writes back to that date.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/NSDateFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const patterns[] = {
        "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd  HH:mm:ss", "yyyy-MM-dd  HH:mm", "yyyy-MM-dd HH:mm", "MM-dd  HH:mm",
        platform::kHttpDateRfc1123, platform::kHttpDateRfc850, platform::kHttpDateAsctime,
    };
    static const size_t count = sizeof patterns / sizeof patterns[0];
    if (size == 0) return 0;
    const char* pattern = patterns[data[0] % count];
    NSDateFormatter formatter;
    formatter.setDateFormat(pattern);
    formatter.setTimeZone(platform::TimeZone::gmt());
    const std::string input = fuzz::text(data + 1, size - 1);
    auto date = formatter.dateFromString(input);
    if (!date) return 0;
    const std::string written = formatter.stringFromDate(*date);
    if (data[0] % count < 2) {
        auto again = formatter.dateFromString(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *date);
    }
    return 0;
}
