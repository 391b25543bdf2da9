// What an alarm list shows and sends, for each product: the app side over the
// alarm report host (success 0, -1 renews the token, failures through
// showErrorMsg) and the network side over the network-monitoring host (success
// 200, -2 renews the network key, failures through showErrorCode). The list
// screens (AlarmListController) see only this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AlarmPageArguments.h"
#include "app/BaseViewModel.h"
#include "app/PushPayload.h"

class AlarmUpdateViewModel;
class AlarmViwModel;
class QVNWAlarmListViewModel;
class QVNWAlarmReadAllViewModel;
class QVNWAlarmReadViewModel;
class UIViewController;

// One alarm row's texts and unread mark.
struct AlarmRowLook {
    std::string title, detail, time;
    std::optional<bool> unread;  // nullopt: the mark stays as the cell has it
};

class AlarmRows {
public:
    using Done = BaseViewModel::CompletionHandler;
    // Whether the service did it, after the reply or the transport error.
    using Marked = std::function<void(const std::optional<NSError>& error, bool done)>;
    virtual ~AlarmRows() = default;

    // Fetches both sections; only the newest request's reply is applied.
    virtual void refresh(Done done) = 0;
    virtual bool succeeded() const = 0;       // the last list reply had the success status
    virtual bool sessionExpired() const = 0;  // ... the expired-session status
    // Renews the token or network key, fetching nothing afterwards.
    virtual void renewSession() const = 0;
    // Shows a transport error, or with none a failing status, as the screen's failures show.
    virtual void showFailure(NSObject* screen, const std::optional<NSError>& error) const = 0;

    // Alarms of section 0 (continuing) or 1 (relieved); 0 for any other section.
    virtual int64_t rowCount(int64_t section) const = 0;
    // A missing row gives empty texts and no mark change.
    virtual AlarmRowLook look(int64_t row, int64_t section) const = 0;
    // The text of the row standing in an empty section.
    virtual const char* emptyText(int64_t section) const = 0;
    // The row's detail page made by class name; null when that class is missing.
    virtual std::shared_ptr<UIViewController> detailPage(int64_t row, int64_t section) const = 0;
    virtual void markRead(int64_t row, int64_t section, Marked done) = 0;
    virtual void markAllRead(Marked done) = 0;
};

class AppAlarmRows : public AlarmRows {
public:
    // The list of a target: (0, 10) the account, (application id, 1), (key URL id, 2).
    AppAlarmRows(int64_t targetId, uint64_t type);

    void refresh(Done done) override;
    bool succeeded() const override;
    bool sessionExpired() const override;
    void renewSession() const override;
    void showFailure(NSObject* screen, const std::optional<NSError>& error) const override;
    int64_t rowCount(int64_t section) const override;
    AlarmRowLook look(int64_t row, int64_t section) const override;
    const char* emptyText(int64_t section) const override;
    std::shared_ptr<UIViewController> detailPage(int64_t row, int64_t section) const override;
    // The row's target, event id in decimal, target type and user flag 0.
    void markRead(int64_t row, int64_t section, Marked done) override;
    // Target 0, no event ids, target type 0, user flag 1.
    void markAllRead(Marked done) override;

    // The thirteen values of the row's detail page; the list's type as Type.
    AppAlarmPageArguments pageArguments(int64_t row, int64_t section) const;
    AppAlarmFields fields(int64_t row, int64_t section) const;

    const std::shared_ptr<AlarmViwModel> alarmVM;
    const std::shared_ptr<AlarmUpdateViewModel> alarmUpVM;
};

class NetworkAlarmRows : public AlarmRows {
public:
    // The alarms of one task, by its decimal id; every task's with "".
    explicit NetworkAlarmRows(std::string taskId = "");

    void refresh(Done done) override;
    bool succeeded() const override;
    bool sessionExpired() const override;
    void renewSession() const override;
    void showFailure(NSObject* screen, const std::optional<NSError>& error) const override;
    int64_t rowCount(int64_t section) const override;
    AlarmRowLook look(int64_t row, int64_t section) const override;
    const char* emptyText(int64_t section) const override;
    std::shared_ptr<UIViewController> detailPage(int64_t row, int64_t section) const override;
    void markRead(int64_t row, int64_t section, Marked done) override;
    void markAllRead(Marked done) override;

    // The six values of the row's detail page: head title by section, the row's time text.
    NetworkAlarmPageArguments pageArguments(int64_t row, int64_t section) const;

    const std::shared_ptr<QVNWAlarmListViewModel> alarmVM;
    const std::shared_ptr<QVNWAlarmReadViewModel> alarmUpVM;
    const std::shared_ptr<QVNWAlarmReadAllViewModel> alarmAllUpVM;
};
