// A plain view as tall as its constrained subviews need (their bottom edges
// pinned to it): the network alarm pages' cards, whose parents size themselves
// from them.
#pragma once

#include "platform/ui/UIView.h"

class ContentSizedView : public UIView {
    QV_OBJECT(ContentSizedView)
public:
    CGSize layoutSizeForWidth(double width) override;
};
