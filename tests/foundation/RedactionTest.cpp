#include "platform/foundation/Redaction.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Redaction, MasksEverySecretValueInUrlsBodiesAndHeaders) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        // queries and forms
        {"https://h/api/auth/token.json?code=u1&device=D&pwd=5f4dcc3b5aa765d61d8327deb882cf99",
         "https://h/api/auth/token.json?code=u1&device=D&pwd=***"},
        {"/device.do?deviceId=X&authkey=k-1%2B2&clientId=c", "/device.do?deviceId=X&authkey=***&clientId=c"},
        {"https://h/save?action=hi&_qv_auth_token=abc#frag", "https://h/save?action=hi&_qv_auth_token=***#frag"},
        {"token=a&TOKEN=b&Password=c&passwd=d", "token=***&TOKEN=***&Password=***&passwd=***"},
        {"https://c/uploadMobileData?version=2.2.1&token=T0K", "https://c/uploadMobileData?version=2.2.1&token=***"},
        // alarm short keys: in a link and in the lookups
        {"openURL: qvmo://alarm?key=Nab12&from=sms", "openURL: qvmo://alarm?key=***&from=sms"},
        {"/smsparam?randomCode=x9Q", "/smsparam?randomCode=***"},
        // a URL carried percent-encoded inside another URL's query
        {"next=https%3A%2F%2Fh%2F%3Ftoken%3Dabc%26b%3D1", "next=https%3A%2F%2Fh%2F%3Ftoken%3D***%26b%3D1"},
        // JSON, plain and escaped inside a string, strings with escaped quotes, numbers
        {R"({"status":200,"data":{"token":"t\"1","authkey":"k","name":"n"}})",
         R"({"status":200,"data":{"token":"***","authkey":"***","name":"n"}})"},
        {R"({"pwd" : 12345, "code": "u"})", R"({"pwd" : ***, "code": "u"})"},
        {R"(body={\"password\":\"s3cret\",\"x\":1})", R"(body={\"password\":\"***\",\"x\":1})"},
        // header lines, cookies and dictionary texts
        {"Token: abc def\r\nHost: h", "Token: ***\r\nHost: h"},
        {"Cookie: token=abc; lang=zh", "Cookie: token=***; lang=zh"},
        {"{\n    passwd = 0123;\n    code = u1;\n}", "{\n    passwd = ***;\n    code = u1;\n}"},
        {"{\n    token = \"a b\";\n}", "{\n    token = \"***\";\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.text), c.expected) << c.text;
}

TEST(Redaction, LeavesOtherTextAlone) {
    for (const char* text : {
             "tokenType=bearer&pwdHint=first pet&access_token_count=3",
             "keyword=x&monkey=1&X-License-Key: y",
             R"({"tokenType":"bearer","mytoken":"x","token_id":5})",
             "https://h/api/auth/token.json?code=u1",  // "token" in a path is no pair
             "token= &pwd=",                           // nothing to mask
             "the token expired; password reset sent",
             "中文 token",
             "",
         }) {
        EXPECT_EQ(redactSecrets(text), text);
    }
}

TEST(Redaction, MasksSecretKeysOfNestedDictionaries) {
    PlistValue v(PlistDictionary{
        {"token", "abc"},
        {"Password", 1234},
        {"user", PlistDictionary{{"authkey", "k"}, {"name", "n"}}},
        {"urls", PlistArray{"https://h/?pwd=x&a=1", 7}},
        {"tokenType", "bearer"},
    });
    PlistValue expected(PlistDictionary{
        {"token", "***"},
        {"Password", "***"},
        {"user", PlistDictionary{{"authkey", "***"}, {"name", "n"}}},
        {"urls", PlistArray{"https://h/?pwd=***&a=1", 7}},
        {"tokenType", "bearer"},
    });
    EXPECT_EQ(redactSecretsInPlist(v), expected);
    EXPECT_TRUE(isSecretKey("_QV_AUTH_TOKEN"));
    EXPECT_FALSE(isSecretKey("tokens"));
}
