#include "app/StringToolbox.h"

#include <cctype>
#include <regex>

#include "app/QuvarelTool.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/TextUtil.h"

namespace NSString_Utilities {
namespace {

bool allOf(std::string_view s, bool (*accept)(unsigned char)) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!accept(c)) return false;
    return true;
}
bool isLetter(unsigned char c) { return std::isalpha(c) != 0; }
bool isDigit(unsigned char c) { return std::isdigit(c) != 0; }
bool isLetterOrDigit(unsigned char c) { return std::isalnum(c) != 0; }

std::string infoText(const char* key) {
    const auto& info = NSBundle::mainBundle().infoDictionary();
    auto it = info.find(key);
    const std::string* text = it == info.end() ? nullptr : it->second.stringValue();
    return text ? *text : std::string();
}

}  // namespace

bool isBlank(std::string_view s) { return platform::trimWhitespace(s).empty(); }
bool isValid(std::string_view s) { return !isBlank(s) && s != "(null)"; }
std::string removeWhiteSpacesFromString(std::string_view s) { return std::string(platform::trimWhitespace(s)); }

int64_t countNumberOfWords(std::string_view s) {
    int64_t words = 0;
    bool inWord = false;
    for (unsigned char c : s) {
        bool blank = std::isspace(c) != 0;
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    return words;
}

bool containsString(std::string_view s, std::string_view part) {
    return !part.empty() && s.find(part) != std::string_view::npos;
}
bool isBeginsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool isEndssWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string replaceCharcter(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    for (size_t at; (at = s.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        out.append(s.substr(start, at - start));
        out.append(to);
    }
    out.append(s.substr(start));
    return out;
}

std::string getSubstringFrom(std::string_view s, int64_t from, int64_t to) {
    int64_t length = static_cast<int64_t>(platform::utf16Length(s));
    if (from < 0 || to < from || to > length) return {};
    return platform::utf16Substring(s, static_cast<size_t>(from), static_cast<size_t>(to - from));
}

std::string addString(std::string_view s, std::string_view tail) { return std::string(s).append(tail); }

std::string removeSubString(std::string_view s, std::string_view part) {
    size_t at = part.empty() ? std::string_view::npos : s.find(part);
    if (at == std::string_view::npos) return std::string(s);
    return std::string(s.substr(0, at)).append(s.substr(at + part.size()));
}

bool containsOnlyLetters(std::string_view s) { return allOf(s, isLetter); }
bool containsOnlyNumbers(std::string_view s) { return allOf(s, isDigit); }
bool containsOnlyNumbersAndLetters(std::string_view s) { return allOf(s, isLetterOrDigit); }

bool isInThisarray(std::string_view s, const std::vector<std::string>& array) {
    for (const auto& item : array)
        if (item == s) return true;
    return false;
}

std::string getStringFromArray(const std::vector<std::string>& array) {
    std::string out;
    for (size_t i = 0; i < array.size(); ++i) out.append(i ? " " : "").append(array[i]);
    return out;
}

std::vector<std::string> getArray(std::string_view s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = s.find(' ', start)) != std::string_view::npos; start = at + 1)
        out.emplace_back(s.substr(start, at - start));
    out.emplace_back(s.substr(start));
    return out;
}

std::string getMyApplicationVersion() {
    return infoText("CFBundleShortVersionString") + "." + infoText("CFBundleVersion");
}
std::string getMyApplicationName() { return infoText("CFBundleDisplayName"); }
std::string convertToData(std::string_view s) { return std::string(s); }
std::optional<std::string> getStringFromData(std::string_view data) {
    if (!platform::isValidUtf8(data)) return std::nullopt;
    return std::string(data);
}

bool isValidEmail(std::string_view s) { return QuvarelTool::isValidateEmail(std::string(s)); }
bool isVAlidPhoneNumber(std::string_view s) { return NSObject_checkTool::checkForMobilePhoneNo(s); }
bool isValidUrl(std::string_view s) {
    return NSObject_checkTool::baseCheckForRegEx(R"((https?)://[A-Za-z0-9.-]+(:[0-9]+)?(/[^\s]*)?)", s);
}

}  // namespace NSString_Utilities

namespace NSString_security {
std::string stringByMD5(std::string_view s) { return platform::md5Hex(s); }
std::string stringBySHA1(std::string_view s) { return platform::sha1Hex(s); }
}  // namespace NSString_security

namespace NSString_Digest {
std::string do32MD5(std::string_view s) { return platform::md5Hex(s); }
std::string do16MD5(std::string_view s) { return platform::md5Hex(s).substr(8, 16); }
std::string doSha1(std::string_view s) { return platform::sha1Hex(s); }
std::string doBase64(std::string_view s) { return platform::base64Encode(s); }
std::optional<std::string> decodeBase64(std::string_view s) { return platform::base64Decode(s); }
}  // namespace NSString_Digest

namespace NSObject_checkTool {

bool baseCheckForRegEx(const std::string& pattern, std::string_view data) {
    try {
        return std::regex_match(data.begin(), data.end(), std::regex(pattern));
    } catch (const std::regex_error&) {
        return false;
    }
}

bool checkForEmail(std::string_view s) { return NSString_Utilities::isValidEmail(s); }
bool checkForMobilePhoneNo(std::string_view s) { return baseCheckForRegEx("1[0-9]{10}", s); }
bool checkForPhoneNo(std::string_view s) { return baseCheckForRegEx("0[0-9]{2,3}-[0-9]{7,8}", s); }
bool checkForIdCard(std::string_view s) { return baseCheckForRegEx("[0-9]{15}|[0-9]{17}[0-9Xx]", s); }
bool checkForPasswordWithShortest(int shortest, int longest, std::string_view password) {
    if (shortest < 0 || longest < shortest) return false;
    return baseCheckForRegEx("[A-Za-z0-9]{" + std::to_string(shortest) + "," + std::to_string(longest) + "}",
                             password);
}
bool checkForNumberAndCase(std::string_view s) { return baseCheckForRegEx("[A-Za-z0-9]+", s); }
bool checkForLowerCase(std::string_view s) { return baseCheckForRegEx("[a-z]+", s); }
bool checkForUpperCase(std::string_view s) { return baseCheckForRegEx("[A-Z]+", s); }
bool checkForLowerAndUpperCase(std::string_view s) { return baseCheckForRegEx("[a-zA-Z]+", s); }
bool checkForSpecialChar(std::string_view s) { return baseCheckForRegEx(R"([^%&',;=?$#+"\\]*)", s); }
bool checkForNumber(std::string_view s) { return baseCheckForRegEx("[0-9]+", s); }
bool checkForNumberWithLength(int length, std::string_view s) {
    if (length < 0) return false;
    return baseCheckForRegEx("[0-9]{" + std::to_string(length) + "}", s);
}

}  // namespace NSObject_checkTool

namespace NSDictionary_ToJson {

std::optional<platform::PlistDictionary> toJson(const platform::PlistDictionary& dictionary) {
    NSError error;
    std::string text = NSJSONSerialization::dataWithJSONObject(platform::PlistValue(dictionary),
                                                               NSJSONWritingPrettyPrinted, &error);
    if (text.empty()) return std::nullopt;
    auto back = NSJSONSerialization::JSONObjectWithData(text, &error);
    if (const auto* d = back.dictionaryValue()) return *d;
    return std::nullopt;
}

}  // namespace NSDictionary_ToJson
