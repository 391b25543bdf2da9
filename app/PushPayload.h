// Alarm push payloads and alarm lookup replies read leniently: a field that is
// absent, null or of another type gives 0 or the empty text, never a throw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

// The fields that open an app alarm ("targetType" 1 to 4).
struct AppAlarmFields {
    int64_t beginTime = 0;  // epoch milliseconds
    int64_t eventId = 0, eventLevel = 0, eventType = 0, metricId = 0, status = 0;
    int64_t targetId = 0, targetType = 0, targetParentId = 0, timePeriod = 0;
    std::string targetName, threshold, unitText, endTimePeriod, value;
};

// The fields that open a network alarm ("targetType" 41).
struct NetworkAlarmFields {
    int64_t time = 0;  // epoch milliseconds
    int64_t alarmId = 0, itemseq = 0, status = 0;
    std::string groupName, taskName;
};

namespace PushPayload {

inline constexpr int64_t kNetworkAlarmTargetType = 41;
// App alarm target types 1, 2, 3 and 4 (4: a key element).
bool isAppAlarmTargetType(int64_t targetType);

// The JSON object in the text; nullopt for text that is not a JSON object.
std::optional<platform::PlistDictionary> dictionaryWithJsonString(std::string_view text);
// The object under "payload" of a remote notification's user info; nullopt when
// it is missing, not text, or not a JSON object.
std::optional<platform::PlistDictionary> payloadOfUserInfo(const platform::PlistDictionary& userInfo);

// A number, a decimal text or a flag as an integer (text by its leading number);
// anything else 0.
int64_t integerField(const platform::PlistDictionary& object, const std::string& key);
// Text as it is, a number as its shortest text; anything else "".
std::string textField(const platform::PlistDictionary& object, const std::string& key);

// "targetType"; nullopt when it is missing or null.
std::optional<int64_t> targetType(const platform::PlistDictionary& payload);
AppAlarmFields appAlarm(const platform::PlistDictionary& payload);
NetworkAlarmFields networkAlarm(const platform::PlistDictionary& payload);

}  // namespace PushPayload
