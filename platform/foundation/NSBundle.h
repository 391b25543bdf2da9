// NSBundle: the running app's identity (executable, identifier, versions from
// the build) and its string table, read from resources/Localizable.json.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

// The app's bundle identifier; the keychain service names derive from it.
inline constexpr const char* kQvmoBundleIdentifier = "com.company.app";

class NSBundle {
public:
    // The running executable's bundle: its folder is the bundle path; resources
    // come from $QVMO_RESOURCES, else "resources" next to the executable or one
    // folder up, else the source tree's "resources".
    static NSBundle& mainBundle();
    // A bundle whose resources are the given folder (tests, tools).
    static std::shared_ptr<NSBundle> bundleWithPath(const std::string& resourcePath);

    std::string executablePath() const { return executablePath_; }
    std::string bundlePath() const { return bundlePath_; }
    std::string resourcePath() const { return resourcePath_; }
    std::string bundleIdentifier() const { return kQvmoBundleIdentifier; }
    // CFBundleIdentifier, CFBundleShortVersionString, CFBundleVersion, CFBundleName,
    // CFBundleDisplayName, CFBundleExecutable.
    const platform::PlistDictionary& infoDictionary() const { return info_; }
    platform::PlistValue objectForInfoDictionaryKey(const std::string& key) const;

    // The table's text for key; when absent: value when not empty, else the key.
    // Only the default table ("Localizable") exists; other names fall back likewise.
    std::string localizedStringForKey(const std::string& key, const std::string& value = "",
                                      const std::string& table = "") const;

    NSBundle(std::string executablePath, std::string bundlePath, std::string resourcePath);

private:
    const platform::PlistDictionary& strings() const;

    std::string executablePath_;
    std::string bundlePath_;
    std::string resourcePath_;
    platform::PlistDictionary info_;
    mutable std::once_flag stringsOnce_;
    mutable platform::PlistDictionary strings_;  // written once under stringsOnce_
};

// The main bundle's text for key, with the empty default.
std::string NSLocalizedString(const std::string& key, const std::string& comment = "");
