
#include "app/Factory.h"
#include "platform/ui/UIViewController.h"

namespace {

constexpr char kTasks[] = "任务";

// The network task browser is no base screen: it puts the menu button on its bar when loaded.
class TaskBrowserScreen : public UIViewController {
protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        setTitle(kTasks);
        Factory::addMenuItemToVC(selfController());
    }
};

}  // namespace

class QVNWTaskViewController : public TaskBrowserScreen { QV_OBJECT(QVNWTaskViewController) };

QV_REGISTER_CLASS(QVNWTaskViewController, UIViewController)
