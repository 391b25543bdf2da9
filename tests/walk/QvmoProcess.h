// Runs the real qvmo program as a child process and reads its printed walk:
// one step per "> command" line with its failures and the screen after it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvfake {
class FakeService;
}

namespace qvtest {

struct QvmoRun {
    int exitCode = -1;  // -1: killed or crashed
    int signal = 0;     // the signal that ended it (SIGKILL also when it fell silent), else 0
    bool fellSilent = false;  // killed after capSeconds without output
    std::string out, err;
};
// How the run ended, for a failure message: "exit 0", "signal 11", "silent for 90 s".
std::string endOf(const QvmoRun& run);

// What a test types at qvmo's prompt: `lines` at once, then `last` once `ready` holds, as a
// person would wait for something before the last command; after a hang detector's bound
// `last` goes anyway.
struct QvmoInput {
    std::string lines;
    std::function<bool()> ready;
    std::string last;
};

// qvmo (next to the tests folder of the build) with `args`, QVMO_HOME=home and
// the "NAME=value" entries of `environment` added; standard input is empty, or
// `input` when given. Killed when it prints nothing for capSeconds (stretched by
// the wait scale) with nothing left to wait for.
QvmoRun runQvmo(std::vector<std::string> args, const std::string& home, const std::vector<std::string>& environment = {},
                int capSeconds = 90, const QvmoInput* input = nullptr);

// qvmo reading driver commands from a pipe, as a person at its prompt would type them;
// its output goes to a file in `home`. Ended with SIGKILL if still running when dropped.
class QvmoInteractive {
public:
    QvmoInteractive(std::vector<std::string> args, const std::string& home);
    ~QvmoInteractive();
    QvmoInteractive(const QvmoInteractive&) = delete;
    QvmoInteractive& operator=(const QvmoInteractive&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    void send(const std::string& line);
    // Whether the output holds `text` within `seconds`.
    bool waitForOutput(const std::string& text, int seconds = 30);
    std::string output() const;
    void closeInput();
    // The exit code once it ends on its own within `seconds`; -1 if it crashed or was killed.
    int wait(int seconds = 30);

private:
    int pid_ = -1;
    int input_ = -1;
    std::string outputFile_;
};

struct WalkStep {
    std::string command;
    std::vector<std::string> failures;  // "! ..." lines
    std::string screen;
};

std::vector<WalkStep> walkSteps(const std::string& out);
// qvmo walking tools/walks/<walkFile> against the service whose hosts share
// `serviceBase`, trusting `caFile`. Each step's failures and a non-zero exit
// fail the calling test; an empty result says nothing ran. With `beforeQuit`, the
// walk's closing quit waits until it holds: what the test then counts at the service
// has all arrived, however slowly the machine ran the walk.
std::vector<WalkStep> runWalk(const std::string& walkFile, const std::string& serviceBase, const std::string& caFile,
                              const std::string& home, const std::function<bool()>& beforeQuit = {});

// The last step that ran `command`; nullptr when none did.
const WalkStep* lastStep(const std::vector<WalkStep>& steps, const std::string& command);
// The step right after the last one that ran `command` (usually its wait, which lets the
// replies in); nullptr when there is none.
const WalkStep* stepAfter(const std::vector<WalkStep>& steps, const std::string& command);
bool shows(const WalkStep* step, const std::string& text);

}  // namespace qvtest
