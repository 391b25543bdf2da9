// One step of the engine (a built-in's loop, a compile, a collection) that a page sizes ends
// with the run: the engine counts the units of every such loop toward its asks of the run's
// time, each unit costing a bounded amount whatever the page made, and its collector is
// linear in the heap. Each row loops over one step that used to last from seconds to
// minutes, in a forked child with a hang alarm (a row that fails holds its thread that
// long): from the call until the context answers again, the process spends at most the
// run's limit and half a second of CPU, whichever thread runs the page, on any machine load.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/kits/ScriptContext.h"
#include "tests/kits/ChildChecks.h"
#include "tests/kits/ScriptCallCpu.h"
#include "tests/support/PageMaterials.h"

namespace scriptenginestepstest {
namespace {

using platform::ScriptContext;

// The process's CPU from `call` until the context answers `1 + 2` again (one given up answers
// once its thread has unwound the step alone), and whether it did.
struct Answered {
    double cpu;
    bool answers;
};

template <typename Call>
Answered untilItAnswers(ScriptContext& context, Call&& call) {
    const double before = qvtest::processCpuSeconds();
    call();
    const bool answers = qvtest::answersAgain(context);
    return {qvtest::processCpuSeconds() - before, answers};
}

// Materials for the steps, each made by page scripts that go on where a cut run stopped.
// An array-like `a` over a chain of 9,990 prototypes (its length is set by each row).
const qvtest::PageMaterial kArrayLikeOverAChain{
    "var p = {}, made = 0, a; function f() {} function F() {}",
    "for (; made < 9990; made++) p = Object.create(p); a = Object.create(p);"};
// `s`: a source of 200,000 labels, `l0:l1:…;` (1.6 MB), joined a thousand labels at a time:
// no step of the fill is long enough for a loaded machine's run to cut it every time.
const qvtest::PageMaterial kManyLabels{
    "var parts = [], made = 0, chunks = [], joined = 0, s;",
    "for (; made < 200000; made++) parts.push('l' + made + ':');"
    "for (; joined < 200; joined++) chunks[joined] = parts.slice(joined * 1000, joined * 1000 + 1000).join('');"
    "s = chunks.join('') + ';';"};
// Millions of characters that convert through the engine's tables, 1 to 2 µs each: ten
// million whose upper case the budget refuses two thirds of the way, and 6.5 million whose
// lower case it refuses at the end.
const qvtest::PageMaterial kNoncharacters{"var made = 0, text;", "text = '\\uffff'.repeat(1e7); made = 1;"};
const qvtest::PageMaterial kIdeographs{"var made = 0, text;", "text = '\\u77a2'.repeat(6.5e6); made = 1;"};
// `src`: 20,000 classes of every character, for a case-insensitive expression.
const qvtest::PageMaterial kWholeClasses{"var made = 0, src;", "src = '[\\\\u0000-\\\\uffff]'.repeat(20000); made = 1;"};
// `alternatives`: a 12 MB compiled alternative, `(?:(?:a|b){1000}){1000}`, then 20,000 `|`,
// each of which inserts a jump before all that is compiled.
const qvtest::PageMaterial kLargeAlternative{
    "var made = 0, alternatives;", "alternatives = '(?:(?:a|b){1000}){1000}'.repeat(3) + '|'.repeat(20000); made = 1;"};
// `captures`: the source of a million captures, for an expression whose matches never reach
// them, and `tail`: a text of 100,000 characters.
const qvtest::PageMaterial kManyCaptures{"var made = 0, captures, tail;",
                                         "captures = '()'.repeat(1e6); tail = 'a'.repeat(100000); made = 1;"};
// `template`: a replacement of 400,000 captures, `$1`, and `tail`, a text of 100,000 characters.
const qvtest::PageMaterial kLongReplacement{"var made = 0, template, tail;",
                                            "template = '$1'.repeat(4e5); tail = 'a'.repeat(100000); made = 1;"};
// A forward chain of 400,000 objects, each holding the next.
const qvtest::PageMaterial kForwardChain{"var head = {}, cur = head, made = 0;",
                                         "for (; made < 400000; made++) { var n = {}; cur.n = n; cur = n; }"};

// `arr`: 100,000 strings of 16 MB, two of them alternating, one the other and a byte more,
// so that each comparison of the sort's default order runs through 16 MB.
const qvtest::PageMaterial kLongStringsToSort{
    "var made = 0, a = 'x', b, arr = [];",
    "while (a.length < 1.6e7) a += a; b = a + 'b'; for (; made < 100000; made++) arr.push(made % 2 ? a : b);"};

struct Step {
    const char* name;
    const qvtest::PageMaterial* material;
    // Evaluated: a loop over the step, stopped by the run's limit. In a function: a
    // program's loop would keep each step's result while it makes the next.
    const char* loop;
};

void PrintTo(const Step& row, std::ostream* out) { *out << row.name; }

const Step kSteps[] = {
    // Each element read through the chain: 3e7 of them took about 800 s.
    {"TypedArrayOfAnArrayLikeOverAChain", &kArrayLikeOverAChain,
     "a.length = 3e7; (function () { for (;;) new Uint8Array(a); })();"},
    {"TypedArraySetOfAnArrayLikeOverAChain", &kArrayLikeOverAChain,
     "a.length = 3e7; (function () { var t = new Uint8Array(3e7); for (;;) t.set(a); })();"},
    {"ApplyOfAnArrayLikeOverAChain", &kArrayLikeOverAChain,
     "a.length = 600000; (function () { for (;;) f.apply(null, a); })();"},
    {"ReflectConstructOfAnArrayLikeOverAChain", &kArrayLikeOverAChain,
     "a.length = 600000; (function () { for (;;) Reflect.construct(F, a); })();"},
    // Each label checked against every pending one, in both passes: 19 s a compile.
    {"NewFunctionOfManyLabels", &kManyLabels, "(function () { for (;;) new Function(s); })();"},
    {"EvalOfManyLabels", &kManyLabels, "(function () { for (;;) eval(s); })();"},
    // Each character through the tables: 7 to 18 s a conversion; the shorter one starts a
    // second before the limit.
    {"UpperCaseOfNonAsciiText", &kNoncharacters, "(function () { for (;;) text.toUpperCase(); })();"},
    {"LowerCaseOfNonAsciiText", &kIdeographs,
     "(function () { var t = Date.now(); while (Date.now() - t < 4000) {} for (;;) text.toLowerCase(); })();"},
    // Each character of each class canonicalised: 26 s a compile.
    {"CaseInsensitiveClasses", &kWholeClasses, "(function () { for (;;) new RegExp(src, 'i'); })();"},
    // Each `|` moved the whole compiled alternative, 12 MB, and a run asked once per 8,192 of
    // them: 17 s of CPU until the context answered.
    {"DisjunctionsAfterALargeAlternative", &kLargeAlternative,
     "(function () { for (;;) new RegExp(alternatives); })();"},
    // A lookahead that fails at each of the text's offsets saved all the million captures
    // (16 MB) and set them back, three steps of the matcher: a run asked once per 5,000 of them.
    {"LookaheadsBesideManyCaptures", &kManyCaptures,
     "(function () { var r = new RegExp('(?=b)' + captures); for (;;) r.exec(tail); })();"},
    // The replacement, 800,000 bytes, was read again for each of the text's matches, and a run
    // asked once per 3,000 matches.
    {"ReplaceWithALongReplacement", &kLongReplacement,
     "(function () { for (;;) tail.replace(/a()/g, template); })();"},
    // Each collection rescanned the heap once per 256 links: 9 s a collection.
    {"CollectionsOfAForwardChain", &kForwardChain, "(function () { for (;;) { var x = { y: {} }; } })();"},
    // Each comparison compared 16 MB and counted one unit: 21 to 42 s of CPU between two asks.
    {"DefaultSortOfLongStrings", &kLongStringsToSort, "(function () { for (;;) arr.sort(); })();"},
    // The same comparison by a native comparator, localeCompare bound to call: no instruction
    // between two comparisons for the watchdog to stop at.
    {"SortByANativeComparisonOfLongStrings", &kLongStringsToSort,
     "(function () { var c = Function.prototype.call.bind(String.prototype.localeCompare); for (;;) arr.sort(c); })();"},
    // The enumerator put index keys written in descending order in order by moving each over
    // all before it, counting nothing: 22 to 41 s a call over 100,000 of them, minutes over 300,000.
    {"ObjectKeysOfDescendingIndexKeys", &qvtest::kObjectOfDescendingIndexKeys,
     "(function () { for (;;) Object.keys(o); })();"},
    {"ForInOfDescendingIndexKeys", &qvtest::kObjectOfDescendingIndexKeys,
     "(function () { for (;;) { for (var k in o) {} } })();"},
    {"StringifyOfDescendingIndexKeys", &qvtest::kObjectOfDescendingIndexKeys,
     "(function () { for (;;) JSON.stringify(o); })();"},
};

class ScriptEngineStepsTest : public ::testing::TestWithParam<Step> {};

TEST_P(ScriptEngineStepsTest, TheLoopEndsWithTheRunAndTheContextAnswers) {
    const Step& row = GetParam();
    qvtest::expectChildChecksHold([&row](const qvtest::ChildCheck& check) {
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            check(false, "the context was made");
            return;
        }
        check(qvtest::makePageMaterial(*context, *row.material), "the materials were made");
        const Answered answered = untilItAnswers(*context, [&] { context->evaluate(row.loop); });
        std::fprintf(stderr, "child: %s: %.2f s of CPU until the context answered\n", row.name, answered.cpu);
        check(answered.answers, "the context answers");
        check(answered.cpu < qvtest::scriptCallCpuBound(), "the process's CPU stayed within the limit and half a second");
    });
}

INSTANTIATE_TEST_SUITE_P(Steps, ScriptEngineStepsTest, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step>& info) { return std::string(info.param.name); });

// The chain's runs and collections take minutes of a sanitizer's build on a loaded machine:
// the child is taken for hung only far past that.
constexpr double kChainChildCapSeconds = 270;

// The longest forward chain the heap's budget allows, but for a megabyte: a call refused
// at the budget costs one collection of it, not ten (each was a rescan of the heap per 256
// links: 112 s in one call), and the heap's destruction, which collects it outside any run,
// under a second of CPU (it took 55 s).
TEST(ScriptEngineChainTest, AHeapFullOfAForwardChainIsRefusedAndDestroyedAtOnce) {
    qvtest::expectChildChecksHold([](const qvtest::ChildCheck& check) {
        const int heapsBefore = ScriptContext::heapsAlive();
        auto context = ScriptContext::make("http://127.0.0.1/page.html");
        if (!context) {
            check(false, "the context was made");
            return;
        }
        // Grown in runs of their own until the budget refuses a link. A megabyte held aside is
        // let go then, in a `finally` (a `catch` needs room of its own): room for the app's
        // calls. A run cut by its time does not get that far (its `finally` throws again).
        const char* grow = "try { for (;;) { var n = {}; cur.n = n; cur = n; links++; } } finally { reserve = null; }";
        bool made = context->runPageScript("var head = {}, cur = head, links = 0, reserve = 'x'.repeat(1 << 20) + '';",
                                           "http://127.0.0.1/m.js");
        // As many runs as keep adding links: a loaded machine's runs add fewer each.
        bool full = false;
        std::optional<int32_t> links;
        for (int stalled = 0; made && !full && stalled < 3;) {
            context->runPageScript(grow, "http://127.0.0.1/grow.js");
            // A run a loaded machine kept from its end past its caller's wait holds the context
            // a little longer: read once it answers.
            if (!qvtest::answersAgain(*context)) break;
            full = context->evaluate("reserve === null ? 1 : 0").toInt32() == 1;
            const std::optional<int32_t> now = context->global("links").toInt32();
            stalled = now && links && *now <= *links ? stalled + 1 : 0;
            if (now) links = now;
        }
        // A loaded machine may cut the run whose link the budget refuses during that refusal's
        // collection (seconds of a sanitizer's build), before its `finally`: the heap is then
        // too full for the next run's script, and the app lets the reserve go itself.
        // Asked until the context says so: a step asked while the cut run still ends is given up.
        if (made && !full && links && *links > 300000) {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration<double>(qvtest::kPageThreadCapSeconds);
            while (!full && std::chrono::steady_clock::now() < until) {
                context->setUndefined("reserve");
                full = context->evaluate("reserve === undefined ? 1 : 0").toInt32() == 1;
                if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::fprintf(stderr, "child: the app let the reserve go: %s\n", full ? "yes" : "no");
        }
        std::fprintf(stderr, "child: %d links\n", links.value_or(-1));
        check(full && links && *links > 300000, "the chain filled the budget");

        // A call that fills the room and is refused at the budget; its garbage goes after.
        const Answered refused = untilItAnswers(
            *context, [&] { context->evaluate("(function () { var more = []; for (;;) more.push({}); })();"); });
        std::fprintf(stderr, "child: a call at the budget: %.2f s of CPU until the context answered\n", refused.cpu);
        check(refused.answers, "the context answers");
        check(refused.cpu < qvtest::scriptCallCpuBound(), "the refused call stayed within the limit and half a second");

        const double before = qvtest::processCpuSeconds();
        context.reset();
        // It ends on its page's thread: counted until it has.
        const bool gone = qvtest::heapsBackTo(heapsBefore);
        const double destroyed = qvtest::processCpuSeconds() - before;
        std::fprintf(stderr, "child: the heap was destroyed in %.2f s of CPU\n", destroyed);
        check(gone, "the heap was destroyed");
        check(destroyed < platform::realWaitScale(), "its destruction took under a second of CPU");
    }, kChainChildCapSeconds);
}

}  // namespace
}  // namespace scriptenginestepstest
