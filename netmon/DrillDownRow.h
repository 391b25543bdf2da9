// The rows of the network drill-downs: every drill-down screen class is the
// chart template (QVNWDrillDownChartViewController) or the container template
// (QVNWDrillDownContainerViewController) with one row of data, found by the
// class's own name. The rows live in netmon/DrillDownRows.cpp, each beside the
// one line that registers its class in the executable's image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netmon/QVNWDetailPeriod.h"
#include "netmon/QVNWLoadGate.h"
#include "platform/runtime/NSObject.h"

class NSNotification;

// The notifications of one container and its children: the prefix followed by
// "Appear", "Disappear", "SegmentedIndex" and, with an indicator, "Indicator".
struct QVNWDrillDownFamily {
    const char* prefix = nullptr;  // nullptr: none (a page the pager hosts)
    bool hasIndicator = true;

    std::string appear() const { return std::string(prefix) + "Appear"; }
    std::string disappear() const { return std::string(prefix) + "Disappear"; }
    std::string segmentedIndex() const { return std::string(prefix) + "SegmentedIndex"; }
    std::string indicator() const { return std::string(prefix) + "Indicator"; }
};

// The detail container a screen lives in: where its ids and period are read and
// which period and show-loading posts reach it.
struct QVNWDrillDownDetail {
    const char* idKey;                  // "taskDetailId" or "taskAffairId"
    bool readsKind;                     // "TaskSummaryType", and "seqId" for kinds 4 and 8
    QVNWDetailPeriod::Keys periodKeys;  // where the period label is read, in order
    const char* periodNotification;
    const char* periodLabelInfoKey;
    const char* periodTabInfoKey;
    const char* showLoadingNotification;

    static const QVNWDrillDownDetail& task();         // a task's detail, a transaction page's period too
    static const QVNWDrillDownDetail& taskOnly();     // a task's detail, its own period keys only
    static const QVNWDrillDownDetail& transaction();  // the transaction's detail
};

// The indicator a screen (or a container's button) starts with.
enum class QVNWStartIndicator {
    None,         // ping charts
    ByKind,       // "等待时间" for streams (kind 3), else "首屏时间"
    FirstScreen,  // "首屏时间" always
};
std::string startIndicator(QVNWStartIndicator rule, int64_t taskKind);

// One chart screen.
struct QVNWDrillDownChartRow {
    enum class Request {
        Plain,        // the chart by indicator
        PageForKind,  // as Plain, but kinds 4 and 8 ask for the transaction page's ("pageSeq")
        Ping,         // the ping chart, no indicator
    };
    enum class Chart {
        Bars,         // one bar per category and series
        GroupedBars,  // series side by side on the rows of yAxisArray
        Lines,        // one line per series over time, in the card of OverViewChartsCell
    };
    enum class Host {
        Segment,  // a container's child: the family's notifications tell it shown and left
        Pager,    // a page the pager hosts: its own appearance callbacks, its own segment always
    };

    const char* className;
    Host host;
    QVNWDrillDownFamily family;
    const QVNWDrillDownDetail* detail;
    QVNWDrillDownGate::Parameters gate;
    QVNWStartIndicator indicator;
    Request request;
    uint64_t chartType;
    Chart chart;
    // "%@" stands for the indicator; a title without it is fixed.
    const char* titleFormat;
    const char* cellIdentifier;
    const char* pageName;
    // A page the pager hosts may carry its own indicator strip: the head at
    // its top and the drop-down of its tab (gate.loadingTab) under it; a pick
    // loads at once.
    bool indicatorStrip = false;
    // What real-device page and file tasks (kinds 5 and 6) ask for and show
    // instead, when set.
    struct RealDevice {
        uint64_t chartType;
        const char* titleFormat;
    };
    std::optional<RealDevice> realDevice = std::nullopt;

    uint64_t chartTypeFor(int64_t taskKind) const;
    std::string title(const std::string& indicator, int64_t taskKind) const;
};

// One container: a segment head, an indicator head with its drop-down or none,
// and one child per segment.
struct QVNWDrillDownContainerRow {
    struct Segment {
        const char* title;
        const char* childClass;
    };
    const char* className;
    QVNWDrillDownFamily family;
    std::vector<Segment> segments;
    // None: no indicator head, no cover and no drop-down; the children start under the segment head.
    QVNWStartIndicator indicator;
    // The drop-down's task kind: nullopt reads "TaskSummaryType".
    std::optional<int64_t> dropDownKind;
    int64_t dropDownPage;
};

namespace QVNWDrillDownRows {

// The row of a class name; nullptr for a name without one.
const QVNWDrillDownChartRow* chart(const std::string& className);
const QVNWDrillDownContainerRow* container(const std::string& className);
// Every row, in table order.
const std::vector<QVNWDrillDownChartRow>& charts();
const std::vector<QVNWDrillDownContainerRow>& containers();

}  // namespace QVNWDrillDownRows

// A segment index as a notification's object.
class QVNWSegmentNumber : public NSObject {
    QV_OBJECT(QVNWSegmentNumber)
public:
    QVNWSegmentNumber() = default;
    static std::shared_ptr<QVNWSegmentNumber> withValue(int64_t value);
    int64_t value = 0;
    // The notification's segment; 0 when it carries none.
    static int64_t of(const NSNotification& note);
};
