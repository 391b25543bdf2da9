// The push-notification client, local: it records what the app tells it (start
// with app id, key and secret, the device token text, resumes, feedback) and
// hands what the system side injects (client id, payloads, errors) to its
// delegate as messages, on the injecting thread. Any thread may call it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/runtime/NSObject.h"

// Delegate messages:
//   pushClientDidRegisterClient:  (std::string clientId)
//   pushClientDidReceivePayloadData:taskId:msgId:offLine:fromApplication:
//       (std::string payload bytes, std::string taskId, std::string msgId, bool offLine, std::string appId)
//   pushClientDidOccurError:  (const NSError*)
class PushClient {
public:
    struct Feedback {
        int actionId = 0;
        std::string taskId, msgId;
    };
    struct Record {
        bool started = false;
        std::string appId, appKey, appSecret;
        std::string deviceToken;
        int deviceTokenRegistrations = 0;
        int resumes = 0;
        std::vector<Feedback> feedback;
    };

    static PushClient& shared();

    void startWithAppId(const std::string& appId, const std::string& appKey, const std::string& appSecret,
                        const std::shared_ptr<NSObject>& delegate);
    void registerDeviceToken(const std::string& token);
    void resume();
    void sendFeedbackMessage(int actionId, const std::string& taskId, const std::string& msgId);
    std::string clientId() const;

    Record record() const;
    // The system side: false when no started client has a live delegate.
    bool deliverClientId(const std::string& clientId);
    bool deliverPayload(const std::string& payload, const std::string& taskId, const std::string& msgId, bool offLine,
                        const std::string& appId);
    bool deliverError(const NSError& error);
    void reset();

private:
    std::shared_ptr<NSObject> liveDelegate() const;
    mutable std::mutex mutex_;  // guards record_, delegate_ and clientId_
    Record record_;
    std::weak_ptr<NSObject> delegate_;
    std::string clientId_;
};
