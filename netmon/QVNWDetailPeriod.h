// The period a network detail page loads with, taken once when it loads: the
// first of its keys that holds a label, else "最近30分钟". Which keys, in which
// order, depends on the container the page lives in and on whether a
// transaction's page can open it.
#pragma once

#include <string>

namespace QVNWDetailPeriod {

enum class Keys {
    // Pages a transaction's page can open: "TaskDetailTimePeriod",
    // "AffairDetailTimePeriod", "networkTimePeriod".
    TaskThenAffair,
    // The ping pages and the real-device operator pages: "TaskDetailTimePeriod", "networkTimePeriod".
    Task,
    // The transaction container's pages: "AffairDetailTimePeriod", "networkTimePeriod".
    Affair,
};

// The label (the page's startDate).
std::string label(Keys keys);
// Its start time now, "yyyy-MM-dd HH:mm" (the page's lastDate at a load).
std::string startTime(Keys keys);

}  // namespace QVNWDetailPeriod
