// The alarm short-link lookups: a network alarm by its short key, an app alarm
// by its random code, and the check of the app alarm's application.
#pragma once

#include <cstdint>
#include <string>

#include "app/BaseNetManager.h"
#include "app/QVMessageModels.h"

class QVMessageNetManager : public BaseNetManager {
    QV_OBJECT(QVMessageNetManager)
public:
    // "/shortUrl.do" on the network-monitoring base, parameter "key"; status 200 means found.
    static DataTask getNWMessageWithKey(const std::string& key, ModelCompletion<QVMessageModel> completionHandle);
    // "/alarm/alarm/0/json/event/smsparam" on the alarm report host, parameter
    // "randomCode"; status 0 means found.
    static DataTask getAppMessageWithRandomCode(const std::string& randomCode,
                                                ModelCompletion<QVMessageModel> completionHandle);
    // "mobileApplication/validateAppId" on the stored report host, parameters
    // "userId" and "appId". A missing or refused host fails without sending.
    static DataTask getValidateAppIdWithUserId(const std::string& userId, const std::string& appId,
                                               ModelCompletion<QVValidateAppIdModel> completionHandle);
};
