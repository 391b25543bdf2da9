// The two detail containers a task row opens: a task's and a transaction's. So far
// they keep their target, show its name as their title and tell the task pages
// under them to skip their next reload when their view loads; their tabs come later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/UIViewController.h"

class QVNWTaskDetailViewController : public UIViewController {
    QV_OBJECT(QVNWTaskDetailViewController)
public:
    // `summaryType` is the task kind, 0 to 8.
    static std::shared_ptr<QVNWTaskDetailViewController> initWithTargetId(int64_t targetId, std::string targetName,
                                                                          int64_t summaryType);
    int64_t targetId() const { return targetId_; }
    const std::string& targetName() const { return targetName_; }
    int64_t taskSummaryType() const { return summaryType_; }

protected:
    void viewDidLoadImpl() override;

private:
    int64_t targetId_ = 0;
    std::string targetName_;
    int64_t summaryType_ = 0;
};

class QVNWAffairDetailViewController : public UIViewController {
    QV_OBJECT(QVNWAffairDetailViewController)
public:
    static std::shared_ptr<QVNWAffairDetailViewController> initWithTargetId(int64_t targetId, std::string targetName);
    int64_t targetId() const { return targetId_; }
    const std::string& targetName() const { return targetName_; }

protected:
    void viewDidLoadImpl() override;

private:
    int64_t targetId_ = 0;
    std::string targetName_;
};
