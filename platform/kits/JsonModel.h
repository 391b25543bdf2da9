// JsonModel: the JSON-to-object mapper. A model class lists its members once
// (JSON key, rename, nested model, arrays); the mapper fills new models from
// reply text leniently (wrong types give defaults, never an exception) and
// writes them back as JSON for archiving. No JSON library is included here.
//
// Declaring a model:
//
//   // AppListModel.h
//   class AppListModel : public BaseModel {
//   public:
//       QV_JSON_DECLARE(AppListModel)
//       int64_t status = 0;
//       std::vector<std::shared_ptr<AppListDataModel>> data;  // element class from the type
//       std::string alarmStatus;
//       std::optional<std::string> unit;                       // absent/null vs "" kept apart
//   };
//   // AppListModel.cpp
//   QV_JSON_DEFINE(AppListModel, QV_FIELD(status), QV_FIELD(data),
//                  QV_FIELD_KEY(alarmStatus, "newAlarmStatus"), QV_FIELD(unit))
//   // a model that adds members to another model's:
//   QV_JSON_DEFINE_DERIVED(DetailModel, AppListModel, QV_FIELD(extra))
//
// Mapping: modelFromJSON<AppListModel>(text, &error) -> shared_ptr (null on
// malformed text or a non-object, with the reason in error). A parsed tree maps
// through JsonModelTree.h. Models are made with std::make_shared. Member types:
// bool, signed integers, double, std::string, std::optional of those,
// std::shared_ptr<Model>, std::vector of models or of the scalar types, and
// PlistValue for free-form values (objects become dictionaries, which sort keys).
// A member's initializer is its default. Schemas never change once built, so
// any thread may map at any time.
//
// Lenient rules (see JsonLenient.h for the conversions): a missing key or a
// null leaves a member at its initial value (an optional becomes nullopt); a
// value of the wrong shape (an object where text belongs, an array where a
// model belongs) counts as null; array elements without a value (null, or of
// the wrong shape: a number where a model belongs, an object in a text array)
// are skipped; unknown keys are ignored; of a repeated key the last one wins.
// Documents nested deeper than kJsonMaxDepth levels are refused as malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/kits/JsonLenient.h"

// In a public section of the class body.
#define QV_JSON_DECLARE(Class) \
    using JsonSelf = Class;    \
    static const ::platform::JsonSchema& jsonSchema();

// In one .cpp file, with the class complete, as are the classes of its nested models.
#define QV_JSON_DEFINE(Class, ...)                                                          \
    const ::platform::JsonSchema& Class::jsonSchema() {                                     \
        static const auto schema = ::platform::JsonSchema::of<Class>({__VA_ARGS__});        \
        return schema;                                                                      \
    }

#define QV_JSON_DEFINE_DERIVED(Class, Base, ...)                                            \
    const ::platform::JsonSchema& Class::jsonSchema() {                                     \
        static const auto schema = ::platform::JsonSchema::of<Class, Base>({__VA_ARGS__});  \
        return schema;                                                                      \
    }

// A member read from the key of its own name, or from another key.
#define QV_FIELD(member) {#member, &JsonSelf::member}
#define QV_FIELD_KEY(member, jsonKey) {#member, &JsonSelf::member, jsonKey}

namespace platform {

class JsonSchema;


// Which names a document uses: the reply's keys, or the members' own names (archives).
enum class JsonKeys : uint8_t { Reply, Property };

// How the mapper reaches one type of member: one constant table per type.
// Only the entries of the member's kind are set.
struct JsonMemberOps {
    enum class Kind : uint8_t { Scalar, Model, ModelArray, ScalarArray, Raw };
    Kind kind;
    void (*assign)(void* member, const JsonScalar& value) = nullptr;  // Scalar
    JsonScalar (*read)(const void* member) = nullptr;                 // Scalar
    const JsonSchema& (*schema)() = nullptr;                          // Model, ModelArray
    void* (*create)(void* member) = nullptr;      // Model: a new object in the member; ModelArray: appended
    void (*clear)(void* member) = nullptr;        // ModelArray, ScalarArray
    std::size_t (*size)(const void* member) = nullptr;                // Model (0 or 1), arrays
    const void* (*modelAt)(const void* member, std::size_t i) = nullptr;  // Model, ModelArray
    void (*append)(void* member, const JsonScalar& value) = nullptr;      // ScalarArray
    JsonScalar (*scalarAt)(const void* member, std::size_t i) = nullptr;  // ScalarArray
};

// One declared member: its names, its type's table and a typed accessor that
// turns a pointer to the declaring class into a pointer to the member.
struct JsonField {
    std::string_view name;  // the member's name: the key in archives
    std::string_view key;   // the key in replies
    const JsonMemberOps* ops = nullptr;
    void* (*member)(void* object, const JsonField& self) = nullptr;
    alignas(std::max_align_t) unsigned char memberPointer[2 * sizeof(void*)] = {};
};

namespace json_detail {

template <class T>
inline constexpr bool kInteger = std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>;
template <class T>
inline constexpr bool kScalar = std::is_same_v<T, bool> || kInteger<T> || std::is_same_v<T, double> ||
                                std::is_same_v<T, std::string>;

template <class T>
std::optional<T> fromJson(const JsonScalar& s) {
    if constexpr (std::is_same_v<T, bool>) {
        return jsonToBool(s);
    } else if constexpr (kInteger<T>) {
        auto v = jsonToInteger(s);
        if (!v) return std::nullopt;
        if (*v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
        if (*v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
        return static_cast<T>(*v);
    } else if constexpr (std::is_same_v<T, double>) {
        return jsonToDouble(s);
    } else {
        return jsonToText(s);
    }
}

template <class T>
JsonScalar toJson(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return JsonScalar::ofBool(v);
    else if constexpr (kInteger<T>) return JsonScalar::ofInteger(v);
    else if constexpr (std::is_same_v<T, double>) return JsonScalar::ofDouble(v);
    else return JsonScalar::ofText(std::string_view(v));
}

template <class M>
const JsonSchema& schemaOf() {
    static_assert(std::is_same_v<typename M::JsonSelf, M>,
                  "a model class needs QV_JSON_DECLARE(itself), even when its base has one");
    return M::jsonSchema();
}

template <class T>
T& as(void* p) { return *static_cast<T*>(p); }
template <class T>
const T& as(const void* p) { return *static_cast<const T*>(p); }

}  // namespace json_detail

template <class T>
struct JsonMemberTraits {
    static_assert(json_detail::kScalar<T>, "unsupported member type for a JSON model");
    static constexpr JsonMemberOps ops{
        .kind = JsonMemberOps::Kind::Scalar,
        .assign = [](void* m, const JsonScalar& s) {
            if (auto v = json_detail::fromJson<T>(s)) json_detail::as<T>(m) = std::move(*v);
        },
        .read = [](const void* m) { return json_detail::toJson<T>(json_detail::as<T>(m)); },
    };
};

template <class T>
struct JsonMemberTraits<std::optional<T>> {
    static_assert(json_detail::kScalar<T>, "unsupported optional member type for a JSON model");
    static constexpr JsonMemberOps ops{
        .kind = JsonMemberOps::Kind::Scalar,
        .assign = [](void* m, const JsonScalar& s) { json_detail::as<std::optional<T>>(m) = json_detail::fromJson<T>(s); },
        .read = [](const void* m) {
            const auto& v = json_detail::as<std::optional<T>>(m);
            return v ? json_detail::toJson<T>(*v) : JsonScalar::null();
        },
    };
};

template <class T>
struct JsonMemberTraits<std::vector<T>> {
    static_assert(json_detail::kScalar<T>, "unsupported array element type for a JSON model");
    static constexpr JsonMemberOps ops{
        .kind = JsonMemberOps::Kind::ScalarArray,
        .clear = [](void* m) { json_detail::as<std::vector<T>>(m).clear(); },
        .size = [](const void* m) { return json_detail::as<std::vector<T>>(m).size(); },
        .append = [](void* m, const JsonScalar& s) {
            if (auto v = json_detail::fromJson<T>(s)) json_detail::as<std::vector<T>>(m).push_back(std::move(*v));
        },
        .scalarAt = [](const void* m, std::size_t i) {
            return json_detail::toJson<T>(json_detail::as<std::vector<T>>(m)[i]);
        },
    };
};

template <class M>
struct JsonMemberTraits<std::shared_ptr<M>> {
    static constexpr JsonMemberOps ops{
        .kind = JsonMemberOps::Kind::Model,
        .schema = &json_detail::schemaOf<M>,
        .create = [](void* m) -> void* {
            auto& p = json_detail::as<std::shared_ptr<M>>(m);
            p = std::make_shared<M>();
            return p.get();
        },
        .size = [](const void* m) -> std::size_t { return json_detail::as<std::shared_ptr<M>>(m) ? 1 : 0; },
        .modelAt = [](const void* m, std::size_t) -> const void* { return json_detail::as<std::shared_ptr<M>>(m).get(); },
    };
};

template <class M>
struct JsonMemberTraits<std::vector<std::shared_ptr<M>>> {
    using Array = std::vector<std::shared_ptr<M>>;
    static constexpr JsonMemberOps ops{
        .kind = JsonMemberOps::Kind::ModelArray,
        .schema = &json_detail::schemaOf<M>,
        .create = [](void* m) -> void* { return json_detail::as<Array>(m).emplace_back(std::make_shared<M>()).get(); },
        .clear = [](void* m) { json_detail::as<Array>(m).clear(); },
        .size = [](const void* m) { return json_detail::as<Array>(m).size(); },
        .modelAt = [](const void* m, std::size_t i) -> const void* { return json_detail::as<Array>(m)[i].get(); },
    };
};

template <>
struct JsonMemberTraits<PlistValue> {
    static constexpr JsonMemberOps ops{.kind = JsonMemberOps::Kind::Raw};
};

// A member of class C as a schema entry; built by QV_FIELD / QV_FIELD_KEY.
// The member must be declared in C itself: inherited members come from the
// base's schema (QV_JSON_DEFINE_DERIVED).
template <class C>
struct JsonFieldOf {
    template <class T>
    JsonFieldOf(std::string_view name, T C::*member, std::string_view key = {})
        : field{name, key.empty() ? name : key, &JsonMemberTraits<T>::ops, &access<T>} {
        static_assert(sizeof member <= sizeof field.memberPointer);
        std::memcpy(field.memberPointer, &member, sizeof member);
    }

    template <class T>
    static void* access(void* object, const JsonField& self) {
        T C::*member = nullptr;
        std::memcpy(&member, self.memberPointer, sizeof member);
        return &(static_cast<C*>(object)->*member);
    }

    JsonField field;
};

// The members of one model class in declaration order, its base's first.
class JsonSchema {
public:
    using Upcast = void* (*)(void*);
    struct Entry {
        JsonField field;
        uint8_t upcasts = 0;  // steps from the model's class to the declaring class
    };

    template <class C>
    static JsonSchema of(std::initializer_list<JsonFieldOf<C>> fields) {
        return JsonSchema(nullptr, nullptr, collect(fields));
    }

    template <class C, class Base>
    static JsonSchema of(std::initializer_list<JsonFieldOf<C>> fields) {
        static_assert(std::is_base_of_v<Base, C>, "the base model must be a base class");
        return JsonSchema(&json_detail::schemaOf<Base>(),
                          [](void* p) -> void* { return static_cast<Base*>(static_cast<C*>(p)); }, collect(fields));
    }

    const std::vector<Entry>& entries() const { return entries_; }
    // A pointer to an object of the model's class -> a pointer to the object
    // of the class that declared the entry.
    void* declaringObject(void* object, const Entry& entry) const;
    // The entry for a key; `hint` remembers where the last match was, so that
    // keys arriving in declaration order are found in one step.
    const Entry* find(std::string_view key, JsonKeys keys, std::size_t& hint) const;

private:
    JsonSchema(const JsonSchema* base, Upcast upcast, std::vector<JsonField> own);

    template <class C>
    static std::vector<JsonField> collect(std::initializer_list<JsonFieldOf<C>> fields) {
        std::vector<JsonField> out;
        out.reserve(fields.size());
        for (const auto& f : fields) out.push_back(f.field);
        return out;
    }

    std::vector<Entry> entries_;
    std::vector<Upcast> upcasts_;  // [0] from this class to its base, [1] from there on, ...
};

namespace json_model {
// Fills `object` (of the schema's class) from JSON text; false with a reason
// in *error when the text is not one well-formed JSON object.
bool fill(const JsonSchema& schema, void* object, std::string_view text, JsonKeys keys, std::string* error);
// Every declared member, in declaration order, as compact JSON text.
std::string encode(const JsonSchema& schema, const void* object, JsonKeys keys);
}  // namespace json_model

// A new M filled from a JSON object's text; null (and the reason in *error)
// when the text is malformed or not an object.
template <class M>
std::shared_ptr<M> modelFromJSON(std::string_view text, std::string* error = nullptr, JsonKeys keys = JsonKeys::Reply) {
    auto model = std::make_shared<M>();
    if (!json_model::fill(json_detail::schemaOf<M>(), model.get(), text, keys, error)) return nullptr;
    return model;
}

template <class M>
std::string jsonFromModel(const M& model, JsonKeys keys = JsonKeys::Reply) {
    return json_model::encode(json_detail::schemaOf<M>(), &model, keys);
}

// Archives: every declared member under its own name.
template <class M>
std::string archiveModel(const M& model) {
    return jsonFromModel(model, JsonKeys::Property);
}

template <class M>
std::shared_ptr<M> unarchiveModel(std::string_view archive, std::string* error = nullptr) {
    return modelFromJSON<M>(archive, error, JsonKeys::Property);
}

}  // namespace platform
