// The application product's kind of the shared target container
// (app/TargetContainer.h): the target's name as the version button in the title,
// which opens the version drop-down; a time choice is kept as milliseconds. The
// application and key URL containers (appmon/DetailContainers.h) are made of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/TargetContainer.h"

class AlarmUnReadCountViewModel;
class ProgressOverlay;
class VersionPickerTableView;
class AppTargetContainer;

// What the application containers name beyond the shared names.
struct AppTargetContainerNames {
    TargetContainerNames target;      // rangeKey holds milliseconds; rangeNotification is heard by the version picker
    const char* versionKey;           // the chosen version's identifier
    const char* versionNotification;  // a version choice (object: the identifier as text)
    uint64_t countType;               // the counter's target type
    // The selection keys belong to the container while it is stacked: removed
    // when it opens, when it is popped and when it is released.
    bool selectionOwnedWhileStacked;
    std::function<std::shared_ptr<VersionPickerTableView>(const AppTargetContainer&)> makeVersionPicker;
};

class AppTargetContainer : public TargetContainer {
    QV_OBJECT(AppTargetContainer)
public:
    ~AppTargetContainer() override;

    // The application that owns a key URL; set by the opener before the push.
    int64_t mobileAppId = 0;

    // The version panel and its list, the button that opens it, and the overlay
    // of the last choice.
    const std::shared_ptr<VersionPickerTableView>& versionTalbeView() const { return versionTalbeView_; }
    const std::shared_ptr<UIView>& versionView() const { return versionView_; }
    const std::shared_ptr<UIButton>& versionButton() const { return versionButton_; }
    const std::shared_ptr<ProgressOverlay>& HUD() const { return HUD_; }

    // The version list's delegate message: the chosen version's identifier ("" for all versions).
    void didSelectVersionIndex(std::string versionId);
    void displayVersionTableView(bool open);

protected:
    // `names` outlive the container.
    explicit AppTargetContainer(const AppTargetContainerNames& names);

    void willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) override;
    void addTitle() override;
    void foldTitlePanel() override;
    // The range in milliseconds as the object, then the overlay flash.
    void timeChosen(const std::string& label) override;
    void fetchCount(BaseViewModel::CompletionHandler answered) override;

private:
    void addVersionView();
    void addVersionBtn();
    void versionButtonTapped();
    // A choice: posts `notification` with the value, then stores it under `key`, then the overlay flash.
    void announceThenStore(const char* notification, const char* key, const std::string& value);
    // Shows the overlay and hides it once the main queue has finished its current work.
    void flashOverlay();
    // Removes the selection keys when this container owns them and no newer one does.
    void dropSelection();
    void removeSelectionKeys();
    std::weak_ptr<AppTargetContainer> weakApp();

    const AppTargetContainerNames* appNames_ = nullptr;
    uint64_t selectionGeneration_ = 0;  // 0: owns no selection keys
    std::shared_ptr<ProgressOverlay> HUD_;
    std::shared_ptr<VersionPickerTableView> versionTalbeView_;
    std::shared_ptr<AlarmUnReadCountViewModel> unReadVM_;
    std::shared_ptr<UIButton> versionButton_;
    std::shared_ptr<UIView> versionView_;
};
