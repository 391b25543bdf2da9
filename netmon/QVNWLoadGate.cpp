#include "netmon/QVNWLoadGate.h"

#include "app/QuvarelConst.h"

std::string QVNWDrillDownGate::startTime() const { return QuvarelConst::netWorkTimePeriodForIntime(startDate_); }

QVNWDrillDownGate::Action QVNWDrillDownGate::setUp(const std::string& storedLabel, const std::string& indicator) {
    startDate_ = storedLabel.empty() ? kDefaultPeriod : storedLabel;
    indicator_ = indicator;
    lastIndicator_ = p_.firstLoad == FirstLoad::EmptyIndicator ? "" : indicator;
    lastDate_ = p_.firstLoad == FirstLoad::EmptyDate ? "" : startTime();
    segment_ = 0;
    showLoading_ = true;
    return p_.firstLoad == FirstLoad::AtSetUp ? Action::Load : Action::None;
}

bool QVNWDrillDownGate::takeChange() {
    std::string now = startTime();
    const bool indicatorMoved = p_.test == ChangeTest::PeriodAndIndicator && indicator_ != lastIndicator_;
    if (now == lastDate_ && !indicatorMoved) return false;
    lastDate_ = std::move(now);
    if (p_.test == ChangeTest::PeriodAndIndicator) lastIndicator_ = indicator_;
    return true;
}

QVNWDrillDownGate::Action QVNWDrillDownGate::appeared(int64_t segment) {
    segment_ = segment;
    if (!isShown() || !takeChange()) return Action::None;
    if (showLoading_) return Action::Load;
    showLoading_ = true;
    return Action::RecordOnly;
}

QVNWDrillDownGate::Action QVNWDrillDownGate::disappeared(int64_t segment) {
    segment_ = segment;
    return isShown() ? Action::HideOverlay : Action::None;
}

QVNWDrillDownGate::Action QVNWDrillDownGate::segmentSelected(int64_t segment) {
    showLoading_ = true;
    segment_ = segment;
    if (!isShown()) return Action::HideOverlay;
    return takeChange() ? Action::Load : Action::None;
}

// The last indicator stays: the next announcement of this segment loads once more.
QVNWDrillDownGate::Action QVNWDrillDownGate::indicatorPicked(const std::string& indicator) {
    indicator_ = indicator;
    return isShown() ? Action::Load : Action::None;
}

QVNWDrillDownGate::Action QVNWDrillDownGate::periodPicked(const std::string& label, int64_t tab) {
    showLoading_ = true;
    startDate_ = label;
    if (tab != p_.loadingTab || !isShown()) return Action::None;
    lastDate_ = startTime();
    return Action::Load;
}
