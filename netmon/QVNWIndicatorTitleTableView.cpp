#include "netmon/QVNWIndicatorTitleTableView.h"

#include "app/QVTexts.h"
#include "platform/runtime/Runtime.h"

QV_REGISTER_CLASS(QVNWIndicatorTitleTableView, TitleTableView)

namespace {

constexpr int64_t kStream = 3;
constexpr int64_t kRealDevicePage = 5;
constexpr int64_t kRealDeviceFile = 6;
constexpr int64_t kRegionTab = 1;

const bool kProtocolDefined = [] {
    platform::rt::defineProtocol(kIndicatorTitleTableViewDelegate, {{"didSelectTitleIndex:", "v@:@", true}});
    return true;
}();

}  // namespace

const std::vector<std::string>& QVNWIndicatorTitleTableView::titleArray() {
    static const std::vector<std::string> titles{QVText::indicatorFirstScreenTime, QVText::indicatorTotalDownloadTime,
                                                 QVText::indicatorDnsTime,         QVText::indicatorConnectTime,
                                                 QVText::indicatorFirstPacketTime, QVText::indicatorTotalDownloadBytes};
    return titles;
}

const std::vector<std::string>& QVNWIndicatorTitleTableView::rmPageRegionTitleArray() {
    static const std::vector<std::string> titles(titleArray().begin(), titleArray().end() - 1);
    return titles;
}

const std::vector<std::string>& QVNWIndicatorTitleTableView::smTitleArray() {
    static const std::vector<std::string> titles{QVText::indicatorWaitTime, QVText::indicatorBufferTime,
                                                 QVText::indicatorRebufferTime, QVText::indicatorRebufferCount,
                                                 QVText::indicatorSmoothness};
    return titles;
}

const std::vector<std::string>& QVNWIndicatorTitleTableView::smRegionTitleArray() {
    static const std::vector<std::string> titles(smTitleArray().begin(), smTitleArray().end() - 1);
    return titles;
}

const std::vector<std::string>& QVNWIndicatorTitleTableView::titlesFor(int64_t taskSummaryType, int64_t pageIndex) {
    const bool region = pageIndex == kRegionTab;
    if (taskSummaryType == kStream) return region ? smRegionTitleArray() : smTitleArray();
    if (region && (taskSummaryType == kRealDevicePage || taskSummaryType == kRealDeviceFile))
        return rmPageRegionTitleArray();
    return titleArray();
}

std::shared_ptr<QVNWIndicatorTitleTableView> QVNWIndicatorTitleTableView::initWithTaskSummaryType(
    int64_t taskSummaryType, int64_t pageIndex) {
    (void)kProtocolDefined;
    auto table = UIView::make<QVNWIndicatorTitleTableView>();
    table->taskSummaryType = taskSummaryType;
    table->pageIndex = pageIndex;
    const auto& titles = titlesFor(taskSummaryType, pageIndex);
    table->rowNumber = int64_t(titles.size());
    table->setTitleArray(titles);
    table->setUpDropDown();
    return table;
}
