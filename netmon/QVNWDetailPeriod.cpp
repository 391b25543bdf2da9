#include "netmon/QVNWDetailPeriod.h"

#include <vector>

#include "app/QuvarelConst.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/foundation/NSUserDefaults.h"

namespace QVNWDetailPeriod {

namespace {

std::vector<const char*> order(Keys keys) {
    switch (keys) {
        case Keys::Task:
            return {QVKey::TaskDetailTimePeriod, QVKey::networkTimePeriod};
        case Keys::Affair:
            return {QVKey::AffairDetailTimePeriod, QVKey::networkTimePeriod};
        case Keys::TaskThenAffair:
            break;
    }
    return {QVKey::TaskDetailTimePeriod, QVKey::AffairDetailTimePeriod, QVKey::networkTimePeriod};
}

}  // namespace

std::string label(Keys keys) {
    auto store = NSUserDefaults::standardUserDefaults();
    for (const char* key : order(keys)) {
        if (auto stored = store->stringForKey(key); stored && !stored->empty()) return *stored;
    }
    return QVNWLoadGate::kDefaultPeriod;
}

std::string startTime(Keys keys) { return QuvarelConst::netWorkTimePeriodForIntime(label(keys)); }

}  // namespace QVNWDetailPeriod
