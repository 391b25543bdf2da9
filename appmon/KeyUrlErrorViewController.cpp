#include "appmon/KeyUrlErrorViewController.h"

#include "appmon/AnalysisTexts.h"
#include "charts/ChartsViewModels.h"

QV_REGISTER_CLASS(KeyUrlErrorViewController, ChartPage)

const ChartPageDescription& KeyUrlErrorViewController::description() const {
    static const ChartPageDescription d = [] {
        using Setter = ChartPageSection::Setter;
        using Average = ChartPageSection::Average;
        auto d = ChartPageDescription::forKeyUrl(AnalysisText::keyUrlErrorPage);
        const auto chart = [](uint64_t type) {
            return chartOfType(&ChartsKeyUrlErrorViewModel::initWithChartsKeyUrlErrorType, type);
        };
        d.sections = {
            {AnalysisText::topHttpErrorTypes, chart(0), Setter::StackedArea, AnalysisText::unitPercent, Average::Chart},
            {AnalysisText::topNetworkErrorTypes, chart(1), Setter::StackedArea, AnalysisText::unitPercent},
        };
        return d;
    }();
    return d;
}
