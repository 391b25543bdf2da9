// The test driver: finds what the key window shows by its text and acts like a
// user (tap, type, pull, swipe, back, drawer pan, alert actions) or like the
// system (push payloads, URLs, the clock), letting the main run loop settle
// after each step. The same commands run from a script, one a line:
//   tap "text or image name" | type "field placeholder or text" "text" | return | back | drawer | pull | pull up |
//   swipe left|right | alert "action title" | push [active|inactive|background] {payload json} |
//   notify [state] {user info json} | url qvmo://... | wait 2.5 | waitfor "text" [seconds] |
//   background | foreground |
//   memory | block 6 | dump | snapshot FILE.png | quit
// Animations are off while a driver lives, so transitions finish at once;
// timers (overlay delays, toasts) wait for `wait`. Main thread only.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"

class UIView;
class UIWindow;

namespace platform::ui {

class Driver {
public:
    struct Result {
        bool ok = true;
        std::string message;  // why a command failed
    };
    using Command = std::function<Result(Driver&, const std::vector<std::string>& args, const std::string& rest)>;

    // Drives the key window, or `window` when given.
    explicit Driver(std::shared_ptr<UIWindow> window = nullptr);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    std::shared_ptr<UIWindow> window() const;
    // The text a view shows: a label's text, a button's title, a field's text (or
    // its placeholder while empty), a bar or alert title, what a view that draws
    // its own text answers to "shownText" (a toast, a loading overlay); "" for others.
    static std::string textOf(const std::shared_ptr<UIView>& view);
    // The frontmost visible view showing exactly `text`; with none, the one visible view
    // whose text contains it. nullptr when several distinct views contain it, or when a
    // view showing exactly it has scrolled out of sight (it, not a longer text, is meant).
    std::shared_ptr<UIView> findText(const std::string& text) const;
    // The name of the image a view shows: an image view's image, a button's
    // image, else its background image; "" for none.
    static std::string imageNameOf(const std::shared_ptr<UIView>& view);
    // The frontmost visible view of some size showing the image named `name`.
    std::shared_ptr<UIView> findImage(const std::string& name) const;
    // Visible views of type T, frontmost first.
    template <class T>
    std::vector<std::shared_ptr<T>> visible() const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v : visibleViews()) {
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
        }
        return out;
    }

    // Taps the view findText names (failing with the texts when several contain it, or when
    // the exact one is out of sight); when no text matches, the view showing the image of
    // that name (a bar button that shows only a picture).
    Result tap(const std::string& text);
    // Fails unless the tap lands: the view hit is the view (a label's control) or inside it,
    // or holds it with nothing between them that takes touches. A view in front that takes
    // the touch (a loading overlay), or one the touch goes through to what is behind (a
    // toast), fails the tap and names what took it.
    Result tapView(const std::shared_ptr<UIView>& view);
    Result type(const std::string& field, const std::string& text);
    // The keyboard's return (or Search) key on the field being edited.
    Result pressReturn();
    // Down (a refresh) or up past the end of the frontmost scroll view's content (the next page).
    enum class PullDirection { Down, Up };
    Result pull(PullDirection direction = PullDirection::Down);
    Result swipe(UISwipeGestureRecognizerDirection direction);
    Result back();
    Result drawer();
    Result alertAction(const std::string& title);
    // A remote notification whose "payload" is `payloadJson` (as the push service sends it).
    Result push(const std::string& payloadJson, UIApplicationState state = UIApplicationStateInactive);
    Result notify(const platform::PlistDictionary& userInfo, UIApplicationState state = UIApplicationStateInactive);
    Result openURL(const std::string& url);
    // Moves a manual clock (or lets real time pass), then settles. Real waits, here and
    // in the waits below (through NSRunLoop::runUntil), are stretched by QVMO_WAIT_SCALE
    // (1 to 20) where it is set.
    void wait(double seconds);
    // Runs the main run loop until a visible view shows the text (or an image of that
    // name), for at most `seconds` of real time: a step that waits on the network.
    Result waitFor(const std::string& text, double seconds);
    // Runs the main run loop until the app is in the background with no background task
    // open (the system could suspend it now), for at most `seconds` of real time: a step
    // that lets the work begun on leaving the foreground finish.
    Result waitSuspendable(double seconds);
    // Runs the main run loop until the condition the host named so holds, for at most
    // `seconds` of real time: a step that waits on work the screen does not show.
    Result waitUntil(const std::string& condition, double seconds);
    void addCondition(const std::string& name, std::function<bool()> holds) { conditions_[name] = std::move(holds); }
    // Keeps the main thread busy for that many seconds of real time, whatever the clock,
    // inside a block on the main queue: the main thread of an app that hangs.
    void block(double seconds);
    // Runs the main run loop until nothing is left to do now.
    void settle();
    std::string dumpScreen() const;
    // Writes the screen's picture (every visible window, at scale 2) as a PNG file at
    // `path`, taken as given; a path that cannot be written fails with the reason.
    Result snapshot(const std::string& path);
    // After every script command, a picture into this existing folder: 001-tap.png,
    // 002-wait.png, ... ("" writes none).
    void setSnapshotDirectory(std::string directory) { snapshotDirectory_ = std::move(directory); }
    // The numbered picture of the command just run, when a folder is set.
    Result snapshotAfter(const std::string& line);

    // A script line as it is echoed: text typed into a secure field, or into a
    // field that is not there, shows as a secure field shows it.
    std::string echo(const std::string& line) const;
    // One script line; unknown commands fail.
    Result run(const std::string& line);
    void addCommand(const std::string& name, Command command) { extra_[name] = std::move(command); }
    bool quitRequested() const { return quit_; }

private:
    std::vector<std::shared_ptr<UIView>> visibleViews() const;
    // The visible field whose placeholder or text is `name`: a text field, an alert's, else a text view (by its text).
    std::shared_ptr<UIView> fieldNamed(const std::string& name) const;
    std::shared_ptr<UIWindow> window_;
    bool animationsWere_ = true;
    bool quit_ = false;
    std::map<std::string, Command> extra_;
    std::map<std::string, std::function<bool()>> conditions_;
    std::string snapshotDirectory_;
    int snapshotsTaken_ = 0;
};

// Runs the script's lines, writing "> line", any "! failure" and then the screen
// after each command (and its picture, when a snapshot folder is set; a picture
// that cannot be written is a failure). Returns the number of failures.
int runScript(Driver& driver, std::istream& in, std::ostream& out);

}  // namespace platform::ui
