// A text that many records carry, shared rather than copied into each: trace items and
// aggregate rows, made once per traced call or screen phase.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace rvs {

// A text shared by the records that carry it rather than copied into each: a hook's names
// are made once per class and method, and two heap copies per traced call cost more
// than the rest of the item. Reads as the std::string it holds.
class RVSSharedText {
public:
    RVSSharedText() = default;
    RVSSharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    RVSSharedText(const char* text) : RVSSharedText(std::string(text)) {}
    // A text inside an object that `owner` keeps alive; an owner without a count (a text
    // that lives as long as the process) is shared with no count either.
    template <class Owner>
    RVSSharedText(const std::shared_ptr<Owner>& owner, const std::string& text) : text_(owner, &text) {}

    const std::string& str() const { return text_ ? *text_ : empty(); }
    operator const std::string&() const { return str(); }

    friend bool operator==(const RVSSharedText& a, const RVSSharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const RVSSharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const RVSSharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const RVSSharedText& text) { return out << text.str(); }

private:
    static const std::string& empty() {
        static const std::string& none = *new std::string;
        return none;
    }
    std::shared_ptr<const std::string> text_;
};

}  // namespace rvs
