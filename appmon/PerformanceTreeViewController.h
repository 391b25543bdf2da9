// The performance tree of one host, for now a page that holds the selection the
// performance list hands it and shows it as text: titled with the host's name.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class PerformanceTreeViewController : public UIViewController {
    QV_OBJECT(PerformanceTreeViewController)
public:
    using Arg = std::optional<std::string>;
    struct Values {
        std::string name, value, unit;
        double width = 0;
        Arg mobileAppId, baseonId, timePeriod, mobileAppVersionFilterId;
        std::string hostId;
        double treeWidth = 0;
        bool operator==(const Values&) const = default;
    };

    static std::shared_ptr<PerformanceTreeViewController> initWithName(
        std::string name, std::string value, std::string unit, double width, Arg mobileAppId, Arg baseonId,
        Arg timePeriod, Arg mobileAppVersionFilterId, std::string hostId, double treeWidth);

    const Values& values() const { return values_; }

protected:
    void viewDidLoadImpl() override;

private:
    Values values_;
    std::shared_ptr<UILabel> text_;
};
