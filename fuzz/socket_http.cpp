// A buffer a socket sends, as the agent's socket hooks read it: whether it starts an HTTP
// request, the URL key and Host value that join it to its transaction, and the key's forms
// with a host and port split off or an address put in. Input: the bytes sent. Nothing is
// read outside the buffer (the sanitizers see to that), a CR LF found is one, a request
// found has its Host line right after its request line, and every key ends in "/".
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace {

void checkKey(const std::string& key) { FUZZ_CHECK(!key.empty() && key.back() == '/'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size: the hooks hand over a send's buffer and length.
    const auto copy = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size) std::memcpy(copy.get(), data, size);
    const char* buffer = size ? copy.get() : nullptr;
    const std::string_view text(copy.get(), size);

    for (size_t start : {size_t{0}, size / 2, size}) {
        const long crlf = rvs::RVSFindCRLF(copy.get(), size, start);
        if (crlf >= 0) {
            const auto at = static_cast<size_t>(crlf);
            FUZZ_CHECK(at >= start && at + 1 < size && text[at] == '\r' && text[at + 1] == '\n');
            FUZZ_CHECK(text.substr(start, at - start).find('\n') == std::string_view::npos);
        }
    }

    const bool request = rvs::RVSIsHTTPRequest(buffer, size);
    if (request) {
        const long crlf = rvs::RVSFindCRLF(copy.get(), size, 0);
        FUZZ_CHECK(crlf > 0 && text.substr(static_cast<size_t>(crlf) + 2, 5) == "Host:");
    }

    std::optional<std::string> key, host;
    rvs::RVSParseHTTPRequest(buffer, size, &key, &host);
    FUZZ_CHECK(key.has_value() == (size > 0 && text.find(' ') != std::string_view::npos &&
                                   text.find("HTTP") != std::string_view::npos));
    if (!key) {
        FUZZ_CHECK(!host);
        return 0;
    }
    checkKey(*key);
    if (host) {
        FUZZ_CHECK(key->starts_with(*host));
        FUZZ_CHECK(host->find("\r\n") == std::string::npos);
        std::string name;
        std::optional<std::string> port;
        rvs::RVSSplitHostPort(*host, &name, &port);
        FUZZ_CHECK(name.find(':') == std::string::npos);
        FUZZ_CHECK(port ? name + ":" + *port == *host : name == *host);
    }
    const std::string withIP = rvs::RVSURLKeyWithIP(*key, "10.0.0.1");
    FUZZ_CHECK(withIP.starts_with("10.0.0.1"));
    FUZZ_CHECK(key->ends_with(withIP.substr(8)));
    checkKey(rvs::RVSURLKeyOfURLString(text));
    return 0;
}
