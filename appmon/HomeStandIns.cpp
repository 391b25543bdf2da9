// Stand-in for the search screen that the applications home screen opens,
// until its own lands.
#include "app/Factory.h"
#include "platform/ui/UIViewController.h"

class QVAppListSearchViewController : public UIViewController {
    QV_OBJECT(QVAppListSearchViewController)
protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        setTitle("搜索");
        Factory::addBlackItemToVC(selfController());
    }
};

QV_REGISTER_CLASS(QVAppListSearchViewController, UIViewController)
