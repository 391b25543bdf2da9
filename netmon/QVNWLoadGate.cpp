#include "netmon/QVNWLoadGate.h"

#include "app/QuvarelConst.h"

std::string QVNWLoadGate::startTime() const { return QuvarelConst::netWorkTimePeriodForIntime(startDate_); }

void QVNWLoadGate::start(const std::string& storedLabel) {
    startDate_ = storedLabel.empty() ? kDefaultPeriod : storedLabel;
    lastDate_ = startTime();
    showLoading_ = true;
}

bool QVNWLoadGate::appeared() {
    std::string now = startTime();
    if (now == lastDate_) return false;
    lastDate_ = std::move(now);
    if (!showLoading_) {
        showLoading_ = true;
        return false;
    }
    return true;
}

bool QVNWLoadGate::periodPicked(const std::string& label, int64_t pickedIndex, int64_t ownIndex) {
    showLoading_ = true;
    startDate_ = label;
    if (pickedIndex != ownIndex) return false;
    lastDate_ = startTime();
    return true;
}
