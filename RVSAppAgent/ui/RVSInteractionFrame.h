// The frame that every tracked interaction handler runs in (the trackers of
// _priv_RVSVexaUITrackerInstaller.h): its UI-trail entry, its segment on the shared
// segment stack, and the interface event of a slow outermost interaction. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/NSObject.h"

namespace rvs {

// Whether interactions leave trail entries now: the crash bit is set and the trail
// length is not -1. Read at each interaction, so configuration changes apply at once.
bool RVSInteractionTrailOn();
void RVSLogInteractionTrail(const std::string& screen, const std::string& event, const std::string& description,
                            const std::string& other);

struct RVSInteraction {
    std::string segmentName;
    int32_t eventType = 1;
    // The event's screen; none: the visible screen as the handler starts.
    std::optional<std::string> screen;
    // What was touched, asked only when an event is made (after the handler).
    std::function<std::string()> target;
};

// Runs the handler timed as the interaction. stillCounts, when given, is asked after the
// handler: false drops the segment without an event or a parent. The segment leaves the
// stack even when the handler throws.
void RVSRunInteraction(const RVSInteraction& interaction, const std::function<void()>& handler,
                       const std::function<bool()>& stillCounts = {});

// The title of a view: a button's title label text, a label's text cut to 10 characters
// when it has 11 or more, the empty text for anything else.
std::string RVSViewTitleText(const std::shared_ptr<NSObject>& view);
// "%@:{%.1f,%.1f,%.1f,%.1f}" with the view's title (its class name when the title is
// empty) and its frame; the empty text when the object is no view.
std::string RVSViewFrameText(const std::shared_ptr<NSObject>& view, const std::string& title);
// "<kind>:{x,y,width,height},tag:<tag>" of a table, picker or collection view.
std::string RVSListViewText(const char* kind, const std::shared_ptr<NSObject>& view);

}  // namespace rvs
