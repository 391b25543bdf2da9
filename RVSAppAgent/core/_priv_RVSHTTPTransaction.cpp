#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"

#include <array>

#include "platform/foundation/TextUtil.h"

namespace rvs {

namespace {

constexpr std::array<std::string_view, 6> kSecretParameters = {"_qv_auth_token", "token",  "authkey",
                                                               "passwd",         "pwd",    "password"};

bool isSecretParameter(std::string_view name) {
    for (auto secret : kSecretParameters) {
        if (platform::equalsIgnoringCase(name, secret)) return true;
    }
    return false;
}

}  // namespace

std::string RVSMaskURLSecrets(std::string_view url) {
    const auto query = url.find('?');
    if (query == std::string_view::npos) return std::string(url);
    const auto fragment = url.find('#', query);
    const auto end = fragment == std::string_view::npos ? url.size() : fragment;
    std::string out(url.substr(0, query + 1));
    size_t pos = query + 1;
    while (pos <= end) {
        auto amp = url.find('&', pos);
        if (amp == std::string_view::npos || amp > end) amp = end;
        const std::string_view pair = url.substr(pos, amp - pos);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && isSecretParameter(pair.substr(0, eq))) {
            out.append(pair.substr(0, eq + 1)).append("***");
        } else {
            out.append(pair);
        }
        if (amp < end) out.push_back('&');
        pos = amp + 1;
    }
    out.append(url.substr(end));
    return out;
}

void _priv_RVSHTTPTransaction::addIntoArray(platform::PlistArray& rows) const {
    auto ms = [](double v) { return static_cast<int64_t>(v); };
    rows.push_back(platform::PlistArray{
        url, urlParams.value_or(""), httpMethodNumber, libClassId, ip.value_or(""), ms(tm_dur_end), ms(tm_dur_dns),
        ms(tm_dur_cnnct), ms(tm_dur_firstP), ms(tm_dur_ssl), statusCode, errCode, sendSize, receiveSize,
        appData.value_or("")});
}

std::string _priv_RVSHTTPTransaction::getText() const {
    return url + " status=" + std::to_string(statusCode) + " err=" + std::to_string(errCode) +
           " firstP=" + std::to_string(static_cast<int64_t>(tm_dur_firstP)) +
           " end=" + std::to_string(static_cast<int64_t>(tm_dur_end));
}

}  // namespace rvs
