/*
 * Describes the running program as a bundle and looks up its user-visible strings. mainBundle
 * builds one instance on first use: the executable's path from /proc/self/exe, then its folder,
 * then the resource folder that findResources picks. The info dictionary is filled in the
 * constructor, but the string table is loaded only at the first lookup and just read from then on.
 * When the table cannot be loaded it stays empty, and lookups give their fallback text.
 */
#include "platform/foundation/NSBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "qvmo_version.h"

namespace fs = std::filesystem;
using platform::PlistValue;

namespace {

constexpr const char* kStringsFile = "Localizable.json";
constexpr size_t kStringsMaxBytes = 4u << 20;

std::string selfExecutable() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string findResources(const std::string& bundlePath) {
    // A non-empty value is taken as it is, without checking that the folder holds a string table;
    // an empty one counts as unset.
    if (const char* env = std::getenv("QVMO_RESOURCES"); env && *env) return env;
    for (const std::string& candidate : {bundlePath + "/resources", bundlePath + "/../resources"}) {
        std::error_code ec;
        // A folder qualifies only when it holds the string table. For an executable in
        // /opt/qvmo/bin, the second candidate /opt/qvmo/bin/../resources is returned as
        // /opt/qvmo/resources.
        if (fs::exists(candidate + "/" + kStringsFile, ec)) return fs::weakly_canonical(candidate, ec).string();
    }
    return std::string(QVMO_SOURCE_DIR) + "/resources";
}

}  // namespace

NSBundle::NSBundle(std::string executablePath, std::string bundlePath, std::string resourcePath)
    : executablePath_(std::move(executablePath)),
      bundlePath_(std::move(bundlePath)),
      resourcePath_(std::move(resourcePath)) {
    std::string executableName = fs::path(executablePath_).filename().string();
    info_ = {{"CFBundleIdentifier", kQvmoBundleIdentifier},
             {"CFBundleShortVersionString", QVMO_VERSION},
             {"CFBundleVersion", QVMO_BUILD_NUMBER},
             {"CFBundleName", "qvmo"},
             {"CFBundleDisplayName", "qvmo"},
             {"CFBundleExecutable", executableName}};
}

NSBundle& NSBundle::mainBundle() {
    // Never destroyed: threads that outlive main (the agent's upload thread) still read it
    // while the process exits.
    static NSBundle* bundle = [] {
        std::string exe = selfExecutable();
        std::string folder = fs::path(exe).parent_path().string();
        return new NSBundle(exe, folder, findResources(folder));
    }();
    return *bundle;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& resourcePath) {
    return std::make_shared<NSBundle>(selfExecutable(), resourcePath, resourcePath);
}

PlistValue NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? PlistValue() : it->second;
}

const platform::PlistDictionary& NSBundle::strings() const {
    // Returning early also completes the call_once, so a failed load is not tried again and later
    // changes to the file are not seen.
    std::call_once(stringsOnce_, [this] {
        auto text = platform::readWholeFile(resourcePath_ + "/" + kStringsFile, kStringsMaxBytes);
        if (!text) return;
        auto parsed = platform::parseJson(*text);
        if (!parsed || !parsed->is_object()) return;
        // Values that are not strings are skipped. localizedStringForKey relies on this when it
        // dereferences stringValue() without a check.
        for (const auto& [key, item] : parsed->items())
            if (item.is_string()) strings_[key] = item.get<std::string>();
    });
    return strings_;
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string&) const {
    const auto& table = strings();
    // An entry whose text is empty still counts as found and is returned empty; the fallback is
    // for absent keys.
    if (auto it = table.find(key); it != table.end()) return *it->second.stringValue();
    return value.empty() ? key : value;
}

std::string NSLocalizedString(const std::string& key, const std::string&) {
    return NSBundle::mainBundle().localizedStringForKey(key);
}
