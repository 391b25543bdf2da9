/*
 * Instantiates screens from a class name looked up at run time.
 */
#include "app/ShellScreens.h"

#include "platform/runtime/Runtime.h"

namespace ShellScreens {

std::shared_ptr<UIViewController> make(const std::string& className) {
    Class cls = objc_getClass(className.c_str());
    if (!cls) return nullptr;
    // A class that is no view controller fails the cast and gives null.
    return std::dynamic_pointer_cast<UIViewController>(NSObject::newInstance(cls));
}

}  // namespace ShellScreens
