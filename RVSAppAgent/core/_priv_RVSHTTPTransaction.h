// One finished HTTP request as the agent keeps it: the measured values only, with the
// row it adds to the network payload and the masking of secrets in its URL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

class NSObject;

namespace rvs {

struct _priv_RVSHTTPTransaction {
    std::string url;
    std::optional<std::string> urlParams;
    std::optional<std::string> ip;
    std::optional<std::string> appData;
    int32_t httpMethodNumber = 0;  // GET 0, POST 1, PUT 2, DELETE 3, HEAD 4, TRACE 5, OPTIONS 6, other 7
    int32_t libClassId = 0;
    int32_t statusCode = 0;
    int32_t errCode = 0;
    double tm_pnt_send = 0;  // epoch milliseconds
    double tm_dur_dns = 0, tm_dur_cnnct = 0, tm_dur_firstP = 0, tm_dur_ssl = 0, tm_dur_end = 0;
    int32_t sendSize = 0, receiveSize = 0;
    // The request the transaction was recorded for; released once it is stored.
    std::shared_ptr<NSObject> anyObj;

    // The 15-element payload row: URL, parameters, method, library, IP, total, DNS,
    // connect, first-packet and TLS milliseconds, status, error, sent, received, app data.
    void addIntoArray(platform::PlistArray& rows) const;
    std::string getText() const;
};

// The URL with the values of known secret query parameters ("token", "password" ...)
// replaced by "***"; the same text when it has none.
std::string RVSMaskURLSecrets(std::string_view url);

}  // namespace rvs
