// The app's settings: the service's fixed hosts, the agent's collector, the client
// keys of the agent, push and analytics clients, and an extra authority for TLS.
#pragma once

#include <string>

#include "platform/foundation/NSError.h"

class AppSettings {
public:
    // Fixed hosts, each a base URL without a trailing slash; requests append "/path".
    std::string authHost;         // sign-in, token, sign-out
    std::string portalHost;       // user information, feedback
    std::string accountHost;      // account check, verification code, password reset
    std::string alarmReportHost;  // app alarms
    std::string netmonBase;       // network monitoring, ending in "/netClient"
    // Base URL where the agent looks its collector up ("" keeps the agent's own).
    std::string collectorBase;
    // Client keys (built-in values by default).
    std::string agentKey;
    std::string analyticsKey;
    std::string pushAppId;
    std::string pushAppKey;
    std::string pushAppSecret;
    // PEM file trusted besides the system's authorities ("" for none).
    std::string extraCAFile;
    // The system version the device reports ("8.4"): the agent's socket layer runs only
    // below 9.0.
    std::string systemVersion = "10.3";

    // The client keys of the settings in force. They are secrets of the build:
    // nothing logs or shows them.
    struct ClientKeys {
        std::string agentKey;
        std::string analyticsKey;
        std::string pushAppId;
        std::string pushAppKey;
        std::string pushAppSecret;
    };
    static ClientKeys clientKeys();
    // The collector lookup base and extra authority in force, for the agent.
    static std::string currentCollectorBase();
    static std::string currentExtraCAFile();
    // The account and portal hosts in force, without a copy of the rest: the agent asks
    // for them on every request the app sends.
    static std::string currentAccountHost();
    static std::string currentPortalHost();

    // Where the embedded demo service listens when no file names the hosts.
    static constexpr int kDemoServicePort = 18480;

    // Built-in keys; hosts on the service at `origin` ("http://127.0.0.1:PORT"),
    // one path prefix per host as the demo service lays them out, and the
    // collector at the origin's root.
    static AppSettings forService(const std::string& origin);
    // The built-in settings: the demo service on loopback.
    static AppSettings defaults();

    // The settings file (JSON): every member optional, the defaults fill the rest.
    //   {"service": "https://127.0.0.1:4000",   (all hosts below one origin)
    //    "hosts": {"auth": URL, "portal": URL, "account": URL, "alarmReport": URL, "netmon": URL},
    //    "collector": URL,                       (the agent's lookup base)
    //    "agentKey": K, "analyticsKey": K, "push": {"appId": I, "appKey": K, "appSecret": S},
    //    "caFile": PATH, "systemVersion": "8.4"}
    // Errors: unreadable or malformed file, a member of the wrong type, a host
    // that is neither https nor http to a loopback address.
    static platform::Result<AppSettings> fromFile(const std::string& path);
    // $QVMO_HOME/qvmo.json
    static std::string defaultPath();

    // The settings in force (defaults() until something is installed).
    static AppSettings current();
    // Installs settings process-wide and applies the extra authority to URL loading.
    static void install(AppSettings settings);
    // Loads `path` (or defaultPath() when empty), installs it and gives the device its
    // system version; a missing default file installs the defaults. A bad file is
    // reported and changes nothing.
    static platform::Result<void> load(const std::string& path = {});
    // Points every host and the collector at a running service (tests, the
    // demo), keeping the keys.
    static void useService(const std::string& origin, const std::string& caFile = {});
};
