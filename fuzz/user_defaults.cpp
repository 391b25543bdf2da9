// The defaults file as an earlier process (or anyone) left it. Whatever was
// read survives a write and a reload.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/NSUserDefaults.h"

// Loads the input as a file, reads a few keys through four getters, adds one entry, saves, and
// compares what a second load holds with the first's entries plus that one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::writeScratch(fuzz::text(data, size));
    platform::PlistDictionary expected;
    {
        auto defaults = NSUserDefaults::initWithFile(path);
        if (!defaults) return 0;
        for (const char* key : {"appHost", "token", "userName", "a", ""}) {
            defaults->objectForKey(key);
            defaults->stringForKey(key);
            defaults->integerForKey(key);
            defaults->boolForKey(key);
        }
        // Copied before the set, so the new entry's expected value does not come from the object
        // under test.
        expected = defaults->dictionaryRepresentation();
        defaults->setObject(std::string("written"), "fuzz.written");
        FUZZ_CHECK(defaults->synchronize());
        // Replaces any "fuzz.written" the input itself held.
        expected["fuzz.written"] = std::string("written");
    }
    auto reloaded = NSUserDefaults::initWithFile(path);
    FUZZ_CHECK(reloaded != nullptr);
    FUZZ_CHECK(reloaded->dictionaryRepresentation() == expected);
    return 0;
}
