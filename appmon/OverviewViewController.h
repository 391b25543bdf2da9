// The overview ("应用网络请求概览"), the second page of the network requests tab:
// the response time of the slowest hosts and the throughput of the busiest.
#pragma once

#include "platform/ui/UIViewController.h"

class OverviewViewController : public UIViewController {
    QV_OBJECT(OverviewViewController)
};
