// The network product's home: a paged container of the nine task pages, one per
// task kind in kind order, with the drawer's menu button. Made by class name by
// the shell (the drawer's network row, and the home of network-only accounts).
#pragma once

#include "platform/kits/PagedContainerController.h"

class QVNWTaskViewController : public PagedContainerController {
    QV_OBJECT(QVNWTaskViewController)
public:
    QVNWTaskViewController();

protected:
    void viewDidLoadImpl() override;
};
