// Breaking a long paragraph into lines: about 2,740 characters (and twice as many) of
// alarm reasons (Chinese, figures with units in brackets, a "，" after every few
// characters) in a label 30 points wide, where the bracketed figures are cut by
// character and a break before their "，" has to move, and in one a screen wide. The
// time should grow with the text, not with its square. Each run lays out a text of its
// own, so no cached lines are read.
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

void wrapLongParagraph(benchmark::State& state) {
    const std::string text = longParagraph(static_cast<size_t>(state.range(1)));
    auto font = UIFont::systemFontOfSize(14);
    const auto width = static_cast<double>(state.range(0));
    size_t lines = 0;
    int run = 0;
    for (auto _ : state) {
        // A new first character each run: a text the lines cache has not seen.
        const std::string shown = std::to_string(run++ % 100000) + text;
        lines = platform::ui::layoutText(shown, *font, width).lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["chars"] = static_cast<double>(characters(text));
    state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK(wrapLongParagraph)
    ->Args({30, 2740})
    ->Args({30, 5480})
    ->Args({375, 2740})
    ->ArgNames({"width", "chars"})
    ->Unit(benchmark::kMillisecond);
