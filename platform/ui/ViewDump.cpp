/*
 * Walks the view tree depth first, appending to one string: a view's line, then its sublayers,
 * then its subviews. A hidden view or layer drops out with everything beneath it.
 */
#include "platform/ui/ViewDump.h"

#include "platform/foundation/NumberText.h"
#include "platform/ui/UIView.h"

namespace platform::ui {
namespace {

void dumpLayers(const CALayer& layer, const std::string& indent, std::string& out) {
    for (const auto& sub : layer.sublayers()) {
        if (sub->hidden) continue;
        out += indent + "~ " + object_getClassName(sub.get()) + " " + NSStringFromCGRect(sub->frame());
        std::string summary = sub->summary();
        if (!summary.empty()) out += " " + summary;
        out += "\n";
        dumpLayers(*sub, indent + "  ", out);
    }
}

void dump(const std::shared_ptr<UIView>& view, int depth, std::string& out) {
    if (view->isHidden()) return;
    // Two spaces a level: a view at depth 2 starts at column 4, and both its layers and its child
    // views start at column 6.
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    std::string line = indent + object_getClassName(view.get()) + " " + NSStringFromCGRect(view->frame());
    auto add = [&](const std::string& s) {
        if (!s.empty()) line += " " + s;
    };
    // Attributes are written only when they differ from the plain case (alpha 1, tag 0), which
    // keeps lines short.
    if (auto bg = view->backgroundColor()) add("bg=" + bg->hexString());
    if (view->alpha() != 1) add("alpha=" + numberDescription(view->alpha()));
    if (view->tag() != 0) add("tag=" + std::to_string(view->tag()));
    if (view->isExclusiveTouch()) add("exclusiveTouch");
    std::string layer = view->layer()->summary();
    if (!layer.empty()) add("[" + layer + "]");
    add(view->dumpDetails());
    out += line + "\n";
    // Starts at the sublayers, because the view's own layer is already summarised in brackets on
    // its line.
    dumpLayers(*view->layer(), indent + "  ", out);
    for (const auto& sub : view->dumpSubviews()) dump(sub, depth + 1, out);
}

}  // namespace

std::string dumpViewTree(const std::shared_ptr<UIView>& view) {
    std::string out;
    // A null view gives an empty string, as does a hidden root.
    if (view) dump(view, 0, out);
    return out;
}

}  // namespace platform::ui
