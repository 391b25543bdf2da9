/*
 * Checks that objects written by NSKeyedArchiver can be read back through NSKeyedUnarchiver, and
 * how reading answers once the text has been altered. Two small classes, Session and the Event it
 * holds, supply encode and decode methods that must agree on their key strings. The tests archive
 * a sample Session, in places edit the resulting JSON, then decode it and compare with a fresh
 * sample. A bad field inside a sound archive is expected to read as absent, while a damaged
 * envelope, a wrong root class or a reader that refuses is expected to give an error.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"

using namespace platform;

namespace {

struct Event : NSCoding {
    std::string name;
    int64_t at = 0;

    static const char* coderClassName() { return "Event"; }
    std::string classNameForCoder() const override { return coderClassName(); }
    void encodeWithCoder(NSKeyedArchiver& coder) const override {
        coder.encodeObject(name, "name");
        coder.encodeInteger(at, "at");
    }
    static std::shared_ptr<Event> initWithCoder(NSKeyedUnarchiver& coder) {
        // The check below asks whether a string was found, not how long it is, so an empty name
        // passes and a missing one does not.
        auto name = coder.decodeStringForKey("name");
        if (!name) return nullptr;  // a nameless event is refused
        auto e = std::make_shared<Event>();
        e->name = *name;
        e->at = coder.decodeIntegerForKey("at");
        return e;
    }
};

// Holds one field for each kind of value the coder treats separately. Unlike Event's, this reader
// has no path that returns null, so damage to a field shows up as a default value and not as an
// error.
struct Session : NSCoding {
    int64_t start = 0;
    double share = 0;
    std::optional<Bytes> blob;
    std::optional<PlistArray> rows;
    std::shared_ptr<Event> first;
    std::vector<std::shared_ptr<Event>> events;

    static const char* coderClassName() { return "Session"; }
    std::string classNameForCoder() const override { return coderClassName(); }
    void encodeWithCoder(NSKeyedArchiver& coder) const override {
        coder.encodeInteger(start, "start");
        coder.encodeDouble(share, "share");
        // An unset optional writes no key at all, which is how the reader gets an empty optional
        // back instead of an empty value.
        if (blob) coder.encodeObject(*blob, "blob");
        if (rows) coder.encodeObject(*rows, "rows");
        // The cast gives the pointer the base type of the object overload, since encodeObject also
        // takes strings, bytes and arrays here. No null check is made on first before the call.
        coder.encodeObject(std::static_pointer_cast<const NSCoding>(first), "first");
        // A list of base pointers has to be built from the iterators, because a vector of Event
        // pointers does not convert to one by itself.
        coder.encodeObjects({events.begin(), events.end()}, "events");
    }
    static std::shared_ptr<Session> initWithCoder(NSKeyedUnarchiver& coder) {
        auto s = std::make_shared<Session>();
        s->start = coder.decodeIntegerForKey("start");
        s->share = coder.decodeDoubleForKey("share");
        s->blob = coder.decodeDataForKey("blob");
        s->rows = coder.decodeArrayForKey("rows");
        s->first = coder.decodeObjectOfClass<Event>("first");
        // An absent array becomes an empty one, so a Session cannot tell the two apart. The tests
        // can, because the sample has two events.
        s->events = coder.decodeArrayOfObjectsOfClass<Event>("events").value_or(std::vector<std::shared_ptr<Event>>{});
        return s;
    }
};

std::shared_ptr<Event> event(std::string name, int64_t at) {
    auto e = std::make_shared<Event>();
    e->name = std::move(name);
    e->at = at;
    return e;
}

// Every field gets a value other than its default, so a field that was lost in reading shows. Each
// call makes new Event objects, so compare events by content and not by pointer.
Session sample() {
    Session s;
    s.start = 1'700'000'000;
    s.share = 0.25;
    s.blob = Bytes{1, 2, 3};
    s.rows = PlistArray{PlistDictionary{{"event", "tap"}}, 5};
    s.first = event("launch", 1);
    s.events = {event("a", 2), event("b", 3)};
    return s;
}

// The archive with one field of the root object replaced by raw JSON.
std::string withRootField(const std::string& archive, const std::string& key, const PlistValue& field) {
    // The parse result is used unchecked, so archive has to be text that parses.
    Json j = *parseJson(archive);
    // A plist dictionary is stored as a JSON object with its entries under a "dict" tag, so each
    // plist level takes two steps here. The new field goes through typedJsonFromPlist to get the
    // same tagged form.
    j["dict"]["root"]["dict"]["object"]["dict"]["fields"]["dict"][key] = typedJsonFromPlist(field);
    return dumpJson(j);
}

}  // namespace

TEST(NSKeyedArchiver, RoundTripsNestedObjectsAndPlainValues) {
    std::string data = NSKeyedArchiver::archivedDataWithRootObject(sample());
    auto decoded = NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(data);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    // The first star takes the value out of the result, the second follows the pointer to the
    // Session.
    const Session& s = **decoded;
    EXPECT_EQ(s.start, 1'700'000'000);
    EXPECT_EQ(s.share, 0.25);
    EXPECT_EQ(s.blob, (Bytes{1, 2, 3}));
    EXPECT_EQ(s.rows, sample().rows);
    ASSERT_TRUE(s.first);
    EXPECT_EQ(s.first->name, "launch");
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[1]->name, "b");
    EXPECT_EQ(s.events[1]->at, 3);

    auto text = NSKeyedUnarchiver::unarchivedPlainValue(NSKeyedArchiver::archivedDataWithRootObject(PlistValue("UUID-1")));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, PlistValue("UUID-1"));
}

TEST(NSKeyedArchiver, ReadingNamesTheClassAndRefusesOthers) {
    std::string data = NSKeyedArchiver::archivedDataWithRootObject(sample());
    auto wrong = NSKeyedUnarchiver::unarchivedObjectOfClass<Event>(data);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().code(), NSCoderReadCorruptError);
    EXPECT_NE(wrong.error().localizedDescription().find("found class Session"), std::string::npos);
    // The two kinds of root do not stand in for each other: the plain reader refuses an object,
    // and the object reader refuses the plain number 3.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedPlainValue(data).ok());
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(
                     NSKeyedArchiver::archivedDataWithRootObject(PlistValue(3)))
                     .ok());

    // A nested object of another class reads as absent, and so does an array
    // holding one.
    PlistDictionary foreignEvent{{"object", PlistDictionary{{"class", "Shell"}, {"fields", PlistDictionary{}}}}};
    auto nested = NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(withRootField(data, "first", foreignEvent));
    ASSERT_TRUE(nested.ok());
    EXPECT_FALSE((*nested)->first);
    // Only first was replaced, so both events must survive: one unreadable field does not spoil
    // its neighbours.
    EXPECT_EQ((*nested)->events.size(), 2u);

    // The object's own reader may refuse.
    auto emptyName = NSKeyedUnarchiver::unarchivedObjectOfClass<Event>(NSKeyedArchiver::archivedDataWithRootObject(Event{}));
    EXPECT_TRUE(emptyName.ok());
    Json nameless = *parseJson(NSKeyedArchiver::archivedDataWithRootObject(*event("x", 1)));
    // encodeWithCoder writes the name in every case, so the key has to be cut out of the JSON to
    // get an archive without it.
    nameless["dict"]["root"]["dict"]["object"]["dict"]["fields"]["dict"].erase("name");
    auto refusedNameless = NSKeyedUnarchiver::unarchivedObjectOfClass<Event>(dumpJson(nameless));
    ASSERT_FALSE(refusedNameless.ok());
    // The code differs from the one for a wrong class above, so a caller can tell a reader's
    // refusal from a corrupt archive.
    EXPECT_EQ(refusedNameless.error().code(), NSCoderValueNotFoundError);
}

TEST(NSKeyedArchiver, FieldsOfTheWrongTypeReadAsAbsent) {
    std::string data = NSKeyedArchiver::archivedDataWithRootObject(sample());
    // Wraps a value the way a plain field is stored, so those cases are wrong in type only and not
    // in shape.
    auto value = [](PlistValue v) { return PlistValue(PlistDictionary{{"value", std::move(v)}}); };
    // key names both the field to replace and the one expectation that changes. The last three
    // cases are wrong in shape: a single object where a list belongs, a listed object without
    // fields, and a field with two kinds of content. That last one holds the integer 1, yet start
    // must read as 0, so the field is dropped as a whole.
    struct Case {
        const char* key;
        PlistValue field;
    } cases[] = {
        {"start", value("12")},
        {"share", value(PlistArray{})},
        {"blob", value("AQID")},
        {"rows", value(PlistDictionary{})},
        {"first", value(1)},
        {"events", PlistDictionary{{"object", PlistDictionary{{"class", "Event"}}}}},
        {"events", PlistDictionary{{"objects", PlistArray{PlistDictionary{{"class", "Event"}}}}}},
        {"start", PlistDictionary{{"value", 1}, {"object", nullptr}}},
    };
    for (const auto& c : cases) {
        // Each round edits the untouched data, so damage from one case does not carry over into
        // the next.
        auto decoded = NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(withRootField(data, c.key, c.field));
        ASSERT_TRUE(decoded.ok()) << c.key << ": " << decoded.error().description();
        const Session& s = **decoded;
        Session expected = sample();
        std::string k = c.key;
        EXPECT_EQ(s.start, k == "start" ? 0 : expected.start) << k;
        EXPECT_EQ(s.share, k == "share" ? 0 : expected.share) << k;
        EXPECT_EQ(s.blob, k == "blob" ? std::nullopt : expected.blob) << k;
        EXPECT_EQ(s.rows, k == "rows" ? std::nullopt : expected.rows) << k;
        EXPECT_EQ(s.first == nullptr, k == "first") << k;
        EXPECT_EQ(s.events.size(), k == "events" ? 0u : 2u) << k;
    }
}

TEST(NSKeyedArchiver, DamagedAndOversizeArchivesAreErrors) {
    std::string data = NSKeyedArchiver::archivedDataWithRootObject(sample());
    // The second argument is the largest size accepted, and it is inclusive: one byte less than
    // the text fails, the exact size passes.
    auto big = NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(data, data.size() - 1);
    ASSERT_FALSE(big.ok());
    EXPECT_NE(big.error().localizedDescription().find("larger than"), std::string::npos);
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(data, data.size()).ok());

    // The halved text breaks off in the middle of the JSON. The typed entries carry another
    // archive name, then version 2, then the accepted name and version but no root.
    const std::string damaged[] = {"", "{}", "[1]", data.substr(0, data.size() / 2),
                                   R"({"dict":{"archive":{"string":"other"},"version":{"integer":1}}})",
                                   R"({"dict":{"archive":{"string":"qvmo.keyed-archive"},"version":{"integer":2}}})",
                                   R"({"dict":{"archive":{"string":"qvmo.keyed-archive"},"version":{"integer":1}}})"};
    for (const auto& text : damaged) {
        auto decoded = NSKeyedUnarchiver::unarchivedObjectOfClass<Session>(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error().code(), NSCoderReadCorruptError) << text;
    }
}
