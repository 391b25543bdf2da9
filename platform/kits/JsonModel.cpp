// The mapper's engine. One event-driven filler takes JSON events (object and
// array starts and ends, keys, leaves) and writes them into models through the
// schemas' type-erased members. Text is fed to it by the JSON library's SAX
// parser, so no document tree is built; a parsed tree is replayed as the same
// events. Encoding builds a tree and prints it.
#include "platform/kits/JsonModel.h"

#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"
#include "platform/kits/JsonModelTree.h"

namespace platform {

// Inherited entries come first and gain one step each, since they are now one class further from
// their declaring class. With C derived from B derived from A, a member of A has 0 steps in A's
// schema, 1 in B's and 2 in C's, and C's chain reads C to B, then B to A.
JsonSchema::JsonSchema(const JsonSchema* base, Upcast upcast, std::vector<JsonField> own) {
    if (base) {
        upcasts_.push_back(upcast);
        upcasts_.insert(upcasts_.end(), base->upcasts_.begin(), base->upcasts_.end());
        for (Entry e : base->entries_) {
            ++e.upcasts;
            entries_.push_back(e);
        }
    }
    for (const JsonField& f : own) entries_.push_back({f, 0});
}

// The casts must run in chain order, because each one takes the pointer type that the one before
// it returns. A base part may lie at another address than the whole object, so the member accessor
// can't be given the original pointer.
void* JsonSchema::declaringObject(void* object, const Entry& entry) const {
    for (uint8_t i = 0; i < entry.upcasts; ++i) object = upcasts_[i](object);
    return object;
}

// The scan starts at the hint and wraps round, so keys in any order are still found, at the cost
// of more steps. With 4 entries and a hint of 4 after the last one matched, the first index tried
// is 4 % 4 = 0. An unknown key leaves the hint alone, and an empty schema never reaches the
// modulo.
const JsonSchema::Entry* JsonSchema::find(std::string_view key, JsonKeys keys, std::size_t& hint) const {
    const std::size_t n = entries_.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = (hint + k) % n;
        const JsonField& f = entries_[i].field;
        if ((keys == JsonKeys::Reply ? f.key : f.name) == key) {
            hint = i + 1;
            return &entries_[i];
        }
    }
    return nullptr;
}

namespace {

using Kind = JsonMemberOps::Kind;
using json_detail::as;

PlistValue plistOf(const JsonScalar& s) {
    switch (s.type) {
    case JsonScalar::Type::Null: return {};
    case JsonScalar::Type::Bool: return s.boolean;
    case JsonScalar::Type::Integer: return s.integer;
    case JsonScalar::Type::Unsigned:
        // The JSON library reports non-negative integers as unsigned, so an ordinary 5 takes this
        // path and is stored as an integer. 9223372036854775807 still fits; 9223372036854775808
        // does not and becomes a double, which may lose low digits.
        if (s.unsignedInteger <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(s.unsignedInteger);
        return static_cast<double>(s.unsignedInteger);
    case JsonScalar::Type::Double: return s.real;
    // The text must be copied, as the view ends with the event while the property list lives on in
    // the model.
    case JsonScalar::Type::String: return std::string(s.text);
    }
    return {};
}

// Writes one JSON document's events into a model. Every event answers false
// once the document is refused; the first reason is kept.
class Filler {
public:
    Filler(const JsonSchema& schema, void* root, JsonKeys keys) : rootSchema_(schema), root_(root), keys_(keys) {
        frames_.reserve(16);
    }

    bool scalar(const JsonScalar& s) {
        if (skip_ > 0) return true;
        if (frames_.empty()) return fail("the JSON is not an object");
        Frame& f = frames_.back();
        switch (f.kind) {
        case FrameKind::Model: {
            // Taking the entry also clears it, so one key serves one value. It is null after a key
            // that the schema doesn't know, and the leaf is then dropped.
            const JsonSchema::Entry* e = std::exchange(f.pending, nullptr);
            if (!e) return true;
            void* m = memberOf(f, *e);
            // A leaf sent for a nested model or an array matches neither branch, so that member
            // keeps what it holds.
            if (e->field.ops->kind == Kind::Scalar) e->field.ops->assign(m, s);
            else if (e->field.ops->kind == Kind::Raw) as<PlistValue>(m) = plistOf(s);
            return true;
        }
        // The table's append drops elements without a value: for an integer array, [1, null, "x"]
        // gives 1 and 0.
        case FrameKind::ScalarArray: f.ops->append(f.target, s); return true;
        case FrameKind::ModelArray: return true;
        case FrameKind::Raw: insertRaw(f, plistOf(s)); return true;
        }
        return true;
    }

    bool begin(bool object) {
        // Skipped levels count too, so unknown values can't nest past the limit either. The check
        // comes before a level is opened, which also bounds the recursion in replay().
        if (frames_.size() + skip_ >= kJsonMaxDepth) return fail("the JSON is nested too deeply");
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (frames_.empty()) {
            // The root must be an object, and once it has closed no second one is accepted.
            if (done_ || !object) return fail("the JSON is not an object");
            frames_.push_back(Frame{FrameKind::Model, &rootSchema_, root_});
            return true;
        }
        Frame& f = frames_.back();
        switch (f.kind) {
        case FrameKind::Model: {
            const JsonSchema::Entry* e = std::exchange(f.pending, nullptr);
            if (!e) break;
            void* m = memberOf(f, *e);
            const JsonMemberOps& ops = *e->field.ops;
            if (object && ops.kind == Kind::Model) return pushModel(ops, m);
            if (!object && (ops.kind == Kind::ModelArray || ops.kind == Kind::ScalarArray)) {
                // Clearing first removes default elements and those of an earlier use of the same
                // key, so the last array replaces the others instead of adding to them.
                ops.clear(m);
                frames_.push_back(Frame{ops.kind == Kind::ModelArray ? FrameKind::ModelArray : FrameKind::ScalarArray,
                                        nullptr, m, &ops});
                return true;
            }
            if (ops.kind == Kind::Raw) {
                auto& v = as<PlistValue>(m);
                // The old value is replaced by an empty container before its address is pushed;
                // the events that follow fill it in place.
                v = emptyContainer(object);
                return pushRaw(&v);
            }
            // A container where a leaf belongs counts as null.
            if (ops.kind == Kind::Scalar) ops.assign(m, JsonScalar::null());
            break;
        }
        case FrameKind::ModelArray:
            // Objects are appended as new models; an array directly inside a model array falls
            // through and is skipped.
            if (object) return pushModel(*f.ops, f.target);
            break;
        case FrameKind::ScalarArray: break;
        // The child is inserted before the push, because growing frames_ may move the frame that f
        // refers to.
        case FrameKind::Raw: return pushRaw(insertRaw(f, emptyContainer(object)));
        }
        // No member takes this container, so only its depth is tracked and frames_ stays as it is.
        // For an unknown key with [[1],2], skip_ goes 1, 2, 1, 0, and the next key is again
        // matched against the same model.
        ++skip_;
        return true;
    }

    bool key(std::string_view k) {
        if (skip_ > 0) return true;
        Frame& f = frames_.back();
        // The lookup result waits in the frame until the value's event arrives. A raw frame keeps
        // a copy of the key instead, since there is no schema to match it against.
        if (f.kind == FrameKind::Model) f.pending = f.schema->find(k, keys_, f.hint);
        else if (f.kind == FrameKind::Raw) f.rawKey.assign(k);
        return true;
    }

    bool end() {
        // An end belongs to the skipped value until skip_ is back at 0; only then may it close a
        // real frame.
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        frames_.pop_back();
        if (frames_.empty()) done_ = true;
        return true;
    }

    bool fail(std::string reason) {
        if (error_.empty()) error_ = std::move(reason);
        return false;
    }

    // Both parts matter: the root object has closed, and no event was refused.
    bool done() const { return done_ && error_.empty(); }
    const std::string& error() const { return error_; }

private:
    enum class FrameKind : uint8_t { Model, ModelArray, ScalarArray, Raw };
    struct Frame {
        Frame(FrameKind k, const JsonSchema* s, void* t, const JsonMemberOps* o = nullptr)
            : kind(k), schema(s), target(t), ops(o) {}
        FrameKind kind;
        const JsonSchema* schema = nullptr;          // Model
        void* target = nullptr;                      // Model: the object; arrays: the member
        const JsonMemberOps* ops = nullptr;          // arrays
        const JsonSchema::Entry* pending = nullptr;  // Model: the entry named by the last key
        std::size_t hint = 0;                        // Model: where the next key is looked for first
        PlistValue* raw = nullptr;                   // Raw: the open array or dictionary
        std::string rawKey;                          // Raw: the last key
    };

    static void* memberOf(const Frame& f, const JsonSchema::Entry& e) {
        return e.field.member(f.schema->declaringObject(f.target, e), e.field);
    }

    static PlistValue emptyContainer(bool object) { return object ? PlistValue(PlistDictionary{}) : PlistValue(PlistArray{}); }

    bool pushModel(const JsonMemberOps& ops, void* member) {
        const JsonSchema* schema = &ops.schema();
        // A new object is made even if the member already holds one, so a repeated key doesn't
        // merge two values. The shared_ptr in the member owns it, and the frame's plain pointer
        // stays valid when a surrounding array grows, since only the shared_ptrs move.
        void* object = ops.create(member);
        frames_.push_back(Frame{FrameKind::Model, schema, object});
        return true;
    }

    bool pushRaw(PlistValue* container) {
        frames_.emplace_back(FrameKind::Raw, nullptr, nullptr).raw = container;
        return true;
    }

    // The returned pointer serves as the child frame's container. It stays valid while that child
    // is open, because the parent receives its next element only after the child has ended. In a
    // dictionary a repeated key overwrites the earlier value.
    static PlistValue* insertRaw(Frame& f, PlistValue v) {
        if (auto* d = f.raw->dictionaryValue()) {
            PlistValue& slot = (*d)[f.rawKey];
            slot = std::move(v);
            return &slot;
        }
        // A raw frame is opened only on a dictionary or an array, so what is not a dictionary here
        // is an array.
        PlistArray& a = *f.raw->arrayValue();
        a.push_back(std::move(v));
        return &a.back();
    }

    const JsonSchema& rootSchema_;
    void* root_;
    JsonKeys keys_;
    std::vector<Frame> frames_;
    std::size_t skip_ = 0;  // depth inside a value that no member takes
    bool done_ = false;
    std::string error_;
};

// The reply's bytes as the JSON library reads them, through an iterator of this file's
// own: the library's reader is then made from its templates here alone, at this file's
// optimisation. Read through a shared type (const char*), the linker may keep any
// object's copy of those templates, such as an unoptimised test's, and the mapper
// then ran several times slower in every program linked with one.
struct ReplyByte {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;

    reference operator*() const { return *at; }
    ReplyByte& operator++() {
        ++at;
        return *this;
    }
    ReplyByte operator++(int) { return ReplyByte{at++}; }
    // The reader finds the end of the text by comparing positions, so no terminating zero is
    // needed.
    bool operator==(const ReplyByte&) const = default;
};

// The JSON library's SAX interface, forwarded to the filler.
struct SaxToFiller {
    // The filler's answer is passed straight back to the parser, which stops at the first false.
    Filler& filler;

    bool null() { return filler.scalar(JsonScalar::null()); }
    bool boolean(bool v) { return filler.scalar(JsonScalar::ofBool(v)); }
    bool number_integer(int64_t v) { return filler.scalar(JsonScalar::ofInteger(v)); }
    bool number_unsigned(uint64_t v) { return filler.scalar(JsonScalar::ofUnsigned(v)); }
    bool number_float(double v, const std::string&) { return filler.scalar(JsonScalar::ofDouble(v)); }
    bool string(std::string& v) { return filler.scalar(JsonScalar::ofText(std::string_view(v))); }
    // JSON text has no binary values; the method is there because the SAX interface requires it.
    bool binary(nlohmann::ordered_json::binary_t&) { return filler.scalar(JsonScalar::null()); }
    bool start_object(std::size_t) { return filler.begin(true); }
    bool key(std::string& k) { return filler.key(k); }
    bool end_object() { return filler.end(); }
    bool start_array(std::size_t) { return filler.begin(false); }
    bool end_array() { return filler.end(); }
    // Returning false ends the parse without an exception, and the parser's message becomes the
    // reason unless one is already kept.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        return filler.fail(std::string("malformed JSON: ") + ex.what());
    }
};

// The caller's error text is written only on failure, so after a success it still holds whatever
// it held before.
bool finish(const Filler& filler, bool ok, std::string* error) {
    ok = ok && filler.done();
    if (!ok && error) *error = filler.error().empty() ? "malformed JSON" : filler.error();
    return ok;
}

bool replay(const nlohmann::ordered_json& j, Filler& f) {
    using Type = nlohmann::ordered_json::value_t;
    switch (j.type()) {
    case Type::object:
        if (!f.begin(true)) return false;
        // An ordered_json object keeps its insertion order, so keys reach find() in document
        // order, as they do from text.
        for (const auto& [k, v] : j.get_ref<const nlohmann::ordered_json::object_t&>())
            if (!f.key(k) || !replay(v, f)) return false;
        return f.end();
    case Type::array:
        if (!f.begin(false)) return false;
        for (const auto& v : j.get_ref<const nlohmann::ordered_json::array_t&>())
            if (!replay(v, f)) return false;
        return f.end();
    case Type::string: return f.scalar(JsonScalar::ofText(std::string_view(j.get_ref<const std::string&>())));
    case Type::boolean: return f.scalar(JsonScalar::ofBool(j.get<bool>()));
    case Type::number_integer: return f.scalar(JsonScalar::ofInteger(j.get<int64_t>()));
    case Type::number_unsigned: return f.scalar(JsonScalar::ofUnsigned(j.get<uint64_t>()));
    case Type::number_float: return f.scalar(JsonScalar::ofDouble(j.get<double>()));
    // Null and the remaining types, such as binary, count as null.
    default: return f.scalar(JsonScalar::null());
    }
}

nlohmann::ordered_json jsonOf(const JsonScalar& s) {
    switch (s.type) {
    case JsonScalar::Type::Null: return nullptr;
    case JsonScalar::Type::Bool: return s.boolean;
    case JsonScalar::Type::Integer: return s.integer;
    case JsonScalar::Type::Unsigned: return s.unsignedInteger;
    case JsonScalar::Type::Double: return s.real;
    case JsonScalar::Type::String: return std::string(s.text);
    }
    return nullptr;
}

// Declared ahead because encodeMember() and encodeModel() call each other.
nlohmann::ordered_json encodeModel(const JsonSchema& schema, const void* object, JsonKeys keys, std::size_t depth);

nlohmann::ordered_json encodeMember(const JsonMemberOps& ops, const void* m, JsonKeys keys, std::size_t depth) {
    switch (ops.kind) {
    case Kind::Scalar: return jsonOf(ops.read(m));
    case Kind::Raw: return jsonFromPlist(as<PlistValue>(m));
    case Kind::Model: {
        // An empty pointer has size 0 and is written as null, so the key still appears in the
        // output.
        const void* child = ops.size(m) ? ops.modelAt(m, 0) : nullptr;
        return child ? encodeModel(ops.schema(), child, keys, depth + 1) : nullptr;
    }
    case Kind::ModelArray: {
        auto out = nlohmann::ordered_json::array();
        for (std::size_t i = 0, n = ops.size(m); i < n; ++i) {
            const void* child = ops.modelAt(m, i);
            // A null element is written as null to keep the positions of the others. Reading the
            // text back skips it, so the array then comes out shorter.
            out.push_back(child ? encodeModel(ops.schema(), child, keys, depth + 1) : nullptr);
        }
        return out;
    }
    case Kind::ScalarArray: {
        auto out = nlohmann::ordered_json::array();
        for (std::size_t i = 0, n = ops.size(m); i < n; ++i) out.push_back(jsonOf(ops.scalarAt(m, i)));
        return out;
    }
    }
    return nullptr;
}

// A model graph with a cycle stops at the depth limit as null.
nlohmann::ordered_json encodeModel(const JsonSchema& schema, const void* object, JsonKeys keys, std::size_t depth) {
    // The depth counts nested models only; an array between two models adds nothing to it.
    if (depth >= kJsonMaxDepth) return nullptr;
    auto out = nlohmann::ordered_json::object();
    void* self = const_cast<void*>(object);  // the accessors only locate members
    for (const auto& e : schema.entries()) {
        const void* m = e.field.member(schema.declaringObject(self, e), e.field);
        std::string_view name = keys == JsonKeys::Reply ? e.field.key : e.field.name;
        // If two entries share a name, as when a derived model redeclares a member, the later
        // value replaces the earlier one at the first one's position.
        out[std::string(name)] = encodeMember(*e.field.ops, m, keys, depth);
    }
    return out;
}

}  // namespace

namespace json_model {

// Members are written as the events arrive, so after a failure the object may be partly filled.
// modelFromJSON() drops its model in that case.
bool fill(const JsonSchema& schema, void* object, std::string_view text, JsonKeys keys, std::string* error) {
    Filler filler(schema, object, keys);
    SaxToFiller sax{filler};
    bool ok = false;
    try {
        // The parser reads to the end of the range, so anything but blanks after the root object
        // is an error.
        ok = nlohmann::ordered_json::sax_parse(ReplyByte{text.data()}, ReplyByte{text.data() + text.size()}, &sax);
    } catch (const nlohmann::json::exception& ex) {
        // An exception from the library becomes an ordinary failure here, and a reason recorded
        // earlier is kept.
        filler.fail(std::string("malformed JSON: ") + ex.what());
    }
    return finish(filler, ok, error);
}

bool fill(const JsonSchema& schema, void* object, const nlohmann::ordered_json& tree, JsonKeys keys, std::string* error) {
    Filler filler(schema, object, keys);
    // finish() receives the filler by reference and runs after the replay, so it sees the final
    // state and reason.
    return finish(filler, replay(tree, filler), error);
}

std::string encode(const JsonSchema& schema, const void* object, JsonKeys keys) {
    // Text that is not UTF-8 is written with replacement characters rather than refused.
    return encodeModel(schema, object, keys, 0).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace json_model
}  // namespace platform
