// When a network page asks the service again for its period: at view load, at a
// period pick naming it, and at an appearance whose start time (minute precision,
// on the foundation clock) differs from the one of its last load decision, unless
// a screen opened over it asked to skip that one. Pure logic: the page shows and
// sends; the gate only answers whether.
#pragma once

#include <cstdint>
#include <string>

// The load decision of a drill-down screen (a container's child, or a page the
// pager hosts directly): events in, one action out. The screen keeps its period
// and indicator here and only does what the answer says.
class QVNWDrillDownGate {
public:
    // The period label taken when none is stored.
    static constexpr const char* kDefaultPeriod = "最近30分钟";

    enum class Action {
        None,
        Load,         // cancel the running load, show the overlay, request
        RecordOnly,   // a change was recorded in place of a skipped load
        HideOverlay,  // the screen was left or touched
    };
    // What a change is: the period start alone (ping charts), or the period start or the indicator.
    enum class ChangeTest { Period, PeriodAndIndicator };
    // How the first load comes: at set-up, or at the first showing because the
    // last indicator (or the last period start) starts empty.
    enum class FirstLoad { AtSetUp, EmptyIndicator, EmptyDate };
    struct Parameters {
        int64_t ownSegment = 0;
        ChangeTest test = ChangeTest::PeriodAndIndicator;
        FirstLoad firstLoad = FirstLoad::AtSetUp;
        // The pager tab whose period pick loads the shown screen at once.
        int64_t loadingTab = 3;
    };

    explicit QVNWDrillDownGate(Parameters parameters) : p_(parameters) {}

    // View load with the stored period label ("" for none) and the indicator
    // ("" for a screen without one): Load or None.
    Action setUp(const std::string& storedLabel, const std::string& indicator);
    // The family's notifications with the segment they carry (a page the pager
    // hosts passes its own segment).
    Action appeared(int64_t segment);
    Action disappeared(int64_t segment);
    Action segmentSelected(int64_t segment);
    // A pick relayed by the container: the screen retitles; Load while its segment is shown.
    Action indicatorPicked(const std::string& indicator);
    // A period pick on the pager, naming the tab current then.
    Action periodPicked(const std::string& label, int64_t tab);
    void showLoading() { showLoading_ = false; }
    Action touched() { return Action::HideOverlay; }
    // The reply of a load: only the newest load hides the overlay.
    Action replied(bool newestLoad) { return newestLoad ? Action::HideOverlay : Action::None; }

    std::string startTime() const;
    const std::string& startDate() const { return startDate_; }
    const std::string& lastDate() const { return lastDate_; }
    const std::string& indicator() const { return indicator_; }
    const std::string& lastIndicator() const { return lastIndicator_; }
    int64_t segmentIndex() const { return segment_; }
    bool isShowLoading() const { return showLoading_; }
    bool isShown() const { return segment_ == p_.ownSegment; }
    const Parameters& parameters() const { return p_; }

private:
    // The change test; a change is recorded as the new last decision.
    bool takeChange();

    Parameters p_;
    std::string startDate_ = kDefaultPeriod;
    std::string lastDate_;
    std::string indicator_, lastIndicator_;
    int64_t segment_ = 0;
    bool showLoading_ = true;
};

// A task page's load decision: the drill-down gate with the period test on a page
// that is always shown, answered as whether the page loads now.
class QVNWLoadGate {
public:
    static constexpr const char* kDefaultPeriod = QVNWDrillDownGate::kDefaultPeriod;

    // View load: `storedLabel` ("" for none) becomes the period, its start time
    // the last decision's. The page loads now.
    void start(const std::string& storedLabel) { gate_.setUp(storedLabel, ""); }
    // An appearance: true when the page loads now. A start time equal to the last
    // decision's answers false; a new one is taken, and a pending skip is spent
    // in place of the load.
    bool appeared() { return gate_.appeared(kOwnSegment) == QVNWDrillDownGate::Action::Load; }
    // A period pick: the label becomes the period of every page; true (and the
    // start time taken) only for the page of the picked tab, which loads now.
    // Pending skips are dropped.
    bool periodPicked(const std::string& label, int64_t pickedIndex, int64_t ownIndex) {
        const int64_t tab = pickedIndex == ownIndex ? kLoadingTab : kLoadingTab + 1;
        return gate_.periodPicked(label, tab) == QVNWDrillDownGate::Action::Load;
    }
    // A screen opened over the page: its next appearance with a new start time does not load.
    void skipNextLoad() { gate_.showLoading(); }

    // The start time of the period now, "yyyy-MM-dd HH:mm"; now for a label that is none of the eleven.
    std::string startTime() const { return gate_.startTime(); }
    const std::string& startDate() const { return gate_.startDate(); }
    const std::string& lastDate() const { return gate_.lastDate(); }
    bool isShowLoading() const { return gate_.isShowLoading(); }

private:
    static constexpr int64_t kOwnSegment = 0, kLoadingTab = 0;
    QVNWDrillDownGate gate_{{.ownSegment = kOwnSegment,
                             .test = QVNWDrillDownGate::ChangeTest::Period,
                             .firstLoad = QVNWDrillDownGate::FirstLoad::AtSetUp,
                             .loadingTab = kLoadingTab}};
};
