// The page scan reads the HTML once from its start, as a browser's tokenizer does, keeping
// only what decides the scripts. Every look-up goes through a counted helper (find, is,
// startsAt, trimmed, lowered) and every loop over bytes counts its steps, so the count is what
// the scan did, library calls included; a scan adds it to the process's total once, at its end.
#include "platform/ui/WebPageScan.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/net/NSURL.h"

namespace platform::ui {
namespace {

std::atomic<uint64_t> gScanWork{0};

constexpr size_t npos = std::string_view::npos;

bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Elements whose content is text or inert to a browser with scripting on: a <script>
// there is no script.
constexpr std::string_view kHoldNoScripts[] = {"style",   "textarea", "title",    "xmp",     "iframe",
                                               "noembed", "noframes", "noscript", "template"};

// The JavaScript MIME types browsers run, matched whole: a type with parameters is none.
constexpr std::string_view kJavaScriptTypes[] = {
    "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
    "text/ecmascript", "text/javascript", "text/javascript1.0", "text/javascript1.1", "text/javascript1.2",
    "text/javascript1.3", "text/javascript1.4", "text/javascript1.5", "text/jscript", "text/livescript",
    "text/x-ecmascript", "text/x-javascript"};

// A start tag as a browser's tokenizer reads it, with the attributes a script is read by
// (values as written, viewed in the page); of one named twice the first counts.
struct StartTag {
    std::string_view name;  // lower case
    std::optional<std::string_view> type, language, src;
    size_t end = 0;         // just past its '>'
    bool complete = false;  // false: the text ended inside it
};

class Scanner {
public:
    Scanner(std::string_view html, const std::shared_ptr<NSURL>& base, std::stop_token stop)
        : html_(html), base_(base), stop_(std::move(stop)) {
        low_.resize(html.size());
        std::transform(html.begin(), html.end(), low_.begin(), lowerAscii);
        work_ += html.size();
    }

    PageScan run();
    uint64_t work() const { return work_; }

private:
    // text.find(c, from), counted as the bytes it passed.
    size_t find(std::string_view text, char c, size_t from) {
        if (from >= text.size()) return npos;
        const size_t at = text.find(c, from);
        work_ += (at == npos ? text.size() : at + 1) - from;
        return at;
    }
    // text.find(needle, from), counted as done: the search for its first byte, then a
    // comparison at each place that byte is found.
    size_t find(std::string_view text, std::string_view needle, size_t from) {
        for (size_t at = from; (at = find(text, needle[0], at)) != npos; ++at) {
            work_ += needle.size();
            if (text.substr(at, needle.size()) == needle) return at;
        }
        return npos;
    }
    // Whether the page holds `literal` at `at`.
    bool startsAt(size_t at, std::string_view literal) {
        work_ += literal.size();
        return at <= html_.size() && html_.substr(at).starts_with(literal);
    }
    // Whether `text` is `literal`: the lengths, then the bytes when they match.
    bool is(std::string_view text, std::string_view literal) {
        ++work_;
        if (text.size() != literal.size()) return false;
        work_ += literal.size();
        return text == literal;
    }
    std::string_view trimmed(std::string_view text) {
        size_t begin = 0;
        size_t end = text.size();
        while (begin < end && isHTMLSpace(text[begin])) ++begin;
        while (end > begin && isHTMLSpace(text[end - 1])) --end;
        work_ += begin + (text.size() - end) + 1;
        return text.substr(begin, end - begin);
    }
    std::string lowered(std::string_view text) {
        std::string lower(text.size(), '\0');
        std::transform(text.begin(), text.end(), lower.begin(), lowerAscii);
        work_ += text.size();
        return lower;
    }
    std::string copied(std::string_view text) {
        work_ += text.size();
        return std::string(text);
    }

    // Just past the '>' of the markup that starts at `at`; the text's end when there is none.
    size_t pastClose(size_t at) {
        const size_t close = find(html_, '>', at);
        return close == npos ? html_.size() : close + 1;
    }
    size_t pastComment(size_t at);
    StartTag readStartTag(size_t at);
    void keepFirst(StartTag& tag, std::string_view name, std::string_view value);
    size_t findEndTag(std::string_view name, size_t from);
    bool holdsNoScripts(std::string_view name);
    bool isClassicScript(const StartTag& tag);
    std::shared_ptr<NSURL> resolved(std::string_view address);

    const std::string_view html_;
    std::string low_;  // html_ in lower case (ASCII), byte for byte
    const std::shared_ptr<NSURL>& base_;
    const std::stop_token stop_;
    uint64_t work_ = 0;
    size_t addressesResolved_ = 0;
};

// Just past the comment that opens at `at` ("<!--"), as browsers end one: "-->", "--!>",
// or at once for "<!-->" and "<!--->"; the text's end when it never closes.
size_t Scanner::pastComment(size_t at) {
    const size_t body = at + 4;
    if (startsAt(body, ">")) return body + 1;
    if (startsAt(body, "->")) return body + 2;
    for (size_t i = body; (i = find(html_, "--", i)) != npos; ++i) {
        if (startsAt(i + 2, ">")) return i + 3;
        if (startsAt(i + 2, "!>")) return i + 4;
    }
    return html_.size();
}

// `at` is the '<' of a start tag (a letter follows). Each loop moves forward over the tag
// one byte a step, and no byte is read twice but where a value's '=' is looked for past
// spaces, which the next step then starts after.
StartTag Scanner::readStartTag(size_t at) {
    StartTag tag;
    const size_t n = html_.size();
    auto endsName = [&](size_t i) { return isHTMLSpace(html_[i]) || html_[i] == '/' || html_[i] == '>'; };
    size_t i = at + 1;
    while (i < n && !endsName(i)) ++i;
    work_ += i - at;
    tag.name = std::string_view(low_).substr(at + 1, i - at - 1);
    for (;;) {
        const size_t attributeStart = i;
        while (i < n && (isHTMLSpace(html_[i]) || html_[i] == '/')) ++i;
        work_ += i - attributeStart + 1;
        if (i >= n || stop_.stop_requested()) return tag;
        if (html_[i] == '>') {
            tag.end = i + 1;
            tag.complete = true;
            return tag;
        }
        const size_t nameStart = i++;  // a '=' first belongs to the name
        while (i < n && !endsName(i) && html_[i] != '=') ++i;
        const std::string_view name = std::string_view(low_).substr(nameStart, i - nameStart);
        std::string_view value;
        size_t after = i;
        while (after < n && isHTMLSpace(html_[after])) ++after;
        if (after < n && html_[after] == '=') {
            i = after + 1;
            while (i < n && isHTMLSpace(html_[i])) ++i;
            if (i < n && (html_[i] == '"' || html_[i] == '\'')) {
                const size_t close = find(html_, html_[i], i + 1);
                if (close == npos) {
                    work_ += i - nameStart;
                    return tag;
                }
                value = html_.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const size_t valueStart = i;
                while (i < n && !isHTMLSpace(html_[i]) && html_[i] != '>') ++i;
                value = html_.substr(valueStart, i - valueStart);
            }
        } else {
            i = after;
        }
        work_ += i - nameStart;
        keepFirst(tag, name, value);
    }
}

void Scanner::keepFirst(StartTag& tag, std::string_view name, std::string_view value) {
    const std::pair<std::string_view, std::optional<std::string_view>*> kept[] = {
        {"type", &tag.type}, {"language", &tag.language}, {"src", &tag.src}};
    for (const auto& [known, slot] : kept) {
        if (!is(name, known)) continue;
        if (!*slot) *slot = value;
        return;
    }
}

// Where the end tag </name> (any case, then a space, '/' or '>') starts, from `from` on.
size_t Scanner::findEndTag(std::string_view name, size_t from) {
    for (size_t at = from; (at = find(low_, "</", at)) != npos; ++at) {
        const size_t next = at + 2 + name.size();
        work_ += name.size() + 1;
        if (next < low_.size() && std::string_view(low_).substr(at + 2, name.size()) == name &&
            (isHTMLSpace(low_[next]) || low_[next] == '/' || low_[next] == '>')) {
            return at;
        }
    }
    return npos;
}

bool Scanner::holdsNoScripts(std::string_view name) {
    return std::any_of(std::begin(kHoldNoScripts), std::end(kHoldNoScripts),
                       [&](std::string_view other) { return is(name, other); });
}

// A classic script: no type (or an empty one) and no language (or an empty one), or a
// JavaScript type or language. Modules, data blocks and any other type do not run here.
bool Scanner::isClassicScript(const StartTag& tag) {
    std::string type;
    if (tag.type) {
        type = copied(*tag.type);
    } else if (tag.language && !tag.language->empty()) {
        type = copied("text/" + std::string(*tag.language));
    }
    if (type.empty()) return true;
    const std::string javaScript = lowered(trimmed(type));
    return std::any_of(std::begin(kJavaScriptTypes), std::end(kJavaScriptTypes),
                       [&](std::string_view known) { return is(javaScript, known); });
}

// The script's address resolved against the page's; the resolution's work is NSURL's,
// counted on this thread, and the message carries the address once more.
std::shared_ptr<NSURL> Scanner::resolved(std::string_view address) {
    const std::string text = copied(address);
    work_ += text.size();
    ++addressesResolved_;
    const uint64_t before = NSURL::textWork();
    auto url = base_ ? NSURL::URLWithStringRelativeToURL(text, base_) : NSURL::URLWithString(text);
    work_ += NSURL::textWork() - before;
    return url;
}

PageScan Scanner::run() {
    PageScan scan;
    const size_t n = html_.size();
    size_t at = 0;
    while (!stop_.stop_requested() && (at = find(html_, '<', at)) != npos) {
        if (startsAt(at, "<!--")) {
            at = pastComment(at);
            continue;
        }
        const char next = at + 1 < n ? html_[at + 1] : '\0';
        ++work_;
        if (!isAsciiLetter(next)) {
            // An end tag, a doctype or a bogus comment ends at its '>'; a lone '<' is text.
            at = next == '/' || next == '!' || next == '?' ? pastClose(at) : at + 1;
            continue;
        }
        const StartTag tag = readStartTag(at);
        if (!tag.complete || is(tag.name, "plaintext")) break;
        at = tag.end;
        if (!is(tag.name, "script")) {
            if (holdsNoScripts(tag.name)) {
                const size_t close = findEndTag(tag.name, at);
                at = close == npos ? n : pastClose(close);
            }
            continue;
        }
        const size_t close = findEndTag("script", at);
        if (close == npos) break;  // a script the text ends inside never runs
        const size_t bodyStart = at;
        at = pastClose(close);
        if (!isClassicScript(tag)) continue;
        PageScript script;
        if (tag.src) {
            // With a src the element's text never runs; an empty one loads nothing.
            const std::string_view address = trimmed(*tag.src);
            if (address.empty()) continue;
            auto url = resolved(address);
            if (!url) continue;
            script.src = copied(url->absoluteString());
        } else {
            script.source = copied(html_.substr(bodyStart, close - bodyStart));
        }
        scan.scripts.push_back(std::move(script));
    }
    scan.addressesResolved = addressesResolved_;
    return scan;
}

}  // namespace

PageScan scanPage(std::string_view html, const std::shared_ptr<NSURL>& base, std::stop_token stop) {
    Scanner scanner(html, base, std::move(stop));
    PageScan scan = scanner.run();
    gScanWork.fetch_add(scanner.work(), std::memory_order_relaxed);
    return scan;
}

uint64_t pageScanWork() { return gScanWork.load(std::memory_order_relaxed); }

}  // namespace platform::ui
