#include "app/IPhoneSizeTool.h"

#include "platform/ui/UIScreen.h"

int IPhoneSizeTool::tureVersion() {
    CGSize size = UIScreen::mainScreen()->bounds().size;
    if (size == CGSizeMake(320, 480)) return 0;
    if (size == CGSizeMake(320, 568)) return 1;
    if (size == CGSizeMake(375, 667)) return 2;
    return 3;
}
