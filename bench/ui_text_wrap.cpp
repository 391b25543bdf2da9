// Breaking a long paragraph into lines: about 2,740 characters (and twice as many) of
// alarm reasons (Chinese, figures with units in brackets, a "，" after every few
// characters) in a label 30 points wide, where the bracketed figures are cut by
// character and a break before their "，" has to move, and in labels 100 points and a
// screen wide, where nothing moves. The time should grow with the text, not with its
// square, and stay the same per character whatever invisible characters the text
// holds: a run of zero-width ones before the reasons makes one line of hundreds of
// characters. Every iteration of every run lays out a text no run has laid out before
// (a new number in front), so neither the lines cache nor any probe reads a text twice.
//
// wrapAlarmText lays out one such text once a run, for counting its instructions:
//   valgrind --tool=callgrind --toggle-collect='*layoutText*' build/bench/bench_ui_text_wrap \
//     --benchmark_filter='wrapAlarmText/width:30/chars:2740/kind:1/'
// The kinds hold what once made each moved break lay the whole rest out again: a "<"
// before the reasons, an opening bracket never closed, a directional isolate, a
// paragraph without two ideographs side by side (English, trace ids before "（…），"), and
// the plain reasons at widths where the rest seldom comes back to the first layout's
// lines. Each should cost about what the plain text costs, per character, at both lengths.
// Words without a break opportunity (a token, digits, a long Latin word) are cut by the
// engine: every doubling of such a word should about double its cost, at every width.
// So should a run of closing marks (")", "）", "，", "」", and ")" after a letter, where
// no line can avoid starting with one), and figures each with a "：" after a space, where
// nearly every line's break moves and the rest holds no letter, or holds one only at its
// end, whose script the figures and marks take.
//
// A paragraph written both ways of a million bracket pairs (kind 21) should cost about
// what plain text of its size does (kind 22), and closed first-strong isolates around a
// pair (kind 23, 4,000 to 80,000 of them) should double their cost with their length:
//   build/bench/bench_ui_text_wrap --benchmark_filter='kind:2[123]/'
// So should first-strong isolates around a pair that nothing closes, before a word written
// the other way (kind 24), in a label 16 points wide, where nearly every line's break moves,
// beside plain text of their size there (kind 25):
//   build/bench/bench_ui_text_wrap --benchmark_filter='kind:2[45]/'
// A run of Thai letters without a space (kind 26, 25,000 to 100,000 of them) a screen wide
// should double its cost with its length too: pango's dictionary search costs the square
// of the run one reading gives it.
//
// wrapShortLabel lays out the first 20 to 150 characters of the reasons, as a label or a
// cell shows an alarm's, once a run, for the cost every short text pays:
//   valgrind --tool=callgrind --toggle-collect='*layoutText*' build/bench/bench_ui_text_wrap \
//     --benchmark_filter='wrapShortLabel/width:375/chars:80/'
//
// A word with a closing mark every few characters (a percent-encoded URL, figures run
// together as "99.9%", "a)", "f(x)", a JSON web token again and again) and the session
// token, at 1,000 to 8,000 characters and widths from 10 points to a screen: no run of a
// line cut inside such a word may start with its mark, and moving the break off it must
// not lay the word out again, so every doubling should about double the cost here too.
//
// With `--instructions[=REGEX]` the program counts, under callgrind, the instructions in
// layoutText of the one layout of every case whose name the regular expression finds (all
// without one; other threads, such as pango's font set-up, are not counted), each case in
// a fresh process of its own (so no case reads another's measures), and prints each count
// with its ratio to the same case at half the characters:
//   build/bench/bench_ui_text_wrap --instructions='kind:(6|1[6-9]|20)$' --jobs=4
#include <benchmark/benchmark.h>

#include <regex>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/InstructionCount.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

namespace {

size_t characters(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string repeated(const std::string& part, size_t length) {
    // Counted a part at a time: counting the whole text at each step costs its square.
    const size_t each = characters(part);
    std::string text;
    for (size_t count = 0; count < length; count += each) text += part;
    return text;
}

std::string longParagraph(size_t length) { return repeated("TCP连接超时（3000ms），目标端口443无响应，已重试两次，", length); }

// The invisible characters a run is made of, by the benchmark's third argument.
const char* const kZeroWidth[] = {"", "\u200B", "\u2060", "\u00AD", "\u200E", "\u200F"};

// A session token's characters: letters, digits and "_" in no order, a "." twice.
std::string token(size_t length) {
    std::string text;
    unsigned state = 12345;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245 + 12345;
        const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
        text += i == length / 3 || i == 2 * length / 3 ? '.' : alphabet[(state >> 16) % 63];
    }
    return text;
}

// The paragraph of a kind (see the top), about `length` characters long.
std::string alarmText(int64_t kind, size_t length) {
    switch (kind) {
        case 6: return token(length);
        case 7: return repeated("0123456789", length);
        case 8: return repeated("supercalifragilisticexpialidocious", length);
        case 9: return repeated(")", length);
        case 10: return repeated("）", length);
        case 11: return repeated("，", length);
        case 12: return repeated("」", length);
        case 13: return "a" + repeated(")", length);
        case 14: return repeated("1 ：", length);
        case 15: return repeated("1 ：", length) + "a";
        case 16: return repeated("%E5%91%8A%E8%AD%A6", length);
        case 17: return repeated("99.9%", length);
        case 18: return repeated("a)", length);
        case 19: return repeated("f(x)", length);
        case 20:
            return repeated(
                "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U", length);
        case 21: return "\u05E9" + repeated("(a)", length);
        case 22: return "\u05E9" + repeated("abc", length);
        case 23: return "\u05E9" + repeated("\u2068(1)\u2069", length);
        case 24: return "\u05E9" + repeated("\u2068(1)", length) + ")\u05E9\u05DC\u05D5\u05DD";
        case 25: return "\u05E9" + repeated("abcd", length) + ")\u05E9\u05DC\u05D5\u05DD";
        case 26: return repeated("\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01\u0E01"
                                 "\u0E14\u0E37\u0E48\u0E21", length);
        case 1: return "响应时间<100ms，" + longParagraph(length);
        case 2: return "（" + longParagraph(length);
        case 3: return "主机\u2068web-01\u2069：" + longParagraph(length);
        case 4:
            return repeated("TCP connection timed out (3000ms), target port 443 did not respond, retried twice; ", length);
        case 5: return repeated("4bf92f3577b34da6a3ce929d0e0e4736（00f067aa0ba902b7），", length);
        default: return longParagraph(length);
    }
}

// The first `length` characters of the reasons, as a label or a cell shows an alarm's.
std::string shortLabel(size_t length) {
    const std::string reasons = longParagraph(length);
    const char* end = reasons.c_str();
    for (size_t i = 0; i < length; ++i) end += (static_cast<unsigned char>(*end) < 0x80) ? 1 : 3;
    return std::string(reasons.c_str(), end);
}

// Counts across runs and repetitions, so that no text comes twice in the process.
unsigned long nextText = 0;

// The faces are loaded and shaped first, outside what is measured: by a layout when
// `warmByLayout`, else by a measure.
std::shared_ptr<UIFont> warmFont(double width, bool warmByLayout) {
    auto font = UIFont::systemFontOfSize(14);
    if (warmByLayout) {
        platform::ui::layoutText("预热 warm (up)", *font, width);
    } else {
        platform::ui::textWidth("预热 warm (up) <“", *font);
    }
    return font;
}

// Lays `text` out `width` points wide once an iteration, each time with a new number in front.
void layOutEachIteration(benchmark::State& state, const std::string& text, double width, bool warmByLayout) {
    auto font = warmFont(width, warmByLayout);
    size_t lines = 0;
    for (auto _ : state) {
        const std::string shown = std::to_string(nextText++) + text;
        lines = platform::ui::layoutText(shown, *font, width).lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["chars"] = static_cast<double>(characters(text));
    state.counters["lines"] = static_cast<double>(lines);
}

void wrapLongParagraph(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(3); ++i) text += kZeroWidth[state.range(2)];
    text += longParagraph(static_cast<size_t>(state.range(1)));
    layOutEachIteration(state, text, static_cast<double>(state.range(0)), true);
}

void wrapAlarmText(benchmark::State& state) {
    layOutEachIteration(state, alarmText(state.range(2), static_cast<size_t>(state.range(1))),
                        static_cast<double>(state.range(0)), false);
}

void wrapShortLabel(benchmark::State& state) {
    layOutEachIteration(state, shortLabel(static_cast<size_t>(state.range(1))), static_cast<double>(state.range(0)),
                        false);
}

// width, characters, kind (0: plain, 1: after "响应时间<100ms，", 2: after "（", 3: with
// an isolate, 4: English, 5: trace ids, 6: a token, 7: digits, 8: a long Latin word,
// 9-12: a run of ")", "）", "，" or "」", 13: ")" after "a", 14: "1 ：" again and again, 15:
// the same before an "a", 16: a percent-encoded URL, 17: "99.9%" again and again, 18:
// "a)", 19: "f(x)", 20: a JSON web token, 21: "(a)" again and again after "ש", 22: "abc"
// so, 23: "⁨(1)⁩" so, 24: "⁨(1)" so before ")שלום", 25: "abcd" so, 26: fifteen "ก" then "ดื่ม"
// again and again); one layout a run.
std::vector<std::vector<int64_t>> alarmCases() {
    std::vector<std::vector<int64_t>> cases = {
        {30, 2740, 0}, {30, 5480, 0}, {30, 2740, 1}, {30, 5480, 1}, {30, 2740, 2},  {30, 5480, 2},
        {30, 2740, 3}, {30, 5480, 3}, {30, 2000, 4}, {30, 4000, 4}, {100, 2000, 5}, {100, 4000, 5},
        {70, 2740, 0}, {70, 5480, 0}, {75, 2740, 0}, {75, 5480, 0}, {80, 2740, 0},  {80, 5480, 0},
        {90, 2740, 0}, {90, 5480, 0}, {100, 2740, 0}, {375, 2740, 0}};
    const auto product = [&](std::vector<int64_t> widths, std::vector<int64_t> lengths, std::vector<int64_t> kinds) {
        for (int64_t width : widths) {
            for (int64_t length : lengths) {
                for (int64_t kind : kinds) cases.push_back({width, length, kind});
            }
        }
    };
    product({10, 30, 100}, {1000, 2000, 4000}, {6, 7, 8});
    product({30, 100}, {1000, 2000, 4000}, {9, 10, 11, 12, 13, 14});
    product({40}, {3000, 6000, 12000}, {15});
    // A paragraph written both ways of a million bracket pairs (and a tenth of it) beside
    // plain text of the same size; closed first-strong isolates around a pair, doubling.
    product({300}, {300000, 3000000}, {21, 22});
    product({300}, {4000, 8000, 16000, 20000, 32000, 40000, 80000}, {23});
    product({16}, {1000, 2000, 4000, 8000}, {24, 25});
    // A run of Thai letters without a space, which pango breaks by a dictionary.
    product({375}, {25000, 50000, 100000}, {26});
    // The words with a mark every few characters, kind by kind, each width doubling the length.
    for (int64_t kind : {6, 16, 17, 18, 19, 20}) {
        for (int64_t width : {10, 22, 30, 100, 150, 375}) {
            for (int64_t length : {1000, 2000, 4000, 8000}) {
                // The token at 10, 30 and 100 points up to 4,000 characters is among the rows above.
                const bool listed = kind == 6 && (width == 10 || width == 30 || width == 100) && length <= 4000;
                if (!listed) cases.push_back({width, length, kind});
            }
        }
    }
    return cases;
}

// width, characters; one layout a run.
std::vector<std::vector<int64_t>> shortLabelCases() { return {{375, 20}, {375, 40}, {375, 80}, {375, 150}}; }

void addCases(benchmark::internal::Benchmark* bench, const std::vector<std::vector<int64_t>>& cases) {
    for (const auto& arguments : cases) bench->Args(arguments);
}

// A case counted by --instructions: its benchmark's name and what it lays out.
struct CountedCase {
    std::string name;
    std::string text;
    double width;
};

std::vector<CountedCase> countedCases() {
    std::vector<CountedCase> cases;
    for (const auto& c : alarmCases()) {
        cases.push_back({"wrapAlarmText/width:" + std::to_string(c[0]) + "/chars:" + std::to_string(c[1]) +
                             "/kind:" + std::to_string(c[2]),
                         alarmText(c[2], static_cast<size_t>(c[1])), static_cast<double>(c[0])});
    }
    for (const auto& c : shortLabelCases()) {
        cases.push_back({"wrapShortLabel/width:" + std::to_string(c[0]) + "/chars:" + std::to_string(c[1]),
                         shortLabel(static_cast<size_t>(c[1])), static_cast<double>(c[0])});
    }
    return cases;
}

constexpr char kCaseVariable[] = "QVMO_BENCH_TEXT_CASE";

// The counting side, under callgrind: the case named by kCaseVariable laid out once as
// a counted section, after a measure that loads and shapes the faces.
int countOneCase() {
    const char* name = std::getenv(kCaseVariable);
    for (const auto& c : countedCases()) {
        if (!name || c.name != name) continue;
        auto font = warmFont(c.width, false);
        const std::string shown = "0" + c.text;
        qvbench::countedSection(c.name.c_str(), [&] { platform::ui::layoutText(shown, *font, c.width); });
        return 0;
    }
    std::fprintf(stderr, "no case %s\n", name ? name : "(none)");
    return 1;
}

// Each case whose name `filter` finds counted in a fresh process under callgrind, `jobs`
// at a time; printed in the cases' order with the ratio to the same case at half the length.
int countInstructions(const std::string& filter, int jobs) {
#ifndef QVBENCH_CALLGRIND
    (void)filter;
    (void)jobs;
    std::fprintf(stderr, "--instructions needs valgrind's headers at build time\n");
    return 2;
#else
    std::vector<CountedCase> cases;
    const std::regex found(filter);
    for (auto& c : countedCases()) {
        if (std::regex_search(c.name, found)) cases.push_back(std::move(c));
    }
    char folder[] = "/tmp/qvmo-bench-text-XXXXXX";
    char self[4096] = {};
    if (!mkdtemp(folder) || readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    std::atomic<size_t> next{0};
    std::mutex failedMutex;  // guards `failed`; nothing else is taken under it
    std::vector<std::string> failed;
    const auto work = [&] {
        for (size_t k = next++; k < cases.size(); k = next++) {
            const std::string out = std::string(folder) + "/case-" + std::to_string(k);
            const std::string command = std::string(qvbench::kCountingVariable) + "=1 " + kCaseVariable + "='" +
                                        cases[k].name + "' valgrind --tool=callgrind --toggle-collect='*layoutText*'" +
                                        " --callgrind-out-file='" + out + ".out' '" + self + "' > '" + out +
                                        ".log' 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::lock_guard hold(failedMutex);
                failed.push_back(cases[k].name + " (see " + out + ".log)");
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, jobs); ++i) workers.emplace_back(work);
    for (auto& worker : workers) worker.join();
    const auto counts = qvbench::detail::readDumps(folder);
    std::map<std::string, double> millions;
    for (const auto& c : cases) {
        const auto count = counts.find(c.name);
        if (count == counts.end()) continue;
        millions[c.name] = static_cast<double>(count->second) / 1e6;
    }
    std::printf("%-44s %14s %8s\n", "case (one layout)", "instructions", "x half");
    for (const auto& c : cases) {
        const auto count = millions.find(c.name);
        if (count == millions.end()) continue;
        // The same case at half the characters, when it was counted.
        std::string ratio;
        const auto chars = c.name.find("/chars:");
        if (chars != std::string::npos) {
            const size_t end = c.name.find('/', chars + 7);
            const long length = std::stol(c.name.substr(chars + 7, end - chars - 7));
            const std::string half = c.name.substr(0, chars + 7) + std::to_string(length / 2) +
                                     (end == std::string::npos ? "" : c.name.substr(end));
            const auto before = millions.find(half);
            if (length % 2 == 0 && before != millions.end() && before->second > 0) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f", count->second / before->second);
                ratio = text;
            }
        }
        std::printf("%-44s %12.3f M %8s\n", c.name.c_str(), count->second, ratio.c_str());
    }
    for (const auto& name : failed) std::printf("failed: %s\n", name.c_str());
    std::printf("dumps in %s\n", folder);
    return failed.empty() ? 0 : 1;
#endif
}

}  // namespace

// width, characters of reasons, kind of zero-width character (0: none, then ZWSP,
// word joiner, soft hyphen, left-to-right mark, right-to-left mark), how many of them.
BENCHMARK(wrapLongParagraph)
    ->Args({30, 2740, 0, 0})
    ->Args({30, 5480, 0, 0})
    ->Args({100, 2740, 0, 0})
    ->Args({375, 2740, 0, 0})
    ->Args({375, 5480, 0, 0})
    ->Args({30, 2720, 1, 300})
    ->Args({30, 2720, 1, 1000})
    ->Args({30, 2720, 2, 300})
    ->Args({30, 2720, 3, 300})
    ->Args({30, 2720, 4, 300})
    ->Args({30, 2720, 5, 300})
    ->ArgNames({"width", "chars", "zw", "zwn"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(wrapAlarmText)
    ->Apply([](benchmark::internal::Benchmark* bench) { addCases(bench, alarmCases()); })
    ->ArgNames({"width", "chars", "kind"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(wrapShortLabel)
    ->Apply([](benchmark::internal::Benchmark* bench) { addCases(bench, shortLabelCases()); })
    ->ArgNames({"width", "chars"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (std::getenv(qvbench::kCountingVariable)) return countOneCase();
    std::string filter;
    bool counting = false;
    int jobs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions") == 0) counting = true;
        if (std::strncmp(argv[i], "--instructions=", 15) == 0) counting = true, filter = argv[i] + 15;
        if (std::strncmp(argv[i], "--jobs=", 7) == 0) jobs = std::atoi(argv[i] + 7);
    }
    if (counting) return countInstructions(filter, jobs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
