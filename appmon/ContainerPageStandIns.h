// The stand-in for the application container's network page until it arrives:
// titled, it records the selection keys it reads when it loads and the selection
// notifications it hears, and shows both as text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/UIViewController.h"

class UILabel;

class ContainerStandInPage : public UIViewController {
    QV_OBJECT(ContainerStandInPage)
public:
    ~ContainerStandInPage() override;

    // Each key the page reads at load with its value then (nullopt: absent).
    std::map<std::string, std::optional<std::string>> readAtLoad;
    // Each notification heard, in order, with its object as text.
    std::vector<std::pair<std::string, std::optional<std::string>>> heard;

protected:
    struct Selection {
        const char* title;
        std::vector<const char*> keys;           // read at load
        std::vector<const char*> notifications;  // heard afterwards
    };
    virtual const Selection& selection() const = 0;
    void viewDidLoadImpl() override;

private:
    void show();
    std::shared_ptr<UILabel> text_;
};
