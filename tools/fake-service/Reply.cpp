/*
 * Builds replies in two ways: from code, through factories and chained setters, or from a
 * fixture's JSON object. Nothing is sent, delayed or compressed here; the functions only fill in
 * fields that describe the answer. The fixture reader checks the object's shape first, then fills
 * in the body and its default content type, then applies the members that may override or add to
 * them. Whatever it rejects itself ends in std::invalid_argument.
 */
#include "tools/fake-service/Reply.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace qvfake {

Reply Reply::json(const nlohmann::ordered_json& value, int status) { return jsonText(value.dump(), status); }

Reply Reply::jsonText(std::string text, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(text);
    return r;
}

Reply Reply::text(std::string body, std::string contentType, int status) {
    Reply r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    return r;
}

Reply Reply::redirect(const std::string& location, int status) {
    Reply r = text("", "text/plain; charset=utf-8", status);
    r.headers.emplace_back("Location", location);
    return r;
}

Reply Reply::truncated(std::string fullBody, std::size_t bytesSent) {
    Reply r = jsonText(std::move(fullBody));
    r.fault = Fault::TruncateBody;
    r.bytesSent = bytesSent;
    return r;
}

Reply Reply::dropped() {
    Reply r;
    r.fault = Fault::DropConnection;
    return r;
}

// Appends without replacing, so a repeated name gives two entries. Like the other setters it
// returns this same object for chaining; after a chain on a temporary, keep a copy, since a
// reference would dangle.
Reply& Reply::withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply& Reply::withDelay(std::chrono::milliseconds d) {
    delay = d;
    return *this;
}

Reply& Reply::withHoldOnTheWay(std::chrono::milliseconds d) {
    heldOnTheWay = d;
    return *this;
}

Reply& Reply::withHoldUntilLetThrough() {
    heldUntilLetThrough = true;
    return *this;
}

Reply& Reply::withGzip(bool on) {
    gzip = on;
    return *this;
}

namespace {

// Being noreturn lets member() end in its catch block without a return value.
[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument(what); }

// Only an absent key gives the fallback. One that is present with an unsuitable type, such as null
// for a string, throws with the key's name.
template <typename T>
T member(const nlohmann::ordered_json& spec, const char* key, T fallback) {
    auto it = spec.find(key);
    if (it == spec.end()) return fallback;
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        bad(std::string("reply member \"") + key + "\" has the wrong type");
    }
}

}  // namespace

Reply Reply::fromFixture(const nlohmann::ordered_json& spec) {
    // A member read below must also be listed here, or fixtures that use it are refused.
    static const std::set<std::string> known = {"httpStatus", "contentType", "headers",    "json", "text",
                                                "gzip",       "delayMs",     "redirect",   "fault", "bytesSent"};
    if (!spec.is_object()) bad("a reply must be an object");
    for (const auto& [key, value] : spec.items())
        if (!known.count(key)) bad("unknown reply member \"" + key + "\"");
    if (spec.contains("json") && spec.contains("text")) bad("a reply has either \"json\" or \"text\"");

    Reply r;
    if (spec.contains("redirect")) {
        r = redirect(member<std::string>(spec, "redirect", ""), member<int>(spec, "httpStatus", 302));
    } else {
        r.status = member<int>(spec, "httpStatus", 200);
        if (spec.contains("json")) r.body = spec["json"].dump();
        if (spec.contains("text")) {
            r.body = member<std::string>(spec, "text", "");
            r.contentType = "text/plain; charset=utf-8";
        }
    }
    // Read after the body so that the fallback is the type already chosen: a "text" reply stays
    // text/plain unless the fixture names another.
    r.contentType = member<std::string>(spec, "contentType", r.contentType);
    if (auto it = spec.find("headers"); it != spec.end()) {
        if (!it->is_object()) bad("reply member \"headers\" must be an object of strings");
        for (const auto& [name, value] : it->items()) {
            if (!value.is_string()) bad("header \"" + name + "\" must be a string");
            // Added after any Location header that the redirect has already put in.
            r.headers.emplace_back(name, value.get<std::string>());
        }
    }
    r.gzip = member<bool>(spec, "gzip", false);
    int delayMs = member<int>(spec, "delayMs", 0);
    if (delayMs < 0) bad("reply member \"delayMs\" must not be negative");
    r.delay = std::chrono::milliseconds(delayMs);

    std::string fault = member<std::string>(spec, "fault", "");
    if (fault == "truncate") {
        r.fault = Fault::TruncateBody;
        // Counts bytes of the body before any compression: without "bytesSent", an 11-byte body
        // gives 11 / 2 = 5.
        r.bytesSent = member<std::size_t>(spec, "bytesSent", r.body.size() / 2);
    } else if (fault == "drop") {
        r.fault = Fault::DropConnection;
    } else if (!fault.empty()) {
        bad("reply member \"fault\" is \"truncate\" or \"drop\"");
    }
    return r;
}

}  // namespace qvfake
