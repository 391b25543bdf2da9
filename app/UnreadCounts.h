// The one road of an unread alarm count into the user-defaults store: a count is
// stored, the store synchronised and its notification posted only after a
// successful count reply; a failed one leaves the stored count and the badges
// as they were, so a failure never reads as "nothing unread". A reply from
// before a sign-out stores nothing.
#pragma once

#include <memory>

#include "app/BaseViewModel.h"
#include "app/SessionKeys.h"

class AlarmUnReadCountViewModel;
class QVNWAlarmCountViewModel;

namespace UnreadCounts {

// Where a count is kept and the notification that announces it. They differ
// only where sign-in and the key-URL alarm list write "unReadCont" but post
// "upReadCount".
struct Slot {
    const char* key;
    const char* notification;
};
inline constexpr Slot kAccountApp{QVKey::unReadCont, QVNotification::unReadCont};
inline constexpr Slot kAccountAppUnannounced{QVKey::unReadCont, QVNotification::upReadCount};
inline constexpr Slot kAccountNetwork{QVKey::nwUnReadCont, QVNotification::nwUnReadCont};
inline constexpr Slot kApplication{QVKey::unReadAppListCount, QVNotification::unReadAppListCount};
inline constexpr Slot kKeyUrl{QVKey::unReadKeyListCount, QVNotification::unReadKeyListCount};
inline constexpr Slot kTask{QVKey::unReadTaskCount, QVNotification::unReadTaskCount};

// Fetches through the counter. When it reports success, its count is stored as
// a number under slot.key, the store synchronised and slot.notification posted
// on the default centre with the poster (null once it is gone) as object and no
// user info; then `done` gets the counter's error. A reply that comes after a
// sign-out stores, posts and calls nothing. For an account without the
// network product a network counter sends, stores and posts nothing, and `done`
// gets no error at once. Main thread.
void refresh(const std::shared_ptr<AlarmUnReadCountViewModel>& counter, Slot slot, std::weak_ptr<NSObject> poster,
             BaseViewModel::CompletionHandler done = {});
void refresh(const std::shared_ptr<QVNWAlarmCountViewModel>& counter, Slot slot, std::weak_ptr<NSObject> poster,
             BaseViewModel::CompletionHandler done = {});

}  // namespace UnreadCounts
