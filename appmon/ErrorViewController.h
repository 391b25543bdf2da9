// The application's errors, the second tab of its container: the HTTP error rate
// of the top five hosts and the top five HTTP and network error types.
#pragma once

#include "appmon/ChartPage.h"

class ErrorViewController : public ChartPage {
    QV_OBJECT(ErrorViewController)
protected:
    const ChartPageDescription& description() const override;
};
