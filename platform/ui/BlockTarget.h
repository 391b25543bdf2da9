// A target object that runs a block, so that block handlers of controls and
// gestures are delivered through the same target-action path as selectors.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/NSObject.h"

namespace platform::ui {

class BlockTarget : public NSObject {
    QV_OBJECT(BlockTarget)
public:
    using Block = std::function<void(std::shared_ptr<NSObject> sender)>;
    static std::shared_ptr<BlockTarget> make(Block block);
    // The action to register with this target: "invoke:".
    static SEL action();

protected:
    void invokeImpl(std::shared_ptr<NSObject> sender);

private:
    Block block_;
};

// Sends `action` to `target` with the sender (and event when the method takes
// two arguments, none when it takes none); false when the target does not respond.
bool sendTargetAction(NSObject* target, SEL action, const std::shared_ptr<NSObject>& sender,
                      const std::shared_ptr<NSObject>& event);

}  // namespace platform::ui
