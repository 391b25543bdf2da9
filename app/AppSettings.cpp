#include "app/AppSettings.h"

#include <mutex>
#include <utility>

#include "app/ServiceURL.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/TLSSettings.h"
#include "platform/ui/UIScreen.h"

namespace {

constexpr size_t kMaxSettingsBytes = 1 << 20;

std::mutex gMutex;  // guards currentStorage()
AppSettings& currentStorage() {
    static AppSettings settings = AppSettings::defaults();
    return settings;
}

NSError settingsError(const std::string& path, const std::string& what) {
    return NSError::withDescription("QVSettingsErrorDomain", 1, "settings file " + path + ": " + what);
}

// Copies a text member when present; false when it has another type.
bool readText(const platform::Json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Digits in one to three dotted parts: "8", "8.4", "10.3.1".
bool isVersionText(const std::string& text) {
    int parts = 1;
    bool digitBefore = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == '.' && digitBefore && parts < 3) {
            ++parts;
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

// The device reports the settings' system version; the rest of its profile stays.
void applySystemVersion(const std::string& version) {
    platform::ui::DeviceProfile profile = platform::ui::deviceProfile();
    profile.systemVersion = version;
    platform::ui::setDeviceProfile(profile);
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Every host and the collector of `s` on the service at `origin`; keys stay.
void placeOnService(AppSettings& s, const std::string& origin) {
    AppSettings moved = AppSettings::forService(origin);
    s.authHost = moved.authHost;
    s.portalHost = moved.portalHost;
    s.accountHost = moved.accountHost;
    s.alarmReportHost = moved.alarmReportHost;
    s.netmonBase = moved.netmonBase;
    s.collectorBase = moved.collectorBase;
}

}  // namespace

AppSettings AppSettings::forService(const std::string& origin) {
    AppSettings s;
    std::string base = withoutTrailingSlash(origin);
    s.authHost = base + "/auth";
    s.portalHost = base + "/portal";
    s.accountHost = base + "/account";
    s.alarmReportHost = base + "/alarm-report";
    s.netmonBase = base + "/netmon/netClient";
    s.collectorBase = base;
    s.agentKey = "c0ffee11aa22bb33cc44dd55ee66ff70";
    s.analyticsKey = "a1b2c3d4e5f60718293a4b5c";
    s.pushAppId = "Wq7TnLm2PzR8vKc4HsJd6Y";
    s.pushAppKey = "Nf3GhQ9wZt1XyBv5MkLp2R";
    s.pushAppSecret = "Hd8KsW2nQx5ZrT1vBm7CyL";
    return s;
}

AppSettings AppSettings::defaults() { return forService("http://127.0.0.1:" + std::to_string(kDemoServicePort)); }

std::string AppSettings::defaultPath() { return platform::Sandbox::path("qvmo.json"); }

platform::Result<AppSettings> AppSettings::fromFile(const std::string& path) {
    auto text = platform::readWholeFile(path, kMaxSettingsBytes);
    if (!text) return settingsError(path, "cannot be read");
    auto parsed = platform::parseJson(*text);
    if (!parsed || !parsed->is_object()) return settingsError(path, "is not a JSON object");
    const platform::Json& root = *parsed;

    AppSettings s = defaults();
    std::string service;
    if (!readText(root, "service", service)) return settingsError(path, "\"service\" is not text");
    if (!service.empty()) placeOnService(s, service);
    if (auto hosts = root.find("hosts"); hosts != root.end()) {
        if (!hosts->is_object()) return settingsError(path, "\"hosts\" is not an object");
        const std::pair<const char*, std::string*> table[] = {
            {"auth", &s.authHost},           {"portal", &s.portalHost}, {"account", &s.accountHost},
            {"alarmReport", &s.alarmReportHost}, {"netmon", &s.netmonBase}};
        for (const auto& [key, member] : table) {
            if (!readText(*hosts, key, *member)) return settingsError(path, std::string("host \"") + key + "\" is not text");
            *member = withoutTrailingSlash(*member);
        }
    }
    for (const std::string* host : {&s.authHost, &s.portalHost, &s.accountHost, &s.alarmReportHost, &s.netmonBase}) {
        if (!ServiceURL::isAcceptableServiceBase(*host))
            return settingsError(path, "host " + *host + " is neither https nor http to this machine");
    }
    if (!readText(root, "collector", s.collectorBase)) return settingsError(path, "\"collector\" is not text");
    s.collectorBase = withoutTrailingSlash(s.collectorBase);
    if (!s.collectorBase.empty() && !ServiceURL::isAcceptableServiceBase(s.collectorBase))
        return settingsError(path, "collector " + s.collectorBase + " is neither https nor http to this machine");
    // Error texts name the member, never its value: these are the build's secrets.
    const std::pair<const char*, std::string*> keys[] = {
        {"agentKey", &s.agentKey}, {"analyticsKey", &s.analyticsKey}, {"caFile", &s.extraCAFile}};
    for (const auto& [key, member] : keys)
        if (!readText(root, key, *member)) return settingsError(path, std::string("\"") + key + "\" is not text");
    if (!readText(root, "systemVersion", s.systemVersion)) return settingsError(path, "\"systemVersion\" is not text");
    if (!isVersionText(s.systemVersion)) return settingsError(path, "\"systemVersion\" is not a version like 8.4");
    if (auto push = root.find("push"); push != root.end()) {
        if (!push->is_object() || !readText(*push, "appId", s.pushAppId) || !readText(*push, "appKey", s.pushAppKey) ||
            !readText(*push, "appSecret", s.pushAppSecret))
            return settingsError(path, "\"push\" is not an object of texts");
    }
    return s;
}

AppSettings AppSettings::current() {
    std::lock_guard lock(gMutex);
    return currentStorage();
}

void AppSettings::install(AppSettings settings) {
    platform::setExtraCAFile(settings.extraCAFile);
    std::lock_guard lock(gMutex);
    currentStorage() = std::move(settings);
}

platform::Result<void> AppSettings::load(const std::string& path) {
    std::string file = path.empty() ? defaultPath() : path;
    if (path.empty() && !NSFileManager::defaultManager().fileExistsAtPath(file)) {
        install(defaults());
        return {};
    }
    auto loaded = fromFile(file);
    if (!loaded) {
        platform::logError(loaded.error().localizedDescription());
        return loaded.error();
    }
    applySystemVersion(loaded->systemVersion);
    install(std::move(*loaded));
    platform::logInfo("settings loaded from " + file);
    return {};
}

void AppSettings::useService(const std::string& origin, const std::string& caFile) {
    AppSettings s = current();
    placeOnService(s, origin);
    s.extraCAFile = caFile;
    install(std::move(s));
}

AppSettings::ClientKeys AppSettings::clientKeys() {
    AppSettings s = current();
    return {s.agentKey, s.analyticsKey, s.pushAppId, s.pushAppKey, s.pushAppSecret};
}

std::string AppSettings::currentCollectorBase() { return current().collectorBase; }

std::string AppSettings::currentExtraCAFile() { return current().extraCAFile; }

std::string AppSettings::currentAccountHost() {
    std::lock_guard lock(gMutex);
    return currentStorage().accountHost;
}

std::string AppSettings::currentPortalHost() {
    std::lock_guard lock(gMutex);
    return currentStorage().portalHost;
}
