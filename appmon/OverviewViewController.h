// The overview ("应用网络请求概览"), the second page of the network requests tab:
// the response time of the five slowest hosts and the throughput of the five
// busiest, each in a collapsible section whose header carries the chart's
// average. The network page makes it and places its view; it follows the
// pickers whether shown or not.
#pragma once

#include "appmon/ChartPage.h"

class OverviewViewController : public ChartPage {
    QV_OBJECT(OverviewViewController)
protected:
    const ChartPageDescription& description() const override;
};
