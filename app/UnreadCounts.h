// The one road of an unread alarm count into the user-defaults store: a count is
// stored, the store synchronised and its notification posted only after a
// successful count reply; a failed one leaves the stored count and the badges
// as they were, so a failure never reads as "nothing unread". One target's
// count is stored with its target, so a late reply for another target is never
// shown on this one's badge; a reply from before a sign-out stores nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "app/SessionKeys.h"

class AlarmUnReadCountViewModel;
class QVNWAlarmCountViewModel;

namespace UnreadCounts {

// Where a count is kept and the notification that announces it. They differ
// only where sign-in and the key-URL alarm list write "unReadCont" but post
// "upReadCount". A slot of one target's count also names the key that holds
// which target it counts; the account's counts have none.
struct Slot {
    const char* key;
    const char* notification;
    const char* targetKey = nullptr;
};
inline constexpr Slot kAccountApp{QVKey::unReadCont, QVNotification::unReadCont};
inline constexpr Slot kAccountAppUnannounced{QVKey::unReadCont, QVNotification::upReadCount};
inline constexpr Slot kAccountNetwork{QVKey::nwUnReadCont, QVNotification::nwUnReadCont};
inline constexpr Slot kApplication{QVKey::unReadAppListCount, QVNotification::unReadAppListCount,
                                   QVKey::unReadAppListCountTarget};
inline constexpr Slot kKeyUrl{QVKey::unReadKeyListCount, QVNotification::unReadKeyListCount,
                              QVKey::unReadKeyListCountTarget};
inline constexpr Slot kTask{QVKey::unReadTaskCount, QVNotification::unReadTaskCount, QVKey::unReadTaskCountTarget};

// Fetches through the counter. When it reports success, its count is stored as
// a number under slot.key (and the counter's target as text under
// slot.targetKey), the store synchronised and slot.notification posted on the
// default centre with the poster (null once it is gone) as object and no user
// info; then `done` gets the counter's error. A reply that comes after a
// sign-out stores, posts and calls nothing. For an account without the network
// product a network counter sends, stores and posts nothing, and `done` gets no
// error at once. Main thread.
void refresh(const std::shared_ptr<AlarmUnReadCountViewModel>& counter, Slot slot, std::weak_ptr<NSObject> poster,
             BaseViewModel::CompletionHandler done = {});
void refresh(const std::shared_ptr<QVNWAlarmCountViewModel>& counter, Slot slot, std::weak_ptr<NSObject> poster,
             BaseViewModel::CompletionHandler done = {});

// The count a target's badge shows: the stored count of a one-target slot when
// it counts `target` (its identifier in decimal, or a task's identifier);
// nullopt when it counts another target or none was stored.
std::optional<int64_t> storedCountFor(Slot slot, const std::string& target);

}  // namespace UnreadCounts
