// Instruction counts for the hooks benchmarks, where wall time on a shared machine cannot
// resolve a few percent and perf finds no hardware counters. With `--instructions` a
// benchmark program runs itself again under valgrind's callgrind, where it runs its
// plain side and its hooked side once each as counted sections (after a warm-up of both)
// instead of its benchmarks; it then prints the two counts (every thread's, libraries
// included), the extra instructions a unit of work and their ratio against the target:
//
//   ./build/bench/bench_agent_sockets --instructions
//
// The dumps stay in the folder printed, for callgrind_annotate.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QVBENCH_CALLGRIND 1
#endif

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace qvbench {

inline constexpr char kCountingVariable[] = "QVMO_BENCH_COUNTING";

// Runs fn as one counted section: what ran before is dropped from the counts, and what
// fn ran, on every thread, is dumped under `label`.
inline void countedSection(const char* label, const std::function<void()>& fn) {
#ifdef QVBENCH_CALLGRIND
    CALLGRIND_ZERO_STATS;
    fn();
    CALLGRIND_DUMP_STATS_AT(label);
#else
    (void)label;
    fn();
#endif
}

struct InstructionTarget {
    double ratio;      // hooked over plain, at most
    const char* unit;  // what one unit of the counted work is ("request")
    int units;         // units per side
    // Said instead of the target when the ratio of instructions is not what the target
    // is about (work that is mostly the kernel's, which callgrind does not see).
    const char* instead = nullptr;
};

namespace detail {

// label -> instructions, from the dumps callgrind wrote into `folder`.
inline std::map<std::string, uint64_t> readDumps(const std::string& folder) {
    std::map<std::string, uint64_t> counts;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return counts;
    while (const dirent* entry = readdir(dir)) {
        std::ifstream in(folder + "/" + entry->d_name);
        std::string line, label;
        const std::string trigger = "desc: Trigger: Client Request: ";
        while (std::getline(in, line)) {
            if (line.rfind(trigger, 0) == 0) label = line.substr(trigger.size());
            if (line.rfind("totals: ", 0) == 0 && !label.empty()) counts[label] = std::stoull(line.substr(8));
        }
    }
    closedir(dir);
    return counts;
}

}  // namespace detail

// The outer side of a counting run: when `--instructions` is among the arguments, runs
// this program again under callgrind (its counting side then runs the sections) and
// fills `counts` with each section's instructions, empty when the run failed. False when
// the run was not about instructions. `program`, when given, is run instead of this one:
// a build of the same sections (a path beside this program's, or absolute).
inline bool countedRun(int argc, char** argv, std::map<std::string, uint64_t>* counts, std::string* dumps,
                       const std::string& program = "") {
    bool asked = false;
    for (int i = 1; i < argc; ++i) asked = asked || std::strcmp(argv[i], "--instructions") == 0;
    if (!asked) return false;
#ifndef QVBENCH_CALLGRIND
    std::fprintf(stderr, "--instructions needs valgrind's headers at build time\n");
#else
    char folder[] = "/tmp/qvmo-bench-instructions-XXXXXX";
    if (!mkdtemp(folder)) return true;
    *dumps = folder;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return true;
    std::string counted = self;
    if (!program.empty() && program[0] == '/') {
        counted = program;
    } else if (!program.empty()) {
        counted = counted.substr(0, counted.rfind('/') + 1) + program;
    }
    const std::string command = std::string(kCountingVariable) + "=1 valgrind --tool=callgrind --callgrind-out-file='" +
                                folder + "/callgrind.out' '" + counted + "' > '" + folder + "/run.log' 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "the counting run failed: see %s/run.log\n", folder);
        return true;
    }
    *counts = detail::readDumps(folder);
#endif
    return true;
}

// In main, before the benchmarks: answers true when this run was about instructions
// (the program then ends). Under callgrind, asked by the outer run, countSides runs the
// two sides as the counted sections "plain" and "hooked".
inline bool countInstructions(int argc, char** argv, const std::function<void()>& countSides,
                              const InstructionTarget& target) {
    if (std::getenv(kCountingVariable)) {
        countSides();
        return true;
    }
    std::map<std::string, uint64_t> counts;
    std::string folder;
    if (!countedRun(argc, argv, &counts, &folder)) return false;
    if (counts.empty()) return true;
    const auto plain = counts.find("plain"), hooked = counts.find("hooked");
    if (plain == counts.end() || hooked == counts.end() || plain->second == 0) {
        std::fprintf(stderr, "no counted sections in %s\n", folder.c_str());
        return true;
    }
    const double extra = (static_cast<double>(hooked->second) - static_cast<double>(plain->second)) / target.units;
    char verdict[256];
    if (target.instead) {
        std::snprintf(verdict, sizeof verdict, "%s", target.instead);
    } else {
        std::snprintf(verdict, sizeof verdict, "target <= %.2f", target.ratio);
    }
    std::printf("instructions: hooked %llu, plain %llu over %d %ss (%+.0f per %s); hooked / plain = %.3f (%s)\n"
                "dumps in %s\n",
                static_cast<unsigned long long>(hooked->second), static_cast<unsigned long long>(plain->second),
                target.units, target.unit, extra, target.unit,
                static_cast<double>(hooked->second) / static_cast<double>(plain->second), verdict, folder.c_str());
    return true;
}

}  // namespace qvbench
