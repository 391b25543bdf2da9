// The two containers of one monitored target: ApplicationDetailViewController
// (an application: intelligence, errors, network requests) and
// KeyUrlListDetailViewController (a key URL: intelligence, errors). Openers make
// them by class name through kTargetScreenFactory (app/TargetScreenArguments.h),
// after writing the selection keys the pages read.
#pragma once

#include "app/TargetScreenArguments.h"
#include "appmon/AppTargetContainer.h"

// What both kinds are made with.
template <class Screen>
class TargetContainerKind : public AppTargetContainer {
public:
    static std::shared_ptr<Screen> initWithTargetId(int64_t targetId, std::string targetName) {
        auto screen = std::make_shared<Screen>();
        screen->targetId = targetId;
        screen->targetName = std::move(targetName);
        return screen;
    }
    // The class message kTargetScreenFactory; null without arguments.
    static std::shared_ptr<UIViewController> screenWithTargetArguments(Class, const TargetScreenArguments* arguments) {
        return arguments ? initWithTargetId(arguments->targetId, arguments->targetName) : nullptr;
    }

protected:
    using AppTargetContainer::AppTargetContainer;
};

class ApplicationDetailViewController : public TargetContainerKind<ApplicationDetailViewController> {
    QV_OBJECT(ApplicationDetailViewController)
public:
    ApplicationDetailViewController();
};

// Its version and range keys live only while it is stacked; the opener sets
// mobileAppId (also the message setMobileAppId:) before pushing it.
class KeyUrlListDetailViewController : public TargetContainerKind<KeyUrlListDetailViewController> {
    QV_OBJECT(KeyUrlListDetailViewController)
public:
    KeyUrlListDetailViewController();
    void setMobileAppId(int64_t appId) { mobileAppId = appId; }
};
