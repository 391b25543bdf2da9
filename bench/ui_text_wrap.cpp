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
// wrapShortLabel lays out the first 20 to 150 characters of the reasons, as a label or a
// cell shows an alarm's, once a run, for the cost every short text pays:
//   valgrind --tool=callgrind --toggle-collect='*layoutText*' build/bench/bench_ui_text_wrap \
//     --benchmark_filter='wrapShortLabel/width:375/chars:80/'
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

namespace {

size_t characters(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string longParagraph(size_t length) {
    const std::string reason = "TCP连接超时（3000ms），目标端口443无响应，已重试两次，";
    std::string text;
    while (characters(text) < length) text += reason;
    return text;
}

// The invisible characters a run is made of, by the benchmark's third argument.
const char* const kZeroWidth[] = {"", "\u200B", "\u2060", "\u00AD", "\u200E", "\u200F"};

std::string repeated(const std::string& part, size_t length) {
    std::string text;
    while (characters(text) < length) text += part;
    return text;
}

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
        case 1: return "响应时间<100ms，" + longParagraph(length);
        case 2: return "（" + longParagraph(length);
        case 3: return "主机\u2068web-01\u2069：" + longParagraph(length);
        case 4:
            return repeated("TCP connection timed out (3000ms), target port 443 did not respond, retried twice; ", length);
        case 5: return repeated("4bf92f3577b34da6a3ce929d0e0e4736（00f067aa0ba902b7），", length);
        default: return longParagraph(length);
    }
}

// Counts across runs and repetitions, so that no text comes twice in the process.
unsigned long nextText = 0;

// Lays `text` out `width` points wide once an iteration, each time with a new number in
// front. The faces are loaded and shaped first: by a layout when `warmByLayout`, else by
// a measure, outside what an instruction count of layoutText collects.
void layOutEachIteration(benchmark::State& state, const std::string& text, double width, bool warmByLayout) {
    auto font = UIFont::systemFontOfSize(14);
    if (warmByLayout) {
        platform::ui::layoutText("预热 warm (up)", *font, width);
    } else {
        platform::ui::textWidth("预热 warm (up) <“", *font);
    }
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
    const std::string reasons = longParagraph(static_cast<size_t>(state.range(1)));
    const char* end = reasons.c_str();
    for (int64_t i = 0; i < state.range(1); ++i) end += (static_cast<unsigned char>(*end) < 0x80) ? 1 : 3;
    layOutEachIteration(state, std::string(reasons.c_str(), end), static_cast<double>(state.range(0)), false);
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

// width, characters, kind (0: plain, 1: after "响应时间<100ms，", 2: after "（", 3: with
// an isolate, 4: English, 5: trace ids, 6: a token, 7: digits, 8: a long Latin word,
// 9-12: a run of ")", "）", "，" or "」", 13: ")" after "a", 14: "1 ：" again and again, 15:
// the same before an "a"); one layout a run.
BENCHMARK(wrapAlarmText)
    ->Args({30, 2740, 0})
    ->Args({30, 5480, 0})
    ->Args({30, 2740, 1})
    ->Args({30, 5480, 1})
    ->Args({30, 2740, 2})
    ->Args({30, 5480, 2})
    ->Args({30, 2740, 3})
    ->Args({30, 5480, 3})
    ->Args({30, 2000, 4})
    ->Args({30, 4000, 4})
    ->Args({100, 2000, 5})
    ->Args({100, 4000, 5})
    ->Args({70, 2740, 0})
    ->Args({70, 5480, 0})
    ->Args({75, 2740, 0})
    ->Args({75, 5480, 0})
    ->Args({80, 2740, 0})
    ->Args({80, 5480, 0})
    ->Args({90, 2740, 0})
    ->Args({90, 5480, 0})
    ->Args({100, 2740, 0})
    ->Args({375, 2740, 0})
    ->ArgsProduct({{10, 30, 100}, {1000, 2000, 4000}, {6, 7, 8}})
    ->ArgsProduct({{30, 100}, {1000, 2000, 4000}, {9, 10, 11, 12, 13, 14}})
    ->ArgsProduct({{40}, {3000, 6000, 12000}, {15}})
    ->ArgNames({"width", "chars", "kind"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// width, characters; one layout a run.
BENCHMARK(wrapShortLabel)
    ->ArgsProduct({{375}, {20, 40, 80, 150}})
    ->ArgNames({"width", "chars"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
