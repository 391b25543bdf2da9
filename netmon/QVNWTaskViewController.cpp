#include "netmon/QVNWTaskViewController.h"

#include <iterator>

#include "app/Factory.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWTaskPageTexts.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWTaskViewController, PagedContainerController)

namespace task_browser {

// The pages in tab order: the tab index is the task kind.
constexpr const char* kPageClasses[] = {
    "QVNWPageViewController",   "QVNWFileViewController",   "QVNWPingViewController",
    "QVNWSMViewController",     "QVNWAffairViewController", "QVNWRMPageViewController",
    "QVNWRMFileViewController", "QVNWRMPingViewController", "QVNWRMAffairViewController"};
static_assert(std::size(kPageClasses) == std::size(QVNWTaskPageText::tabTitles));

constexpr const char* kTitle = "任务";

}  // namespace task_browser

QVNWTaskViewController::QVNWTaskViewController() {
    const bool small = platform::ui::isSmallScreen();
    viewControllerClasses.assign(std::begin(task_browser::kPageClasses), std::end(task_browser::kPageClasses));
    titles.assign(std::begin(QVNWTaskPageText::tabTitles), std::end(QVNWTaskPageText::tabTitles));
    menuViewStyle = 1;
    menuItemWidth = 70;
    menuHeight = 35;
    titleSizeNormal = small ? 14 : 15;
    titleSizeSelected = small ? 15 : 16;
    titleColorNormal = UIColor_Extension::colorFromHexCode("#7c8fa7");
    titleColorSelected = UIColor_Extension::colorFromHexCode("#eef2f6");
    menuBGColor = UIColor_Extension::colorFromHexCode("#1d2e42");
}

void QVNWTaskViewController::viewDidLoadImpl() {
    PagedContainerController::viewDidLoadImpl();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    edgesForExtendedLayout = UIRectEdgeNone;
    setTitle(task_browser::kTitle);
    Factory::addMenuItemToVC(selfController());
}
