
#include <optional>
#include <string>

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

constexpr char kPersonalData[] = "个人资料";
constexpr char kSettings[] = "设置";

}  // namespace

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

QV_REGISTER_CLASS(PersonalDataViewController, QVBaseViewController)
QV_REGISTER_CLASS(SettingViewController, QVBaseViewController, QV_METHOD("logout", logout))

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

