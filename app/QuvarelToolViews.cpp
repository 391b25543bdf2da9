// The parts of QuvarelTool that touch views: the dashed line, the toast and
// the drawer's double-tap preview.
#include "app/QuvarelTool.h"

#include "app/UIColorExtension.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"

namespace {

// The dashed line's layer, told apart from the view's other layers by its class.
class DashLineLayer : public CAShapeLayer {
public:
    int32_t lineLength = 0;
    int32_t lineSpacing = 0;
};

std::shared_ptr<DashLineLayer> dashLayerOf(const UIView& view) {
    for (const auto& layer : view.layer()->sublayers())
        if (auto dash = std::dynamic_pointer_cast<DashLineLayer>(layer)) return dash;
    return nullptr;
}

void shape(DashLineLayer& layer, const UIView& view) {
    auto geometry = QuvarelTool::dashLine(view.frame().size.width, view.frame().size.height, layer.lineLength,
                                          layer.lineSpacing);
    layer.setBounds(CGRectMake(0, 0, geometry.boundsWidth, geometry.boundsHeight));
    layer.setPosition(CGPointMake(geometry.positionX, geometry.positionY));
    layer.lineWidth = geometry.lineWidth;
    layer.lineDashPattern.assign(geometry.dashPattern.begin(), geometry.dashPattern.end());
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(0, 0));
    path->addLineToPoint(CGPointMake(geometry.pathEndX, 0));
    layer.path = path;
}

}  // namespace

void QuvarelTool::drawDashLine(const std::shared_ptr<UIView>& view, int32_t lineLength, int32_t lineSpacing,
                               const std::shared_ptr<UIColor>& lineColor) {
    if (!view) return;
    auto layer = dashLayerOf(*view);
    if (!layer) {
        layer = std::make_shared<DashLineLayer>();
        layer->fillColor = UIColor::clearColor();
        layer->lineJoin = kCALineJoinRound;
        view->layer()->addSublayer(layer);
    }
    layer->strokeColor = lineColor;
    layer->lineLength = lineLength;
    layer->lineSpacing = lineSpacing;
    shape(*layer, *view);
}

void QuvarelTool::layoutDashLine(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    if (auto layer = dashLayerOf(*view)) shape(*layer, *view);
}

std::shared_ptr<ProgressOverlay> QuvarelTool::showAlert(const std::string& text, const std::shared_ptr<UIView>& view) {
    auto style = toastStyle(text, UIScreen::mainScreen()->bounds().size.height);
    auto hud = ProgressOverlay::showHUDAddedTo(view, true);
    if (!hud) return nullptr;
    hud->mode = ProgressOverlayModeCustomView;
    hud->labelText = style.text;
    hud->labelFont = UIFont::systemFontOfSize(style.fontSize);
    hud->labelColor = UIColor_Extension::colorFromHexCode(style.textColor);
    hud->margin = style.margin;
    hud->minSize = CGSizeMake(style.width, style.height);
    CGRect frame = hud->frame();
    frame.size = hud->minSize;
    hud->setFrame(frame);
    auto image = UIImageView::initWithImage(UIImage::imageNamed(style.imageName));
    image->setFrame(CGRectMake(0, 0, style.imageSide, style.imageSide));
    hud->customView = image;
    hud->removeFromSuperViewOnHide = true;
    hud->hideAfterDelay(true, style.hideAfterSeconds);
    return hud;
}

void QuvarelTool::addTapGestureRecognizeToVC(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return;
    std::weak_ptr<UIViewController> weak = controller;
    for (int touches : {1, 2}) {
        auto tap = UIGestureRecognizer::withBlock<UITapGestureRecognizer>([weak](std::shared_ptr<UITapGestureRecognizer>) {
            auto screen = weak.lock();
            if (!screen) return;
            if (auto drawer = SideDrawer::drawerController(screen.get()))
                drawer->bouncePreviewForDrawerSide(SideDrawerSideLeft);
        });
        tap->numberOfTapsRequired = 2;
        tap->numberOfTouchesRequired = touches;
        controller->view()->addGestureRecognizer(tap);
    }
}
