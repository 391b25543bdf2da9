// The collapsible chart sections of the chart pages: one fold flag a section
// (every section folded at start), the header button over the page's own header
// view and the footer's fold button; a tap on either toggles the section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"

class FoldableChartSections {
public:
    using Toggle = std::function<void(const std::shared_ptr<UIButton>&)>;

    // A toggle that calls owner->buttonAction(button) while the owner lives.
    template <class Owner>
    static Toggle calling(const std::shared_ptr<Owner>& owner) {
        std::weak_ptr<Owner> weak = owner;
        return [weak](const std::shared_ptr<UIButton>& button) {
            if (auto me = weak.lock()) me->buttonAction(button);
        };
    }

    // `count` sections, all folded.
    void reset(size_t count) { folded_.assign(count, true); }
    size_t count() const { return folded_.size(); }
    // True outside the sections.
    bool isFolded(int64_t section) const;
    // Flips the button's section (its tag; nothing outside the sections) and
    // reloads the whole table; an unfolded section's row 0 is then scrolled to
    // the middle without animation when `scrolls`.
    void toggle(const std::shared_ptr<UIButton>& button, UITableView& table, bool scrolls = true);

    // A screen-wide button tagged with the section, over the neighbouring footer
    // (z-position 10), holding `header` at its edges; the header takes no
    // touches so that every tap reaches the button.
    static std::shared_ptr<UIButton> headerButton(int64_t section, const std::shared_ptr<UIView>& header,
                                                  const Toggle& onTap);

    // The footer: a plain view holding the fold button ("chart_sq" while folded,
    // "chart_zk" when open), 5 above the footer's top, inset `side` at each side.
    struct Footer {
        std::shared_ptr<UIView> view;
        std::shared_ptr<UIButton> button;
    };
    Footer footer(int64_t section, double side, double height, const Toggle& onTap) const;

private:
    std::vector<bool> folded_;
};
