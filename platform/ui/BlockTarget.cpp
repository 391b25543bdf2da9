#include "platform/ui/BlockTarget.h"

QV_REGISTER_CLASS_AS(platform::ui::BlockTarget, "PlatformBlockTarget", NSObject,
                     QV_METHOD("invoke:", invokeImpl))

namespace platform::ui {

std::shared_ptr<BlockTarget> BlockTarget::make(Block block) {
    auto t = std::make_shared<BlockTarget>();
    t->block_ = std::move(block);
    return t;
}

SEL BlockTarget::action() { return QV_SEL("invoke:"); }

void BlockTarget::invokeImpl(std::shared_ptr<NSObject> sender) {
    if (block_) block_(std::move(sender));
}

bool sendTargetAction(NSObject* target, SEL action, const std::shared_ptr<NSObject>& sender,
                      const std::shared_ptr<NSObject>& event) {
    if (!target || !action || !target->respondsToSelector(action)) return false;
    Method m = class_getInstanceMethod(object_getClass(target), action);
    unsigned arguments = m ? method_getNumberOfArguments(m) : 3;
    if (arguments <= 2) {
        msgSend(target, action);
    } else if (arguments == 3) {
        msgSend(target, action, sender);
    } else {
        msgSend(target, action, sender, event);
    }
    return true;
}

}  // namespace platform::ui
