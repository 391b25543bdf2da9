// A push notification's payload text and the alarm fields read from it.
#include "fuzz/FuzzSupport.h"
#include "app/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto payload = PushPayload::dictionaryWithJsonString(fuzz::text(data, size));
    if (!payload) return 0;
    PushPayload::targetType(*payload);
    PushPayload::appAlarm(*payload);
    PushPayload::networkAlarm(*payload);
    if (auto inner = PushPayload::payloadOfUserInfo(*payload)) {
        PushPayload::appAlarm(*inner);
        PushPayload::networkAlarm(*inner);
    }
    return 0;
}
