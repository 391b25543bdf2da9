/*
 * Follows a crash record from raw backtrace text to the finished report. Lines are cut into
 * tokens, tokens become frames, and a crash info object made from frames and images goes through
 * prepare() and then render(), which gives a positional array, or nothing when a required value is
 * missing. The record tests build their input with Fixture, whose image addresses are made up
 * except where the running executable is used. Further tests save a record to disk and load it
 * back, and feed freshly made symbol lines to the same parser.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSSplitBacktraceLine.h"
#include "RVSAppAgent/core/_priv_RVSVexaBackTrace.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"
#include "tests/support/TempDir.h"

namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using rvs::_priv_RVSVexaBackTrace;
using rvs::_priv_RVSVexaCrashInfo;

std::vector<std::string> tokens(std::string_view line, std::initializer_list<int> modes) {
    std::vector<std::string> out;
    int64_t position = 0;
    for (int mode : modes) {
        auto token = rvs::RVSSplitBacktraceLine(line, &position, mode);
        out.push_back(token ? std::string(*token) : "<none>");
    }
    return out;
}

TEST(SplitBacktraceLine, TokenizesSymbolLines) {
    struct Case {
        std::string line;
        std::vector<std::string> expected;
    };
    // Mode 0 takes the frame number, 1 the image with its blanks up to "0x", 2 the address up to a
    // blank, and 3 the symbol up to a "+" or the end of the line. In the third line the image
    // stops at the "0x" inside "lib0x.so", so the address token is "0x.so" and the real address
    // lands in the symbol.
    const Case cases[] = {
        {"12  libfoo.so              0x00007f0000001234 do_work + 52",
         {"12", "  libfoo.so              ", "0x00007f0000001234", " do_work "}},
        {"0 app 0x10 symbol without offset", {"0", " app ", "0x10", " symbol without offset"}},
        {"3\tlib0x.so 0x20 f + 1", {"3", "\tlib", "0x.so", " 0x20 f "}},
        // Blanks alone: no frame number; the image token keeps them (it skips only "0").
        {"   ", {"<none>", "   ", "<none>", "<none>"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, tokens(c.line, {0, 1, 2, 3})) << c.line;
    }
}

TEST(SplitBacktraceLine, RefusesPositionsOutsideTheLine) {
    int64_t position = -1;
    EXPECT_FALSE(rvs::RVSSplitBacktraceLine("abc", &position, 0));
    position = 3;
    EXPECT_FALSE(rvs::RVSSplitBacktraceLine("abc", &position, 0));
    position = 0;
    EXPECT_FALSE(rvs::RVSSplitBacktraceLine("", &position, 0));
    position = 0;
    EXPECT_FALSE(rvs::RVSSplitBacktraceLine("000", &position, 1));  // only skipped bytes
}

TEST(BackTrace, ParsesAddressesAndSymbolLinesAndDropsHandlerFrames) {
    PlistArray raw{"0x7f00", "nothex", "\"4   libdemo.so       0x00000000000010ff  demo_function + 12\r\n\"",
                   "5 libdemo.so 0x2000 runs_to_the_end"};
    auto trace = _priv_RVSVexaBackTrace::initWithDictionary({{"rawBacktrace", raw}, {"thread_id", 7}, {"thread_name", "w"}});
    // Unreadable text costs no frame: "nothex" stays in its place with address 0, so the list
    // keeps the order of the raw lines. The quoted line loses its quotes, its line end and the
    // offset after the symbol.
    ASSERT_EQ(4u, trace.backtrace.size());
    EXPECT_EQ(0x7f00u, trace.backtrace[0].address);
    EXPECT_EQ("<redacted>", trace.backtrace[0].symbol);
    EXPECT_EQ(0u, trace.backtrace[1].address);
    EXPECT_EQ("libdemo.so", trace.backtrace[2].imageName);
    EXPECT_EQ(0x10ffu, trace.backtrace[2].address);
    EXPECT_EQ("demo_function", trace.backtrace[2].symbol);
    EXPECT_EQ("runs_to_the_end", trace.backtrace[3].symbol);
    EXPECT_EQ(7, trace.thread_id);

    PlistArray handlers;
    // Frames of these names are dropped, apart from _sigtramp, which survives as the one frame
    // left.
    for (const char* symbol : {"RVSVexa_signalHandler", "__restore_rt", "RVSVexa_ExceptionHandler", "_sigtramp"}) {
        handlers.push_back(std::string("0 img 0x1 ") + symbol + " + 1");
    }
    auto dropped = _priv_RVSVexaBackTrace::initWithDictionary({{"rawBacktrace", handlers}});
    ASSERT_EQ(1u, dropped.backtrace.size());
    EXPECT_EQ("_sigtramp", dropped.backtrace[0].symbol);

    // Under a sanitizer the exception handler's capture goes through its backtrace wrapper.
    PlistArray wrapped{"0 img 0x1 __interceptor_backtrace + 1", "1 img 0x2 RVSVexa_ExceptionHandler + 2",
                       "2 img 0x3 throw_site + 3"};
    auto unwrapped = _priv_RVSVexaBackTrace::initWithDictionary({{"rawBacktrace", wrapped}});
    ASSERT_EQ(1u, unwrapped.backtrace.size());
    EXPECT_EQ("throw_site", unwrapped.backtrace[0].symbol);
}

// Two images at made-up addresses and one real image: this test executable.
struct Fixture {
    platform::LoadedImage self = *platform::mainImage();
    std::string selfUUID = platform::imageUUID(self).value_or("");

    PlistDictionary imageEntry(const std::string& name, uint64_t slide, uint64_t start, uint64_t end,
                               std::optional<std::string> uuid) {
        PlistDictionary entry;
        entry["imageName"] = name;
        entry["img_vslide"] = slide;
        entry["txtAddr1"] = start;
        entry["txtAddr2"] = end;
        entry["arch"] = "x86_64";
        if (uuid) entry["uuid"] = *uuid;
        return entry;
    }
    _priv_RVSVexaCrashInfo record(PlistArray frames, PlistArray images) {
        _priv_RVSVexaCrashInfo info;
        info.rpt_uuid = "R";
        info.crash_reason = "why";
        // Both times have a fraction that rounding would carry up; the report must cut it off, so
        // 1700000123.9 becomes 1700000123.
        info.crash_tm = 1700000123.9;
        info.app_start_tm = 1700000000.99;
        info.app_ver = "1.0";
        info.app_SDK_ver = "2.5.0";
        info.addtionalInfo = PlistDictionary{{"pu", 0}};
        info.binaryImageList = std::move(images);
        info.backtraceList.push_back(PlistDictionary{{"rawBacktrace", std::move(frames)}, {"thread_name", "t"}, {"thread_id", 3}});
        return info;
    }
};

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, v);
    return text;
}

// Kept out of line so that it has an address of its own to look up.
__attribute__((noinline)) void knownFunction() { asm volatile(""); }

TEST(CrashRecord, ShrinksImagesMapsFramesAndRendersOutsideFramesWithoutASymbol) {
    Fixture f;
    // No frame falls into "unused", so it leaves the list, and "second" and "first" become images
    // 0 and 1. 0x5010 minus 0x5000 gives 0#0x10, and 0x1020 minus 0x1000 gives 1#0x20. 0x9999999
    // lies in no image, so it keeps its whole address under index 0.
    auto info = f.record({"0x5010", "0x9999999", "0x1020"},
                         {f.imageEntry("unused", 0x100000, 0x100000, 0x200000, "U-0"),
                          f.imageEntry("second", 0x5000, 0x5000, 0x6000, "U-2"),
                          f.imageEntry("first", 0x1000, 0x1000, 0x2000, std::nullopt)});
    info.prepare();
    auto report = info.render();
    ASSERT_TRUE(report);
    ASSERT_EQ(13u, report->size());
    EXPECT_EQ(1700000123, (*report)[0].toInteger());
    EXPECT_EQ(1700000000, (*report)[1].toInteger());
    EXPECT_EQ((PlistArray{"second,U-2,x86_64", "first,,x86_64"}), *(*report)[11].arrayValue());
    const auto& thread = *(*report)[5].arrayValue()->at(0).arrayValue();
    EXPECT_EQ(3, thread[0].toInteger());
    EXPECT_EQ("0#0x10#<redacted>\n0#0x9999999#<redacted>\n1#0x20#<redacted>\n", thread[2].toString());
    // No main UUID: the first remaining image's.
    EXPECT_EQ((PlistArray{"1.0", "2.5.0", "U-2"}), *(*report)[8].arrayValue());
}

TEST(CrashRecord, FramesOutsideEveryImageDoNotCostTheRecord) {
    Fixture f;
    auto info = f.record({"0x42"}, {});
    info.prepare();
    auto report = info.render();
    ASSERT_TRUE(report);
    EXPECT_EQ("0#0x42#<redacted>\n", (*report)[5].arrayValue()->at(0).arrayValue()->at(2).toString());
}

TEST(CrashRecord, NamesFramesOnlyFromTheSameBuild) {
    Fixture f;
    const auto address = reinterpret_cast<uint64_t>(&knownFunction);
    const auto text = platform::imageLoadedTextRange(f.self);
    // The two rounds differ only in the image's UUID, so a name in the second would show that the
    // address alone was enough to look it up.
    for (bool sameBuild : {true, false}) {
        auto info = f.record({hex(address)}, {f.imageEntry(f.self.name, f.self.slide, text.start, text.end,
                                                           sameBuild ? f.selfUUID : "00000000-0000-0000-0000-000000000000")});
        info.prepare();
        auto report = info.render();
        ASSERT_TRUE(report);
        const std::string frames = (*report)[5].arrayValue()->at(0).arrayValue()->at(2).toString();
        EXPECT_EQ(sameBuild, frames.find("knownFunction") != std::string::npos) << frames;
    }
}

TEST(CrashRecord, RenderNeedsItsRequiredValues) {
    Fixture f;
    auto info = f.record({"0x1"}, {});
    info.rpt_uuid.reset();
    EXPECT_FALSE(info.render());
    // A new record, since the old one lacks its rpt_uuid and would be refused for that reason
    // whatever the thread held.
    info = f.record({"0x1"}, {});
    info.backtraceList = {PlistDictionary{{"rawBacktrace", PlistArray{"0x1"}}}};  // no thread name
    info.prepare();
    EXPECT_FALSE(info.render());
}

TEST(CrashRecord, SavesAndLoadsAndDeletesWhatIsNotARecord) {
    qvtest::TempDir dir;
    Fixture f;
    auto info = f.record({"0x1"}, {f.imageEntry("a", 1, 2, 3, "U")});
    info.mainUUID = "M";
    ASSERT_TRUE(info.saveToFile(dir.file("1.crash")));
    auto loaded = _priv_RVSVexaCrashInfo::objectFromFile(dir.file("1.crash"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(info.dictionary(), loaded->dictionary());

    // Text that is not JSON, JSON that is not an object, and an object whose rpt_uuid is not a
    // string. Each must load as nothing and also be removed from disk.
    for (const char* bad : {"not json", "[1, 2]", R"({"rpt_uuid": {"null": null}})"}) {
        qvtest::writeFile(dir.file("bad.crash"), bad);
        EXPECT_FALSE(_priv_RVSVexaCrashInfo::objectFromFile(dir.file("bad.crash"))) << bad;
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.crash"))) << bad;
    }
}

TEST(CrashRecord, SymbolLinesHaveThePlatformShape) {
    // A known address stands in for a captured stack, so image, address and name can each be
    // checked after the line has passed through the parser.
    void* addresses[] = {reinterpret_cast<void*>(&knownFunction)};
    auto lines = rvs::RVSSymbolLines(addresses, 1);
    ASSERT_EQ(1u, lines.size());
    auto frame = _priv_RVSVexaBackTrace::frameFromRawLine(lines[0]);
    EXPECT_EQ(platform::mainImage()->name, frame.imageName);
    EXPECT_EQ(reinterpret_cast<uint64_t>(&knownFunction), frame.address);
    EXPECT_NE(std::string::npos, frame.symbol.find("knownFunction")) << lines[0];
}

}  // namespace
