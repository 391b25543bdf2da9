// The search screens' bar: "取消" on the right and, as the title view, a search bar
// in the dark look with the keyboard up. The app search and the task search share it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UISearchBar.h"
#include "platform/ui/UIViewController.h"

namespace SearchScreenBar {

// `cancelAction` is the screen's message for "取消"; `delegate` hears the bar.
std::shared_ptr<UISearchBar> install(UIViewController& screen, const std::string& cancelTitle, SEL cancelAction,
                                     const std::string& placeholder, std::weak_ptr<NSObject> delegate);

}  // namespace SearchScreenBar
