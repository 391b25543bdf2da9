// The grouped table of foldable chart sections that the detail tabs show: flush with
// the page, unseparated rows sized by their cells, and a grey pull-to-refresh header.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace QVNWChartTable {

// Added to `page`'s view, which answers as data source and delegate; `pulled` runs on a pull.
std::shared_ptr<UITableView> make(const std::shared_ptr<UIViewController>& page, std::function<void()> pulled);

}  // namespace QVNWChartTable
