// Stand-ins for the two screens the applications home screen opens, until their
// own land: the search screen and an application's container, which holds its
// application and shows the name as its title.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Factory.h"
#include "app/TargetScreenArguments.h"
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

class ApplicationDetailViewController : public UIViewController {
    QV_OBJECT(ApplicationDetailViewController)
public:
    static std::shared_ptr<ApplicationDetailViewController> initWithTargetId(int64_t targetId, std::string targetName) {
        auto screen = std::make_shared<ApplicationDetailViewController>();
        screen->targetId = targetId;
        screen->targetName = std::move(targetName);
        return screen;
    }
    static std::shared_ptr<UIViewController> screenWithTargetArguments(Class, const TargetScreenArguments* a) {
        return initWithTargetId(a->targetId, a->targetName);
    }
    int64_t targetId = 0;
    std::string targetName;

protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        setTitle(targetName);
        Factory::addBlackItemToVC(selfController());
    }
};

QV_REGISTER_CLASS(QVAppListSearchViewController, UIViewController)
QV_REGISTER_CLASS(ApplicationDetailViewController, UIViewController,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments))
