#include "tests/walk/QvmoProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "qvmo_version.h"
#include "tests/support/RealWait.h"
#include "tests/support/TempDir.h"

namespace qvtest {

namespace {

// What a test waits for at the service before a walk may end: far past any walk's own time at
// any load the wait scale stretches it for, so only what never comes reaches it.
constexpr double kHangSeconds = 120;

std::string programPath() {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "qvmo").string();
}

}  // namespace

QvmoRun runQvmo(std::vector<std::string> args, const std::string& home, const std::vector<std::string>& environment,
                int capSeconds, const QvmoInput* input) {
    args.insert(args.begin(), programPath());
    // Everything the child needs is made before fork: the test process has threads.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> childEnvironment = environment;
    childEnvironment.push_back("QVMO_HOME=" + home);
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("QVMO_HOME=", 0) != 0) childEnvironment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : childEnvironment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) return {};
    // A child that has ended makes a write to its input fail, not end this process.
    if (input) signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (input) {
            dup2(inPipe[0], STDIN_FILENO);
        } else {
            int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
            close(devNull);
        }
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    if (!input) close(inPipe[1]);
    // What is still to be written to the child's input, and whether `last` is still held back.
    std::string pending = input ? input->lines : "";
    bool holdingLast = input != nullptr;
    const auto readyBound = realDeadline(kHangSeconds);
    const auto silence = realWait(capSeconds);
    auto lastHeard = std::chrono::steady_clock::now();
    QvmoRun run;
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {input ? inPipe[1] : -1, POLLOUT, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int openPipes = 2;
    while (openPipes > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (holdingLast && pending.empty() && (input->ready() || now >= readyBound)) {
            pending = input->last;
            holdingLast = false;
        }
        // Nothing to write and nothing held back: the input ends, as a person's at the prompt would.
        if (fds[2].fd >= 0 && pending.empty() && !holdingLast) {
            close(fds[2].fd);
            fds[2].fd = -1;
        }
        // While the test waits for what it reads before the last line, the child has nothing to do.
        if (holdingLast) lastHeard = now;
        if (now - lastHeard >= silence) break;
        fds[2].events = pending.empty() ? 0 : POLLOUT;
        const int ready = poll(fds, 3, holdingLast ? 20 : 1000);
        // A signal to this process (a test's own handlers) says nothing of the child.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
                lastHeard = std::chrono::steady_clock::now();
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(fds[2].fd, pending.data(), pending.size());
            if (n > 0) {
                pending.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                pending.clear();
                holdingLast = false;
            }
        }
    }
    if (openPipes > 0) {
        run.fellSilent = true;
        kill(pid, SIGKILL);
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

std::string endOf(const QvmoRun& run) {
    if (run.fellSilent) return "killed when silent";
    if (run.signal != 0) return "signal " + std::to_string(run.signal);
    return "exit " + std::to_string(run.exitCode);
}

QvmoInteractive::QvmoInteractive(std::vector<std::string> args, const std::string& home)
    : outputFile_(home + "/qvmo-output.txt") {
    args.insert(args.begin(), programPath());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string homeEntry = "QVMO_HOME=" + home;
    int inPipe[2];
    if (pipe(inPipe) != 0) return;
    const int out = open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close(inPipe[0]);
        close(inPipe[1]);
        putenv(homeEntry.data());
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(out);
    input_ = inPipe[1];
}

QvmoInteractive::~QvmoInteractive() {
    closeInput();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void QvmoInteractive::send(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) {
        EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
}

std::string QvmoInteractive::output() const {
    std::ifstream in(outputFile_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool QvmoInteractive::waitForOutput(const std::string& text, int seconds) {
    const auto end = qvtest::realDeadline(seconds);
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void QvmoInteractive::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

int QvmoInteractive::wait(int seconds) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const auto end = qvtest::realDeadline(seconds);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<WalkStep> walkSteps(const std::string& out) {
    std::vector<WalkStep> steps;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.rfind("> ", 0) == 0) {
            steps.push_back({line.substr(2), {}, {}});
        } else if (!steps.empty() && line.rfind("! ", 0) == 0) {
            steps.back().failures.push_back(line);
        } else if (!steps.empty()) {
            steps.back().screen += line + "\n";
        }
    }
    return steps;
}

std::vector<WalkStep> runWalk(const std::string& walkFile, const std::string& serviceBase, const std::string& caFile,
                              const std::string& home, const std::function<bool()>& beforeQuit) {
    const std::string walk = std::string(QVMO_SOURCE_DIR) + "/tools/walks/" + walkFile;
    std::vector<std::string> args = {"--service", serviceBase, "--ca", caFile};
    QvmoRun run;
    if (beforeQuit) {
        // Typed at the prompt, its closing quit held back until what the test counts has arrived.
        std::string lines = readFile(walk);
        const size_t quit = lines.rfind("\nquit");
        EXPECT_NE(quit, std::string::npos) << walkFile << " ends without quit";
        if (quit != std::string::npos) lines.resize(quit + 1);
        const QvmoInput input{lines, beforeQuit, "quit\n"};
        run = runQvmo(args, home, {}, 90, &input);
    } else {
        args.insert(args.end(), {"--script", walk});
        run = runQvmo(args, home);
    }
    auto steps = walkSteps(run.out);
    EXPECT_FALSE(steps.empty()) << run.err;
    for (const auto& s : steps) EXPECT_TRUE(s.failures.empty()) << s.command << ": " << s.failures.front();
    EXPECT_EQ(run.exitCode, 0) << endOf(run) << "\n" << run.err;
    return steps;
}

const WalkStep* lastStep(const std::vector<WalkStep>& steps, const std::string& command) {
    const WalkStep* found = nullptr;
    for (const auto& s : steps)
        if (s.command == command) found = &s;
    return found;
}

const WalkStep* stepAfter(const std::vector<WalkStep>& steps, const std::string& command) {
    const WalkStep* last = lastStep(steps, command);
    if (!last) return nullptr;
    const auto next = static_cast<size_t>(last - steps.data()) + 1;
    return next < steps.size() ? &steps[next] : nullptr;
}

bool shows(const WalkStep* step, const std::string& text) {
    return step && step->screen.find(text) != std::string::npos;
}

}  // namespace qvtest
