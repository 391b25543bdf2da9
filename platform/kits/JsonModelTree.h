// Mapping from an already parsed JSON tree (the reply serializer's result).
// Kept apart from JsonModel.h so that only the request layer sees the JSON library.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/kits/JsonModel.h"

namespace platform {

namespace json_model {
bool fill(const JsonSchema& schema, void* object, const nlohmann::ordered_json& tree, JsonKeys keys, std::string* error);
}  // namespace json_model

// A new M filled from a parsed JSON object; null (and the reason in *error)
// when the tree is not an object (a missing reply is a null tree).
template <class M>
std::shared_ptr<M> modelFromJSONObject(const nlohmann::ordered_json& tree, std::string* error = nullptr,
                                       JsonKeys keys = JsonKeys::Reply) {
    auto model = std::make_shared<M>();
    if (!json_model::fill(json_detail::schemaOf<M>(), model.get(), tree, keys, error)) return nullptr;
    return model;
}

}  // namespace platform
