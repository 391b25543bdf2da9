// The scan of a page's HTML for the scripts a browser's parser would run there: the web
// view's load hands it the page's bytes off the main thread, then runs what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/NSURL.h"

namespace platform::ui {

// A classic script of a page: its inline text, or the address it loads from.
struct PageScript {
    std::string source;  // inline text
    std::string src;     // address of an external script, resolved; "" for inline
};

struct PageScan {
    std::vector<PageScript> scripts;  // in document order
    // src addresses resolved: each reads the page's address once more.
    size_t addressesResolved = 0;
};

// The page's classic scripts in document order, as a browser's parser finds them: a start
// tag ends at its first '>' outside a quoted value and of an attribute named twice the first
// counts; comments, end tags and the text of elements that hold no scripts are passed over; a
// start tag or a script the text ends inside ends the scan, and so does <plaintext>. A script
// runs when it has no type or language, or a JavaScript one. src addresses are resolved
// against `base` (taken as they are without one); one that is no URL, or empty, is left out.
//
// Cost: linear by construction. Each byte of the page is read a bounded number of times (the
// lower-case copy, the one search that passes it, the tag that holds it, the copy of a
// script's text); an attribute is matched against the three names a script is read by, so no
// list of the names seen grows with a tag; each src costs its own bytes and the base's once
// (NSURL's resolution is linear: NSURL::textWork). What it does is counted (pageScanWork).
// Once `stop` is asked the scan ends within a step, with what it found so far.
// Thread: any. It touches nothing shared but the work counter; the web view runs it as a
// task of the page's, on the page's own thread, never on the main thread.
PageScan scanPage(std::string_view html, const std::shared_ptr<NSURL>& base, std::stop_token stop = {});

// Steps every page scan of the process has taken: bytes read, compared, copied and moved,
// what the library calls and the address resolution did for it included. A scan of n bytes
// that resolved s addresses against a base of b bytes takes at most
// kScanWorkPerByte * (n + s * b) + kScanWorkPerPage of them, whatever the page holds: the
// scan's own steps come to a few a byte (7.7 for tags of one letter, the costliest: each
// '<' found and compared, its name matched against the eleven that matter, the lower-case
// copy), bounded by 16, and an address costs at most what NSURL's resolution may cost a byte
// of it and of the base. For the tests and the fuzz target.
uint64_t pageScanWork();
inline constexpr uint64_t kScanWorkPerByte = 16 + NSURL::kTextWorkPerByte;
inline constexpr uint64_t kScanWorkPerPage = 256;

}  // namespace platform::ui
