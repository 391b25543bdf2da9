/*
 * Keeps everything the app reports in one record and forwards injected events to the delegate,
 * with a single mutex over all shared state. Each delivery first asks liveDelegate for a strong
 * reference, then sends its message with the mutex released. Deliveries therefore reach nobody
 * before startWithAppId or after reset.
 */
#include "platform/kits/PushClient.h"

#include "platform/runtime/Message.h"

PushClient& PushClient::shared() {
    static PushClient client;
    return client;
}

void PushClient::startWithAppId(const std::string& appId, const std::string& appKey, const std::string& appSecret,
                                const std::shared_ptr<NSObject>& delegate) {
    std::lock_guard lock(mutex_);
    // Starting again replaces the ids and the delegate but keeps the counters and feedback.
    record_.started = true;
    record_.appId = appId;
    record_.appKey = appKey;
    record_.appSecret = appSecret;
    delegate_ = delegate;
}

void PushClient::registerDeviceToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    record_.deviceToken = token;
    ++record_.deviceTokenRegistrations;
}

void PushClient::resume() {
    std::lock_guard lock(mutex_);
    ++record_.resumes;
}

void PushClient::sendFeedbackMessage(int actionId, const std::string& taskId, const std::string& msgId) {
    std::lock_guard lock(mutex_);
    record_.feedback.push_back({actionId, taskId, msgId});
}

std::string PushClient::clientId() const {
    std::lock_guard lock(mutex_);
    return clientId_;
}

PushClient::Record PushClient::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::shared_ptr<NSObject> PushClient::liveDelegate() const {
    std::lock_guard lock(mutex_);
    // The strong reference keeps the delegate alive while the caller messages it.
    return record_.started ? delegate_.lock() : nullptr;
}

// Delegates are sent to outside the lock: they call back into the client.
bool PushClient::deliverClientId(const std::string& clientId) {
    auto d = liveDelegate();
    if (!d) return false;
    {
        std::lock_guard lock(mutex_);
        // Stored before the message, so a delegate that asks for clientId() gets the new one. The
        // result is true even if the delegate lacks the method, unlike the other deliveries.
        clientId_ = clientId;
    }
    if (d->respondsToSelector(QV_SEL("pushClientDidRegisterClient:"))) {
        msgSend(d, QV_SEL("pushClientDidRegisterClient:"), clientId);
    }
    return true;
}

bool PushClient::deliverPayload(const std::string& payload, const std::string& taskId, const std::string& msgId,
                                bool offLine, const std::string& appId) {
    auto d = liveDelegate();
    SEL sel = QV_SEL("pushClientDidReceivePayloadData:taskId:msgId:offLine:fromApplication:");
    if (!d || !d->respondsToSelector(sel)) return false;
    msgSend(d, sel, payload, taskId, msgId, offLine, appId);
    return true;
}

bool PushClient::deliverError(const NSError& error) {
    auto d = liveDelegate();
    if (!d || !d->respondsToSelector(QV_SEL("pushClientDidOccurError:"))) return false;
    // The delegate gets a pointer to the caller's error and must copy it to keep it.
    msgSend(d, QV_SEL("pushClientDidOccurError:"), &error);
    return true;
}

void PushClient::reset() {
    std::lock_guard lock(mutex_);
    record_ = {};
    delegate_.reset();
    clientId_.clear();
}
