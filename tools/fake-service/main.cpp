// qvmo-fake-service: the fake monitoring service as a program, for the demo and
// for manual runs. Prints one JSON line with its addresses, then serves until
// SIGINT or SIGTERM.
#include "qvmo_version.h"
#include "tools/fake-service/CollectorPayloads.h"
#include "tools/fake-service/FakeService.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Checks each collector upload as it arrives and prints one line for each that fails;
// with uploadsDir, also writes each to a numbered file there, for runs to compare.
void reportBrokenUploads(const qvfake::FakeService& service, const std::atomic<bool>& stopping,
                         const std::string& uploadsDir) {
    // seen counts requests of any kind and is used only for waiting; checked counts the uploads
    // already handled. An upload that arrives between the two reads below is handled in this round
    // and not again in the next.
    size_t seen = 0, checked = 0;
    while (!stopping.load()) {
        // The time limit brings the loop back to the stopping flag even when no request arrives.
        if (!service.waitForRequests(seen + 1, std::chrono::milliseconds(500))) continue;
        seen = service.requests().size();
        const auto uploads = service.collectorUploads();
        for (; checked < uploads.size(); ++checked) {
            if (!uploadsDir.empty()) {
                char name[32];
                // Numbering starts at 0001 and follows the upload order. The width is a minimum,
                // so upload 10000 gets five digits, and the buffer has room for any size_t value.
                std::snprintf(name, sizeof name, "/%04zu.json", checked + 1);
                std::ofstream(uploadsDir + name) << nlohmann::ordered_json{{"path", uploads[checked].hostPath},
                                                                           {"body", uploads[checked].json()}}
                                                        .dump(1)
                                                 << "\n";
            }
            const auto problems = qvfake::checkCollectorPayload(uploads[checked].json());
            if (problems.empty()) continue;
            std::string line = "qvmo-fake-service: broken upload to " + uploads[checked].hostPath + ":";
            for (const auto& problem : problems) line += " " + problem + ";";
            std::cerr << line << std::endl;
        }
    }
}

void usage() {
    std::cerr << "usage: qvmo-fake-service [--fixtures DIR] [--port N] [--https-port N] [--host ADDRESS]\n"
                 "  --fixtures DIR    fixture set (default: $QVMO_FIXTURES/demo, else the source tree's)\n"
                 "  --port N          HTTP port (default 0: any free port)\n"
                 "  --https-port N    HTTPS port (default 0: any free port)\n"
                 "  --host ADDRESS    loopback address to listen on (default 127.0.0.1)\n"
                 "  --uploads-dir DIR write each collector upload's JSON to DIR/NNNN.json\n";
}

// Leaves port unchanged on failure. "80x" fails because parsing stops at the x, and a number too
// large for long is clamped by strtol and then fails the range test. 0 is accepted and asks for
// any free port.
bool parsePort(const std::string& text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

std::string defaultFixtures() {
    // A variable that is set but empty counts as unset, since it would otherwise give the path
    // "/demo".
    if (const char* root = std::getenv("QVMO_FIXTURES"); root && *root) return std::string(root) + "/demo";
    return std::string(QVMO_SOURCE_DIR) + "/tests/fixtures/demo";
}

}  // namespace

// Returns 0 after help or a stop signal, 1 when the service cannot start and 2 for bad arguments.
int main(int argc, char** argv) {
    qvfake::FakeService::Options options;
    options.fixturesDir = defaultFixtures();
    std::string uploadsDir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        // Help is tested before the check for a value, so it also works as the last argument.
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (!hasValue) {
            usage();
            return 2;
        }
        // Each remaining option takes exactly one value, and advancing i here keeps the loop from
        // reading that value as an option.
        std::string value = argv[++i];
        bool ok = true;
        if (arg == "--fixtures") options.fixturesDir = value;
        else if (arg == "--port") ok = parsePort(value, options.httpPort);
        else if (arg == "--https-port") ok = parsePort(value, options.httpsPort);
        else if (arg == "--host") options.bindAddress = value;
        else if (arg == "--uploads-dir") uploadsDir = value;
        else ok = false;
        if (!ok) {
            std::cerr << "qvmo-fake-service: bad argument " << arg << " " << value << "\n";
            usage();
            return 2;
        }
    }

    // Block the stop signals before the server threads exist, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask. Without it, a stop signal's default action would end the
    // process before the orderly shutdown below could run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    qvfake::FakeService service(options);
    if (!service.start()) {
        std::cerr << "qvmo-fake-service: " << service.error() << "\n";
        return 1;
    }
    nlohmann::ordered_json hosts;
    for (qvfake::Host host : qvfake::kAllHosts) hosts[std::string(qvfake::hostName(host))] = service.baseUrl(host);
    nlohmann::ordered_json line = {{"version", QVMO_VERSION},
                                   {"http", service.baseUrl(qvfake::Host::Collector, qvfake::Scheme::Http)},
                                   {"https", service.baseUrl(qvfake::Host::Collector)},
                                   {"caFile", service.caFile()},
                                   {"fixtures", options.fixturesDir},
                                   {"hosts", hosts}};
    // The flush of std::endl matters because a program reading this through a pipe needs the
    // addresses while the service is still running.
    std::cout << line.dump() << std::endl;

    std::atomic<bool> stopping{false};
    // The thread holds references to service, stopping and uploadsDir, so it must be joined before
    // main returns and they are destroyed.
    std::thread checker([&] { reportBrokenUploads(service, stopping, uploadsDir); });
    int signal = 0;
    // Blocks the main thread until one of the masked signals arrives and stores its number in
    // signal.
    sigwait(&stopSignals, &signal);
    // The flag must be set before the join, or the checker would loop forever. Joining before stop
    // means the checker no longer queries the service while it shuts down.
    stopping = true;
    checker.join();
    service.stop();
    std::cerr << "qvmo-fake-service: stopped on signal " << signal << "\n";
    return 0;
}
