// The JSON reader, both mappings to property-list values and the lenient
// scalar conversions the model mapper uses.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/kits/JsonLenient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    platform::lenientInteger(input);
    platform::lenientDouble(input);
    platform::lenientBool(input);

    NSError error;
    NSJSONSerialization::JSONObjectWithData(input, &error);

    auto json = platform::parseJson(input);
    if (!json) return 0;
    const std::string dumped = platform::dumpJson(*json);
    // What we write we read back to the same text.
    auto again = platform::parseJson(dumped);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(platform::dumpJson(*again) == dumped);

    platform::PlistValue plain = platform::plistFromJson(*json);
    platform::jsonFromPlist(plain);
    // The typed form keeps every value as it was.
    auto typed = platform::plistFromTypedJson(platform::typedJsonFromPlist(plain));
    FUZZ_CHECK(typed.ok());
    FUZZ_CHECK(*typed == plain);
    platform::plistFromTypedJson(*json);
    return 0;
}
