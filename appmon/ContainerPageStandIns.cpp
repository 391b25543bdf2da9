/*
 * Loading reads each key of the subclass's selection into readAtLoad, then subscribes to the
 * selection's notifications. Each notification heard is appended to heard, and show() rebuilds the
 * label from both records. A subclass supplies only its title and lists, through selection(). The
 * observers are registered under the page's own address, which the destructor uses to remove them.
 */
#include "appmon/ContainerPageStandIns.h"

#include "app/NotificationText.h"
#include "app/QVTexts.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UILabel.h"

QV_REGISTER_CLASS(ContainerStandInPage, UIViewController)

ContainerStandInPage::~ContainerStandInPage() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void ContainerStandInPage::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    const Selection& mine = selection();
    setTitle(mine.title);
    auto store = NSUserDefaults::standardUserDefaults();
    for (const char* key : mine.keys) readAtLoad[key] = store->stringForKey(key);
    // The observer blocks hold the page weakly. A strong pointer here would let the notification
    // center keep the page alive, and the destructor that removes the observers would not run.
    std::weak_ptr<ContainerStandInPage> weak = std::static_pointer_cast<ContainerStandInPage>(self());
    for (const char* name : mine.notifications) {
        NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr, [weak, name](const NSNotification& n) {
            auto me = weak.lock();
            if (!me) return;
            me->heard.emplace_back(name, NotificationText::of(n));
            me->show();
        });
    }
    text_ = UIView::make<UILabel>(CGRectMake(10, 10, view()->bounds().size.width - 20, 200));
    // Zero lifts the line limit, since the text gains a line with each notification heard.
    text_->setNumberOfLines(0);
    view()->addSubview(text_);
    show();
}

void ContainerStandInPage::show() {
    std::string text;
    // The map iterates in key order, not in the selection's order. An absent value prints as "-",
    // so a missing key k gives "k=- ".
    for (const auto& [key, value] : readAtLoad) text += key + "=" + value.value_or("-") + " ";
    for (const auto& [name, object] : heard) text += "\n" + name + ": " + object.value_or("-");
    text_->setText(text);
}

namespace container_stand_ins {

// Both range keys are recorded side by side; no fallback from one to the other is applied here.
const std::vector<const char*> kApplicationKeys{QVKey::mobileAppId, QVKey::versionId, QVKey::AppDetailTimePeriod,
                                                QVKey::timePeriod};
const std::vector<const char*> kApplicationNotifications{QVNotification::ChangeVersion,
                                                         QVNotification::ChangeAppTimePeriod};

}  // namespace container_stand_ins

class NetworkViewController : public ContainerStandInPage {
    QV_OBJECT(NetworkViewController)
protected:
    const Selection& selection() const override {
        // Static because callers keep the returned reference, as viewDidLoadImpl does throughout
        // loading.
        static const Selection mine{QVText::tabNetworkRequests, container_stand_ins::kApplicationKeys,
                                    container_stand_ins::kApplicationNotifications};
        return mine;
    }
};

QV_REGISTER_CLASS(NetworkViewController, ContainerStandInPage)
