// The qvmo-fake-service program as a child process: it prints its addresses,
// serves the demo set, and ends cleanly on SIGTERM.
#include "tests/fake-service/CurlCall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the real program with fork and exec and judges it from outside: by its first line of
// output, its answers over curl and its exit status. The program is looked up from the directory
// above the one holding the test binary. launch() returns a Child with the pid and the pipe's read
// end; firstLine() reads that pipe, and wait() reaps the process and closes it. So each child is
// read first and waited for last, once.
std::string programPath() {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "tools/fake-service/qvmo-fake-service").string();
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's stdout

    // Reads up to the first newline, waiting at most capMs for each chunk.
    std::string firstLine(int capMs = 20'000) {
        // Returns whatever came before the newline, the timeout or the end of output, so a child
        // that exits silently gives an empty string.
        std::string line;
        char c;
        // When the child has closed its end, poll() still returns 1 and read() returns 0, which
        // ends the loop at once instead of after the cap.
        pollfd p{out, POLLIN, 0};
        while (poll(&p, 1, capMs) == 1 && read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }

    // Exit status, or -1 when the child did not exit normally.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        close(out);
        // A child killed by the signal itself gives -1, so an expected 0 after SIGTERM proves the
        // program handled it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Returns pid -1 when pipe() or fork() fails; callers check for pid > 0 before they read.
Child launch(std::vector<std::string> args) {
    args.insert(args.begin(), programPath());
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output copied from the test process. 127
        // matches no expected status, so a failed exec cannot pass as a refusal.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the pipe would never report end of
    // output.
    close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

TEST(FakeServiceProgram, PrintsItsAddressesServesTheDemoSetAndStopsOnSigterm) {
    Child child = launch({"--port", "0"});
    ASSERT_GT(child.pid, 0);
    std::string line = child.firstLine();
    // The non-throwing parse turns an empty or cut line into a discarded value, so the assertion
    // below can show the text.
    auto info = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(info.is_object()) << "first line: " << line;
    std::string caFile = info["caFile"];
    EXPECT_TRUE(std::filesystem::exists(caFile));
    EXPECT_EQ(info["hosts"]["collector"], info["https"]);

    qvtest::CurlCall call;
    call.url = info["hosts"]["auth"].get<std::string>() +
               "/api/auth/login.json?code=demo&passwd=6e5e58f45bda5be953e63b78503d02f3";
    call.caFile = caFile;
    auto signedIn = qvtest::perform(call);
    ASSERT_EQ(signedIn.code, CURLE_OK) << signedIn.error;
    EXPECT_EQ(nlohmann::json::parse(signedIn.body)["data"]["token"], "demo-session-token");
    call.url = info["http"].get<std::string>() + "/uploadMobileData";
    EXPECT_EQ(qvtest::perform(call).status, 200);

    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(caFile));  // stopping cleans up its certificate
}

TEST(FakeServiceProgram, RefusesBadArgumentsAndNonLoopbackAddresses) {
    // Status 1 goes with well-formed options whose value cannot be used, 2 with a command line
    // that is wrong in itself, such as a port above 65535 or a missing value.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"--host", "0.0.0.0"}, 1},
        {{"--host", "10.0.0.1"}, 1},
        {{"--fixtures", "/nonexistent/set"}, 1},
        {{"--port", "70000"}, 2},
        {{"--port"}, 2},
        {{"--listen", "x"}, 2},
    };
    for (const auto& [args, expected] : cases) {
        Child child = launch(args);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(child.firstLine(), "") << args[0];  // no addresses printed
        EXPECT_EQ(child.wait(), expected) << args[0];
    }
}

}  // namespace
