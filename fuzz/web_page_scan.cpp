// The web view's scan of a page's HTML for its scripts (WebPageScan.h), in process. The input
// is the page; when its first line is an absolute URL, that line is the page's address and
// the rest the page, else the page's address is a fixed one. Whatever the page holds, the
// scan's work, counted in steps that no machine's speed moves, stays within its bound: a
// constant per byte of the page and of the page's address once per src it resolved, plus a
// constant; a script is its page's text, or an address that reads back as itself.
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "platform/net/NSURL.h"
#include "platform/ui/WebPageScan.h"

namespace {

const char* const kDefaultAddress = "http://127.0.0.1:8080/web/pages/index.html?from=fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    const size_t newline = input.find('\n');
    std::shared_ptr<NSURL> base;
    std::string_view html = input;
    if (newline != std::string::npos) {
        auto given = NSURL::URLWithString(input.substr(0, newline));
        if (given && !given->scheme().empty()) {
            base = given;
            html = std::string_view(input).substr(newline + 1);
        }
    }
    if (!base) base = NSURL::URLWithString(kDefaultAddress);

    namespace ui = platform::ui;
    const uint64_t before = ui::pageScanWork();
    const ui::PageScan scan = ui::scanPage(html, base);
    const uint64_t work = ui::pageScanWork() - before;
    const uint64_t read = html.size() + scan.addressesResolved * base->absoluteString().size();
    FUZZ_CHECK(work <= ui::kScanWorkPerByte * read + ui::kScanWorkPerPage);
    for (const ui::PageScript& script : scan.scripts) {
        if (script.src.empty()) {
            FUZZ_CHECK(html.find(script.source) != std::string_view::npos);
            continue;
        }
        FUZZ_CHECK(script.source.empty());
        auto again = NSURL::URLWithString(script.src);
        FUZZ_CHECK(again && again->absoluteString() == script.src);
    }
    return 0;
}
