#include "app/LaunchKeys.h"

#include "app/AppSettings.h"

// The settings in force carry the built-in values unless a settings file overrides them.
std::string LaunchKeys::agentKey() { return AppSettings::current().agentKey; }
std::string LaunchKeys::analyticsKey() { return AppSettings::current().analyticsKey; }
std::string LaunchKeys::pushAppId() { return AppSettings::current().pushAppId; }
std::string LaunchKeys::pushAppKey() { return AppSettings::current().pushAppKey; }
std::string LaunchKeys::pushAppSecret() { return AppSettings::current().pushAppSecret; }
