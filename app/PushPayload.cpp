/*
 * Turns notification text into a dictionary, and the dictionary into flat alarm records. A field
 * is looked up by key, reduced to a scalar and converted to an integer or text, with a default
 * wherever one of these steps yields nothing. The two alarm readers are built on those field
 * readers, so one malformed field leaves the others intact.
 */
#include "app/PushPayload.h"

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/kits/JsonLenient.h"

using platform::JsonScalar;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// Leaves as the lenient reader sees them; containers and bytes carry no value.
JsonScalar scalarOf(const PlistValue& v) {
    // The first kind that matches wins, so a flag is passed on as a flag before the number kinds
    // are tried.
    if (auto b = v.boolValue()) return JsonScalar::ofBool(*b);
    if (auto i = v.integerValue()) return JsonScalar::ofInteger(*i);
    if (auto d = v.doubleValue()) return JsonScalar::ofDouble(*d);
    if (auto s = v.stringValue()) return JsonScalar::ofText(*s);
    return JsonScalar::null();
}

// The pointer leads into the given dictionary and is good only while that entry exists. Null means
// the key is absent; a key that holds null still gives a pointer.
const PlistValue* member(const PlistDictionary& object, const std::string& key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

}  // namespace

namespace PushPayload {

bool isAppAlarmTargetType(int64_t targetType) { return targetType >= 1 && targetType <= 4; }

std::optional<PlistDictionary> dictionaryWithJsonString(std::string_view text) {
    NSError error;
    // The error is not read. Text that fails to parse and valid JSON of another kind, such as an
    // array, both show up as a value without a dictionary.
    PlistValue parsed = NSJSONSerialization::JSONObjectWithData(std::string(text), &error);
    if (auto object = parsed.dictionaryValue()) return *object;
    return std::nullopt;
}

std::optional<PlistDictionary> payloadOfUserInfo(const PlistDictionary& userInfo) {
    const PlistValue* payload = member(userInfo, "payload");
    const std::string* text = payload ? payload->stringValue() : nullptr;
    if (!text) return std::nullopt;
    return dictionaryWithJsonString(*text);
}

int64_t integerField(const PlistDictionary& object, const std::string& key) {
    const PlistValue* v = member(object, key);
    // An absent key and a value without a number both end as 0, so callers cannot tell them from a
    // real 0.
    return v ? platform::jsonToInteger(scalarOf(*v)).value_or(0) : 0;
}

std::string textField(const PlistDictionary& object, const std::string& key) {
    const PlistValue* v = member(object, key);
    return v ? platform::jsonToText(scalarOf(*v)).value_or("") : "";
}

// Separates a missing type from an unreadable one, which integerField cannot do: no key gives
// nullopt, while a nested object gives 0, a value outside the app alarm range.
std::optional<int64_t> targetType(const PlistDictionary& payload) {
    const PlistValue* v = member(payload, "targetType");
    if (!v || v->isNull()) return std::nullopt;
    return integerField(payload, "targetType");
}

AppAlarmFields appAlarm(const PlistDictionary& p) {
    AppAlarmFields f;
    f.beginTime = integerField(p, "beginTime");
    f.eventId = integerField(p, "eventId");
    f.eventLevel = integerField(p, "eventLevel");
    f.eventType = integerField(p, "eventType");
    f.metricId = integerField(p, "metricId");
    f.status = integerField(p, "status");
    f.targetId = integerField(p, "targetId");
    f.targetType = integerField(p, "targetType");
    f.targetParentId = integerField(p, "targetParentId");
    f.timePeriod = integerField(p, "timePeriod");
    f.targetName = textField(p, "targetName");
    f.threshold = textField(p, "threshold");
    f.unitText = textField(p, "unitText");
    f.endTimePeriod = textField(p, "endTimePeriod");
    f.value = textField(p, "value");
    return f;
}

NetworkAlarmFields networkAlarm(const PlistDictionary& p) {
    NetworkAlarmFields f;
    f.time = integerField(p, "time");
    // This key alone is spelt with an underscore; looked up as "alarmId" it would not be found and
    // the field would read 0.
    f.alarmId = integerField(p, "alarm_id");
    f.itemseq = integerField(p, "itemseq");
    f.status = integerField(p, "status");
    f.groupName = textField(p, "groupName");
    f.taskName = textField(p, "taskName");
    return f;
}

}  // namespace PushPayload
