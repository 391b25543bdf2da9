// TextUtil: UTF-8 validation and the UTF-16 view of text (lengths and ranges in
// UTF-16 code units, as the platform's strings count them), trimming, case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Well-formed UTF-8: no overlong forms, surrogates, or code points above U+10FFFF.
bool isValidUtf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view text);

// Conversions; ill-formed input and lone surrogates become U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);

// Length in UTF-16 code units: "abc" 3, "中文" 2, an emoji 2.
size_t utf16Length(std::string_view text);
// Units [start, start + length) clamped to the text; a surrogate pair cut in
// half leaves U+FFFD in its place.
std::string utf16Substring(std::string_view text, size_t start, size_t length = std::u16string::npos);

// Without leading and trailing white space and line breaks (ASCII and Unicode
// ones such as U+3000 and U+00A0).
std::string trimWhitespace(std::string_view text);

// Comparison with ASCII letters folded: < 0, 0, > 0.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && caseInsensitiveCompare(a, b) == 0;
}

}  // namespace platform
