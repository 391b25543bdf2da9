// The page-flow record. A background step adds a provisional row for the page still in
// front; a return in the same app session takes back only that row, so a real row closed
// meanwhile is never lost.
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "RVSAppAgent/ui/RVSClassNamed.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewController.h"

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaPageInfo, "_priv_RVSVexaPageInfo", NSObject)
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaPageInfoRecord, "_priv_RVSVexaPageInfoRecord", rvs::_priv_RVS_Lock)

namespace rvs {
namespace {

std::shared_ptr<_priv_RVSVexaPageInfo> makePageInfo(const std::string& name, uint64_t seconds) {
    auto page = std::make_shared<_priv_RVSVexaPageInfo>();
    page->vcName = name;
    page->timeStart = seconds;
    return page;
}

}  // namespace

_priv_RVSVexaPageInfoRecord::_priv_RVSVexaPageInfoRecord()
    : vcStack_(_priv_RVSStack<std::shared_ptr<_priv_RVSVexaPageInfo>>::defaultStack()) {}

_priv_RVSVexaPageInfoRecord& _priv_RVSVexaPageInfoRecord::sharedInstance() {
    // Never destroyed: the background handler may run while the process exits.
    static auto* record = new std::shared_ptr<_priv_RVSVexaPageInfoRecord>(
        std::make_shared<_priv_RVSVexaPageInfoRecord>());
    return **record;
}

std::optional<std::string> _priv_RVSVexaPageInfoRecord::nameOfVC(const std::shared_ptr<NSObject>& controller) {
    if (!controller || !controller->isKindOfClass(UIViewController::staticClass())) return std::nullopt;
    static const RVSClassNamed containers[] = {RVSClassNamed("UINavigationController"),
                                               RVSClassNamed("UITabBarController"),
                                               RVSClassNamed("UIInputViewController")};
    for (const RVSClassNamed& container : containers) {
        Class cls = container.get();
        if (cls && controller->isKindOfClass(cls)) return std::nullopt;
    }
    // The name is that of the object's runtime class, so two instances of one controller class
    // share it and pushToVCStack treats them as the same page.
    return std::string(object_getClassName(controller.get()));
}

std::optional<platform::PlistArray> _priv_RVSVexaPageInfoRecord::pageInfo(const std::optional<std::string>& name,
                                                                          int64_t seconds) {
    if (!name || seconds < 0) return std::nullopt;
    return platform::PlistArray{*name, seconds};
}

std::shared_ptr<_priv_RVSVexaPageInfo> _priv_RVSVexaPageInfoRecord::currentPage() { return vcStack_->peer(); }

bool _priv_RVSVexaPageInfoRecord::addRow(const std::optional<std::string>& name, int64_t seconds) {
    auto row = pageInfo(name, seconds);
    if (!row) return false;
    // At 200 rows the oldest goes first, so the list keeps the latest part of the flow.
    if (dataArray_.size() >= kRVSMaxPageFlowRows) dataArray_.erase(dataArray_.begin());
    dataArray_.emplace_back(std::move(*row));
    return true;
}

void _priv_RVSVexaPageInfoRecord::pushToVCStack(const std::shared_ptr<NSObject>& controller, uint64_t seconds) {
    auto name = nameOfVC(controller);
    if (!name) return;
    RVSWriteLocked guard(*this);
    auto current = currentPage();
    if (!current) {
        vcStack_->push(makePageInfo(*name, seconds));
        return;
    }
    // A repeat of the page in front neither restarts its timer nor uses up timeBackground_, which
    // the row written at its close still needs.
    if (current->vcName == *name) return;
    // A clock set back makes the difference negative, and addRow then refuses the row.
    int64_t inFront = static_cast<int64_t>(seconds - current->timeStart);
    // Absences during this page's stay are taken off once and then reset, so the next page starts
    // without them. Shown at 100, backgrounded at 130, back at 150 and replaced at 160, the page
    // gets 60 - 20 = 40 seconds.
    if (timeBackground_ != -1) {
        inFront -= timeBackground_;
        timeBackground_ = -1;
    }
    // From here the last row may be a real one, which the next return must not pop.
    provisionalRow_ = false;
    addRow(current->vcName, inFront);
    vcStack_->clearStack();
    vcStack_->push(makePageInfo(*name, seconds));
}

void _priv_RVSVexaPageInfoRecord::dealWithDidEnterBackground(uint64_t seconds) {
    RVSWriteLocked guard(*this);
    timeToBackground_ = seconds;
    auto current = currentPage();
    if (!current) return;
    int64_t inFront = static_cast<int64_t>(seconds - current->timeStart);
    // Only read here, not reset: the page is still current, and its final row must leave out the
    // same absences.
    if (timeBackground_ != -1) inFront -= timeBackground_;
    // False when the row was refused, so a return does not take back an older row.
    provisionalRow_ = addRow(current->vcName, inFront);
}

void _priv_RVSVexaPageInfoRecord::dealWithDidEnterForeground(uint64_t seconds, bool needInit) {
    RVSWriteLocked guard(*this);
    if (!needInit) {
        // Absences add up while the page stays the same, and -1 counts as none: 20 seconds and
        // then 10 make 30.
        timeBackground_ = static_cast<int64_t>(seconds - timeToBackground_) + (timeBackground_ != -1 ? timeBackground_ : 0);
        if (provisionalRow_ && !dataArray_.empty()) dataArray_.pop_back();
        provisionalRow_ = false;
        return;
    }
    auto current = currentPage();
    if (!current) return;
    current->timeStart = seconds;
    // The local pointer keeps the page alive while the stack is emptied; the same page opens the
    // new session, timed from its start.
    vcStack_->clearStack();
    vcStack_->push(current);
    dataArray_.clear();
    provisionalRow_ = false;
    // Absences of the finished session are no part of the new one.
    timeBackground_ = -1;
}

platform::PlistArray _priv_RVSVexaPageInfoRecord::renderData() {
    RVSWriteLocked guard(*this);
    // The copy is made before guard lets go. It lacks the page in front, unless a background step
    // has just added its provisional row.
    return dataArray_;
}

std::optional<std::string> _priv_RVSVexaPageInfoRecord::currentPageForTesting() {
    RVSWriteLocked guard(*this);
    auto current = currentPage();
    return current ? std::optional<std::string>(current->vcName) : std::nullopt;
}

}  // namespace rvs
