// What every request to the network-monitoring host shares: the base it goes
// to, the network key it carries as "authkey" and its time window.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace NetmonRequest
