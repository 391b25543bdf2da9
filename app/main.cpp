// Process entry of the console: --version, --script FILE (the test driver's
// commands, the screen printed after each) or, with no script, the same commands
// read from standard input.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "qvmo_version.h"

namespace {

// The console's application delegate, once it is linked in; until then an empty window.
const char* const kDelegateClassName = "AppDelegate";

std::shared_ptr<UIWindow> gFallbackWindow;

void ensureWindow() {
    if (UIApplication::sharedApplication()->keyWindow()) return;
    gFallbackWindow = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    gFallbackWindow->setRootViewController(std::make_shared<UIViewController>());
    gFallbackWindow->makeKeyAndVisible();
}

int runApplication(int argc, char** argv, std::function<int(platform::ui::Driver&)> drive) {
    int failures = 0;
    platform::ui::setAfterLaunch([&] {
        ensureWindow();
        platform::ui::Driver driver;
        failures = drive(driver);
        platform::ui::stopApplication();
    });
    std::string delegate = objc_getClass(kDelegateClassName) ? kDelegateClassName : "";
    int rc = UIApplicationMain(argc, argv, "", delegate);
    return rc != 0 ? rc : (failures > 0 ? 1 : 0);
}

// Each line read on a reader thread runs on the main thread, in order.
int runInteractive(platform::ui::Driver& driver) {
    int failures = 0;
    std::string line;
    auto loop = NSRunLoop::mainRunLoop();
    std::atomic<bool> lineReady{false}, atEnd{false}, quit{false};
    std::thread reader([&] {
        std::string next;
        while (!quit && std::getline(std::cin, next)) {
            line = next;
            lineReady = true;
            loop->wakeUp();
            while (lineReady) std::this_thread::yield();
        }
        atEnd = true;
        loop->wakeUp();
    });
    while (!atEnd || lineReady) {
        loop->runUntil([&] { return lineReady.load() || atEnd.load(); }, 3600);
        if (!lineReady) continue;
        std::istringstream one(line);
        failures += platform::ui::runScript(driver, one, std::cout);
        quit = driver.quitRequested();
        lineReady = false;
        if (quit) break;
    }
    if (quit && !atEnd) {
        // The reader may still wait for input; the process ends without it.
        reader.detach();
    } else {
        reader.join();
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: qvmo [--version] [--script FILE]\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("qvmo %s (%s)\n", QVMO_VERSION, QVMO_BUILD_NUMBER);
            return 0;
        }
        if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) script = argv[++i];
    }
    if (script) {
        std::ifstream in(script);
        if (!in) {
            std::fprintf(stderr, "qvmo: cannot read %s\n", script);
            return 2;
        }
        return runApplication(argc, argv, [&](platform::ui::Driver& d) { return platform::ui::runScript(d, in, std::cout); });
    }
    std::printf("qvmo %s (%s)\n", QVMO_VERSION, QVMO_BUILD_NUMBER);
    std::fflush(stdout);
    return runApplication(argc, argv, runInteractive);
}
