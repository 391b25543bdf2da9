#include "app/TargetScreenArguments.h"

#include "platform/runtime/Runtime.h"
#include "platform/ui/UIViewController.h"

std::shared_ptr<UIViewController> makeTargetScreen(const char* className, int64_t targetId, std::string targetName) {
    Class screen = objc_getClass(className);
    SEL factory = sel_registerName(kTargetScreenFactory);
    if (!screen || !class_getClassMethod(screen, factory)) return nullptr;
    TargetScreenArguments arguments{targetId, std::move(targetName)};
    return msgSend<std::shared_ptr<UIViewController>>(screen, factory, &arguments);
}
