#include "platform/foundation/NSUserDefaults.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Sandbox.h"

using platform::PlistDictionary;
using platform::PlistValue;

namespace {

struct StandardDefaults {
    std::mutex mutex;  // guards defaults
    std::shared_ptr<NSUserDefaults> defaults;
};

// Never destroyed: agent threads may read and write the standard defaults while the
// process exits, after the static destructors ran. What is pending is written at exit.
StandardDefaults& standardDefaults() {
    static auto* standard = [] {
        auto* made = new StandardDefaults;
        std::atexit([] {
            std::shared_ptr<NSUserDefaults> current;
            {
                std::lock_guard lock(standardDefaults().mutex);
                current = standardDefaults().defaults;
            }
            if (current) current->synchronize();
        });
        return made;
    }();
    return *standard;
}

constexpr size_t kDefaultsMaxBytes = 64u << 20;

std::string preferencesFile(const std::string& name) {
    return platform::Sandbox::path("Library/Preferences/" + name + ".json");
}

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

int64_t leadingInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    long long i = std::strtoll(begin, &end, 10);
    return end == begin ? 0 : i;
}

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
        old.swap(standardDefaults().defaults);
    }
    if (old) old->synchronize();
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName) {
    return std::make_shared<NSUserDefaults>(preferencesFile(suiteName));
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithFile(const std::string& path) {
    return std::make_shared<NSUserDefaults>(path);
}

NSUserDefaults::NSUserDefaults(std::string path) : path_(std::move(path)) { load(); }

NSUserDefaults::~NSUserDefaults() { synchronize(); }

void NSUserDefaults::load() {
    auto text = platform::readWholeFile(path_, kDefaultsMaxBytes);
    if (!text) {
        if (text.error().code() != NSFileReadNoSuchFileError) loadError_ = text.error();
        return;
    }
    auto parsed = platform::parseJson(*text);
    platform::Result<PlistValue> decoded = parsed ? platform::plistFromTypedJson(*parsed) : parsed.error();
    if (decoded && decoded->isDictionary()) {
        values_ = std::move(*decoded->dictionaryValue());
        return;
    }
    std::string aside = platform::setAsideCorruptFile(path_);
    std::string why = decoded ? "the file does not hold a dictionary" : decoded.error().localizedDescription();
    loadError_ = NSError::withDescription(NSCocoaErrorDomain, NSFileReadCorruptFileError,
                                          "User defaults file " + path_ + " is corrupt (" + why + "); moved to " +
                                              (aside.empty() ? "nowhere (rename failed)" : aside) +
                                              ", starting empty.");
    std::fprintf(stderr, "qvmo: %s\n", loadError_->localizedDescription().c_str());
}

const PlistValue* NSUserDefaults::find(const std::string& key) const {
    if (auto it = values_.find(key); it != values_.end()) return &it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return &it->second;
    return nullptr;
}

PlistValue NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const PlistValue* v = find(key);
    return v ? *v : PlistValue();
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
    return v.toDouble(0) != 0;
}

std::optional<platform::PlistArray> NSUserDefaults::arrayForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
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

void NSUserDefaults::setObject(const PlistValue& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (value.isNull()) {
        dirty_ |= values_.erase(key) > 0;
        return;
    }
    auto [it, inserted] = values_.try_emplace(key, value);
    if (!inserted && it->second == value) return;
    it->second = value;
    dirty_ = true;
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObject(PlistValue(), key); }

void NSUserDefaults::registerDefaults(const PlistDictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

PlistDictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    PlistDictionary out = values_;
    out.insert(registered_.begin(), registered_.end());
    return out;
}

bool NSUserDefaults::synchronize() {
    std::lock_guard io(ioMutex_);
    PlistValue snapshot;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return true;
        snapshot = values_;
        dirty_ = false;
    }
    auto written = platform::writeFileAtomically(path_, platform::dumpJson(platform::typedJsonFromPlist(snapshot), 1), 0600);
    if (!written) {
        std::lock_guard lock(mutex_);
        dirty_ = true;
        return false;
    }
    return true;
}

std::optional<NSError> NSUserDefaults::loadError() const {
    std::lock_guard lock(mutex_);
    return loadError_;
}
