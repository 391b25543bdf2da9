/*
 * Fetches the network key into the view model and, as a separate step, writes the outcome to the
 * user defaults. The fetch stores nothing itself: the caller waits for its completion and then
 * calls storeOutcome, which goes by the status and record kept from the last usable reply.
 */
#include "app/QVNWAuthKeyViewModel.h"

#include "app/QVNWAuthKeyNetManager.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSUserDefaults.h"

std::vector<std::string> splitTimeList(const std::string& joined) {
    std::vector<std::string> labels;
    // Without this check an empty text would give one empty label.
    if (joined.empty()) return labels;
    size_t start = 0;
    while (true) {
        size_t comma = joined.find(',', start);
        // For the last label comma is npos, and substr stops at the end of the text. "a,b" gives
        // "a" and then, from 2, "b"; "a," gives "a" and an empty label.
        labels.push_back(joined.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return labels;
}

bool isNoNetworkProductStatus(int64_t status) { return status == 100 || status == 101; }

void storeNoNetworkProduct() {
    auto store = NSUserDefaults::standardUserDefaults();
    store->setBool(true, QVKey::netWorkPermissions);
    store->synchronize();
}

void QVNWAuthKeyViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    auto weak = std::weak_ptr<QVNWAuthKeyViewModel>(std::static_pointer_cast<QVNWAuthKeyViewModel>(self()));
    setDataTask(QVNWAuthKeyNetManager::getAuthKeyCompletionHandle(
        [weak, done](const std::shared_ptr<QVNWAuthKeyModel>& reply, const std::optional<NSError>& error) {
            auto vm = weak.lock();
            // After a transport error or an unusable reply the fields keep their earlier values,
            // status included. The completion below runs in every case, even when the view model
            // is gone.
            if (vm && !error && reply) {
                vm->status = reply->status;
                vm->hasRecord = reply->data != nullptr;
                if (reply->data) {
                    vm->authKey = reply->data->authkey;
                    vm->ID = reply->data->ID;
                    vm->timeList = reply->data->time;
                }
            }
            if (done) done(error);
        }));
}

bool QVNWAuthKeyViewModel::storeOutcome() const {
    auto store = NSUserDefaults::standardUserDefaults();
    if (status == 200) {
        if (!hasRecord) return false;
        platform::PlistArray labels;
        for (auto& label : splitTimeList(timeList)) labels.emplace_back(label);
        store->setObject(platform::PlistValue(authKey), QVKey::authKey);
        store->setInteger(ID, QVKey::nwProductID);
        store->setObject(platform::PlistValue(std::move(labels)), QVKey::nwTimeList);
        // Clears the mark an earlier 100 or 101 may have left.
        store->setBool(false, QVKey::netWorkPermissions);
        store->synchronize();
        return true;
    }
    if (isNoNetworkProductStatus(status)) {
        storeNoNetworkProduct();
        return true;
    }
    return false;
}
