// The version drop-downs of the two containers: VersionTableView (application)
// and KeyUrlVersionTableView (key URL), one section per version headed by
// "所有版本". Each is also the middle link of a range change: the container
// announces a new range, the picker reloads that range's versions, finds the
// chosen version again by name, stores where it stands, and only then tells the
// pages the range.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/TimeViewCell.h"
#include "appmon/AppVersionListViewModel.h"
#include "platform/ui/UITableView.h"

class NSNotification;

// Each declares the one required operation didSelectVersionIndex: (the chosen
// version's identifier as decimal text, "" for all versions).
inline constexpr const char* kVersionTableViewDelegate = "VersionTableViewDelegate";
inline constexpr const char* kKeyUrlVersionTableViewDelegate = "KeyUrlVersionTableViewDelegate";

// A version row: the mark and the title centred, without a border.
class VersionTableViewCell : public MarkedRowCell {
    QV_OBJECT(VersionTableViewCell)
};

// The keys and notifications that tell the two pickers apart.
struct VersionPickerNames {
    const char* rangeObserved;  // a container's new range (object: milliseconds as text)
    const char* nameKey;        // the chosen version's name
    const char* rowKey;         // the chosen version's row after a range change
    const char* rangeFollowUp;  // posted to the pages once the versions of a new range are in
};

// What the two pickers share; only the kinds below are made.
class VersionPickerTableView : public UITableView {
    QV_OBJECT(VersionPickerTableView)
public:
    ~VersionPickerTableView() override;

    // The container, held weakly.
    std::weak_ptr<NSObject> versionDelegate;
    std::string mobileAppId;
    std::string timePeriod;
    std::shared_ptr<AppVersionListViewModel> appVersionVM();

    // Observes the range notification; the initializer calls it.
    void initUserInterface();
    // A new range (the notification's object; no text counts as ""). Refetches,
    // and for the newest change only: on success stores the row of the first
    // version whose name is the stored name (0 and the name removed when none
    // is), selects that row and scrolls it to the middle; on failure shows the
    // error and keeps selection and keys. Either way then posts the follow-up
    // with the range, so the pages follow the range the container already
    // stored. A reply that a newer change replaced posts nothing.
    void changeTimePeriod(std::shared_ptr<NSNotification> notification);
    // Range changes whose reply has not come back yet.
    int64_t pendingRangeChanges() const { return pendingRangeChanges_; }

protected:
    // Styled with the stored "mobileAppId" and "timePeriod" in place of the
    // arguments, already fetching, observing its range notification. Without a
    // stored range (or with an empty one) it asks for the request's default, 30 minutes.
    template <class T>
    static std::shared_ptr<T> makePicker(std::string mobileAppId, std::string timePeriod);
    // The application's names unless a kind has its own.
    virtual const VersionPickerNames& names() const;

    int64_t sectionsInTable(std::shared_ptr<UITableView> table);
    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    // Stores the version's name, then tells the container its identifier.
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);

private:
    void fetchFirstVersions();
    void versionsArrivedForRange(const std::string& period, const std::optional<NSError>& error);
    // Steps of a successful range change: the remembered version's row (0 when gone).
    int64_t rememberChosenVersion();
    void postRangeFollowUp(const std::string& period);

    std::shared_ptr<AppVersionListViewModel> appVersionVM_;
    int64_t pendingRangeChanges_ = 0;
};

class VersionTableView : public VersionPickerTableView {
    QV_OBJECT(VersionTableView)
public:
    static std::shared_ptr<VersionTableView> initWithMobileAppId(std::string mobileAppId, std::string timePeriod);
};

class KeyUrlVersionTableView : public VersionPickerTableView {
    QV_OBJECT(KeyUrlVersionTableView)
public:
    static std::shared_ptr<KeyUrlVersionTableView> initWithMobileAppId(std::string mobileAppId,
                                                                       std::string timePeriod);

protected:
    const VersionPickerNames& names() const override;
};
