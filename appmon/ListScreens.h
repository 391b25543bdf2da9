// What the top-level list screens (applications, key URLs) share: their table,
// what they do with the reply of a list fetch and how they refresh an expired token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/ui/UITableView.h"

class UIViewController;

namespace ListScreens {

// Nothing once the session has ended while the list was on its way (the sign-in
// screen shows its own notice); a transport error is shown, except for a reply
// that a newer fetch replaced; status 200 runs `shown`, -1 `expired`, any other
// status shows "请求失败". Then the pull-to-refresh of `pulled` (if any) ends.
void handle(UIViewController* screen, const std::optional<NSError>& error, int64_t status,
            const std::function<void()>& shown, const std::function<void()>& expired,
            const std::shared_ptr<UITableView>& pulled);
// Refreshes the session token; when that ends, runs `fetchAgain` (if any) unless
// the refresh has signed the user out.
void refreshToken(std::function<void()> fetchAgain = {});
// The screen's card table: plain, dark, without separators, scroll indicator or
// footer, rows sized by their cards; pinned to the view's sides and bottom and
// 7 (small screens) or 12 points below its top; the screen is its data source
// and delegate.
std::shared_ptr<UITableView> addCardTable(UIViewController& screen);
// The clear gap between two cards.
std::shared_ptr<UIView> cardGap();
// The table's pull-to-refresh header running `refresh`, its texts in the lists' grey.
void addRefreshHeader(const std::shared_ptr<UITableView>& table, std::function<void()> refresh);

}  // namespace ListScreens
