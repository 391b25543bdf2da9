// What the network alarm detail page and its monitoring-point list share: rows
// filled into the cell the table shows (never a dequeued one), and the renewal
// of an expired network key before one more load.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UITableView.h"

namespace NetworkAlarmPages {

// A table of the pages' look (clear, no separators or scroll indicator, corner
// radius 3, an empty clipped footer view, rows sized by their cells from an
// estimate of 100) whose data source and delegate is `owner`.
std::shared_ptr<UITableView> makeTable(UITableViewStyle style, const std::shared_ptr<NSObject>& owner);
// A pull-down header with its texts in the pages' grey, attached to the table.
void addRefreshHeader(const std::shared_ptr<UITableView>& table, std::function<void()> refresh);
// The pages' grey of secondary texts.
std::shared_ptr<UIColor> greyText();

// Renews the network key, then runs `again`: never after a failed renewal, nor
// when the renewal has signed the user out (nothing runs while signed out).
void renewKeyThen(std::function<void()> again);

}  // namespace NetworkAlarmPages
