// The key URL's intelligence summary, the first tab of its container: the HTTP
// response parts, throughput, error rates and transferred data, each header with
// its chart's average.
#pragma once

#include "appmon/ChartPage.h"

class KeyUrlIntelligenceViewController : public ChartPage {
    QV_OBJECT(KeyUrlIntelligenceViewController)
protected:
    const ChartPageDescription& description() const override;
};
