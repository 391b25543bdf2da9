/*
 * Searches the strings and keys of a parsed upload for given secrets and reports the path of each
 * place that holds one. The secrets are first turned into a list of search texts, then walk
 * descends the JSON tree and compares by substring. checkCollectorUpload joins the result to the
 * shape check.
 */
#include "tools/fake-service/CollectorSecrets.h"

#include <cctype>
#include <cstdio>

#include "tools/fake-service/CollectorPayloads.h"

namespace qvfake {

namespace {

std::string percentEncoded(const std::string& text) {
    std::string out;
    // isalnum needs a non-negative value, and a signed char of 0x80 or more would print as more
    // than two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating zero: a space becomes %20.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The forms in which a secret would be readable: as it is and percent-encoded.
std::vector<std::string> readableForms(const std::vector<std::string>& secrets) {
    std::vector<std::string> forms;
    for (const auto& secret : secrets) {
        // An empty text is found in every string, so it would report the whole body.
        if (secret.empty()) continue;
        forms.push_back(secret);
        // The second form is added only when it differs: "a b" gives "a b" and "a%20b", "ab" gives
        // one form.
        if (auto encoded = percentEncoded(secret); encoded != secret) forms.push_back(encoded);
    }
    return forms;
}

bool holdsAny(const std::string& text, const std::vector<std::string>& forms) {
    for (const auto& form : forms)
        if (text.find(form) != std::string::npos) return true;
    return false;
}

void walk(const nlohmann::ordered_json& value, const std::string& where, const std::vector<std::string>& forms,
          std::vector<std::string>& problems) {
    // Numbers, booleans and null match no branch and are passed over.
    if (value.is_string()) {
        if (holdsAny(value.get_ref<const std::string&>(), forms)) problems.push_back(where + ": a secret in clear");
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) walk(value[i], where + "[" + std::to_string(i) + "]", forms, problems);
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (holdsAny(key, forms)) problems.push_back(where + ": a secret in clear in the key " + key);
            walk(member, where + "." + key, forms, problems);
        }
    }
}

}  // namespace

std::vector<std::string> findSecretsInClear(const nlohmann::ordered_json& body, const std::vector<std::string>& secrets) {
    std::vector<std::string> problems;
    const auto forms = readableForms(secrets);
    // A discarded body gives no line here; checkCollectorPayload reports it. Paths start with
    // "body" for arrays too.
    if (!forms.empty() && !body.is_discarded()) walk(body, "body", forms, problems);
    return problems;
}

std::vector<std::string> checkCollectorUpload(const nlohmann::ordered_json& body,
                                              const std::vector<std::string>& secrets) {
    auto problems = checkCollectorPayload(body);
    for (auto& problem : findSecretsInClear(body, secrets)) problems.push_back(std::move(problem));
    return problems;
}

}  // namespace qvfake
