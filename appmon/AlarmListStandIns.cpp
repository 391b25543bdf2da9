// Stand-ins for the alarm lists of one application and one key URL: titled
// screens made through kTargetScreenFactory, as the containers push them.
#include <memory>
#include <string>

#include "app/Factory.h"
#include "app/TargetScreenArguments.h"
#include "platform/ui/UIViewController.h"

namespace alarm_list_stand_ins {

template <const char* kPrefix>
class TitledAlarmList : public UIViewController {
public:
    template <class Screen>
    static std::shared_ptr<UIViewController> make(const TargetScreenArguments* arguments) {
        auto screen = std::make_shared<Screen>();
        if (arguments) screen->setTitle(kPrefix + arguments->targetName);
        return screen;
    }

protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        Factory::addBlackItemToVC(selfController());
    }
};

constexpr char kApplicationPrefix[] = "应用：";
constexpr char kKeyUrlPrefix[] = "关键元素：";
using ApplicationAlarmList = TitledAlarmList<kApplicationPrefix>;
using KeyUrlAlarmList = TitledAlarmList<kKeyUrlPrefix>;

}  // namespace alarm_list_stand_ins

class AppListAlarmViewController : public alarm_list_stand_ins::ApplicationAlarmList {
    QV_OBJECT(AppListAlarmViewController)
public:
    static std::shared_ptr<UIViewController> screen(Class, const TargetScreenArguments* arguments) {
        return make<AppListAlarmViewController>(arguments);
    }
};
class KeyUrlListAlarmViewController : public alarm_list_stand_ins::KeyUrlAlarmList {
    QV_OBJECT(KeyUrlListAlarmViewController)
public:
    static std::shared_ptr<UIViewController> screen(Class, const TargetScreenArguments* arguments) {
        return make<KeyUrlListAlarmViewController>(arguments);
    }
};

QV_REGISTER_CLASS(AppListAlarmViewController, UIViewController, QV_CLASS_METHOD(kTargetScreenFactory, screen))
QV_REGISTER_CLASS(KeyUrlListAlarmViewController, UIViewController, QV_CLASS_METHOD(kTargetScreenFactory, screen))
