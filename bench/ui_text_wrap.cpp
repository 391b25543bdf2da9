// Breaking a long paragraph into lines: about 2,740 characters (and twice as many) of
// alarm reasons (Chinese, figures with units in brackets, a "，" after every few
// characters) in a label 30 points wide, where the bracketed figures are cut by
// character and a break before their "，" has to move, and in labels 100 points and a
// screen wide, where nothing moves. The time should grow with the text, not with its
// square, and stay the same per character whatever invisible characters the text
// holds: a run of zero-width ones before the reasons makes one line of hundreds of
// characters. Every iteration of every run lays out a text no run has laid out before
// (a new number in front), so neither the lines cache nor any probe reads a text twice.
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

// Counts across runs and repetitions, so that no text comes twice in the process.
unsigned long nextText = 0;

void wrapLongParagraph(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(3); ++i) text += kZeroWidth[state.range(2)];
    text += longParagraph(static_cast<size_t>(state.range(1)));
    auto font = UIFont::systemFontOfSize(14);
    const auto width = static_cast<double>(state.range(0));
    // The faces loaded and shaped once before the timing starts.
    platform::ui::layoutText("预热 warm (up)", *font, width);
    size_t lines = 0;
    for (auto _ : state) {
        const std::string shown = std::to_string(nextText++) + text;
        lines = platform::ui::layoutText(shown, *font, width).lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["chars"] = static_cast<double>(characters(text));
    state.counters["lines"] = static_cast<double>(lines);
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
