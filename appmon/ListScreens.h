// What the top-level list screens (applications, key URLs) share: their table,
// and their list fetch with its reply and its token refresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/ui/UITableView.h"

class UIViewController;

namespace ListScreens {

// The list screens' dark background, and the containers their rows open.
inline constexpr const char* kBackground = "#1d2e42";
inline constexpr const char* kApplicationContainerClass = "ApplicationDetailViewController";
inline constexpr const char* kKeyUrlContainerClass = "KeyUrlListDetailViewController";

// The screen's view model in `slot`, made at the first use.
template <class Model>
const std::shared_ptr<Model>& madeOnce(std::shared_ptr<Model>& slot) {
    if (!slot) slot = std::make_shared<Model>();
    return slot;
}

// What a list fetch is for: a pull's reply ends the pull-to-refresh, and each
// screen names the one kind whose expired token is followed by one more fetch.
enum class Load { First, Pull, PeriodChange, AfterTokenRefresh };

// A list screen's fetch, the reading of its reply and its token refresh. The
// screen keeps it; replies and refreshes reach it weakly, so nothing runs once
// the screen (and with it this) has gone.
class ListFetch : public std::enable_shared_from_this<ListFetch> {
public:
    using Completion = std::function<void(const std::optional<NSError>&)>;
    // What differs from screen to screen. The functions may hold the screen
    // plainly: they run only while this, which the screen keeps, lives.
    struct List {
        std::function<void(Completion)> send;  // sends the list request, calling back with its error or none
        std::function<int64_t()> status;       // the status of the reply that arrived
        std::function<void()> shown;           // status 200: the rows on screen
        Load fetchesAgainAfterRefresh;         // the load whose -1 is followed by one more fetch
    };
    static std::shared_ptr<ListFetch> forScreen(UIViewController& screen, std::shared_ptr<UITableView> table, List list);

    // Sends the request. Its reply: nothing once the session has ended while it
    // was on its way (the sign-in screen shows its own notice); a transport error
    // is shown, except for a reply that a newer fetch replaced; status 200 runs
    // `shown`; -1 refreshes the token, then fetches once more for
    // `fetchesAgainAfterRefresh` unless the refresh signed the user out; any other
    // status shows "请求失败". Then a pull's reply ends the table's pull-to-refresh.
    void fetch(Load load);

private:
    void arrived(Load load, const std::optional<NSError>& error);
    void tokenExpired(Load load);

    std::weak_ptr<NSObject> screen_;
    std::shared_ptr<UITableView> table_;
    List list_;
};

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
