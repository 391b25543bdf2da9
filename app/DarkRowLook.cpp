#include "app/DarkRowLook.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UITableViewCell.h"

void applyDarkRowLook(UITableViewCell& cell) {
    cell.setBackgroundColor(UIColor::clearColor());
    cell.contentView()->setBackgroundColor(UIColor::clearColor());
    cell.layer()->borderWidth = 0.5;
    cell.layer()->borderColor = UIColor_Extension::colorFromHexCode("#29394c");
    cell.selectedBackgroundView = UIView::initWithFrame(CGRectZero);
    cell.selectedBackgroundView->setBackgroundColor(UIColor_Extension::colorFromHexCode("#172535"));
}
