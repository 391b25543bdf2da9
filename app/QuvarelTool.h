// QuvarelTool: the console's stateless helpers: session flags and sign-out,
// form validators, request time texts, text width and escaping, cache files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"

class ProgressOverlay;
class UIColor;
class UIView;
class UIViewController;

class QuvarelTool {
public:
    // Session flags, read from the user-defaults store (missing reads NO).
    static bool isLogin();
    // YES when the account has no network product.
    static bool isNetWorkStatus();
    static bool isPushId();
    static bool isNWPushId();
    // Clears the signed-in session from the store (flags NO, selections, profile,
    // counts and the secrets "token" and "authKey" removed) and synchronises.
    // Keeps the user name, host, device, client id and the keychain items.
    // Replies to requests sent before it store nothing (SessionGeneration).
    static void doLogout();

    // Silent session renewal with the kept credentials; a refused token ends the
    // session. The blocks are not called while signed out, nor when a sign-out
    // came while the request was on its way: such a reply stores nothing.
    using ErrorBlock = std::function<void(const std::optional<NSError>& error)>;
    static void getTokenFromNetCompleteHandle(ErrorBlock done);
    // As above, except that a transport error keeps the session.
    static void getTokenEnterForegroundFromNetCompleteHandle(ErrorBlock done);
    static void getAuthKeyFromNetCompleteHandle(ErrorBlock done);
    // Forced sign-out: sign-in screen as root, session cleared, notice shown.
    static void logingOut();

    // Form validators.
    static bool isValidCode(std::string_view text);  // more than 3 characters
    static bool isValidPassword(std::string_view text);
    static bool isValidUserName(std::string_view text);
    // A whole mobile number of one of the known prefixes.
    static bool isValidatePhone(const std::string& text);
    static bool isValidateEmail(const std::string& text);

    // MD5 of the UTF-8 bytes up to the first zero byte, 32 lower-case hex digits.
    static std::string md5(std::string_view text);

    // Now in the device's zone (Gregorian, ASCII digits): "yyyy-MM-dd HH:mm:ss"
    // for app-side requests, "yyyy-MM-dd HH:mm" for network ones.
    static std::string nowTime();
    static std::string netWorkNowTime();

    // Width counting: a UTF-16 unit below 256 counts 1, any other 2.
    // How many leading units fit into the width.
    static int64_t charAtIndexByCount(std::string_view text, int64_t count);
    // The text when it fits the width, else its longest prefix of whole characters
    // (grapheme clusters) of at most width - 3 followed by "...".
    static std::string stringAtIndexByCount(std::string_view text, int64_t count);

    // Percent escapes decoded as UTF-8; nullopt when an escape is malformed or
    // the bytes are not UTF-8.
    static std::optional<std::string> URLDecodedString(std::string_view text);
    // Percent-escaped UTF-8, reserved characters "!*'();:@&=+$,/?%#[]" included.
    static std::string URLEncodedString(std::string_view text);
    static bool is32bit() { return false; }
    // "\uXXXX" escapes (surrogate pairs joined) to characters, then each text
    // "\r\n" (backslash r backslash n) to a line break. Escapes that name no
    // character are kept as they are.
    static std::string replaceUnicode(std::string_view text);
    // ASCII letters and digits kept, every other UTF-16 unit as "\u" + lower hex.
    static std::string utf8ToUnicode(std::string_view text);

    // Removes everything below a folder inside the app's home, ignoring
    // failures. False (and nothing removed) for a path outside the home, the
    // home itself, or no folder.
    static bool clearCache(const std::string& path);
    // Megabytes (bytes / 1024 / 1024); 0 when missing.
    static float fileSizeAtPath(const std::string& path);
    // Sum over the regular files below the folder; 0 when missing.
    static float folderSizeAtPath(const std::string& path);

    // What the failure and success toast shows; the overlay itself needs views.
    struct ToastStyle {
        std::string text;
        double fontSize = 13;  // system font, points
        std::string textColor = "#eef2f6";
        double margin = 15;
        double width = 127, height = 80;  // frame and minimum size
        std::string imageName = "login_wrong";
        double imageSide = 22;
        double hideAfterSeconds = 2.0;  // hides animated, then leaves its view
    };
    static ToastStyle toastStyle(std::string text, double screenHeight);
    // The toast of toastStyle() for the main screen, over the view; each call
    // adds its own overlay, which hides itself and leaves the view.
    static std::shared_ptr<ProgressOverlay> showAlert(const std::string& text, const std::shared_ptr<UIView>& view);
    // Double taps with one finger and with two on the screen's view play the
    // preview bounce of the drawer that holds the screen (held weakly).
    static void addTapGestureRecognizeToVC(const std::shared_ptr<UIViewController>& controller);

    // The dashed line's layer geometry for a view's frame size: bounds equal the
    // view's, position (width / 2, height), line width the height, a path from
    // (0, 0) to (width, 0), round joins, clear fill, dash then gap.
    struct DashLine {
        double boundsWidth = 0, boundsHeight = 0;
        double positionX = 0, positionY = 0;
        double lineWidth = 0;
        double pathEndX = 0;
        std::vector<int32_t> dashPattern;
    };
    static DashLine dashLine(double frameWidth, double frameHeight, int32_t lineLength, int32_t lineSpacing);
    // The view's one dashed-line layer, on top of its layers, shaped by dashLine()
    // for the view's frame now. A view has at most one: a later call (from
    // layout, after a resize) reshapes and recolours it instead of adding another.
    static void drawDashLine(const std::shared_ptr<UIView>& view, int32_t lineLength, int32_t lineSpacing,
                             const std::shared_ptr<UIColor>& lineColor);
    // Reshapes the view's dashed line for its frame now (keeping dash and colour);
    // nothing when it has none. For layoutSubviews of views that change size.
    static void layoutDashLine(const std::shared_ptr<UIView>& view);
};
