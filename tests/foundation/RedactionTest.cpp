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
        {"Cookie: lang=zh; sid=abc", "Cookie: ***"},
        {"Accept: */*; token=abc; lang=zh", "Accept: */*; token=***; lang=zh"},
        {"{\n    passwd = 0123;\n    code = u1;\n}", "{\n    passwd = ***;\n    code = u1;\n}"},
        {"{\n    token = \"a b\";\n}", "{\n    token = \"***\";\n}"},
        // names whose parts are secret, in any case and spelling
        {"access_token=a1&api_key=a2&client_secret=a3&sessionid=a4&Signature=a5&page=2",
         "access_token=***&api_key=***&client_secret=***&sessionid=***&Signature=***&page=2"},
        {"accessToken=a&X-Amz-Signature=b&APIKey=c&sig=d&sid=e&apiKey2=f&credentials=g&SESSION_ID=h",
         "accessToken=***&X-Amz-Signature=***&APIKey=***&sig=***&sid=***&apiKey2=***&credentials=***&SESSION_ID=***"},
        {"X-Auth-Token: t1\r\nWWW-Authenticate: Bearer realm=\"r\"\r\nX-Api-Key: k\r\nAge: 3",
         "X-Auth-Token: ***\r\nWWW-Authenticate: ***\r\nX-Api-Key: ***\r\nAge: 3"},
        {"/p;jsessionid=J1", "/p;jsessionid=***"},
        // compounds written as one word, beside names that only contain a secret word
        {"apikey=a&APIKEY=b&accesstoken=c&authtoken=d&clientsecret=e&refreshtoken=f&privatekey=g&passcode=h"
         "&errorCode=7&keyword=k",
         "apikey=***&APIKEY=***&accesstoken=***&authtoken=***&clientsecret=***&refreshtoken=***&privatekey=***"
         "&passcode=***&errorCode=7&keyword=k"},
        // a fragment, user-info, and both inside an encoded return address
        {"https://h/cb#access_token=abc&state=s", "https://h/cb#access_token=***&state=s"},
        {"https://bob:pw@h.example/p?x=1 and ftp://anon@f.example", "https://h.example/p?x=1 and ftp://f.example"},
        {"https://a@b:c@h/", "https://h/"},
        {"next=https%3A%2F%2Fbob%3Apw%40h%2Fcb%3Fsig%3Ds1%26x%3D1", "next=https%3A%2F%2Fh%2Fcb%3Fsig%3D***%26x%3D1"},
    };
    for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.text), c.expected) << c.text;
}

TEST(Redaction, AMaskedTextWithoutUserInfoMarksMasksToItself) {
    for (const char* text : {
             "https://bob:pw@h.example/p?token=abc&x=1#sig=s",
             "next=https%3A%2F%2Fbob%3Apw%40h%2Fcb%3Fsig%3Ds1%26x%3D1",
             R"({"token":"t\"1","pwd" : 12345,"n":{"authkey":"k"}})",
             R"(body={\"password\":\"s3cret\",\"x\":1})",
             "Token: a b  \r\nCookie: sid=1\r\nHost: auth:8080",
             "token=\"never closed",
             "token=\\\"never closed",
             "x://token=a/b;c and https://h/?pwd=a/b?c",
             "tok://a@en=5 %3A%2F%2Fu%40token%3Dab",
             "k=v&token=%zz&pwd=&sig= x&accessToken=%26",
         }) {
        const std::string masked = redactSecrets(text);
        ASSERT_EQ(masked.find('@'), std::string::npos) << masked;
        EXPECT_EQ(redactSecrets(masked), masked) << text;
    }
}

TEST(Redaction, LeavesOtherTextAlone) {
    for (const char* text : {
             "errorCode=7&keyword=x&monkey=1&mytoken=2&tokens=3&passive=4&design=5",
             R"({"errorCode":404,"keyword":"k","tokenizer":"x"})",
             "https://h/api/auth/token.json?code=u1",  // "token" in a path is no pair
             "https://auth.example.com:8443/login and http://session:8080/",  // hosts and ports
             "https://h.example/p?mail=a@b.example",  // "@" after the authority
             "token= &pwd=",                           // nothing to mask
             "the token expired; password reset sent",
             "中文 token",
             "",
         }) {
        EXPECT_EQ(redactSecrets(text), text);
    }
}

TEST(Redaction, NamesAreSecretByTheirParts) {
    const struct {
        const char* name;
        bool secret;
    } cases[] = {
        {"access_token", true}, {"api_key", true},       {"client_secret", true}, {"sessionid", true},
        {"Signature", true},    {"X-Auth-Token", true},  {"Proxy-Authorization", true}, {"X-Api-Key", true},
        {"Set-Cookie", true},   {"WWW-Authenticate", true}, {"userPassword", true}, {"PASSWD", true},
        {"pwd", true},          {"authkey", true},       {"randomCode", true},    {"_QV_AUTH_TOKEN", true},
        {"db.credential", true}, {"XApiKey", true},      {"tokenType", true},     {"JSESSIONID", true},
        {"errorCode", false},   {"keyword", false},      {"monkey", false},       {"tokens", false},
        {"mytoken", false},     {"authors", false},      {"Content-Type", false}, {"Location", false},
        {"", false},            {"_-.", false},
        // The shortest and longest parts and the whole names, in any case.
        {"SIG", true},          {"x-Sid", true},         {"AUTHORIZATION", true}, {"Proxy_AUTHENTICATE", true},
        {"RANDOMCODE", true},   {"PhpSessId", true},     {"AuthKey", true},       {"jSessionId", true},
        {"my.CREDENTIALS", true}, {"KEY", true},         {"Pass2", true},
        // Compounds written as one word, which no change of case splits.
        {"apikey", true},       {"APIKEY", true},        {"accesstoken", true},   {"authtoken", true},
        {"clientsecret", true}, {"refreshtoken", true},  {"privatekey", true},    {"passcode", true},
        {"X-APIKEY", true},     {"user_passcode", true}, {"ACCESSTOKEN", true},   {"idtoken", true},
        // Plurals of the parts that name secret values, compounds of a known first word, and
        // the one-time and signed tokens; another first word or a doubled "s" stays readable.
        {"api_keys", true},     {"apikeys", true},       {"passwords", true},     {"secrets", true},
        {"accesstokens", true}, {"csrftoken", true},     {"XSRFTOKEN", true},     {"devicetoken", true},
        {"usertoken", true},    {"pushtoken", true},     {"oauth_verifier", true}, {"otp", true},
        {"jwt", true},          {"X-JWT-Assertion", true}, {"user_otp", true},    {"ClientSecrets", true},
        {"turnkey", false},     {"passwordss", false},   {"apis", false},         {"userid", false},
        // One letter more or less than a secret part, or a like first letter.
        {"authenticates", false}, {"credentialss", false}, {"si", false},       {"ke", false},
        {"tokn", false},        {"Cookies", false},      {"randomCodes", false},  {"phpsess", false},
        // Bytes outside ASCII belong to the part they touch.
        {"\xc3\xa9token", false}, {"\xc3\xa9_token", true}, {"t\xc3\xb6ken", false},
        // Plural tokens after a compound's first word, and parts that name a secret together.
        {"accessTokens", true}, {"access_tokens", true}, {"deviceTokens", true}, {"push_tokens", true},
        {"refresh_tokens", true}, {"my_tokens", false},  {"oauthVerifier", true}, {"OAuth-Verifier", true},
        {"verifier", false},    {"appVersion", false},   {"totp", true},          {"user_totp", true},
        {"mfaCode", true},      {"MFA_CODE", true},      {"verification_code", true}, {"verificationCode", true},
        {"pinCode", true},      {"otpCode", true},       {"errorCode", false},    {"verification", false},
        {"mfa", false},         {"code", false},
        // A pin is secret as a whole name only: no part of another word, nor a map's pin.
        {"pin", true},          {"PIN", true},           {"pinyin", false},       {"spinner", false},
        {"shipping", false},    {"mapping", false},      {"mapPin", false},       {"pins", false},
        // Settings of a secret, not its value; a collection's sort keys.
        {"otpDigits", false},   {"otp_length", false},   {"jwtAlgorithm", false}, {"sortKeys", false},
        {"sort_key", false},    {"passwordLength", false}, {"otp_length_token", true}, {"sortKeysSecret", true},
    };
    // Asked again, in the other order: a name asked lately must not take another's answer.
    for (const auto& c : cases) EXPECT_EQ(isSecretKey(c.name), c.secret) << c.name;
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) EXPECT_EQ(isSecretKey(c->name), c->secret) << c->name;
    EXPECT_EQ(redactedValue("X-Api-Key", "k1"), "***");
    EXPECT_EQ(redactedValue("Location", "https://u:p@h/next?token=t&page=2"), "https://h/next?token=***&page=2");
    EXPECT_EQ(redactedValue("Accept", "*/*"), "*/*");
}

TEST(Redaction, MasksSecretKeysOfNestedDictionaries) {
    PlistValue v(PlistDictionary{
        {"token", "abc"},
        {"Password", 1234},
        {"user", PlistDictionary{{"authkey", "k"}, {"name", "n"}}},
        {"urls", PlistArray{"https://h/?pwd=x&a=1", 7}},
        {"tokenCount", 3},
        {"tokens", "t"},
    });
    PlistValue expected(PlistDictionary{
        {"token", "***"},
        {"Password", "***"},
        {"user", PlistDictionary{{"authkey", "***"}, {"name", "n"}}},
        {"urls", PlistArray{"https://h/?pwd=***&a=1", 7}},
        {"tokenCount", "***"},
        {"tokens", "t"},
    });
    EXPECT_EQ(redactSecretsInPlist(v), expected);
}
