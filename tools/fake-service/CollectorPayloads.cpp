#include "tools/fake-service/CollectorPayloads.h"

#include <string_view>

namespace qvfake {

namespace {

// 's' a string, 'i' an integer, 'j' a string holding JSON.
struct RowShape {
    const char* array;
    std::string_view types;
};

constexpr RowShape kNetworkRows[] = {
    {"actions", "ssiisiiiiiiiiis"},
    {"errs", "ssisiij"},
    {"sockets", "isiis"},
};

bool fits(const nlohmann::ordered_json& value, char type) {
    switch (type) {
        case 's': return value.is_string();
        case 'i': return value.is_number_integer();
        default: {
            if (!value.is_string()) return false;
            return !nlohmann::ordered_json::parse(value.get<std::string>(), nullptr, false).is_discarded();
        }
    }
}

void checkRows(const nlohmann::ordered_json& payload, const RowShape& shape, const std::string& where,
               std::vector<std::string>& problems) {
    const std::string name = where + "." + shape.array;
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
        if (!row.is_array() || row.size() != shape.types.size()) {
            problems.push_back(at + ": not a row of " + std::to_string(shape.types.size()) + " positions: " +
                               row.dump());
            continue;
        }
        for (size_t p = 0; p < shape.types.size(); ++p) {
            if (!fits(row[p], shape.types[p])) {
                const char* expected = shape.types[p] == 's' ? "a string" : shape.types[p] == 'i' ? "an integer"
                                                                                                  : "a JSON text";
                problems.push_back(at + "[" + std::to_string(p) + "]: not " + expected + ": " + row[p].dump());
            }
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
        if (!session.is_array() || session.size() != 4 || !session[3].is_array()) {
            problems.push_back(at + ": not a session row with its page flows: " + session.dump());
            continue;
        }
        for (size_t r = 0; r < session[3].size(); ++r) {
            const auto& row = session[3][r];
            if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_number_integer() ||
                row[1].get<int64_t>() < 0) {
                problems.push_back(at + "[3][" + std::to_string(r) + "]: not a page flow row: " + row.dump());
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
    checkPageFlowRows(payload, where, problems);
    const auto type = payload.find("type");
    if (type == payload.end() || !type->is_string()) return;
    if (*type == "networkPerfMetrics") {
        for (const auto& shape : kNetworkRows) checkRows(payload, shape, where, problems);
    }
}

}  // namespace

std::vector<std::string> checkCollectorPayload(const nlohmann::ordered_json& body) {
    std::vector<std::string> problems;
    if (body.is_discarded()) {
        problems.push_back("body: not JSON");
    } else if (body.is_array()) {
        for (size_t i = 0; i < body.size(); ++i) checkPayload(body[i], "[" + std::to_string(i) + "]", problems);
    } else {
        checkPayload(body, "body", problems);
    }
    return problems;
}

}  // namespace qvfake
