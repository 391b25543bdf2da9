// Runs the real qvmo program as a child process and reads its printed walk:
// one step per "> command" line with its failures and the screen after it.
#pragma once

#include <string>
#include <vector>

namespace qvfake {
class FakeService;
}

namespace qvtest {

struct QvmoRun {
    int exitCode = -1;  // -1: killed or crashed
    std::string out, err;
};

// qvmo (next to the tests folder of the build) with `args`, QVMO_HOME=home and
// the "NAME=value" entries of `environment` added; standard input is empty.
// Killed when it prints nothing for capSeconds.
QvmoRun runQvmo(std::vector<std::string> args, const std::string& home, const std::vector<std::string>& environment = {},
                int capSeconds = 90);

struct WalkStep {
    std::string command;
    std::vector<std::string> failures;  // "! ..." lines
    std::string screen;
};

std::vector<WalkStep> walkSteps(const std::string& out);
// qvmo walking tools/walks/<walkFile> with every host at the service; each step that
// failed and a run that did not end well are test failures. The steps, empty when none ran.
std::vector<WalkStep> runWalkExpectingNoFailure(const std::string& walkFile, qvfake::FakeService& service,
                                                const std::string& home);
// The last step that ran `command`; nullptr when none did.
const WalkStep* lastStep(const std::vector<WalkStep>& steps, const std::string& command);
bool shows(const WalkStep* step, const std::string& text);

}  // namespace qvtest
