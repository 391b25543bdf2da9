// The table of task cards (QVNWTaskListCell) that the task browser's pages and a
// transaction's page list show: plain, unseparated rows sized by their cells,
// the cards' estimated height, and a pull-to-refresh header in the pages' grey.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UITableView.h"

namespace QVNWTaskCardTable {

// 152 on screens 480 or 568 points high, else 160.5.
double estimatedRowHeight();
// `owner` answers as data source and delegate; `pulled` runs on a pull.
std::shared_ptr<UITableView> make(const std::shared_ptr<NSObject>& owner, const char* cellIdentifier,
                                  std::function<void()> pulled);

}  // namespace QVNWTaskCardTable
