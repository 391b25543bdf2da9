#include "platform/ui/UIScreen.h"

#include "platform/foundation/Crypto.h"
#include "platform/runtime/Message.h"

QV_REGISTER_CLASS(UIScreen, NSObject)
QV_REGISTER_CLASS(UIDevice, NSObject)

namespace platform::ui {
namespace {
// Never destroyed, as the screen and the device below: agent threads still read the
// device's description while the process exits.
DeviceProfile& current() {
    static auto* profile = [] {
        auto* p = new DeviceProfile;
        p->identifierForVendor = randomUUIDString();
        return p;
    }();
    return *profile;
}
}  // namespace

DeviceProfile DeviceProfile::forScreenHeight(double height) {
    DeviceProfile p;
    p.height = height;
    p.width = height <= 568 ? 320 : height == 736 ? 414 : 375;
    p.scale = height == 736 || height == 812 ? 3 : 2;
    return p;
}

void setDeviceProfile(const DeviceProfile& profile) {
    DeviceProfile copy = profile;
    if (copy.identifierForVendor.empty()) copy.identifierForVendor = randomUUIDString();
    current() = copy;
}

const DeviceProfile& deviceProfile() { return current(); }

double mainScreenHeight() { return current().height; }
bool isSmallScreen() { return isSmallScreenHeight(current().height); }

ScopedDeviceProfile::ScopedDeviceProfile(const DeviceProfile& profile) : previous_(current()) {
    setDeviceProfile(profile);
}

ScopedDeviceProfile::~ScopedDeviceProfile() { current() = previous_; }

}  // namespace platform::ui

using platform::ui::deviceProfile;

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    static const auto& screen = *new std::shared_ptr<UIScreen>(std::make_shared<UIScreen>());
    return screen;
}

CGRect UIScreen::bounds() const { return CGRectMake(0, 0, deviceProfile().width, deviceProfile().height); }
double UIScreen::scale() const { return deviceProfile().scale; }
double UIScreen::statusBarHeight() const { return deviceProfile().height >= 812 ? 44 : 20; }

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    static const auto& device = *new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
    return device;
}

std::string UIDevice::systemName() const { return deviceProfile().systemName; }
std::string UIDevice::systemVersion() const { return deviceProfile().systemVersion; }
std::string UIDevice::model() const { return deviceProfile().model; }
std::string UIDevice::name() const { return deviceProfile().name; }
std::string UIDevice::identifierForVendor() const { return deviceProfile().identifierForVendor; }
