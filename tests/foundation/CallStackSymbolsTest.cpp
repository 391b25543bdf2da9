// The calling thread's stack as symbol lines: numbered from the caller, each naming its
// image, its address and the symbol that holds it.
#include <gtest/gtest.h>

#include <regex>

#include "platform/foundation/NSThread.h"
#include "platform/image/Images.h"

namespace callstacksymbolstest {
namespace {

__attribute__((noinline)) std::vector<std::string> stackOfNamedCaller() {
    auto lines = NSThread::callStackSymbols();
    asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
    return lines;
}

TEST(CallStackSymbols, NamesTheCallerFirstWithImageAddressAndSymbol) {
    const auto lines = stackOfNamedCaller();
    ASSERT_GE(lines.size(), 3u);
    const std::regex shape(R"((\d+) +(\S+) +0x([0-9a-f]{16}) (.+) \+ (\d+))");
    std::smatch m;
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
        EXPECT_EQ(std::stoul(m[1]), i);
    }
    ASSERT_TRUE(std::regex_match(lines[0], m, shape));
    EXPECT_EQ(m[2], platform::mainImage()->name);
    EXPECT_NE(m[4].str().find("stackOfNamedCaller"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("NamesTheCallerFirstWithImageAddressAndSymbol"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace callstacksymbolstest
