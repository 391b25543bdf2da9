// The head card of both alarm detail pages (app and network alarms): a bar with
// the alarm's state, then its title, detail and time lines. The page passes the
// texts its opener gave and places the card at its top; the card is as high as
// its texts need at the width it is given.
#pragma once

#include <memory>
#include <string>

#include "alarms/ContentSizedView.h"
#include "platform/ui/UILabel.h"

// The card's texts, as the opener of the page gives them.
struct AlarmHeadTexts {
    std::string headTitle;  // the bar: "警报持续中" or "警报解除"
    std::string titleText;
    std::string detailText;
    std::string timeText;
};

class AlarmHeadCard : public ContentSizedView {
    QV_OBJECT(AlarmHeadCard)
public:
    // Builds the bar and the three lines, sized for the main screen as it is now;
    // a relieved alarm ("警报解除") greys the title and detail lines.
    static std::shared_ptr<AlarmHeadCard> cardWithTexts(const AlarmHeadTexts& texts);
    // Adds the card to `page`, 12 points below its top, full width.
    void placeIn(const std::shared_ptr<UIView>& page);

    std::shared_ptr<UILabel> headTitleLabel, titleLabel, detailLabel, timeLabel;
};
