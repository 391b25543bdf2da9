// The drop-down list of metric titles: one bordered dark row per title, the
// chosen row marked by a blue dot; the chosen title goes to the delegate.
#pragma once

#include <string>
#include <vector>

#include "app/TimeViewCell.h"
#include "platform/ui/UITableView.h"

// didSelectTitleIndex: (the chosen title string), required.
inline constexpr const char* kTitleTableViewDelegate = "TitleTableViewDelegate";

// A marked row with a hairline border, its title centred in 15-point type and
// its mark 15 points in on every screen.
class TitleTableViewCell : public MarkedRowCell {
    QV_OBJECT(TitleTableViewCell)
protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    double markInset() const override { return 15; }
};

class TitleTableView : public UITableView {
    QV_OBJECT(TitleTableView)
public:
    // Its own data source and delegate, first row selected.
    static std::shared_ptr<TitleTableView> init();
    // The four metric titles until replaced.
    const std::vector<std::string>& titleArray();
    void setTitleArray(std::vector<std::string> titles);
    // Adopts TitleTableViewDelegate; held weakly.
    std::weak_ptr<NSObject> titleDelegate;

protected:
    // The look and the first row's mark of init(), for subclasses made otherwise.
    void setUpDropDown();
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

private:
    std::vector<std::string> titles_;
    bool titlesMade_ = false;
};
