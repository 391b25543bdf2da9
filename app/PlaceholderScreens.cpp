
#include <optional>
#include <string>

#include "app/AlarmPageArguments.h"
#include "app/Factory.h"
#include "app/AppFrame.h"
#include "app/LogOutNetManager.h"
#include "app/LoginViewController.h"
#include "app/PushViewModel.h"
#include "app/QVBaseViewController.h"
#include "app/QVNWDeviceNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "app/QVTexts.h"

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

// An alarm detail page: its title on the bar, and the detail text, head title
// (when there is one) and time text on lines of their own.
class AlarmDetailScreen : public UIViewController {
public:
    template <class Page>
    static std::shared_ptr<UIViewController> make(std::string title, std::string detail,
                                                  std::optional<std::string> head, std::string time) {
        auto page = std::make_shared<Page>();
        page->setTitle(title);
        page->detailText = std::move(detail);
        page->headTitle = std::move(head);
        page->timeText = std::move(time);
        return page;
    }
    std::string detailText;
    std::optional<std::string> headTitle;
    std::string timeText;

protected:
    void viewDidLoadImpl() override {
        UIViewController::viewDidLoadImpl();
        double y = 10;
        for (const std::optional<std::string>& text : {std::optional(detailText), headTitle, std::optional(timeText)}) {
            if (!text) continue;
            auto line = std::make_shared<UILabel>();
            line->setNumberOfLines(0);
            line->setText(*text);
            line->setFrame(CGRectMake(10, y, 355, 60));
            view()->addSubview(line);
            y += 70;
        }
    }
};

}  // namespace

class KeyUrlListViewController : public TitledScreen<kKeyElements, false> { QV_OBJECT(KeyUrlListViewController) };
class AlarmViewController : public TitledScreen<kAppAlarms, true> { QV_OBJECT(AlarmViewController) };
class QVNWAlarmViewController : public TitledScreen<kNetworkAlarms, true> { QV_OBJECT(QVNWAlarmViewController) };
class PersonalDataViewController : public TitledScreen<kPersonalData, false> { QV_OBJECT(PersonalDataViewController) };
// Settings: only its sign-out bar so far. Sign-out ends the session on the
// service and removes the device registrations; only when the report host
// confirms the removal is the local session cleared.
class SettingViewController : public TitledScreen<kSettings, false> {
    QV_OBJECT(SettingViewController)
public:
    void logout();

protected:
    void viewDidLoadImpl() override;

private:
    void fail();
    std::shared_ptr<LogOutViewModel> logOutVM_ = std::make_shared<LogOutViewModel>();
    std::shared_ptr<DeleteDeviceViewModel> deleteVM_ = std::make_shared<DeleteDeviceViewModel>();
};
class QVNWTaskViewController : public TaskBrowserScreen { QV_OBJECT(QVNWTaskViewController) };

// The alarm detail pages, made through their class factories so that openers
// need only the class name.
class AlarmProcessViewController : public AlarmDetailScreen {
    QV_OBJECT(AlarmProcessViewController)
public:
    static std::shared_ptr<UIViewController> pageWithAlarmArguments(Class, const AppAlarmPageArguments* a) {
        return make<AlarmProcessViewController>(a->titleText, a->detailText, a->headTitle, a->timeText);
    }
};
class QVNWAlarmDetailViewController : public AlarmDetailScreen {
    QV_OBJECT(QVNWAlarmDetailViewController)
public:
    static std::shared_ptr<UIViewController> pageWithAlarmArguments(Class, const NetworkAlarmPageArguments* a) {
        return make<QVNWAlarmDetailViewController>(a->titleText, a->detailText, a->headTitle, a->timeText);
    }
};

QV_REGISTER_CLASS(KeyUrlListViewController, QVBaseViewController)
QV_REGISTER_CLASS(AlarmViewController, QVBaseViewController)
QV_REGISTER_CLASS(QVNWAlarmViewController, QVBaseViewController)
QV_REGISTER_CLASS(PersonalDataViewController, QVBaseViewController)
QV_REGISTER_CLASS(SettingViewController, QVBaseViewController, QV_METHOD("logout", logout))
QV_REGISTER_CLASS(QVNWTaskViewController, UIViewController)
QV_REGISTER_CLASS(AlarmProcessViewController, UIViewController,
                  QV_CLASS_METHOD(kAlarmPageFactory, pageWithAlarmArguments))
QV_REGISTER_CLASS(QVNWAlarmDetailViewController, UIViewController,
                  QV_CLASS_METHOD(kAlarmPageFactory, pageWithAlarmArguments))

void SettingViewController::viewDidLoadImpl() {
    TitledScreen::viewDidLoadImpl();
    auto bar = std::make_shared<UIView>();
    const CGRect bounds = view()->bounds();
    bar->setFrame(CGRectMake(0, bounds.size.height - 94, bounds.size.width, 44));
    view()->addSubview(bar);
    auto button = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
    button->setTitle(std::string("退出当前账号"), UIControlStateNormal);
    button->setFrame(bar->bounds());
    bar->addSubview(button);
    std::weak_ptr<SettingViewController> weak = std::static_pointer_cast<SettingViewController>(self());
    button->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (!me) return;
            auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
            sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, nullptr));
            sheet->addAction(UIAlertAction::actionWithTitle("退出", UIAlertActionStyleDefault, [weak](auto) {
                if (auto screen = weak.lock()) screen->logout();
            }));
            me->presentViewController(sheet, true, nullptr);
        },
        UIControlEventTouchUpInside);
}

void SettingViewController::fail() {
    ProgressOverlay::hideHUDForView(view(), true);
    QuvarelTool::showAlert(QVText::signOutFailed, view());
}

void SettingViewController::logout() {
    ProgressOverlay::showHUDAddedTo(view(), true);
    std::weak_ptr<SettingViewController> weak = std::static_pointer_cast<SettingViewController>(self());
    logOutVM_->getDataFromNetCompleteHandle([weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        const int64_t status = me->logOutVM_->status();
        if (error || (status != 200 && status != 2003)) return me->fail();
        auto finish = [weak] {
            auto screen = weak.lock();
            if (screen) ProgressOverlay::hideHUDForView(screen->view(), true);
            QuvarelTool::doLogout();
            AppFrame::shared().replaceRoot(LoginViewController::inNavigationStack(), RootTransition::FlipFromLeft);
        };
        if (status == 2003) return finish();
        // The network side's answer changes nothing; the report host's decides.
        QVNWDeviceNetManager::getDeleteDeviceCompletionHandle([](auto&&, auto&&) {});
        me->deleteVM_->getDataFromNetCompleteHandle([weak, finish](const std::optional<NSError>& error) {
            auto screen = weak.lock();
            if (!screen) return;
            if (error || screen->deleteVM_->status != 200) return screen->fail();
            finish();
        });
    });
}

