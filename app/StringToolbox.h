// The text toolbox of the utility library: string helpers, digests and Base64,
// whole-text pattern checks, and a dictionary's pass through JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"

// Indices and lengths count UTF-16 units, as the platform's strings do.
namespace NSString_Utilities {
bool isBlank(std::string_view s);  // empty or only white space and line breaks
bool isValid(std::string_view s);  // not blank and not "(null)"
std::string removeWhiteSpacesFromString(std::string_view s);  // trimmed at both ends
int64_t countNumberOfWords(std::string_view s);
bool containsString(std::string_view s, std::string_view part);  // "" is contained in nothing
bool isBeginsWith(std::string_view s, std::string_view prefix);
bool isEndssWith(std::string_view s, std::string_view suffix);
std::string replaceCharcter(std::string_view s, std::string_view from, std::string_view to);  // every occurrence
// Units [from, to); "" when the range does not lie inside the text.
std::string getSubstringFrom(std::string_view s, int64_t from, int64_t to);
std::string addString(std::string_view s, std::string_view tail);
std::string removeSubString(std::string_view s, std::string_view part);  // the first occurrence
bool containsOnlyLetters(std::string_view s);
bool containsOnlyNumbers(std::string_view s);
bool containsOnlyNumbersAndLetters(std::string_view s);
bool isInThisarray(std::string_view s, const std::vector<std::string>& array);
std::string getStringFromArray(const std::vector<std::string>& array);  // joined with single spaces
std::vector<std::string> getArray(std::string_view s);                  // split at single spaces
std::string getMyApplicationVersion();  // "<short version>.<build>"
std::string getMyApplicationName();     // the display name
std::string convertToData(std::string_view s);  // UTF-8 bytes
std::optional<std::string> getStringFromData(std::string_view data);  // nullopt unless UTF-8
bool isValidEmail(std::string_view s);
bool isVAlidPhoneNumber(std::string_view s);
bool isValidUrl(std::string_view s);
}  // namespace NSString_Utilities

// Digests of the UTF-8 bytes as lower-case hexadecimal.
namespace NSString_security {
std::string stringByMD5(std::string_view s);
std::string stringBySHA1(std::string_view s);
}  // namespace NSString_security

namespace NSString_Digest {
std::string do32MD5(std::string_view s);
std::string do16MD5(std::string_view s);  // digits 9 to 24 of the 32
std::string doSha1(std::string_view s);
std::string doBase64(std::string_view s);
std::optional<std::string> decodeBase64(std::string_view s);  // nullopt for bad Base64
}  // namespace NSString_Digest

// Whole-text pattern checks.
namespace NSObject_checkTool {
bool baseCheckForRegEx(const std::string& pattern, std::string_view data);
bool checkForEmail(std::string_view s);
bool checkForMobilePhoneNo(std::string_view s);  // 11 digits beginning with 1
bool checkForPhoneNo(std::string_view s);        // area code, "-", 7 or 8 digits
bool checkForIdCard(std::string_view s);         // 15 digits, or 17 digits and a digit or X
bool checkForPasswordWithShortest(int shortest, int longest, std::string_view password);  // letters and digits
bool checkForNumberAndCase(std::string_view s);  // letters and digits only
bool checkForLowerCase(std::string_view s);
bool checkForUpperCase(std::string_view s);
bool checkForLowerAndUpperCase(std::string_view s);
bool checkForSpecialChar(std::string_view s);    // none of the characters that break a URL query
bool checkForNumber(std::string_view s);
bool checkForNumberWithLength(int length, std::string_view s);
}  // namespace NSObject_checkTool

namespace NSDictionary_ToJson {
// The dictionary after being written as JSON and read back: an equal
// collection; nullopt when it cannot be written (a number that is not finite).
std::optional<platform::PlistDictionary> toJson(const platform::PlistDictionary& dictionary);
}  // namespace NSDictionary_ToJson
