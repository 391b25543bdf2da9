// When a network page asks the service again for its period: at view load, at a
// period pick naming it, and at an appearance whose start time (minute precision,
// on the foundation clock) differs from the one of its last load decision, unless
// a screen opened over it asked to skip that one. Pure logic: the page shows and
// sends; the gate only answers whether.
#pragma once

#include <cstdint>
#include <string>

class QVNWLoadGate {
public:
    // The period label taken when none is stored.
    static constexpr const char* kDefaultPeriod = "最近30分钟";

    // View load: `storedLabel` ("" for none) becomes the period, its start time
    // the last decision's. The page loads now.
    void start(const std::string& storedLabel);
    // An appearance: true when the page loads now. A start time equal to the last
    // decision's answers false; a new one is taken, and a pending skip is spent
    // in place of the load.
    bool appeared();
    // A period pick: the label becomes the period of every page; true (and the
    // start time taken) only for the page of the picked tab, which loads now.
    // Pending skips are dropped.
    bool periodPicked(const std::string& label, int64_t pickedIndex, int64_t ownIndex);
    // A screen opened over the page: its next appearance with a new start time does not load.
    void skipNextLoad() { showLoading_ = false; }

    // The start time of the period now, "yyyy-MM-dd HH:mm"; now for a label that is none of the eleven.
    std::string startTime() const;
    const std::string& startDate() const { return startDate_; }
    const std::string& lastDate() const { return lastDate_; }
    bool isShowLoading() const { return showLoading_; }

private:
    std::string startDate_ = kDefaultPeriod;
    std::string lastDate_;
    bool showLoading_ = true;
};
