#include "platform/ui/Driver.h"

#include <time.h>

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/ImageSurface.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/StatusBarDrawing.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewDump.h"

namespace platform::ui {
namespace {

Driver::Result fail(std::string message) { return {false, std::move(message)}; }

// Snapshots are drawn at the scale of the phones the console is made for.
constexpr double kSnapshotScale = 2;

// The image's pixels as a PNG file through cairo's own writer; "" when written, else why not.
std::string writePNG(const UIImage& image, const std::string& path) {
    const auto& bitmap = image.bitmap();
    if (!bitmap) return "the image has no pixels";
    cairo_surface_t* surface = platform::ui::lendSurface(*bitmap);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(status);
}

// The command word of a script line, kept to letters and digits for a file name.
std::string commandWord(const std::string& line) {
    std::string word;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (word.empty()) continue;
            break;
        }
        if (std::isalnum(static_cast<unsigned char>(c))) word += c;
    }
    return word.empty() ? "step" : word;
}

// Views not hidden, front to back; with `outOfSight`, those clipped away or off the screen too.
void collectShown(const std::shared_ptr<UIView>& view, CGRect clip, const std::shared_ptr<UIView>& root,
                  std::vector<std::shared_ptr<UIView>>& out, bool outOfSight = false) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    CGRect frame = view->convertRect(view->bounds(), root);
    CGRect shown = CGRectIntersection(frame, clip);
    if (!outOfSight && CGRectIsEmpty(shown) && !CGRectIsEmpty(frame)) return;
    // Front to back: later subviews first, a view after what lies on it.
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        collectShown(*it, view->clipsToBounds() ? shown : clip, root, out, outOfSight);
    }
    out.push_back(view);
}

// Whether `hit` is drawn in front of `view`: a later subview, or inside one, of the first
// view that holds both (what a hit test tries first). A view that holds the other is behind it.
bool inFront(const std::shared_ptr<UIView>& hit, const std::shared_ptr<UIView>& view) {
    for (auto a = hit; a; a = a->superview()) {
        auto holder = a->superview();
        if (!holder || !view->isDescendantOfView(holder) || view == holder) continue;
        auto b = view;
        while (b->superview() != holder) b = b->superview();
        const auto& subs = holder->subviews();
        return std::find(subs.begin(), subs.end(), a) > std::find(subs.begin(), subs.end(), b);
    }
    return false;
}

// A tap meant for `target` lands on the view hit when that is the target or inside it. A
// target that takes no touches (a label) passes them to what lies under it: then the hit
// may be any view behind it inside the nearest view holding it that takes touches (a row,
// through the bar drawn under its label). "" when it lands, else what took the tap.
std::string whereTheTapWent(const std::shared_ptr<UIView>& hit, const std::shared_ptr<UIView>& target) {
    if (hit == target || hit->isDescendantOfView(target)) return "";
    const std::string name = object_getClassName(hit.get());
    if (inFront(hit, target)) return "a " + name + " in front took the tap";
    auto receiver = target;
    while (receiver && !receiver->takesTouches()) receiver = receiver->superview();
    // A receiver that lets this touch pass (a toast) only tells: what is behind is not what was meant.
    if (receiver && receiver != target && (hit == receiver || hit->isDescendantOfView(receiver))) return "";
    return "the tap went through to a " + name + " behind";
}

// The views whose text contains `text`, frontmost first, a view and one inside it (a button
// and its title, an overlay and its label) counted once.
std::vector<std::shared_ptr<UIView>> containing(const std::vector<std::shared_ptr<UIView>>& views,
                                                const std::string& text) {
    std::vector<std::shared_ptr<UIView>> out;
    if (text.empty()) return out;
    for (const auto& v : views) {
        if (Driver::textOf(v).find(text) == std::string::npos) continue;
        const bool counted = std::any_of(out.begin(), out.end(), [&](const std::shared_ptr<UIView>& u) {
            return u->isDescendantOfView(v) || v->isDescendantOfView(u);
        });
        if (!counted) out.push_back(v);
    }
    return out;
}

std::optional<UIApplicationState> stateNamed(const std::string& word) {
    if (word == "active") return UIApplicationStateActive;
    if (word == "inactive") return UIApplicationStateInactive;
    if (word == "background") return UIApplicationStateBackground;
    return std::nullopt;
}

// Quoted strings (with \" and \\) and bare words.
std::vector<std::string> splitArgs(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
        } else if (text[i] == '"') {
            std::string word;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                word += text[i];
            }
            ++i;
            out.push_back(word);
        } else {
            size_t end = text.find_first_of(" \t", i);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// The text as a quoted script argument.
std::string scriptArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "[state] {json}" -> the state (inactive when absent) and the JSON text.
std::pair<std::optional<UIApplicationState>, std::string> stateAndJson(const std::string& rest) {
    size_t brace = rest.find('{');
    std::string head = rest.substr(0, brace == std::string::npos ? rest.size() : brace);
    auto words = splitArgs(head);
    std::optional<UIApplicationState> state = UIApplicationStateInactive;
    if (!words.empty()) state = stateNamed(words[0]);
    return {state, brace == std::string::npos ? std::string() : rest.substr(brace)};
}

}  // namespace

Driver::Driver(std::shared_ptr<UIWindow> window) : window_(std::move(window)) {
    animationsWere_ = UIView::areAnimationsEnabled();
    UIView::setAnimationsEnabled(false);
}

Driver::~Driver() { UIView::setAnimationsEnabled(animationsWere_); }

std::shared_ptr<UIWindow> Driver::window() const {
    return window_ ? window_ : UIApplication::sharedApplication()->keyWindow();
}

std::string Driver::textOf(const std::shared_ptr<UIView>& view) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) return label->text();
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) return button->currentTitle().value_or("");
    if (auto field = std::dynamic_pointer_cast<UITextField>(view)) return field->text().empty() ? field->placeholder() : field->text();
    if (auto text = std::dynamic_pointer_cast<TapTextView>(view)) return text->text();
    if (auto field = std::dynamic_pointer_cast<UIAlertTextField>(view)) return field->text.empty() ? field->placeholder : field->text;
    // A view that draws its text itself (a toast, a loading overlay) tells it.
    if (view && view->respondsToSelector(QV_SEL("shownText"))) return msgSend<std::string>(view, QV_SEL("shownText"));
    return "";
}

std::vector<std::shared_ptr<UIView>> Driver::visibleViews() const {
    std::vector<std::shared_ptr<UIView>> out;
    auto w = window();
    if (!w) return out;
    w->layoutIfNeeded();
    collectShown(w, w->bounds(), w, out);
    return out;
}

namespace {

// The view a tap on `text` means, or why none is.
struct TextMatch {
    std::shared_ptr<UIView> view;
    std::string error;
};

TextMatch matchText(const Driver& driver, const std::string& text) {
    auto views = driver.visible<UIView>();
    for (auto& v : views) {
        if (Driver::textOf(v) == text) return {v, ""};
    }
    if (text.empty()) return {};
    // The exact text scrolled out of sight (a strip of tabs moved on) is still what was
    // meant, not a longer text in sight that contains it.
    if (auto w = driver.window()) {
        std::vector<std::shared_ptr<UIView>> all;
        collectShown(w, w->bounds(), w, all, true);
        for (auto& v : all) {
            if (Driver::textOf(v) == text) return {nullptr, "\"" + text + "\" is out of sight"};
        }
    }
    auto partial = containing(views, text);
    if (partial.size() == 1) return {partial.front(), ""};
    if (partial.empty()) return {};
    std::string names;
    for (auto& v : partial) names += (names.empty() ? "" : ", ") + scriptArgument(Driver::textOf(v));
    return {nullptr, "several views show \"" + text + "\": " + names};
}

}  // namespace

std::shared_ptr<UIView> Driver::findText(const std::string& text) const { return matchText(*this, text).view; }

std::string Driver::imageNameOf(const std::shared_ptr<UIView>& view) {
    std::shared_ptr<UIImage> image;
    if (auto picture = std::dynamic_pointer_cast<UIImageView>(view)) image = picture->image();
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
        image = button->currentImage() ? button->currentImage() : button->currentBackgroundImage();
    }
    return image ? image->name() : "";
}

std::shared_ptr<UIView> Driver::findImage(const std::string& name) const {
    if (name.empty()) return nullptr;
    // An image view of an image without a size has no area to tap; its button has.
    for (auto& v : visibleViews()) {
        if (imageNameOf(v) == name && !CGRectIsEmpty(v->bounds())) return v;
    }
    return nullptr;
}

void Driver::settle() { NSRunLoop::mainRunLoop()->runUntilIdle(); }

void Driver::wait(double seconds) {
    auto& clock = platform::Clock::current();
    if (clock.isManual()) {
        static_cast<platform::ManualClock&>(clock).advanceSeconds(seconds);
        settle();
    } else {
        const double real = seconds * platform::realWaitScale();
        NSRunLoop::mainRunLoop()->runUntilDate({clock.nowMs() + static_cast<int64_t>(real * 1000)});
    }
}

Driver::Result Driver::waitFor(const std::string& text, double seconds) {
    const bool shown = NSRunLoop::mainRunLoop()->runUntil(
        [&] { return !containing(visibleViews(), text).empty() || findImage(text) != nullptr; }, seconds);
    settle();
    return shown ? Result{} : fail("no visible view shows \"" + text + "\"");
}

Driver::Result Driver::waitSuspendable(double seconds) {
    auto app = UIApplication::sharedApplication();
    const bool suspendable =
        NSRunLoop::mainRunLoop()->runUntil([&] { return app->isSuspendable(); }, seconds);
    settle();
    return suspendable ? Result{} : fail("the app is not in the background or still runs a background task");
}

Driver::Result Driver::waitUntil(const std::string& condition, double seconds) {
    const auto found = conditions_.find(condition);
    if (found == conditions_.end()) return fail("no condition \"" + condition + "\"");
    const bool holds = NSRunLoop::mainRunLoop()->runUntil(found->second, seconds);
    settle();
    return holds ? Result{} : fail("\"" + condition + "\" does not hold");
}

namespace {

// A function of its own, so that a stack taken meanwhile names what blocks.
[[gnu::noinline]] void holdMainThread(double seconds) {
    using Steady = std::chrono::steady_clock;
    const auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    // Signals (a sampler's among them) cut the sleep short: sleep again for what is left.
    // nanosleep, not clock_nanosleep: ThreadSanitizer runs a handler at once only inside
    // calls it intercepts, and holds it back through clock_nanosleep until the sleep ends,
    // past the time a sampler waits for its answer.
    for (auto now = Steady::now(); now < until; now = Steady::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
        timespec pause{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

void Driver::block(double seconds) {
    auto done = std::make_shared<bool>(false);
    dispatch_async(dispatch_get_main_queue(), [seconds, done] {
        holdMainThread(seconds);
        *done = true;
    });
    NSRunLoop::mainRunLoop()->runUntil([done] { return *done; }, seconds + 60);
    settle();
}

Driver::Result Driver::tapView(const std::shared_ptr<UIView>& view) {
    if (!view) return fail("nothing to tap");
    // A label inside a control is tapped through the control.
    auto target = view;
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
        for (auto p = label->superview(); p; p = p->superview()) {
            if (std::dynamic_pointer_cast<UIControl>(p)) {
                target = p;
                break;
            }
        }
    }
    auto hit = platform::ui::tap(target);
    settle();
    if (!hit) return fail("the view takes no taps");
    auto missed = whereTheTapWent(hit, target);
    return missed.empty() ? Result{} : fail(missed);
}

Driver::Result Driver::tap(const std::string& text) {
    auto [view, why] = matchText(*this, text);
    if (!why.empty()) return fail(why);
    if (!view) view = findImage(text);
    if (!view) return fail("no visible view shows \"" + text + "\"");
    return tapView(view);
}

std::shared_ptr<UIView> Driver::fieldNamed(const std::string& name) const {
    for (auto& f : visible<UITextField>()) {
        if (f->placeholder() == name || f->text() == name) return f;
    }
    for (auto& f : visible<UIAlertTextField>()) {
        if (f->placeholder == name || f->text == name) return f;
    }
    // A text view's placeholder is its own first text.
    for (auto& v : visible<UITextView>()) {
        if (v->text() == name) return v;
    }
    return nullptr;
}

Driver::Result Driver::type(const std::string& field, const std::string& text) {
    auto found = fieldNamed(field);
    if (auto f = std::dynamic_pointer_cast<UITextField>(found)) {
        f->becomeFirstResponder();
        bool typed = f->typeText(text);
        settle();
        return typed ? Result{} : fail("the field refused the text");
    }
    if (auto f = std::dynamic_pointer_cast<UIAlertTextField>(found)) {
        f->text += text;
        return {};
    }
    if (auto v = std::dynamic_pointer_cast<UITextView>(found)) {
        bool typed = v->becomeFirstResponder() && v->typeText(text);
        settle();
        return typed ? Result{} : fail("the text view refused the text");
    }
    return fail("no visible field \"" + field + "\"");
}

Driver::Result Driver::pressReturn() {
    auto field = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
    if (!field) return fail("no field is being edited");
    field->pressReturn();
    settle();
    return {};
}

std::string Driver::echo(const std::string& line) const {
    size_t start = line.find_first_not_of(" \t");
    size_t end = start == std::string::npos ? start : line.find_first_of(" \t", start);
    if (end == std::string::npos || line.compare(start, end - start, "type") != 0) return line;
    auto args = splitArgs(line.substr(end + 1));
    if (args.size() < 2) return line;
    auto found = fieldNamed(args[0]);
    auto field = std::dynamic_pointer_cast<UITextField>(found);
    auto alertField = std::dynamic_pointer_cast<UIAlertTextField>(found);
    // In clear only into a field known to show it: a name that matches no field
    // (mistyped, or the screen not there yet) may well have been the password's.
    const bool shown = (field && !field->secureTextEntry) || (alertField && !alertField->secureTextEntry) ||
                       std::dynamic_pointer_cast<UITextView>(found);
    if (shown) return line;
    return "type " + scriptArgument(args[0]) + " " + scriptArgument(maskedFieldText(args[1]));
}

Driver::Result Driver::pull(PullDirection direction) {
    auto scrolls = visible<UIScrollView>();
    // A finger's vertical drag on a strip that cannot move vertically itself (a
    // chart's legend in a table row, a bar of titles that scrolls sideways or not
    // at all) moves the scroll view behind it; a table always bounces.
    std::erase_if(scrolls, [](const std::shared_ptr<UIScrollView>& s) {
        if (std::dynamic_pointer_cast<UITableView>(s)) return false;
        if (!s->scrollEnabled) return true;
        bool nested = false;
        for (auto v = s->superview(); v && !nested; v = v->superview())
            nested = std::dynamic_pointer_cast<UIScrollView>(v) != nullptr;
        const bool sideways = s->contentSize().width > s->bounds().size.width;
        return (nested || sideways) && !s->alwaysBounceVertical && s->contentSize().height <= s->bounds().size.height;
    });
    if (scrolls.empty()) return fail("no visible scroll view");
    if (direction == PullDirection::Up) platform::ui::pullUp(scrolls.front(), 100);
    else platform::ui::pull(scrolls.front(), 100);
    settle();
    return {};
}

Driver::Result Driver::swipe(UISwipeGestureRecognizerDirection direction) {
    auto w = window();
    if (!w || w->subviews().empty()) return fail("no window content");
    bool done = platform::ui::swipe(w->subviews().back(), direction);
    settle();
    return done ? Result{} : fail("nothing took the swipe");
}

Driver::Result Driver::back() {
    for (auto& bar : visible<UINavigationBar>()) {
        auto nav = std::dynamic_pointer_cast<UINavigationController>(bar->superview() ? bar->superview()->viewController()
                                                                                      : nullptr);
        if (!nav || nav->viewControllers().size() < 2) continue;
        // The back button or the screen's own left item sits first on the left;
        // a wide title view may reach that far too.
        auto top = nav->topViewController();
        auto titleView = top ? top->navigationItem()->titleView() : nullptr;
        std::shared_ptr<UIView> first;
        for (auto& v : bar->subviews()) {
            if (!v->isHidden() && v->frame().origin.x < bar->bounds().size.width / 3 &&
                (!first || v->frame().origin.x < first->frame().origin.x) && !textOf(v).empty() &&
                textOf(v) != bar->shownTitle() && v != titleView) {
                first = v;
            }
        }
        if (first) {
            auto hit = platform::ui::tap(first);
            settle();
            if (!hit) return fail("the back button takes no taps");
            // A view in front (a message overlay, a cover) took the touch, as it would a user's.
            auto missed = whereTheTapWent(hit, first);
            return missed.empty() ? Result{} : fail(missed);
        }
        nav->popViewControllerAnimated(true);
        settle();
        return {};
    }
    return fail("no navigation stack to go back in");
}

Driver::Result Driver::drawer() {
    auto w = window();
    if (!w || w->subviews().empty()) return fail("no window content");
    bool done = platform::ui::pan(w->subviews().front(), CGPointMake(200, 0));
    settle();
    return done ? Result{} : fail("nothing took the pan");
}

Driver::Result Driver::alertAction(const std::string& title) {
    auto w = window();
    auto top = w ? w->topViewController() : nullptr;
    auto alert = std::dynamic_pointer_cast<UIAlertController>(top);
    if (!alert) return fail("no alert is shown");
    if (!alert->tapActionTitled(title)) return fail("the alert has no action \"" + title + "\"");
    settle();
    return {};
}

Driver::Result Driver::push(const std::string& payloadJson, UIApplicationState state) {
    platform::PlistDictionary aps{{"alert", std::string("alarm")}, {"badge", int64_t{1}}};
    return notify({{"aps", aps}, {"payload", payloadJson}}, state);
}

Driver::Result Driver::notify(const platform::PlistDictionary& userInfo, UIApplicationState state) {
    UIApplication::sharedApplication()->deliverRemoteNotification(userInfo, state);
    settle();
    return {};
}

Driver::Result Driver::openURL(const std::string& url) {
    bool handled = UIApplication::sharedApplication()->deliverOpenURL(url);
    settle();
    return handled ? Result{} : fail("the application did not open " + url);
}

std::string Driver::dumpScreen() const {
    auto w = window();
    if (!w) return "(no key window)\n";
    w->layoutIfNeeded();
    return dumpViewTree(w);
}

Driver::Result Driver::snapshot(const std::string& path) {
    auto image = renderScreen(kSnapshotScale);
    if (image) image = screenWithStatusBar(*image);
    if (!image) return fail("snapshot: the screen has no size");
    std::string error = writePNG(*image, path);
    return error.empty() ? Result{} : fail("snapshot: cannot write " + path + ": " + error);
}

Driver::Result Driver::snapshotAfter(const std::string& line) {
    if (snapshotDirectory_.empty()) return {};
    char number[16];
    std::snprintf(number, sizeof number, "%03d", ++snapshotsTaken_);
    return snapshot(snapshotDirectory_ + "/" + number + "-" + commandWord(line) + ".png");
}

Driver::Result Driver::run(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    size_t end = line.find_first_of(" \t", start);
    std::string command = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest = end == std::string::npos ? "" : line.substr(end + 1);
    auto args = splitArgs(rest);
    auto need = [&](size_t n) { return args.size() >= n; };
    if (auto it = extra_.find(command); it != extra_.end()) return it->second(*this, args, rest);
    if (command == "tap") return need(1) ? tap(args[0]) : fail("tap \"text\"");
    if (command == "type") return need(2) ? type(args[0], args[1]) : fail("type \"field\" \"text\"");
    if (command == "return") return pressReturn();
    if (command == "back") return back();
    if (command == "drawer") return drawer();
    if (command == "pull") {
        if (args.empty()) return pull();
        return args[0] == "up" ? pull(PullDirection::Up) : fail("pull | pull up");
    }
    if (command == "alert") return need(1) ? alertAction(args[0]) : fail("alert \"action\"");
    if (command == "swipe") {
        if (need(1) && args[0] == "left") return swipe(UISwipeGestureRecognizerDirectionLeft);
        if (need(1) && args[0] == "right") return swipe(UISwipeGestureRecognizerDirectionRight);
        return fail("swipe left|right");
    }
    if (command == "push" || command == "notify") {
        auto [state, json] = stateAndJson(rest);
        if (!state) return fail("state is active, inactive or background");
        auto parsed = platform::parseJson(json);
        if (!parsed || !parsed.value().is_object()) return fail("a JSON object is needed");
        if (command == "push") return push(platform::dumpJson(parsed.value()), *state);
        return notify(*platform::plistFromJson(parsed.value()).dictionaryValue(), *state);
    }
    if (command == "url") return need(1) ? openURL(args[0]) : fail("url URL");
    if (command == "wait") {
        try {
            wait(need(1) ? std::stod(args[0]) : 0);
        } catch (const std::exception&) {
            return fail("wait SECONDS");
        }
        return {};
    }
    if (command == "waitfor") {
        if (!need(1)) return fail("waitfor \"text\" [SECONDS]");
        try {
            return waitFor(args[0], (args.size() > 1 ? std::stod(args[1]) : 30));
        } catch (const std::exception&) {
            return fail("waitfor \"text\" [SECONDS]");
        }
    }
    if (command == "waitsuspendable") {
        try {
            return waitSuspendable(args.empty() ? 30 : std::stod(args[0]));
        } catch (const std::exception&) {
            return fail("waitsuspendable [SECONDS]");
        }
    }
    if (command == "waituntil") {
        if (!need(1)) return fail("waituntil CONDITION [SECONDS]");
        try {
            return waitUntil(args[0], args.size() > 1 ? std::stod(args[1]) : 30);
        } catch (const std::exception&) {
            return fail("waituntil CONDITION [SECONDS]");
        }
    }
    if (command == "block") {
        try {
            const double seconds = need(1) ? std::stod(args[0]) : -1;
            if (seconds < 0 || seconds > 3600) return fail("block SECONDS");
            block(seconds);
        } catch (const std::exception&) {
            return fail("block SECONDS");
        }
        return {};
    }
    if (command == "background" || command == "foreground") {
        UIApplication::sharedApplication()->setState(command == "background" ? UIApplicationStateBackground
                                                                             : UIApplicationStateActive);
        settle();
        return {};
    }
    if (command == "memory") {
        UIApplication::sharedApplication()->receiveMemoryWarning();
        settle();
        return {};
    }
    if (command == "dump") return {};
    if (command == "snapshot") return need(1) ? snapshot(args[0]) : fail("snapshot FILE.png");
    if (command == "quit") {
        quit_ = true;
        return {};
    }
    return fail("unknown command " + command);
}

int runScript(Driver& driver, std::istream& in, std::ostream& out) {
    int failures = 0;
    std::string line;
    while (!driver.quitRequested() && std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << "> " << driver.echo(line) << "\n";
        auto result = driver.run(line);
        if (!result.ok) {
            ++failures;
            out << "! " << result.message << "\n";
        }
        if (!driver.quitRequested()) {
            out << driver.dumpScreen();
            if (auto shot = driver.snapshotAfter(line); !shot.ok) {
                ++failures;
                out << "! " << shot.message << "\n";
            }
        }
        out.flush();
    }
    return failures;
}

}  // namespace platform::ui
