// Process entry of the console: loads the settings, starts the agent with the
// configured key, then runs the app: --script FILE (the test driver's commands,
// the screen printed after each) or, with no script, the same commands read
// from standard input.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/RVSAppAgentHost.h"
#include "account/AccountHostRequests.h"
#include "app/AppSettings.h"
#include "app/ServiceURL.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "qvmo_version.h"

namespace {

const char* const kUsage =
    "usage: qvmo [--version] [--settings FILE] [--service ORIGIN [--ca FILE]] [--script FILE]\n"
    "            [--snapshot-dir DIR]\n"
    "  --settings FILE   settings file (default: $QVMO_HOME/qvmo.json when it exists)\n"
    "  --service ORIGIN  every service host below one origin, e.g. https://127.0.0.1:4000\n"
    "                    (default: $QVMO_SERVICE)\n"
    "  --ca FILE         PEM authority trusted for the service (default: $QVMO_SERVICE_CA)\n"
    "  --script FILE     runs the driver commands of FILE, printing the screen after each\n"
    "  --snapshot-dir DIR\n"
    "                    writes the screen's picture after each command: DIR/001-type.png, ...\n"
    "  --has-class NAME  exits 0 when the screen or delegate class NAME is in this build\n";

struct Options {
    const char* script = nullptr;
    std::string settingsFile;
    std::string service;
    std::string caFile;
    std::string snapshotDir;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Settings file, then the service origin of the command line or the environment.
bool configure(const Options& options) {
    // A bad file is logged by load(); only a file named on the command line stops the start.
    if (!AppSettings::load(options.settingsFile) && !options.settingsFile.empty()) return false;
    std::string service = options.service.empty() ? environment("QVMO_SERVICE") : options.service;
    std::string caFile = options.caFile.empty() ? environment("QVMO_SERVICE_CA") : options.caFile;
    if (service.empty()) return true;
    if (!ServiceURL::isAcceptableServiceBase(service)) {
        std::fprintf(stderr, "qvmo: service %s is neither https nor http to this machine\n", service.c_str());
        return false;
    }
    AppSettings::useService(service, caFile);
    return true;
}

// The agent runs before any screen exists, with the key and collector of the settings.
void startAgent() {
    const std::string key = AppSettings::clientKeys().agentKey;
    rvs::RVSRegisterSecretValue(key);
    if (auto base = AppSettings::currentCollectorBase(); !base.empty()) rvs::RVSSetRedirectBase(base);
    // The password reset's queries, and a feedback message, can carry secrets that the
    // agent's records would keep.
    RVSAppAgent::setIgnoreBlock(&AccountHostRequests::isUnmonitoredRequest);
    RVSAppAgent::startWithAppID(key);
}

// The console's application delegate, once it is linked in; until then an empty window.
const char* const kDelegateClassName = "AppDelegate";

std::shared_ptr<UIWindow> gFallbackWindow;

void ensureWindow() {
    if (UIApplication::sharedApplication()->keyWindow()) return;
    gFallbackWindow = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    gFallbackWindow->setRootViewController(std::make_shared<UIViewController>());
    gFallbackWindow->makeKeyAndVisible();
}

int runApplication(int argc, char** argv, const std::string& snapshotDir,
                   std::function<int(platform::ui::Driver&)> drive) {
    int failures = 0;
    platform::ui::setAfterLaunch([&] {
        ensureWindow();
        platform::ui::Driver driver;
        driver.addCondition("agentlink", [] { return rvs::RVSCollectorLinkUp(); });
        // No request of the console under way: the count drops once a reply's handler has run,
        // after any request that handler sent, so what the replies show is on the screen.
        driver.addCondition("quiet", [] { return QVNetworkActivityIndicatorManager::sharedManager()->activityCount() == 0; });
        driver.setSnapshotDirectory(snapshotDir);
        failures = drive(driver);
        platform::ui::stopApplication();
    });
    std::string delegate = objc_getClass(kDelegateClassName) ? kDelegateClassName : "";
    int rc = UIApplicationMain(argc, argv, "", delegate);
    return rc != 0 ? rc : (failures > 0 ? 1 : 0);
}

// What the reader thread and the main thread share. Held by both: a reader left waiting
// for input when the console quits may still read a line or the end of input after
// runInteractive has returned.
struct InteractiveInput {
    std::shared_ptr<NSRunLoop> loop = NSRunLoop::mainRunLoop();
    std::mutex mutex;  // guards line, lineReady, atEnd and quit
    std::condition_variable taken;
    std::string line;
    bool lineReady = false, atEnd = false, quit = false;

    bool hasSomething() {
        std::lock_guard guard(mutex);
        return lineReady || atEnd;
    }
};

// Each line read on a reader thread runs on the main thread, in order.
int runInteractive(platform::ui::Driver& driver) {
    int failures = 0;
    auto input = std::make_shared<InteractiveInput>();
    std::thread reader([input] {
        std::string next;
        while (std::getline(std::cin, next)) {
            std::unique_lock guard(input->mutex);
            if (input->quit) return;
            input->line = std::move(next);
            input->lineReady = true;
            input->loop->wakeUp();
            input->taken.wait(guard, [&] { return !input->lineReady || input->quit; });
            if (input->quit) return;
        }
        std::lock_guard guard(input->mutex);
        input->atEnd = true;
        input->loop->wakeUp();
    });
    for (;;) {
        // The reader wakes the loop with each line: a console waiting for input sleeps.
        input->loop->runUntilWoken([&] { return input->hasSomething(); }, 3600);
        std::string line;
        {
            std::lock_guard guard(input->mutex);
            if (!input->lineReady) {
                if (input->atEnd) break;
                continue;
            }
            line = std::move(input->line);
        }
        std::istringstream one(line);
        failures += platform::ui::runScript(driver, one, std::cout);
        const bool quit = driver.quitRequested();
        {
            std::lock_guard guard(input->mutex);
            input->lineReady = false;
            input->quit = quit;
        }
        input->taken.notify_one();
        if (quit) break;
    }
    bool atEnd;
    {
        std::lock_guard guard(input->mutex);
        atEnd = input->atEnd;
    }
    if (atEnd) {
        reader.join();
    } else {
        // The reader may still wait for input; the process ends without it.
        reader.detach();
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s", kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("qvmo %s (%s)\n", QVMO_VERSION, QVMO_BUILD_NUMBER);
            return 0;
        }
        if (std::strcmp(argv[i], "--has-class") == 0 && hasValue) return objc_getClass(argv[i + 1]) ? 0 : 1;
        if (std::strcmp(argv[i], "--script") == 0 && hasValue) options.script = argv[++i];
        else if (std::strcmp(argv[i], "--settings") == 0 && hasValue) options.settingsFile = argv[++i];
        else if (std::strcmp(argv[i], "--service") == 0 && hasValue) options.service = argv[++i];
        else if (std::strcmp(argv[i], "--ca") == 0 && hasValue) options.caFile = argv[++i];
        else if (std::strcmp(argv[i], "--snapshot-dir") == 0 && hasValue) options.snapshotDir = argv[++i];
        else {
            std::fprintf(stderr, "qvmo: unknown argument %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    std::ifstream in;
    if (options.script) {
        in.open(options.script);
        if (!in) {
            std::fprintf(stderr, "qvmo: cannot read %s\n", options.script);
            return 2;
        }
    }
    struct stat folder {};
    if (!options.snapshotDir.empty() && (stat(options.snapshotDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))) {
        std::fprintf(stderr, "qvmo: snapshot folder %s is not a folder\n", options.snapshotDir.c_str());
        return 2;
    }
    if (!configure(options)) return 2;
    startAgent();
    if (options.script) {
        return runApplication(argc, argv, options.snapshotDir, [&](platform::ui::Driver& d) { return platform::ui::runScript(d, in, std::cout); });
    }
    std::printf("qvmo %s (%s)\n", QVMO_VERSION, QVMO_BUILD_NUMBER);
    std::fflush(stdout);
    return runApplication(argc, argv, options.snapshotDir, runInteractive);
}
