// The drop-down of the performance tree: the host's URIs, each with its value
// text and a bar relative to the first URI's, then the host itself at the bar
// the performance list gave it. Fetched once, when made; a pick goes to the
// tree page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appmon/AppSelectFilterUriViewModel.h"
#include "platform/ui/UITableView.h"

class NSNotification;

// What the tree page hears of a pick. `hostRow` is true for the appended last
// row, the host itself, whatever the names say.
class PerformanceTreeTableViewDelegate {
public:
    virtual ~PerformanceTreeTableViewDelegate() = default;
    virtual void didSelectTreeIndexWithName(const std::string& name, const std::string& value,
                                            const std::string& unit, double width, const std::string& uriId,
                                            bool hostRow) = 0;
};

class PerformanceTreeTableView : public UITableView {
    QV_OBJECT(PerformanceTreeTableView)
public:
    using Arg = std::optional<std::string>;
    static constexpr const char* kReuseIdentifier = "cell";
    // The name of the row count the drop-down posts once its list has arrived;
    // the drop-down is the sender and the count is under kRowCountKey.
    static constexpr const char* kRowCountKey = "count";

    // Made and styled; its one request goes out at once.
    static std::shared_ptr<PerformanceTreeTableView> initWithMobileAppId(
        Arg mobileAppId, Arg baseonId, Arg timePeriod, Arg mobileAppVersionFilterId, Arg hostId,
        std::shared_ptr<AppSelectFilterUriDataModel> uriModel, double treeWidth);
    // The count a "uriRowCount" notification carries (0 when it carries none).
    static int64_t rowCountOf(const NSNotification& notification);

    Arg mobileAppId, baseonId, timePeriod, mobileAppVersionFilterId, hostId;
    std::shared_ptr<AppSelectFilterUriDataModel> uriModel;
    double treeWidth = 0;
    std::weak_ptr<PerformanceTreeTableViewDelegate> treeDelegate;

    std::shared_ptr<AppSelectFilterUriViewModel> appUriVM();
    // How many replies (or transport failures) have come back.
    size_t repliesArrived() const { return repliesArrived_; }
    // The bar of row s, as drawn and as reported on a pick.
    double barWidthForRow(int64_t row);

    int64_t numberOfSectionsInTableView(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double estimatedHeightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

private:
    void fetch();
    void arrived(const std::optional<NSError>& error);

    std::shared_ptr<AppSelectFilterUriViewModel> appUriVM_;
    size_t repliesArrived_ = 0;
};
