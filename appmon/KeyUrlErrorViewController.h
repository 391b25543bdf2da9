// The key URL's errors, the second tab of its container: the top five HTTP and
// network error types.
#pragma once

#include "appmon/ChartPage.h"

class KeyUrlErrorViewController : public ChartPage {
    QV_OBJECT(KeyUrlErrorViewController)
protected:
    const ChartPageDescription& description() const override;
};
