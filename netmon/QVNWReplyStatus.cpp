#include "netmon/QVNWReplyStatus.h"

#include "app/Common.h"
#include "app/QuvarelTool.h"

namespace QVNWReplyStatus {

namespace {
constexpr long kAnyFailure = 0;  // shows "网络连接失败"
}  // namespace

void answer(NSObject* page, int64_t status, const std::function<void()>& show,
            const std::function<bool(int64_t)>& own) {
    if (status == kSuccess) return show();
    if (status == kExpiredNetworkKey) return QuvarelTool::getAuthKeyFromNetCompleteHandle([](const auto&) {});
    if (own && own(status)) return;
    Common::showErrorCode(page, kAnyFailure);
}

}  // namespace QVNWReplyStatus
