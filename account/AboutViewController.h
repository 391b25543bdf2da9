// The about screen, pushed by the settings screen: the logo, the app's version,
// the introduction and the copyright notice with the stored year. No request.
#pragma once

#include <memory>
#include <string>

#include "account/AccountPageTexts.h"
#include "account/AccountScreen.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class AboutViewController
    : public AccountScreen<UIViewController, AccountPageText::aboutPage, SideDrawerOpenGestureModeNone> {
    QV_OBJECT(AboutViewController)
public:
    // Each made on first read, added to the screen's view and constrained.
    std::shared_ptr<UIImageView> iconImageView();
    std::shared_ptr<UILabel> versionLabel();
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> detailLabel();
    std::shared_ptr<UILabel> companyLabel();

    // The stored "year" the token refresh keeps; "2017" when none or empty.
    static std::string copyrightYear();

protected:
    void viewDidLoadImpl() override;

private:
    std::shared_ptr<UIImageView> iconImageView_;
    std::shared_ptr<UILabel> versionLabel_, titleLabel_, detailLabel_, companyLabel_;
};
