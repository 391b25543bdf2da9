// What the network pages do with the status of a reply that arrived without a
// transport error: one rule for the task lists, the summaries, the drill-down
// charts and the task search.
#pragma once

#include <cstdint>
#include <functional>

class NSObject;

namespace QVNWReplyStatus {

inline constexpr int64_t kSuccess = 200;
inline constexpr int64_t kExpiredNetworkKey = -2;

// 200 runs `show`. -2 fetches a new network key, which the next load or pull
// uses; nothing shows. Any other status goes to `own` when the page has a use of
// its own for it (`own` answers true), else "网络连接失败" shows on `page`.
void answer(NSObject* page, int64_t status, const std::function<void()>& show,
            const std::function<bool(int64_t)>& own = {});

}  // namespace QVNWReplyStatus
