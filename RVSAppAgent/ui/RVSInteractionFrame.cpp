#include "RVSAppAgent/ui/RVSInteractionFrame.h"

#include <charconv>
#include <iterator>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace rvs {

namespace {

constexpr size_t kTitleCharacters = 10;

// "<name>:{x,y,width,height}" with one decimal each, as printf's "%.1f" writes them:
// every list selection describes its view, and a formatted print of four numbers cost
// more than the rest of the selection's recording.
std::string frameText(std::string_view name, const CGRect& f) {
    std::string text;
    text.reserve(name.size() + 48);
    text.append(name).append(":{");
    char number[328];  // the longest a double takes in fixed notation: 309 digits, a sign, ".d"
    const double values[] = {f.origin.x, f.origin.y, f.size.width, f.size.height};
    for (size_t i = 0; i < std::size(values); ++i) {
        if (i > 0) text.push_back(',');
        const auto written = std::to_chars(number, number + sizeof number, values[i], std::chars_format::fixed, 1);
        text.append(number, written.ptr);
    }
    text.push_back('}');
    return text;
}

}  // namespace

bool RVSInteractionTrailOn() {
    return RVSAgentState::hasFeature(RVSOption_Crash) &&
           _priv_RVSConfig::sharedConfig().CRASH_TRAIL_NODES_MAX_COUNT() != -1;
}

void RVSLogInteractionTrail(const std::string& screen, const std::string& event, const std::string& description,
                            const std::string& other) {
    _priv_RVSVexaUITrackerLogger::sharedObject().logEventOfVC(screen, event, description, other);
}

void RVSRunInteraction(const RVSInteraction& interaction, const std::function<void()>& handler,
                       const std::function<bool()>& stillCounts) {
    const RVSSegmentRef segment = RVSOpenInteractionSegment(interaction.segmentName);
    const std::string screen = interaction.screen ? *interaction.screen : _priv_RVSProbe::visibleViewController();
    try {
        handler();
    } catch (...) {
        // The app's exception goes on to the app; its interaction must not stay open
        // under every later one.
        _priv_RVSVexaInterfaceEventLogger::shareObject().theStack().pop(segment);
        throw;
    }
    const double end = static_cast<double>(platform::Clock::current().nowMs());
    if (stillCounts && !stillCounts()) {
        _priv_RVSVexaInterfaceEventLogger::shareObject().theStack().pop(segment);
        return;
    }
    RVSInteractionEventInfo info;
    info.eventType = interaction.eventType;
    info.viewControllerName = screen;
    if (interaction.target && RVSIsSlowInteraction(end - segment->startTime())) info.targetInfo = interaction.target();
    RVSCloseInteractionSegment(segment, end, info);
}

std::string RVSViewTitleText(const std::shared_ptr<NSObject>& view) {
    if (auto* button = dynamic_cast<UIButton*>(view.get())) {
        return button->titleLabel() ? button->titleLabel()->text() : std::string();
    }
    if (auto* label = dynamic_cast<UILabel*>(view.get())) {
        return RVSCutCharacters(label->text(), kTitleCharacters);
    }
    return {};
}

std::string RVSViewFrameText(const std::shared_ptr<NSObject>& view, const std::string& title) {
    auto* shown = dynamic_cast<UIView*>(view.get());
    if (!shown) return {};
    const CGRect f = shown->frame();
    // Up to a NUL, as the formatted text took it.
    return frameText(title.empty() ? object_getClassName(view.get()) : title.c_str(), f);
}

std::string RVSListViewText(const char* kind, const std::shared_ptr<NSObject>& view) {
    auto* shown = dynamic_cast<UIView*>(view.get());
    if (!shown) return {};
    const CGRect f = shown->frame();
    return frameText(kind, f).append(",tag:").append(std::to_string(static_cast<long>(shown->tag())));
}

}  // namespace rvs
