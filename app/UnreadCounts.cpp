#include "app/UnreadCounts.h"

#include "app/AlarmViewModels.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"

namespace UnreadCounts {

namespace {

template <class Counter, class CountOf>
void refreshWith(const std::shared_ptr<Counter>& counter, Slot slot, std::weak_ptr<NSObject> poster,
                 BaseViewModel::CompletionHandler done, CountOf countOf, std::string target) {
    counter->getDataFromNetCompleteHandle(SessionGeneration::withinCurrentSession(
        [counter, slot, poster = std::move(poster), done = std::move(done), countOf,
         target = std::move(target)](const std::optional<NSError>& error) {
            if (!error) {
                auto store = NSUserDefaults::standardUserDefaults();
                store->setInteger(countOf(*counter), slot.key);
                if (slot.targetKey) store->setObject(platform::PlistValue(target), slot.targetKey);
                store->synchronize();
                NSNotificationCenter::defaultCenter()->postNotificationName(slot.notification, poster.lock(), {});
            }
            if (done) done(error);
        }));
}

}  // namespace

void refresh(const std::shared_ptr<AlarmUnReadCountViewModel>& counter, Slot slot, std::weak_ptr<NSObject> poster,
             BaseViewModel::CompletionHandler done) {
    refreshWith(counter, slot, std::move(poster), std::move(done),
                [](const AlarmUnReadCountViewModel& c) { return c.totalRecoreds; }, std::to_string(counter->targetId));
}

void refresh(const std::shared_ptr<QVNWAlarmCountViewModel>& counter, Slot slot, std::weak_ptr<NSObject> poster,
             BaseViewModel::CompletionHandler done) {
    // Without the network product the stored key is still the session token:
    // it must not go to the network host, and there is nothing to count there.
    if (QuvarelTool::isNetWorkStatus()) {
        if (done) done(std::nullopt);
        return;
    }
    refreshWith(counter, slot, std::move(poster), std::move(done),
                [](const QVNWAlarmCountViewModel& c) { return c.unReadCount; }, counter->taskId);
}

std::optional<int64_t> storedCountFor(Slot slot, const std::string& target) {
    auto store = NSUserDefaults::standardUserDefaults();
    if (!slot.targetKey || store->stringForKey(slot.targetKey) != target) return std::nullopt;
    return store->integerForKey(slot.key);
}

}  // namespace UnreadCounts
