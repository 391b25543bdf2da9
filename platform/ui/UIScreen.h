// The main screen and the device: sizes, scale and system facts come from one
// configurable device profile, so that tests can run every screen size.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/NSObject.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

struct DeviceProfile {
    double width = 375;
    double height = 667;
    double scale = 2;
    std::string systemName = "iOS";
    std::string systemVersion = "10.3";
    std::string model = "iPhone";
    std::string name = "qvmo device";
    std::string identifierForVendor;  // "" draws a random one when the profile is set

    // The profile of a screen of `height` points (480, 568, 667, 736 or 812) with its width.
    static DeviceProfile forScreenHeight(double height);
};

// The small phones, 480 and 568 points high, which layouts size alike.
inline bool isSmallScreenHeight(double height) { return height <= 568; }
// The main screen's height in points, and whether it is a small phone's.
double mainScreenHeight();
bool isSmallScreen();
// The one size choice of the layouts: `small` on a small phone's screen, `large` on any other.
inline double smallOrLarge(double small, double large) { return isSmallScreen() ? small : large; }

// Main thread (or before any UI runs). Copies the profile.
void setDeviceProfile(const DeviceProfile& profile);
const DeviceProfile& deviceProfile();

// Sets a profile for one scope and restores the previous one after.
class ScopedDeviceProfile {
public:
    explicit ScopedDeviceProfile(const DeviceProfile& profile);
    ~ScopedDeviceProfile();
    ScopedDeviceProfile(const ScopedDeviceProfile&) = delete;
    ScopedDeviceProfile& operator=(const ScopedDeviceProfile&) = delete;

private:
    DeviceProfile previous_;
};

}  // namespace platform::ui

class UIScreen : public NSObject {
    QV_OBJECT(UIScreen)
public:
    static std::shared_ptr<UIScreen> mainScreen();
    CGRect bounds() const;
    double scale() const;
    // The status bar's height on this screen (taller on the 812-point screen).
    double statusBarHeight() const;
};

enum UIUserInterfaceIdiom { UIUserInterfaceIdiomPhone = 0, UIUserInterfaceIdiomPad = 1 };

class UIDevice : public NSObject {
    QV_OBJECT(UIDevice)
public:
    static std::shared_ptr<UIDevice> currentDevice();
    std::string systemName() const;
    std::string systemVersion() const;
    std::string model() const;
    std::string name() const;
    std::string identifierForVendor() const;
    UIUserInterfaceIdiom userInterfaceIdiom() const { return UIUserInterfaceIdiomPhone; }
};
