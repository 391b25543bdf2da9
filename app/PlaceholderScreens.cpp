#include "app/PlaceholderScreens.h"

#include "app/Factory.h"
#include "app/QVBaseViewController.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {

// A titled top-level screen; `kFollowsCounts` screens refresh their menu dots on
// the unread-count notifications while shown.
template <const char* kTitle, bool kFollowsCounts>
class TitledScreen : public QVBaseViewController {
public:
    ~TitledScreen() override { NSNotificationCenter::defaultCenter()->removeObserver(this); }

protected:
    void viewDidLoadImpl() override {
        QVBaseViewController::viewDidLoadImpl();
        setTitle(kTitle);
        if (!kFollowsCounts) return;
        for (const char* name : {QVKey::unReadCont, QVKey::nwUnReadCont}) {
            NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                               [this](const NSNotification&) { refreshDots(); });
        }
    }
};

constexpr char kApplications[] = "应用";
constexpr char kKeyElements[] = "关键元素";
constexpr char kAppAlarms[] = "App警报";
constexpr char kNetworkAlarms[] = "Network警报";
constexpr char kPersonalData[] = "个人资料";
constexpr char kSettings[] = "设置";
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

class ApplicationViewController : public TitledScreen<kApplications, true> { QV_OBJECT(ApplicationViewController) };
class KeyUrlListViewController : public TitledScreen<kKeyElements, false> { QV_OBJECT(KeyUrlListViewController) };
class AlarmViewController : public TitledScreen<kAppAlarms, true> { QV_OBJECT(AlarmViewController) };
class QVNWAlarmViewController : public TitledScreen<kNetworkAlarms, true> { QV_OBJECT(QVNWAlarmViewController) };
class PersonalDataViewController : public TitledScreen<kPersonalData, false> { QV_OBJECT(PersonalDataViewController) };
class SettingViewController : public TitledScreen<kSettings, false> { QV_OBJECT(SettingViewController) };
class QVNWTaskViewController : public TaskBrowserScreen { QV_OBJECT(QVNWTaskViewController) };

QV_REGISTER_CLASS(ApplicationViewController, QVBaseViewController)
QV_REGISTER_CLASS(KeyUrlListViewController, QVBaseViewController)
QV_REGISTER_CLASS(AlarmViewController, QVBaseViewController)
QV_REGISTER_CLASS(QVNWAlarmViewController, QVBaseViewController)
QV_REGISTER_CLASS(PersonalDataViewController, QVBaseViewController)
QV_REGISTER_CLASS(SettingViewController, QVBaseViewController)
QV_REGISTER_CLASS(QVNWTaskViewController, UIViewController)

bool PlaceholderScreens::linked() { return true; }
