/*
 * Starts the interaction trackers and keeps the process-wide set of wrapper implementations, which
 * lets a caller recognise a wrapper before it wraps a method twice.
 */
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"

#include <mutex>
#include <set>

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaUITrackerInstaller, "_priv_RVSVexaUITrackerInstaller", NSObject)

namespace rvs {

namespace {

std::mutex gTrackerImpMutex;  // guards gTrackerImps
std::set<IMP> gTrackerImps;   // every wrapper the trackers made; implementations live for the process

}  // namespace

void _priv_RVSVexaUITrackerInstaller::install() {
    _priv_RVSVEXAGestureTracker::install();
    _priv_RVSVexaUITrackerTouchAndTap::install();
    _priv_RVSVexaDelegateUITracker::install();
}

bool RVSIsTrackerImplementation(IMP imp) {
    std::lock_guard guard(gTrackerImpMutex);
    // A null implementation is never reported as a wrapper, even if one was remembered.
    return imp && gTrackerImps.count(imp) != 0;
}

void RVSRememberTrackerImplementation(IMP imp) {
    std::lock_guard guard(gTrackerImpMutex);
    gTrackerImps.insert(imp);
}

}  // namespace rvs
