// Keeps the web-view performance rows and script-error rows until a data upload, and
// posts them as the "webviewPerfMetrics" payload; an unconfirmed payload is sent again.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"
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

    // Stores an item: its addresses masked, cut to 1024 characters and file URLs in their
    // local form, its other texts masked. Each list keeps its newest 1000 at all times.
    void logWebPerformance(_priv_RVSVexa_perfmItem item);
    void logJSException(_priv_RVSVexa_jsError error);
    // The held unconfirmed payload, else one made of everything stored (members in the
    // collector's order); nothing when empty.
    std::optional<platform::Json> getPostData();
    void postToServer();
    void handleMemoryWarning();

private:
    _priv_RVSVexa_webViewDataManager();
    // Rows rendered from stored items.
    void logWebPerformance(platform::PlistArray row);
    void logJSException(platform::PlistArray row);
    // Appends the row, dropping the oldest beyond the cap. Caller holds mutex_.
    void appendLocked(std::deque<platform::PlistArray>& rows, platform::PlistArray row);
    std::mutex mutex_;  // guards the three buffers
    std::deque<platform::PlistArray> pfmDatas_, jsErrors_;
    std::optional<platform::Json> heldPayload_;
    std::shared_ptr<platform::NotificationToken> uploadToken_, memoryToken_;
};

}  // namespace rvs
