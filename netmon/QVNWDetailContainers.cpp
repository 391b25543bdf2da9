#include "netmon/QVNWDetailContainers.h"

#include "app/Factory.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSNotificationCenter.h"

QV_REGISTER_CLASS(QVNWTaskDetailViewController, UIViewController)
QV_REGISTER_CLASS(QVNWAffairDetailViewController, UIViewController)

namespace detail_containers {

// The transaction kinds: their task detail tells the transaction pages, not the task pages.
bool isTransactionKind(int64_t kind) { return kind == 4 || kind == 8; }

void setUp(const std::shared_ptr<UIViewController>& screen, const std::string& title) {
    screen->view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    screen->edgesForExtendedLayout = UIRectEdgeNone;
    screen->setTitle(title);
    Factory::addBlackItemToVC(screen);
}

}  // namespace detail_containers

std::shared_ptr<QVNWTaskDetailViewController> QVNWTaskDetailViewController::initWithTargetId(int64_t targetId,
                                                                                             std::string targetName,
                                                                                             int64_t summaryType) {
    auto screen = std::make_shared<QVNWTaskDetailViewController>();
    screen->targetId_ = targetId;
    screen->targetName_ = std::move(targetName);
    screen->summaryType_ = summaryType;
    return screen;
}

void QVNWTaskDetailViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    detail_containers::setUp(selfController(), targetName_);
    NSNotificationCenter::defaultCenter()->postNotificationName(detail_containers::isTransactionKind(summaryType_)
                                                                    ? QVNotification::ChangeAffairShowLoading
                                                                    : QVNotification::ChangeShowLoading);
}

std::shared_ptr<QVNWAffairDetailViewController> QVNWAffairDetailViewController::initWithTargetId(
    int64_t targetId, std::string targetName) {
    auto screen = std::make_shared<QVNWAffairDetailViewController>();
    screen->targetId_ = targetId;
    screen->targetName_ = std::move(targetName);
    return screen;
}

void QVNWAffairDetailViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    detail_containers::setUp(selfController(), targetName_);
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeShowLoading);
}
