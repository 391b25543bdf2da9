/*
 * Checks that reading a nested PlistValue is lenient: a lookup through a missing key gives null,
 * and number reads convert or fall back.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PlistValue, NestedLookupAndLenientNumbers) {
    PlistValue v = PlistDictionary{{"a", PlistArray{1, 2.5, "x"}}, {"b", true}, {"c", PlistDictionary{{"d", 7}}}};
    EXPECT_EQ(v["c"]["d"].toInteger(), 7);
    EXPECT_TRUE(v["missing"]["deeper"].isNull());
    EXPECT_EQ(v["b"].toInteger(), 1);
    const PlistArray* a = v["a"].arrayValue();
    ASSERT_NE(a, nullptr);
    // 2.5 read as an integer drops its fraction.
    EXPECT_EQ((*a)[1].toInteger(), 2);
    EXPECT_EQ((*a)[2].toDouble(-1), -1);
    EXPECT_EQ((*a)[2].toString(), "x");
    EXPECT_EQ(v, PlistValue(PlistDictionary{{"a", PlistArray{1, 2.5, "x"}}, {"b", true}, {"c", PlistDictionary{{"d", 7}}}}));
}
