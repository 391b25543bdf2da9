// The two detail containers a task row opens, both on the shared target
// container: a task's (QVNWTaskDetailViewController, also one page of a
// transaction, kinds 4 and 8) and a transaction's (QVNWAffairDetailViewController).
// Four tabs each, the target's name as the title, a time drop-down of the
// network ranges and, except for one page of a transaction, an alarm button with
// the target's unread badge. The pages take their task and period from the
// shared keys and follow the period picks and show-loading posts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "appmon/TargetContainer.h"

class QVNWTaskDetailViewController : public TargetContainer {
    QV_OBJECT(QVNWTaskDetailViewController)
public:
    // `summaryType` is the task kind, 0 to 8; it chooses the pages and buttons.
    explicit QVNWTaskDetailViewController(int64_t summaryType = 0);
    static std::shared_ptr<QVNWTaskDetailViewController> initWithTargetId(int64_t targetId, std::string targetName,
                                                                          int64_t summaryType);
    int64_t taskSummaryType() const { return summaryType_; }

private:
    int64_t summaryType_ = 0;
};

class QVNWAffairDetailViewController : public TargetContainer {
    QV_OBJECT(QVNWAffairDetailViewController)
public:
    QVNWAffairDetailViewController();
    static std::shared_ptr<QVNWAffairDetailViewController> initWithTargetId(int64_t targetId, std::string targetName);
};
