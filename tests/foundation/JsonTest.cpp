/*
 * Checks JSON reading and writing in both forms, plain and typed. Text goes through the parser
 * into property list values and back, either by way of the NSJSONSerialization calls or the
 * functions beneath them. Failures come back as error values, so the tests look at the domain,
 * code or text of an error and expect no exception. The plain form loses the kind of dates and
 * bytes; the typed form keeps it, which the last test shows by a full round trip.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/NSJSONSerialization.h"

using namespace platform;

TEST(Json, BadInputsGiveErrorValues) {
    const std::string deep(100000, '[');
    // Besides broken structure, these include a leading zero, a number too large for a double,
    // bytes that are not UTF-8 (one outside a string, one inside) and an escape that JSON doesn't
    // have.
    const char* cases[] = {"",        "{",          "[1,]",           "{\"a\" 1}", "nul",        "01",
                           "1e999",   "\"\\u12\"",  "\"abc",          "[1 2]",     "{\"a\":1}x", "\xff\"",
                           "\"\xc3\"", "{1:2}",     "NaN",            "[\"\\x\"]"};
    for (std::string text : cases) {
        NSError error;
        PlistValue v = NSJSONSerialization::JSONObjectWithData(text, &error);
        EXPECT_TRUE(v.isNull()) << text;
        EXPECT_EQ(error.domain(), NSCocoaErrorDomain) << text;
        EXPECT_EQ(error.code(), NSPropertyListReadCorruptError) << text;
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    // The brackets balance, so depth is the one thing wrong with this text. The limit has to stop
    // it before the nesting can exhaust the stack.
    auto tooDeep = parseJson(deep + std::string(100000, ']'));
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_NE(tooDeep.error().localizedDescription().find("Nesting"), std::string::npos);
    // The limit itself is still allowed: exactly kJsonMaxDepth levels parse.
    EXPECT_TRUE(parseJson(std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']')).ok());
}

TEST(Json, NumbersKeepTheirKindAndNeverThrow) {
    NSError error;
    // "big" is 2^64 - 1, beyond the signed 64-bit range, so it becomes a double, while "max" just
    // fits and stays an integer. "d" is whole but written with a fraction, and stays a double.
    PlistValue v = NSJSONSerialization::JSONObjectWithData(
        R"({"i":42,"neg":-7,"max":9223372036854775807,"big":18446744073709551615,"d":2.0,"e":1.5e3})", &error);
    EXPECT_EQ(v["i"], PlistValue(42));
    EXPECT_EQ(v["neg"], PlistValue(-7));
    EXPECT_EQ(v["max"], PlistValue(INT64_MAX));
    ASSERT_TRUE(v["big"].isDouble());
    EXPECT_DOUBLE_EQ(*v["big"].doubleValue(), 18446744073709551615.0);
    EXPECT_TRUE(v["d"].isDouble());
    EXPECT_EQ(v["e"], PlistValue(1500.0));
    // A huge double reads as a saturated integer, not undefined behaviour.
    EXPECT_EQ(v["big"].toInteger(), INT64_MAX);
}

TEST(Json, FragmentsAndKeyOrder) {
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData("3"), PlistValue(3));
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData("\"x\""), PlistValue("x"));
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(PlistValue("x")), "\"x\"");
    // Keys come out in the order they were read, z before a, rather than sorted.
    auto parsed = parseJson(R"({"z":1,"a":2})");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(dumpJson(*parsed), R"({"z":1,"a":2})");
}

TEST(Json, WritesPlainAndPrettyAndRefusesNonFiniteNumbers) {
    // Two kinds have no JSON counterpart: bytes are written as base64 and a date as its number of
    // milliseconds, here 1500.
    PlistValue v = PlistDictionary{{"b", Bytes{'h', 'i'}}, {"d", Date{1500}}, {"n", nullptr}, {"x", PlistArray{1, 2.5}}};
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(v), R"({"b":"aGk=","d":1500,"n":null,"x":[1,2.5]})");
    EXPECT_NE(NSJSONSerialization::dataWithJSONObject(v, NSJSONWritingPrettyPrinted).find("\n  \"b\": \"aGk=\""),
              std::string::npos);

    NSError error;
    PlistValue bad = PlistArray{std::numeric_limits<double>::quiet_NaN()};
    // A failed write returns an empty string, so the error is what tells the cause.
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(bad, 0, &error), "");
    EXPECT_EQ(error.code(), NSPropertyListWriteInvalidError);
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(bad));
    // A bare string is not a valid top-level object here, although dataWithJSONObject does write
    // one, as the test above shows.
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(PlistValue("fragment")));
    // Text that is not UTF-8 is written with replacement characters, not an exception.
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(PlistValue(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

TEST(Json, TypedFormRoundTripsEveryKind) {
    PlistValue v = PlistDictionary{
        {"int", 3},          {"real", 3.0},
        {"bool", true},      {"text", "文字"},
        {"data", Bytes{0, 1, 255}},
        {"date", Date{-5}},  {"null", nullptr},
        {"inf", std::numeric_limits<double>::infinity()},
        {"nested", PlistArray{PlistDictionary{{"k", PlistArray{}}}, Bytes{}}}};
    // Goes through text and not just through the typed value, so that infinity, the negative date
    // and the empty containers must all survive being written and parsed.
    auto back = parseJson(dumpJson(typedJsonFromPlist(v)));
    ASSERT_TRUE(back.ok());
    auto decoded = plistFromTypedJson(*back);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, v);
    EXPECT_TRUE((*decoded)["int"].isInteger());
    EXPECT_TRUE((*decoded)["real"].isDouble());

    // Each text is valid JSON but breaks the typed form: a fraction as integer, data that is not
    // base64, two keys in one wrapper, a bare array, an unknown kind inside an array, and a date
    // that is no number.
    const char* untyped[] = {R"({"integer":1.5})", R"({"data":"@@@@"})", R"({"string":1,"x":2})", R"([1])",
                             R"({"array":[{"bogus":1}]})", R"({"date":"soon"})"};
    for (const char* text : untyped) {
        auto decodedBad = plistFromTypedJson(*parseJson(text));
        ASSERT_FALSE(decodedBad.ok()) << text;
        EXPECT_EQ(decodedBad.error().code(), NSPropertyListReadCorruptError);
    }
}

