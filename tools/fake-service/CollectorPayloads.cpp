/*
 * Checks a parsed collector upload and returns lines of text, each starting with the path to the
 * value that does not fit. checkCollectorPayload hands an object, or the members of an array one
 * by one, to checkPayload, which picks the checks by the payload's type. Flat rows go through
 * checkRows and its letter tables; nested rows, trace trees and texts inside strings have checks
 * of their own. All append to one shared vector and go on after a mismatch where they can, so one
 * run may report several. Types and sizes are tested before elements are read.
 */
#include "tools/fake-service/CollectorPayloads.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>
#include <string_view>

namespace qvfake {

namespace {

// 's' a string, 'i' an integer, 'j' a string holding JSON.
struct RowShape {
    // The key of the row array inside the payload; checkRows also puts it into the path of its
    // messages.
    const char* array;
    // One letter for each position, so the length of the text is also the exact row length:
    // "isiis" accepts only rows of five elements.
    std::string_view types;
};

// Later checks read fixed positions of these rows, so a change here must be carried over to them:
// checkSocketTargets uses 0, 1 and 3 of a sockets row, checkActionSocketFields uses 4 and 6 to 9
// of an actions row.
constexpr RowShape kNetworkRows[] = {
    {"actions", "ssiisiiiiiiiiis"},
    {"errs", "ssisiij"},
    {"sockets", "isiis"},
};

// A page: address, parameters, method, sixteen figures, errors, status, error code, bytes
// sent and received, app data. A script error: address, parameters, method, message,
// line, column, description, file.
constexpr RowShape kWebViewRows[] = {
    {"webviews", "ssiiiiiiiiiiiiiiiiiiis"},
    {"jserrs", "ssisiiss"},
};

bool fits(const nlohmann::ordered_json& value, char type) {
    switch (type) {
        case 's': return value.is_string();
        case 'i': return value.is_number_integer();
        // Any letter other than 's' and 'i' is treated as 'j', so a new letter needs its own case
        // above.
        default: {
            if (!value.is_string()) return false;
            // With exceptions off, a failed parse returns a discarded value instead of throwing.
            // Only the syntax counts: a bare number such as 5 is a valid JSON text too.
            return !nlohmann::ordered_json::parse(value.get<std::string>(), nullptr, false).is_discarded();
        }
    }
}

// A missing or wrong array ends the check, a wrong row is skipped, and a wrong position is
// reported while the rest of its row is still read.
void checkRows(const nlohmann::ordered_json& payload, const RowShape& shape, const std::string& where,
               std::vector<std::string>& problems) {
    const std::string name = where + "." + shape.array;
    // operator[] on a const object requires the key to exist, so this test has to come before the
    // lookup below.
    if (!payload.contains(shape.array)) {
        problems.push_back(name + ": missing");
        return;
    }
    const auto& rows = payload[shape.array];
    if (!rows.is_array()) {
        problems.push_back(name + ": not an array");
        return;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::string at = name + "[" + std::to_string(r) + "]";
        // The length must match before positions are read, because the library does not check an
        // index past the end of a const array.
        if (!row.is_array() || row.size() != shape.types.size()) {
            problems.push_back(at + ": not a row of " + std::to_string(shape.types.size()) + " positions: " +
                               row.dump());
            continue;
        }
        for (size_t p = 0; p < shape.types.size(); ++p) {
            if (!fits(row[p], shape.types[p])) {
                const char* expected = shape.types[p] == 's' ? "a string" : shape.types[p] == 'i' ? "an integer"
                                                                                                  : "a JSON text";
                // The path names row and position, as in body.sockets[2][1] for the second
                // position of the third row.
                problems.push_back(at + "[" + std::to_string(p) + "]: not " + expected + ": " + row[p].dump());
            }
        }
    }
}

using Json = nlohmann::ordered_json;

// UI performance rows: [{"name"} or {"parent", "name"}, six integers].
void checkUIRows(const Json& payload, const char* array, const std::string& where, std::vector<std::string>& problems) {
    const std::string name = where + "." + array;
    const auto rows = payload.find(array);
    if (rows == payload.end() || !rows->is_array()) {
        problems.push_back(name + ": missing or not an array");
        return;
    }
    for (size_t r = 0; r < rows->size(); ++r) {
        const auto& row = (*rows)[r];
        const std::string at = name + "[" + std::to_string(r) + "]";
        // The tests run left to right and rely on the earlier ones: row[0] and row[1] are read
        // only once the row is known to hold two elements.
        const bool shaped = row.is_array() && row.size() == 2 && row[0].is_object() && row[1].is_array() &&
                            row[1].size() == 6;
        if (!shaped) {
            problems.push_back(at + ": not [names, six numbers]: " + row.dump());
            continue;
        }
        const auto& names = row[0];
        // The size comparison refuses extra keys: an object with "name" and some other key has two
        // members but no parent, so 2 is compared with 1 and the row is reported.
        const bool namesFit = names.contains("name") && names["name"].is_string() &&
                              names.size() == (names.contains("parent") ? 2u : 1u) &&
                              (!names.contains("parent") || names["parent"].is_string());
        if (!namesFit) problems.push_back(at + "[0]: not {\"name\"} or {\"parent\", \"name\"}: " + names.dump());
        // A bad names object does not end the row; its figures are still checked.
        for (const auto& number : row[1]) {
            if (!number.is_number_integer()) problems.push_back(at + "[1]: not all integers: " + row[1].dump());
        }
    }
}

void checkUIPerfMetrics(const Json& payload, const std::string& where, std::vector<std::string>& problems) {
    for (const char* key : {"timeFrom", "timeTo"}) {
        if (!payload.contains(key) || !payload[key].is_number_integer()) {
            problems.push_back(where + "." + key + ": not an integer");
        }
    }
    // The key has to be present and hold null; leaving it out is reported just as another value
    // is.
    if (!payload.contains("general") || !payload["general"].is_null()) problems.push_back(where + ".general: not null");
    for (const char* array : {"views", "components", "classifiedComponents"}) {
        checkUIRows(payload, array, where, problems);
    }
}

// [start offset, end offset, name, thread, parameters, children], children alike; a
// thread element is [number, name] (or empty where the thread was not known).
void checkTraceNode(const Json& node, const std::string& at, std::vector<std::string>& problems) {
    // The length is tested before the elements, so a node of any other kind, including a discarded
    // one from parsedText, is reported and not indexed.
    const bool shaped = node.is_array() && node.size() == 6 && node[0].is_number_integer() &&
                        node[1].is_number_integer() && node[2].is_string() && node[3].is_array() &&
                        node[4].is_object() && node[5].is_array();
    if (!shaped) {
        // A node's dump contains its whole subtree, so the message is cut at 200 characters.
        problems.push_back(at + ": not a trace render of six elements: " + node.dump().substr(0, 200));
        return;
    }
    const auto& thread = node[3];
    if (!thread.empty() && !(thread.size() == 2 && thread[0].is_number_integer() && thread[1].is_string())) {
        problems.push_back(at + "[3]: not [number, name]: " + thread.dump());
    }
    // Recurses once for each level of nesting and lengthens the path by [5][index]; the first
    // child of a node's second child ends in [5][1][5][0].
    for (size_t c = 0; c < node[5].size(); ++c) {
        checkTraceNode(node[5][c], at + "[5][" + std::to_string(c) + "]", problems);
    }
}

// Parses the JSON text held in a string. A non-string and an unparsable text both come back as a
// discarded value, for which is_array is false, so callers need no separate test for either.
Json parsedText(const Json& value) {
    return value.is_string() ? Json::parse(value.get<std::string>(), nullptr, false) : Json(Json::value_t::discarded);
}

// checkRows covers the flat rows; then the text in position 3 is parsed again and its inner array
// is checked here. A row of the wrong length therefore gives two lines, one from each step.
void checkUITraceData(const Json& payload, const std::string& where, std::vector<std::string>& problems) {
    static constexpr RowShape kTraceLists{"uiTraces", "iisj"};
    checkRows(payload, kTraceLists, where, problems);
    // checkRows returns nothing, so the array is tested again before it is walked; its absence has
    // been reported by then.
    if (!payload.contains("uiTraces") || !payload["uiTraces"].is_array()) return;
    for (size_t r = 0; r < payload["uiTraces"].size(); ++r) {
        const std::string at = where + ".uiTraces[" + std::to_string(r) + "][3]";
        // Only a row of four elements has a position 3 to read; other rows go on with a discarded
        // body.
        const Json body = payload["uiTraces"][r].is_array() && payload["uiTraces"][r].size() == 4
                              ? parsedText(payload["uiTraces"][r][3])
                              : Json(Json::value_t::discarded);
        if (!body.is_array() || body.size() != 4 || !body[0].is_number_integer() || !body[1].is_array() ||
            !body[2].is_array()) {
            problems.push_back(at + ": not [start, cpu samples, memory samples, summary]");
            continue;
        }
        // The last of the four elements is the root of the trace tree. Its path ends in [3][3]:
        // the position in the row, then the position in the parsed text.
        checkTraceNode(body[3], at + "[3]", problems);
    }
}

// Unlike in checkUITraceData, the parsed text is itself the root trace node, with no array around
// it.
void checkUITraceDataV2(const Json& payload, const std::string& where, std::vector<std::string>& problems) {
    static constexpr RowShape kEvents{"uiTraces", "iiisssjs"};
    checkRows(payload, kEvents, where, problems);
    if (!payload.contains("uiTraces") || !payload["uiTraces"].is_array()) return;
    for (size_t r = 0; r < payload["uiTraces"].size(); ++r) {
        const auto& row = payload["uiTraces"][r];
        // Rows of another length were reported by checkRows and get no second line.
        if (!row.is_array() || row.size() != 8) continue;
        checkTraceNode(parsedText(row[6]), where + ".uiTraces[" + std::to_string(r) + "][6]", problems);
    }
}

// The trace pair: ["uiTraceData" or {}, "uiTraceDataV2" or {}], never both empty.
void checkUITracePair(const Json& body, std::vector<std::string>& problems) {
    // Gives an empty string for a member without a string type, which equals neither of the trace
    // types compared below.
    auto typeOf = [](const Json& member) {
        return member.is_object() && member.contains("type") && member["type"].is_string()
                   ? member["type"].get<std::string>()
                   : std::string();
    };
    // One member of either trace type is enough to treat the array as a pair; other arrays of
    // payloads are not held to a length of two.
    const bool isPair = std::any_of(body.begin(), body.end(), [&](const Json& member) {
        return typeOf(member) == "uiTraceData" || typeOf(member) == "uiTraceDataV2";
    });
    if (!isPair) return;
    if (body.size() != 2) {
        problems.push_back("trace pair: " + std::to_string(body.size()) + " elements, not 2");
        return;
    }
    // The order is fixed: an empty object followed by a "uiTraceDataV2" passes, while the two
    // types swapped give a line for both positions.
    const char* expected[] = {"uiTraceData", "uiTraceDataV2"};
    for (size_t i = 0; i < 2; ++i) {
        // empty() is also true for null and for an empty array, hence the test for an object.
        const bool empty = body[i].is_object() && body[i].empty();
        if (!empty && typeOf(body[i]) != expected[i]) {
            problems.push_back("trace pair[" + std::to_string(i) + "]: neither {} nor " + expected[i]);
        }
    }
}

// The app-session report ("sessions" beside "custEvents"): each session's page flows are
// rows of [screen name, whole seconds in front].
void checkPageFlowRows(const nlohmann::ordered_json& payload, const std::string& where,
                       std::vector<std::string>& problems) {
    const auto sessions = payload.find("sessions");
    if (sessions == payload.end() || !payload.contains("custEvents")) return;
    if (!sessions->is_array()) {
        problems.push_back(where + ".sessions: not an array");
        return;
    }
    for (size_t s = 0; s < sessions->size(); ++s) {
        const auto& session = (*sessions)[s];
        const std::string at = where + ".sessions[" + std::to_string(s) + "]";
        // The page flows are the last of four elements; the first three are not checked.
        if (!session.is_array() || session.size() != 4 || !session[3].is_array()) {
            problems.push_back(at + ": not a session row with its page flows: " + session.dump());
            continue;
        }
        for (size_t r = 0; r < session[3].size(); ++r) {
            const auto& row = session[3][r];
            // The integer test comes before get<int64_t>, which throws for a value that is not a
            // number. Zero seconds pass, negative ones do not.
            if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_number_integer() ||
                row[1].get<int64_t>() < 0) {
                problems.push_back(at + "[3][" + std::to_string(r) + "]: not a page flow row: " + row.dump());
            }
        }
    }
}

// An integer in decimal, a leading minus allowed (a port never set prints as -1).
bool isDecimal(std::string_view text) {
    // A lone minus leaves an empty text, which has to be refused separately because all_of is true
    // for an empty range.
    if (text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a raw socket event's target must read by its type: "host/address" for a lookup
// that answered (code 0), the host alone for one that failed, "host/address:port" or
// "address:port" for connections, sends and reads. An address may hold colons (IPv6).
std::string socketTargetProblem(int64_t type, int64_t code, std::string_view target) {
    const size_t slash = target.find('/');
    if (type == 1 && code != 0) {
        return target.empty() || slash != std::string_view::npos ? "not a host alone for a failed lookup" : "";
    }
    if (type == 1) {
        // Both sides of the slash must hold something, and no second slash may follow.
        const bool fits = slash != std::string_view::npos && slash > 0 && slash + 1 < target.size() &&
                          target.find('/', slash + 1) == std::string_view::npos;
        return fits ? "" : "not host/address for a lookup";
    }
    if (type < 2 || type > 4) return "event type " + std::to_string(type) + " is none of 1 to 4";
    const std::string_view endpoint = slash == std::string_view::npos ? target : target.substr(slash + 1);
    // The last colon separates the port, since an IPv6 address has colons of its own: "::1:80"
    // splits into "::1" and "80".
    const size_t colon = endpoint.rfind(':');
    const bool fits = (slash == std::string_view::npos || slash > 0) && colon != std::string_view::npos &&
                      colon > 0 && endpoint.find('/') == std::string_view::npos && isDecimal(endpoint.substr(colon + 1));
    return fits ? "" : "not [host/]address:port for event type " + std::to_string(type);
}

void checkSocketTargets(const Json& payload, const std::string& where, std::vector<std::string>& problems) {
    const auto rows = payload.find("sockets");
    if (rows == payload.end() || !rows->is_array()) return;
    for (size_t r = 0; r < rows->size(); ++r) {
        const auto& row = (*rows)[r];
        // Shapes are checkRows' to report.
        if (!row.is_array() || row.size() != 5 || !row[0].is_number_integer() || !row[1].is_string() ||
            !row[3].is_number_integer()) {
            continue;
        }
        // The temporary string behind the string_view lives until the end of this statement, and
        // the result is a string of its own, so nothing refers to the temporary afterwards.
        const std::string problem =
            socketTargetProblem(row[0].get<int64_t>(), row[3].get<int64_t>(), row[1].get<std::string>());
        if (!problem.empty()) {
            problems.push_back(where + ".sockets[" + std::to_string(r) + "][1]: " + problem + ": " + row[1].dump());
        }
    }
}

// The socket-level fields of an action row: the address is empty or a numeric IPv4 or
// IPv6 address; the lookup, connect, first-packet and TLS times are -1 (not measured)
// or non-negative.
void checkActionSocketFields(const Json& payload, const std::string& where, std::vector<std::string>& problems) {
    constexpr size_t kIP = 4;
    constexpr std::pair<size_t, const char*> kTimes[] = {{6, "lookup"}, {7, "connect"}, {8, "first packet"}, {9, "TLS"}};
    const auto rows = payload.find("actions");
    if (rows == payload.end() || !rows->is_array()) return;
    for (size_t r = 0; r < rows->size(); ++r) {
        const auto& row = (*rows)[r];
        // Shapes are checkRows' to report.
        if (!row.is_array() || row.size() != 15) continue;
        const std::string at = where + ".actions[" + std::to_string(r) + "]";
        // checkRows has reported wrong types by now, so only values of the right type are looked
        // at here and in the loop below.
        if (row[kIP].is_string()) {
            const std::string ip = row[kIP];
            // Large enough for both calls: inet_pton writes 4 bytes for IPv4 and 16 for IPv6. Only
            // its return value is used.
            in6_addr address;
            if (!ip.empty() && inet_pton(AF_INET, ip.c_str(), &address) != 1 && inet_pton(AF_INET6, ip.c_str(), &address) != 1) {
                problems.push_back(at + "[4]: not a numeric address: " + row[kIP].dump());
            }
        }
        for (const auto& [position, what] : kTimes) {
            // -1 and 0 pass, -2 is reported.
            if (row[position].is_number_integer() && row[position].get<int64_t>() < -1) {
                problems.push_back(at + "[" + std::to_string(position) + "]: " + what + " time neither -1 nor measured: " +
                                   row[position].dump());
            }
        }
    }
}

void checkPayload(const nlohmann::ordered_json& payload, const std::string& where,
                  std::vector<std::string>& problems) {
    if (!payload.is_object()) {
        problems.push_back(where + ": not an object");
        return;
    }
    // Runs before the type is looked at, because the app-session report is recognised by its two
    // keys and not by a type.
    checkPageFlowRows(payload, where, problems);
    const auto type = payload.find("type");
    // A payload without a string type is no mismatch; the {} of a trace pair passes this way. An
    // unknown type passes too, by matching none of the branches below.
    if (type == payload.end() || !type->is_string()) return;
    if (*type == "networkPerfMetrics") {
        // The two checks after this loop skip misshapen rows silently, so it is checkRows that
        // makes those rows show up.
        for (const auto& shape : kNetworkRows) checkRows(payload, shape, where, problems);
        checkSocketTargets(payload, where, problems);
        checkActionSocketFields(payload, where, problems);
    } else if (*type == "webviewPerfMetrics") {
        for (const auto& shape : kWebViewRows) checkRows(payload, shape, where, problems);
    } else if (*type == "uiPerfMetrics") {
        checkUIPerfMetrics(payload, where, problems);
    } else if (*type == "uiTraceData") {
        checkUITraceData(payload, where, problems);
    } else if (*type == "uiTraceDataV2") {
        checkUITraceDataV2(payload, where, problems);
    }
}

}  // namespace

std::vector<std::string> checkCollectorPayload(const nlohmann::ordered_json& body) {
    std::vector<std::string> problems;
    // A text parsed with exceptions off may arrive as a discarded value, which is neither array
    // nor object and gets a message of its own.
    if (body.is_discarded()) {
        problems.push_back("body: not JSON");
    } else if (body.is_array()) {
        // Members are labelled by index alone, so paths begin with [0] here and with body for a
        // single object.
        for (size_t i = 0; i < body.size(); ++i) checkPayload(body[i], "[" + std::to_string(i) + "]", problems);
        // The order and number of the members can only be judged on the whole array, so this runs
        // beside the checks of the single members.
        checkUITracePair(body, problems);
    } else {
        checkPayload(body, "body", problems);
    }
    return problems;
}

}  // namespace qvfake
