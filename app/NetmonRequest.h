// What every request to the network-monitoring host shares: the base it goes
// to, the network key it carries as "authkey" and its time window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace NetmonRequest {

// The settings' network-monitoring base (ending in "/netClient"), "/" and the endpoint.
std::string url(std::string_view endpoint);

// The stored network key ("authKey"); "" when none is stored, so the request still goes out.
std::string authKey();

// "timeFrom" and "timeTo": the start of the period label and now, both
// "yyyy-MM-dd HH:mm" in the device's zone, taken when called. An unknown label
// starts now.
struct Window {
    std::string from;
    std::string to;
};
Window window(std::string_view periodLabel);

// The label of the alarm requests' window.
inline constexpr std::string_view kFourteenDays = "最近14天";
// The window of a task request given no start.
inline constexpr std::string_view kThirtyMinutes = "最近30分钟";

// The task endpoints' common parameters: "authkey", "startDate" (the given start,
// or the start of kThirtyMinutes without one) and "endDate" (now).
platform::PlistDictionary taskParameters(const std::optional<std::string>& startDate);

// "isMobile" of a task kind: "false" for 0, 1, 2 and 4, "true" for 5 to 8;
// nullopt for 3 (streams have no real-device twin) and for unknown kinds.
std::optional<std::string> isMobileForKind(int64_t kind);
// "isMobile" of a transaction's page requests: "true" for page type 1 only.
std::string isMobileForPageType(int64_t pageType);

}  // namespace NetmonRequest
