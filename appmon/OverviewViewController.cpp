#include "appmon/OverviewViewController.h"

#include "appmon/NetworkTexts.h"
#include "charts/ChartsViewModels.h"

QV_REGISTER_CLASS(OverviewViewController, ChartPage)

const ChartPageDescription& OverviewViewController::description() const {
    static const ChartPageDescription d = [] {
        using Setter = ChartPageSection::Setter;
        using Average = ChartPageSection::Average;
        auto d = ChartPageDescription::forApplication(NetworkText::overviewPageName);
        const auto chart = [](uint64_t type) { return chartOfType(&HostViewModel::initWithChartsHostType, type); };
        d.sections = {
            {NetworkText::slowestHosts, chart(0), Setter::Line, NetworkText::secondsUnit, Average::Chart},
            {NetworkText::busiestHosts, chart(1), Setter::StackedArea, NetworkText::rpmUnit, Average::Chart},
        };
        return d;
    }();
    return d;
}
