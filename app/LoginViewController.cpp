#include "app/LoginViewController.h"

#include "app/AlarmViewModels.h"
#include "app/AppFrame.h"
#include "app/LoginView.h"
#include "app/LoginViewModel.h"
#include "app/PushRegistration.h"
#include "app/PushViewModel.h"
#include "app/QVNWAuthKeyViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "app/ShellScreens.h"
#include "app/TimeListViewModel.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/TextUtil.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ReactiveSignal.h"
#include "platform/ui/UINavigationController.h"
#include "app/QVTexts.h"

QV_REGISTER_CLASS(LoginViewController, UIViewController)

namespace {

std::shared_ptr<UIColor> loginHex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }
std::shared_ptr<NSUserDefaults> loginDefaults() { return NSUserDefaults::standardUserDefaults(); }

platform::PlistArray labelsOf(const std::string& joined) {
    platform::PlistArray labels;
    for (auto& label : splitTimeList(joined)) labels.emplace_back(label);
    return labels;
}

}  // namespace

std::shared_ptr<UINavigationController> LoginViewController::inNavigationStack() {
    // Signed out, no session's secret stays: a sign-in cut short by the end of the process
    // left what it had stored.
    const auto stored = [](const char* key) { return !loginDefaults()->objectForKey(key).isNull(); };
    if (!QuvarelTool::isLogin() && (stored(QVKey::token) || stored(QVKey::authKey))) {
        QuvarelTool::doLogout();
    }
    auto stack = UINavigationController::initWithRootViewController(std::make_shared<LoginViewController>());
    stack->setNavigationBarHidden(true);
    return stack;
}

std::weak_ptr<LoginViewController> LoginViewController::weakSelf() {
    return std::static_pointer_cast<LoginViewController>(self());
}

std::shared_ptr<LoginView> LoginViewController::loginView() {
    auto parent = view();  // loading the view may already make the form
    if (!loginView_) {
        loginView_ = UIView::make<LoginView>(parent->bounds());
        parent->addSubview(loginView_);
        platform::makeConstraints(loginView_, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    }
    return loginView_;
}

std::shared_ptr<PushViewModel> LoginViewController::pushVM() {
    if (!pushVM_) pushVM_ = std::make_shared<PushViewModel>();
    return pushVM_;
}

std::shared_ptr<AlarmUnReadCountViewModel> LoginViewController::unReadVM() {
    if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(0, 10);
    return unReadVM_;
}

std::shared_ptr<TimeListViewModel> LoginViewController::timeListVM() {
    if (!timeListVM_) timeListVM_ = std::make_shared<TimeListViewModel>();
    return timeListVM_;
}

void LoginViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    auto gradient = CAGradientLayer::layer();
    gradient->setFrame(view()->bounds());
    gradient->colors = {loginHex("#344a56"), loginHex("#1d2f43")};
    gradient->startPoint = CGPointMake(0, 0);
    gradient->endPoint = CGPointMake(1, 1);
    view()->layer()->insertSublayer(gradient, 0);
    edgesForExtendedLayout = UIRectEdgeNone;
    setTitle(kPageName);

    auto form = loginView();
    form->userNameField()->setText(loginDefaults()->stringForKey(QVKey::user_name).value_or(""));
    form->passWordField()->setText(
        platform::KeychainPasswords::passwordForService(QVKeychain::passwordService, form->userNameField()->text())
            .value_or(""));
    auto weak = weakSelf();
    form->loginButton()->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (!me) return;
            me->loginView()->passWordField()->resignFirstResponder();
            me->loginView()->userNameField()->resignFirstResponder();
            me->sendLoginData();
        },
        UIControlEventTouchUpInside);
    loginActiveSignal();
    form->forgetPSButton()->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            auto next = ShellScreens::make("ValidationViewController");
            if (me && next && me->navigationController()) me->navigationController()->pushViewController(next, true);
        },
        UIControlEventTouchUpInside);
}

void LoginViewController::loginActiveSignal() {
    auto form = loginView();
    auto colourAndCheck = [](std::weak_ptr<UITextField> field, bool (*valid)(std::string_view)) {
        return [field, valid](const std::string& text) {
            if (auto f = field.lock()) f->textColor = loginHex("#eef2f6");
            return valid(text);
        };
    };
    auto user = platform::textSignal(form->userNameField())
                    .map(colourAndCheck(form->userNameField(), &QuvarelTool::isValidUserName));
    auto pass = platform::textSignal(form->passWordField())
                    .map(colourAndCheck(form->passWordField(), &QuvarelTool::isValidPassword));
    std::weak_ptr<UIButton> button = form->loginButton();
    platform::combineLatest(user, pass).subscribeNext([button](const std::pair<bool, bool>& validity) {
        auto b = button.lock();
        if (!b) return;
        bool valid = validity.first && validity.second;
        b->setEnabled(valid);
        b->setBackgroundColor(loginHex(valid ? "#0085c9" : "#066fa5"));
        b->setTitleColor(loginHex(valid ? "#eef2f6" : "#7c8fa7"), UIControlStateNormal);
        b->setTitleColor(loginHex(valid ? "#eef2f6" : "#7c8fa7"), UIControlStateDisabled);
    });
}

void LoginViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
    AnalyticsClient::shared().beginLogPageView(kPageName);
}

void LoginViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(kPageName);
}

void LoginViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    view()->endEditing(true);
}

void LoginViewController::fail(const std::string& text) {
    if (HUD) HUD->hide(true);
    QuvarelTool::showAlert(text, view());
}

namespace {
// Sign-ins started, and the one whose session is stored now and has not completed (0 for none).
uint64_t gSignIns = 0;
uint64_t gStoredSignIn = 0;
}  // namespace

void LoginViewController::failAfterStoring(uint64_t signIn) {
    // What it stored is taken back as a sign-out takes a session back, unless a later sign-in
    // has stored its own since. It sent no registration: those wait for a completed sign-in.
    if (gStoredSignIn == signIn) {
        gStoredSignIn = 0;
        QuvarelTool::doLogout();
    }
    fail(QVText::signInFailed);
}

void LoginViewController::sendLoginData() {
    auto form = loginView();
    HUD = ProgressOverlay::showHUDAddedTo(view(), true);
    HUD->delegate = self();
    loginVM = LoginViewModel::initWithCode(platform::trimWhitespace(form->userNameField()->text()),
                                           form->passWordField()->text());
    auto vm = loginVM;
    auto weak = weakSelf();
    vm->getDataFromNetCompleteHandle([weak, vm, signIn = ++gSignIns](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me) return;
        // A 200 without the user record is a failed sign-in too: there is no session to store.
        if (error || vm->status() != 200 || !vm->data()) {
            me->fail(!error && vm->status() == 2001 ? "用户名或密码错误" : QVText::signInFailed);
            return;
        }
        me->storeSession(*vm);
        gStoredSignIn = signIn;
        me->sendPush(signIn);
    });
}

void LoginViewController::storeSession(const LoginViewModel& vm) {
    auto form = loginView();
    if (!form->userNameField()->text().empty()) {
        loginDefaults()->setObject(platform::PlistValue(vm.code), QVKey::user_name);
        loginDefaults()->synchronize();
    }
    if (!form->passWordField()->text().empty()) {
        platform::KeychainPasswords::setPassword(vm.passWord, QVKeychain::passwordService, vm.code);
    }
    // The token stands in for the network key until the key reply replaces it.
    loginDefaults()->setObject(platform::PlistValue(vm.token()), QVKey::token);
    loginDefaults()->setObject(platform::PlistValue(vm.token()), QVKey::authKey);
    loginDefaults()->setObject(platform::PlistValue(vm.host()), QVKey::appHost);
    loginDefaults()->setObject(platform::PlistValue(vm.code), QVKey::code);
    const auto& user = vm.data();
    storeUserProfile(*user);
    loginDefaults()->setObject(user->userId ? platform::PlistValue(*user->userId) : platform::PlistValue(),
                               QVKey::userId);
    loginDefaults()->synchronize();
}

void LoginViewController::sendPush(uint64_t signIn) {
    UnreadCounts::refresh(unReadVM(), UnreadCounts::kAccountAppUnannounced, weakSelf());
    // The follow-ups store the session's records and finally sign in: none of it
    // after a sign-out that came while they were on their way.
    auto weak = weakSelf();
    timeListVM()->getDataFromNetCompleteHandle(
        SessionGeneration::withinCurrentSession([weak, signIn](const std::optional<NSError>& error) {
            if (auto me = weak.lock()) me->productRecordArrived(signIn, error);
        }));
}

void LoginViewController::productRecordArrived(uint64_t signIn, const std::optional<NSError>& error) {
    auto record = timeListVM();
    if (error || record->status != 200 || !record->hasRecord) return failAfterStoring(signIn);
    loginDefaults()->setInteger(record->ID, QVKey::productID);
    loginDefaults()->setObject(platform::PlistValue(record->name), QVKey::productName);
    loginDefaults()->setObject(platform::PlistValue(labelsOf(record->timeList)), QVKey::timeList);
    authKeyVM = std::make_shared<QVNWAuthKeyViewModel>();
    auto vm = authKeyVM;
    auto weak = weakSelf();
    vm->getDataFromNetCompleteHandle(
        SessionGeneration::withinCurrentSession([weak, vm, signIn](const std::optional<NSError>& e) {
            if (auto me = weak.lock()) me->networkKeyArrived(signIn, vm, e);
        }));
}

void LoginViewController::networkKeyArrived(uint64_t signIn, const std::shared_ptr<QVNWAuthKeyViewModel>& vm,
                                            const std::optional<NSError>& error) {
    // Every outcome but a key (or an account without the network product) is a failed sign-in.
    if (error || !vm->storeOutcome()) return failAfterStoring(signIn);
    if (HUD) HUD->hide(true);
    loginDefaults()->setBool(true, QVKey::login_status);
    loginDefaults()->synchronize();
    gStoredSignIn = 0;
    SessionGeneration::signInCompleted();
    // Only now: see SessionGeneration.h.
    PushRegistration::registerAppSide(pushVM());
    PushRegistration::registerNetworkSide();
    logingSucess();
}

void LoginViewController::logingSucess() {
    auto& frame = AppFrame::shared();
    frame.replaceRoot(frame.drawerController(), RootTransition::CrossDissolve);
}
