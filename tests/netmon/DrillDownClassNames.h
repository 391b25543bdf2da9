// The 25 drill-down screens' class names, as the pagers and the agent's screen
// tracing know them.
#pragma once

namespace qvtest {

// Lists the screen classes as plain strings, for lookup by name at run time. The test of
// registered classes walks the array, resolves each entry with objc_getClass and makes an
// instance, so an entry must match its registered class name to the letter. Being inline
// constexpr, the array can be included in several sources without duplicate definitions.
inline constexpr const char* kDrillDownClassNames[] = {
    "QVNWOperatorsViewController", "QVNWRMPageOperatorsViewController", "QVNWAffairOperatorsViewController",
    "QVNWPingOperatorsViewController", "QVNWOperatorsByAllViewController", "QVNWOperatorsByProvinceViewController",
    "QVNWOperatorsByCityViewController", "QVNWRMPageOperatorsByAllViewController",
    "QVNWRMPageOperatorsByCityViewController", "QVNWAffairOperatorsByAllViewController",
    "QVNWAffairOperatorsByProvinceViewController", "QVNWAffairOperatorsByCityViewController",
    "QVNWPingOperatorsByAllViewController", "QVNWPingOperatorsByProvinceViewController",
    "QVNWPingOperatorsByCityViewController", "QVNWTrendViewController", "QVNWAffairTrendViewController",
    "QVNWTrendByAllViewController", "QVNWTrendByOperatorsViewController", "QVNWAffairTrendByAllViewController",
    "QVNWAffairTrendByOperatorsViewController", "QVNWRegionViewController", "QVNWAffairRegionViewController",
    "QVNWPingTrendViewController", "QVNWPingRegionViewController"};

}  // namespace qvtest
