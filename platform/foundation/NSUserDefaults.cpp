// Every store keeps its values in a State, a BackgroundFile: reads and writes act on
// the values in memory, and the process-wide background writer writes the file.
#include "platform/foundation/NSUserDefaults.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Sandbox.h"

using platform::PlistDictionary;
using platform::PlistValue;

struct NSUserDefaults::State final : platform::BackgroundFile {
    explicit State(std::string file) : BackgroundFile(std::move(file), 0600) {}
    // Guarded by mutex().
    PlistDictionary values;
    // Fallback values from registerDefaults; snapshotLocked leaves them out, so they never reach
    // the file and must be registered again in each process.
    PlistDictionary registered;
    std::optional<NSError> loadError;

private:
    // Copies the values when called; the returned function works on that copy alone, so the slow
    // JSON encoding needs neither the mutex nor this State.
    std::function<std::string()> snapshotLocked() const override {
        return [snapshot = PlistValue(values)] { return platform::dumpJson(platform::typedJsonFromPlist(snapshot), 1); };
    }
};

namespace {

struct StandardDefaults {
    std::mutex mutex;  // guards defaults
    std::shared_ptr<NSUserDefaults> defaults;
};

// Never destroyed: agent threads may read and write the standard defaults while the
// process exits, after the static destructors ran. What is pending is written at exit.
StandardDefaults& standardDefaults() {
    // The initializer runs once, so the exit handler is registered once, together with the object
    // it reads.
    static auto* standard = [] {
        auto* made = new StandardDefaults;
        std::atexit([] {
            std::shared_ptr<NSUserDefaults> current;
            {
                // Held only to copy the pointer: the wait for the write comes after, so threads
                // asking for the standard defaults meanwhile are not blocked by it.
                std::lock_guard lock(standardDefaults().mutex);
                current = standardDefaults().defaults;
            }
            if (current) current->waitUntilWritten();
        });
        return made;
    }();
    return *standard;
}

constexpr size_t kDefaultsMaxBytes = 64u << 20;

std::string preferencesFile(const std::string& name) {
    return platform::Sandbox::path("Library/Preferences/" + name + ".json");
}

// The value must be a number: the last case dereferences doubleValue() unchecked. Booleans become
// "1" or "0", and doubles take the shortest text that reads back as the same value, so 0.1 gives
// "0.1".
std::string numberText(const PlistValue& v) {
    if (auto* i = v.integerValue()) return std::to_string(*i);
    if (auto* b = v.boolValue()) return *b ? "1" : "0";
    double d = *v.doubleValue();
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
}

// The leading decimal number of a text, as strtod reads it; 0 when none.
double leadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    return end == begin ? 0 : d;
}

// Reads a decimal prefix and ignores the rest: "42px" gives 42, "3.9" gives 3 and "abc" gives 0.
// Numbers out of range stop at the limits of long long, as strtoll does.
int64_t leadingInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    long long i = std::strtoll(begin, &end, 10);
    return end == begin ? 0 : i;
}

// Skips white space, one sign and leading zeros, then judges by the next character alone: " -007"
// is true through its 7 and "Yes" through its Y, while "000", "no" and "0.5" are false.
bool textTruth(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

// Made on first use under the lock, so threads that race here share one object; the file is also
// loaded under it, which makes the first call the slow one.
std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    StandardDefaults& standard = standardDefaults();
    std::lock_guard lock(standard.mutex);
    if (!standard.defaults) {
        standard.defaults = std::make_shared<NSUserDefaults>(preferencesFile(NSBundle::mainBundle().bundleIdentifier()));
    }
    return standard.defaults;
}

void NSUserDefaults::resetStandardUserDefaults() {
    std::shared_ptr<NSUserDefaults> old;
    {
        std::lock_guard lock(standardDefaults().mutex);
        // Taken out under the lock and flushed outside it. Callers that still hold the old object
        // keep using it, and the next standardUserDefaults() builds a new one from the file.
        old.swap(standardDefaults().defaults);
    }
    if (old) old->waitUntilWritten();
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName) {
    return std::make_shared<NSUserDefaults>(preferencesFile(suiteName));
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithFile(const std::string& path) {
    return std::make_shared<NSUserDefaults>(path);
}

NSUserDefaults::NSUserDefaults(std::string path) : state_(std::make_shared<State>(std::move(path))) { load(); }

// Letting go of the last reference can block here until pending changes are dealt with.
NSUserDefaults::~NSUserDefaults() { waitUntilWritten(); }

const std::string& NSUserDefaults::path() const { return state_->path(); }

// Runs from the constructor, before another thread can have the object, so it fills the state
// without taking the mutex. A failure does not throw: the store starts empty and the reason is
// kept in loadError.
void NSUserDefaults::load() {
    const std::string& path = state_->path();
    auto decode = [](const std::string& text) -> platform::Result<PlistValue> {
        auto parsed = platform::parseJson(text);
        return parsed ? platform::plistFromTypedJson(*parsed) : parsed.error();
    };
    // The check accepts a text only if it decodes to a dictionary, the same test that is applied
    // to the result below.
    auto text = platform::readStoredFile(path, kDefaultsMaxBytes, [&](const std::string& candidate) {
        auto decoded = decode(candidate);
        return decoded && decoded->isDictionary();
    });
    if (!text) {
        // A missing file is the normal state before the first write, so it is not recorded as an
        // error.
        if (text.error().code() != NSFileReadNoSuchFileError) state_->loadError = text.error();
        return;
    }
    platform::Result<PlistValue> decoded = decode(*text);
    if (decoded && decoded->isDictionary()) {
        state_->values = std::move(*decoded->dictionaryValue());
        return;
    }
    // Moved away before this store writes anything, so a later write to the same path does not
    // replace the damaged data. An empty result means the rename failed, which the message
    // reports.
    std::string aside = platform::setAsideCorruptFile(path);
    std::string why = decoded ? "the file does not hold a dictionary" : decoded.error().localizedDescription();
    state_->loadError = NSError::withDescription(NSCocoaErrorDomain, NSFileReadCorruptFileError,
                                                 "User defaults file " + path + " is corrupt (" + why + "); moved to " +
                                                     (aside.empty() ? "nowhere (rename failed)" : aside) +
                                                     ", starting empty.");
    std::fprintf(stderr, "qvmo: %s\n", state_->loadError->localizedDescription().c_str());
}

// Stored values win over registered ones, and null means neither has the key. With 5 registered
// and 8 set the answer is 8; after removal it is 5 again.
PlistValue NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(state_->mutex());
    if (auto it = state_->values.find(key); it != state_->values.end()) return it->second;
    if (auto it = state_->registered.find(key); it != state_->registered.end()) return it->second;
    return PlistValue();
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return *s;
    if (v.isNumber()) return numberText(v);
    return std::nullopt;
}

int64_t NSUserDefaults::integerForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return leadingInteger(*s);
    return v.toInteger(0);
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return leadingNumber(*s);
    return v.toDouble(0);
}

float NSUserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }

bool NSUserDefaults::boolForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return textTruth(*s);
    // A number is true when it is not zero, so the number 0.5 is true although the text "0.5" is
    // not.
    return v.toDouble(0) != 0;
}

std::optional<platform::PlistArray> NSUserDefaults::arrayForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    // v is this call's own copy, so moving the array out of it leaves the store untouched.
    if (auto* a = v.arrayValue()) return std::move(*a);
    return std::nullopt;
}

std::optional<PlistDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* d = v.dictionaryValue()) return std::move(*d);
    return std::nullopt;
}

std::optional<platform::Bytes> NSUserDefaults::dataForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* d = v.dataValue()) return *d;
    return std::nullopt;
}

// A null value removes the key. A write is queued only after a real change: removing an absent key
// or setting an equal value returns early. Only stored values are compared, so setting a value
// equal to its registered default still stores it.
void NSUserDefaults::setObject(const PlistValue& value, const std::string& key) {
    {
        std::lock_guard lock(state_->mutex());
        PlistDictionary& values = state_->values;
        if (value.isNull()) {
            if (values.erase(key) == 0) return;
        } else {
            auto [it, inserted] = values.try_emplace(key, value);
            if (!inserted && it->second == value) return;
            it->second = value;
        }
        if (!state_->changedLocked()) return;
    }
    // Called after the block above has released the mutex.
    state_->queueWrite();
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObject(PlistValue(), key); }

// Merges into what was registered before, a later value replacing an earlier one for the same key.
// No write is queued, since the file does not hold these.
void NSUserDefaults::registerDefaults(const PlistDictionary& defaults) {
    std::lock_guard lock(state_->mutex());
    for (const auto& [key, value] : defaults) state_->registered[key] = value;
}

PlistDictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(state_->mutex());
    PlistDictionary out = state_->values;
    // insert skips keys already present, so stored values keep precedence, as in objectForKey.
    out.insert(state_->registered.begin(), state_->registered.end());
    return out;
}

bool NSUserDefaults::synchronize() { return state_->waitUntilWritten(); }

bool NSUserDefaults::waitUntilWritten() { return state_->waitUntilWritten(); }

std::optional<NSError> NSUserDefaults::loadError() const {
    std::lock_guard lock(state_->mutex());
    return state_->loadError;
}
