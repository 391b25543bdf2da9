// Keeps the web-view performance rows and script-error rows until a data upload, and
// posts them as the "webviewPerfMetrics" payload; an unconfirmed payload is sent again.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"

namespace platform {
class NotificationToken;
}

namespace rvs {

class _priv_RVSVexa_webViewDataManager {
public:
    // The one manager; from its creation it answers the data-upload notification.
    static _priv_RVSVexa_webViewDataManager& singletonObject();

    // Rows as the web-view instrumentation renders them.
    void logWebPerformance(platform::PlistArray row);
    void logJSException(platform::PlistArray row);
    // The held unconfirmed payload, else one made of everything stored (members in the
    // collector's order); nothing when empty.
    std::optional<platform::Json> getPostData();
    void postToServer();
    void handleMemoryWarning();

private:
    _priv_RVSVexa_webViewDataManager();
    std::mutex mutex_;  // guards the three buffers
    platform::PlistArray pfmDatas_, jsErrors_;
    std::optional<platform::Json> heldPayload_;
    std::shared_ptr<platform::NotificationToken> uploadToken_, memoryToken_;
};

}  // namespace rvs
