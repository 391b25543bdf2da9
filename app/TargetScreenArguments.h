// What the screens of one monitored target (an application or a key URL: its
// container and its alarm list) are created with. Openers know them by class
// name only and pass these to the class message kTargetScreenFactory, which maps
// them onto the screen's own -initWithTargetId:TargetName:.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class UIViewController;

// The class message (one const pointer to the arguments) answering the new screen.
inline constexpr const char* kTargetScreenFactory = "screenWithTargetId:TargetName:";

struct TargetScreenArguments {
    int64_t targetId = 0;
    std::string targetName;
};

// The screen of `className` made through its factory; null when the class is
// missing or does not answer the factory.
std::shared_ptr<UIViewController> makeTargetScreen(const char* className, int64_t targetId, std::string targetName);
