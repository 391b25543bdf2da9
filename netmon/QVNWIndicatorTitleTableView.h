// The indicator drop-down of the region, trend and operator tabs: the
// indicators of a task kind and tab as a TitleTableView, the picked name
// reported to a weak delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/TitleTableView.h"

// didSelectTitleIndex: (the picked indicator's name), required.
inline constexpr const char* kIndicatorTitleTableViewDelegate = "IndicatorTitleTableViewDelegate";

class QVNWIndicatorTitleTableView : public TitleTableView {
    QV_OBJECT(QVNWIndicatorTitleTableView)
public:
    // pageIndex: 1 region, 2 trend, 3 operators. Streams (kind 3) list their own
    // indicators; the region tab leaves out the last one for streams and the
    // real-device page and file kinds (5, 6). Row 0 is marked; the caller sizes the
    // view (rowNumber rows of 44 points) and sets titleDelegate, which adopts
    // IndicatorTitleTableViewDelegate.
    static std::shared_ptr<QVNWIndicatorTitleTableView> initWithTaskSummaryType(int64_t taskSummaryType,
                                                                                 int64_t pageIndex);

    int64_t taskSummaryType = 0;
    int64_t pageIndex = 0;
    int64_t rowNumber = 0;

    // The four lists; the drop-down shows one of them (TitleTableView::titleArray).
    static const std::vector<std::string>& titleArray();  // page and file
    static const std::vector<std::string>& rmPageRegionTitleArray();
    static const std::vector<std::string>& smTitleArray();
    static const std::vector<std::string>& smRegionTitleArray();
    // The list of a kind and tab.
    static const std::vector<std::string>& titlesFor(int64_t taskSummaryType, int64_t pageIndex);
};
