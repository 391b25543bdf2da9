// Parameter capture of a request: the rule's query, body and header names, the URL, the
// request's header lines and its body. Input lines: query names, body names, header names
// (each separated by ","), the URL, then "Name: value" header lines up to an empty line,
// then the body. Before capturing, every value sent under a secret name gets a marker
// that the input does not hold; the captured text must never carry it, nor the URL
// masked as the action rows mask it when every secret name is a plain one
// (letters, digits, "_", "-", ".").
#include <cctype>

#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "platform/foundation/Redaction.h"

namespace {

constexpr std::string_view kMarker = "QQM4RKQQ";

// A secret name with other characters: the masking of whole texts reads names as runs of
// plain characters, capture takes the rule's name whole.
bool gOddSecretName = false;

bool isPlainName(std::string_view name) {
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

// The line starting at `at` (nothing past the end), `at` moved past its "\n".
std::string line(const std::string& input, size_t& at) {
    if (at > input.size()) return {};
    const size_t end = std::min(input.find('\n', at), input.size());
    std::string text = input.substr(at, end - at);
    at = std::min(end + 1, input.size() + 1);
    return text;
}

// "k=v&..." with the marker put at the start of every value whose key is secret.
std::string markPairs(std::string_view pairs) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t amp = std::min(pairs.find('&', pos), pairs.size());
        std::string_view pair = pairs.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && platform::isSecretKey(pair.substr(0, eq))) {
            if (!isPlainName(pair.substr(0, eq))) gOddSecretName = true;
            out.append(pair.substr(0, eq + 1)).append(kMarker).append(pair.substr(eq + 1));
        } else {
            out.append(pair);
        }
        if (amp == pairs.size()) break;
        out.push_back('&');
        pos = amp + 1;
    }
    return out;
}

// The URL with its query's secret values marked (the query ends at "#").
std::string markQuery(const std::string& url) {
    const size_t mark = url.find('?');
    if (mark == std::string::npos) return url;
    const size_t hash = std::min(url.find('#', mark), url.size());
    return url.substr(0, mark + 1) + markPairs(std::string_view(url).substr(mark + 1, hash - mark - 1)) + url.substr(hash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    if (input.find(kMarker) != std::string::npos) return 0;
    gOddSecretName = false;
    size_t at = 0;
    const std::string get = line(input, at), post = line(input, at), header = line(input, at);
    const std::string url = line(input, at);
    std::map<std::string, std::string> headers;
    while (at <= input.size()) {
        const std::string field = line(input, at);
        if (field.empty()) break;
        const size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        std::string value = field.substr(colon + 1);
        const std::string name = field.substr(0, colon);
        if (platform::isSecretKey(name)) value.insert(0, kMarker);
        headers[name] = value;
    }
    const std::optional<std::string> body =
        at <= input.size() ? std::optional(markPairs(std::string_view(input).substr(at))) : std::nullopt;

    gOddSecretName = false;  // only the query's names count for the whole URL
    const std::string sent = markQuery(url);
    const std::string uri = sent.substr(0, sent.find('?'));
    platform::PlistDictionary element{{"url", uri}};
    if (!get.empty()) element["get"] = get;
    if (!post.empty()) element["post"] = post;
    if (!header.empty()) element["headers"] = header;
    const auto capturer = rvs::_priv_RVSVEXA_URLParamsFilter::captureWithParamRules(platform::PlistArray{element});
    const std::string captured = capturer->getParamsFromURLString(sent, &headers, body, "POST");
    FUZZ_CHECK(captured.find(kMarker) == std::string::npos);
    if (!gOddSecretName) FUZZ_CHECK(platform::redactSecrets(sent).find(kMarker) == std::string::npos);
    return 0;
}
