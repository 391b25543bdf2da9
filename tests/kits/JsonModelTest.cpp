#include "platform/kits/JsonModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/kits/JsonModelTree.h"

using namespace platform;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct Point {
    QV_JSON_DECLARE(Point)
    std::string x;
    std::string y;
};

// One member of every supported type.
struct Sample {
    QV_JSON_DECLARE(Sample)
    int64_t ID = 0;
    int32_t small = 0;
    double value = 0;
    bool flag = false;
    std::string text;
    std::optional<std::string> unit;
    std::optional<int64_t> count;
    std::shared_ptr<Point> point;
    std::vector<std::shared_ptr<Point>> points;
    std::vector<std::string> texts;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    PlistValue extra;
    int64_t preset = -7;  // an initial value that null and absence must keep
};

}  // namespace

QV_JSON_DEFINE(Point, QV_FIELD(x), QV_FIELD(y))
QV_JSON_DEFINE(Sample, QV_FIELD_KEY(ID, "id"), QV_FIELD(small), QV_FIELD(value), QV_FIELD(flag), QV_FIELD(text),
               QV_FIELD(unit), QV_FIELD(count), QV_FIELD(point), QV_FIELD(points), QV_FIELD(texts), QV_FIELD(ints),
               QV_FIELD(reals), QV_FIELD(extra), QV_FIELD(preset))

namespace {

struct AwkwardCase {
    const char* what;
    const char* json;
    std::function<void(const Sample&)> check;
};

const std::vector<AwkwardCase>& awkwardCases() {
    static const std::vector<AwkwardCase> cases = {
        {"numbers as text", R"({"id":"12","value":"2.5","small":" 12 ","count":"5"})",
         [](const Sample& m) {
             EXPECT_EQ(m.ID, 12);
             EXPECT_EQ(m.value, 2.5);
             EXPECT_EQ(m.small, 12);
             EXPECT_EQ(m.count, 5);
         }},
        {"text with a numeric prefix, text without one", R"({"id":"12abc","value":"3.5kg","small":"abc","count":"2.9"})",
         [](const Sample& m) {
             EXPECT_EQ(m.ID, 12);
             EXPECT_EQ(m.value, 3.5);
             EXPECT_EQ(m.small, 0);
             EXPECT_EQ(m.count, 2);
         }},
        {"numbers as text members", R"({"text":2.08,"unit":7,"texts":[0.1,1e21,-3,true]})",
         [](const Sample& m) {
             EXPECT_EQ(m.text, "2.08");
             EXPECT_EQ(m.unit, "7");
             EXPECT_EQ(m.texts, (std::vector<std::string>{"0.1", "1e+21", "-3", "true"}));
         }},
        {"a whole double as text drops the fraction", R"({"text":7.0})",
         [](const Sample& m) { EXPECT_EQ(m.text, "7"); }},
        {"nulls keep initial values", R"({"id":null,"text":null,"unit":null,"count":null,"point":null,"points":null,"preset":null,"extra":null})",
         [](const Sample& m) {
             EXPECT_EQ(m.ID, 0);
             EXPECT_EQ(m.text, "");
             EXPECT_FALSE(m.unit.has_value());
             EXPECT_FALSE(m.count.has_value());
             EXPECT_EQ(m.point, nullptr);
             EXPECT_TRUE(m.points.empty());
             EXPECT_EQ(m.preset, -7);
             EXPECT_TRUE(m.extra.isNull());
         }},
        {"missing keys keep initial values", R"({})",
         [](const Sample& m) {
             EXPECT_EQ(m.ID, 0);
             EXPECT_FALSE(m.unit.has_value());
             EXPECT_EQ(m.point, nullptr);
             EXPECT_EQ(m.preset, -7);
         }},
        {"optional text: empty is kept apart from absent", R"({"unit":"","text":""})",
         [](const Sample& m) {
             ASSERT_TRUE(m.unit.has_value());
             EXPECT_EQ(*m.unit, "");
         }},
        {"wrong shapes count as null",
         R"({"text":{"a":1},"unit":[1],"count":{},"id":[1],"small":{"x":1},"flag":{},"point":"x","points":{"x":"1"},"texts":"a","ints":7,"preset":[]})",
         [](const Sample& m) {
             EXPECT_EQ(m.text, "");
             EXPECT_FALSE(m.unit.has_value());
             EXPECT_FALSE(m.count.has_value());
             EXPECT_EQ(m.ID, 0);
             EXPECT_EQ(m.small, 0);
             EXPECT_FALSE(m.flag);
             EXPECT_EQ(m.point, nullptr);
             EXPECT_TRUE(m.points.empty());
             EXPECT_TRUE(m.texts.empty());
             EXPECT_TRUE(m.ints.empty());
             EXPECT_EQ(m.preset, -7);
         }},
        {"an array where one model belongs is not read", R"({"point":[{"x":"1"}]})",
         [](const Sample& m) { EXPECT_EQ(m.point, nullptr); }},
        {"booleans from text", R"({"flag":"true"})", [](const Sample& m) { EXPECT_TRUE(m.flag); }},
        {"booleans from text 1", R"({"flag":"1"})", [](const Sample& m) { EXPECT_TRUE(m.flag); }},
        {"booleans from number", R"({"flag":2})", [](const Sample& m) { EXPECT_TRUE(m.flag); }},
        {"false booleans", R"({"flag":true,"flag":"false"})", [](const Sample& m) { EXPECT_FALSE(m.flag); }},
        {"false from 0 text", R"({"flag":true,"flag":"0"})", [](const Sample& m) { EXPECT_FALSE(m.flag); }},
        {"booleans as numbers", R"({"id":true,"value":true,"small":false})",
         [](const Sample& m) {
             EXPECT_EQ(m.ID, 1);
             EXPECT_EQ(m.value, 1.0);
             EXPECT_EQ(m.small, 0);
         }},
        {"huge numbers clamp", R"({"id":1e30,"small":3000000000,"count":-1e30,"ints":[18446744073709551615,"99999999999999999999","-99999999999999999999"]})",
         [](const Sample& m) {
             EXPECT_EQ(m.ID, kMax);
             EXPECT_EQ(m.small, std::numeric_limits<int32_t>::max());
             EXPECT_EQ(m.count, kMin);
             EXPECT_EQ(m.ints, (std::vector<int64_t>{kMax, kMax, kMin}));
         }},
        {"big unsigned as text is exact", R"({"text":18446744073709551615})",
         [](const Sample& m) { EXPECT_EQ(m.text, "18446744073709551615"); }},
        {"renamed key: only the JSON key is read", R"({"ID":9,"id":5})", [](const Sample& m) { EXPECT_EQ(m.ID, 5); }},
        {"scalar arrays skip elements without a value",
         R"({"ints":[1,[2,3],"4",null,{"a":1},5.9],"texts":["a",null,["b"],{}],"reals":["2.5",1,false]})",
         [](const Sample& m) {
             EXPECT_EQ(m.ints, (std::vector<int64_t>{1, 4, 5}));
             EXPECT_EQ(m.texts, (std::vector<std::string>{"a"}));
             EXPECT_EQ(m.reals, (std::vector<double>{2.5, 1, 0}));
         }},
        {"arrays of models skip elements that are not objects",
         R"({"points":[{"x":1,"y":2.08},null,3,"s",[{"x":"9"}],{"y":"b","z":{"deep":[1]}}]})",
         [](const Sample& m) {
             ASSERT_EQ(m.points.size(), 2u);
             EXPECT_EQ(m.points[0]->x, "1");
             EXPECT_EQ(m.points[0]->y, "2.08");
             EXPECT_EQ(m.points[1]->x, "");
             EXPECT_EQ(m.points[1]->y, "b");
         }},
        {"a repeated key: the last one wins", R"({"ints":[1,2],"ints":[3],"point":{"x":"a"},"point":{"y":"b"}})",
         [](const Sample& m) {
             EXPECT_EQ(m.ints, (std::vector<int64_t>{3}));
             ASSERT_NE(m.point, nullptr);
             EXPECT_EQ(m.point->x, "");
             EXPECT_EQ(m.point->y, "b");
         }},
        {"unknown keys with nested values are skipped", R"({"zzz":{"a":[{"b":[[1]]}],"id":99},"id":3,"yyy":[{"id":4}]})",
         [](const Sample& m) { EXPECT_EQ(m.ID, 3); }},
        {"free-form values pass through", R"({"extra":{"k":[1,"a",null,{"z":true}],"big":18446744073709551615,"d":2.5}})",
         [](const Sample& m) {
             PlistValue expected = PlistDictionary{
                 {"k", PlistArray{1, "a", nullptr, PlistDictionary{{"z", true}}}},
                 {"big", 18446744073709551615.0},
                 {"d", 2.5},
             };
             EXPECT_EQ(m.extra, expected);
         }},
        {"a free-form leaf", R"({"extra":"s"})", [](const Sample& m) { EXPECT_EQ(m.extra, PlistValue("s")); }},
    };
    return cases;
}

TEST(JsonModel, AwkwardRepliesMapLenientlyFromTextAndFromTree) {
    for (const auto& c : awkwardCases()) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto fromText = modelFromJSON<Sample>(c.json, &error);
        ASSERT_NE(fromText, nullptr) << error;
        c.check(*fromText);
        auto fromTree = modelFromJSONObject<Sample>(nlohmann::ordered_json::parse(c.json), &error);
        ASSERT_NE(fromTree, nullptr) << error;
        c.check(*fromTree);
    }
}

TEST(JsonLenient, TextAndNumberConversions) {
    struct Row {
        std::string_view text;
        int64_t integer;
        double real;
        bool flag;
    };
    const Row rows[] = {
        {"12", 12, 12, true},        {" 12 ", 12, 12, true},     {"12abc", 12, 12, true},
        {"-2.5", -2, -2.5, true},    {"+7", 7, 7, true},         {"abc", 0, 0, false},
        {"", 0, 0, false},           {"0", 0, 0, false},         {".5", 0, 0.5, false},
        {"1e3", 1, 1000, true},      {"inf", 0, 0, false},       {"nan", 0, 0, false},
        {"1e999", 1, 0, true},       {"- 3", 0, 0, false},       {"Yes", 0, 0, true},
        {"9223372036854775807", kMax, 9223372036854775807.0, true},
        {"9223372036854775808", kMax, 9223372036854775808.0, true},
        {"-9223372036854775808", kMin, -9223372036854775808.0, true},
        {"-9223372036854775809", kMin, -9223372036854775809.0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.text));
        EXPECT_EQ(lenientInteger(r.text), r.integer);
        EXPECT_EQ(lenientDouble(r.text), r.real);
        EXPECT_EQ(lenientBool(r.text), r.flag);
    }
    EXPECT_EQ(shortestNumberText(2.08), "2.08");
    EXPECT_EQ(shortestNumberText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(shortestNumberText(1500000000000.0), "1500000000000");
    EXPECT_EQ(shortestNumberText(-0.000001), "-0.000001");
    EXPECT_EQ(shortestNumberText(1e-7), "1e-07");
    EXPECT_EQ(shortestNumberText(1e21), "1e+21");
}

// Reply-shaped models: an envelope, an array of elements with a nested model.
struct MetricModel {
    QV_JSON_DECLARE(MetricModel)
    int64_t status = 0;
    double value = 0;
    std::optional<std::string> unit;
};

struct AppModel {
    QV_JSON_DECLARE(AppModel)
    int64_t mobileAppId = 0;
    std::string mobileAppName;
    std::string alarmStatus;
    int64_t dataStatus = 0;
    std::shared_ptr<MetricModel> crashPercent;
};

struct AppListReply {
    QV_JSON_DECLARE(AppListReply)
    int64_t status = 0;
    std::vector<std::shared_ptr<AppModel>> data;
};

}  // namespace

QV_JSON_DEFINE(MetricModel, QV_FIELD(status), QV_FIELD(value), QV_FIELD(unit))
QV_JSON_DEFINE(AppModel, QV_FIELD(mobileAppId), QV_FIELD(mobileAppName), QV_FIELD_KEY(alarmStatus, "newAlarmStatus"),
               QV_FIELD(dataStatus), QV_FIELD(crashPercent))
QV_JSON_DEFINE(AppListReply, QV_FIELD(status), QV_FIELD(data))

namespace {

std::string appJson(int i) {
    return R"({"mobileAppId":)" + std::to_string(1000 + i) + R"(,"mobileAppName":"应用 )" + std::to_string(i) +
           R"(","newAlarmStatus":"ok","dataStatus":2,"crashPercent":{"status":0,"value":)" + std::to_string(i % 100) +
           R"(.25,"unit":"%","tooltips":"t"},"activeTime":"12:00"})";
}

TEST(JsonModel, TenMegabyteReplyMapsEveryElement) {
    std::string json = R"({"status":200,"data":[)";
    int count = 0;
    while (json.size() < 10 * 1024 * 1024) {
        if (count) json += ',';
        json += appJson(count++);
    }
    json += "]}";

    std::string error;
    auto reply = modelFromJSON<AppListReply>(json, &error);
    ASSERT_NE(reply, nullptr) << error;
    EXPECT_EQ(reply->status, 200);
    ASSERT_EQ(reply->data.size(), static_cast<std::size_t>(count));
    for (int i : {0, count / 2, count - 1}) {
        const AppModel& app = *reply->data[i];
        EXPECT_EQ(app.mobileAppId, 1000 + i);
        EXPECT_EQ(app.mobileAppName, "应用 " + std::to_string(i));
        EXPECT_EQ(app.alarmStatus, "ok");
        ASSERT_NE(app.crashPercent, nullptr);
        EXPECT_EQ(app.crashPercent->value, i % 100 + 0.25);
        EXPECT_EQ(app.crashPercent->unit, "%");
    }
    // The parsed tree maps to the same models, element by element: compared directly, as
    // two 10 MB encodings would cost more than the mapping under test.
    auto fromTree = modelFromJSONObject<AppListReply>(nlohmann::ordered_json::parse(json));
    ASSERT_NE(fromTree, nullptr);
    EXPECT_EQ(fromTree->status, reply->status);
    ASSERT_EQ(fromTree->data.size(), reply->data.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < reply->data.size(); ++i) {
        const AppModel& a = *fromTree->data[i];
        const AppModel& b = *reply->data[i];
        const bool sameMetric = a.crashPercent && b.crashPercent && a.crashPercent->status == b.crashPercent->status &&
                                a.crashPercent->value == b.crashPercent->value &&
                                a.crashPercent->unit == b.crashPercent->unit;
        if (a.mobileAppId != b.mobileAppId || a.mobileAppName != b.mobileAppName || a.alarmStatus != b.alarmStatus ||
            a.dataStatus != b.dataStatus || !sameMetric)
            ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

TEST(JsonModel, MalformedRepliesGiveAnErrorAndNoModel) {
    const std::string deep = R"({"skipped":)" + std::string(kJsonMaxDepth + 10, '[') + std::string(kJsonMaxDepth + 10, ']') + "}";
    const struct {
        std::string json;
        const char* reason;
    } cases[] = {
        {"", "malformed JSON"},
        {"{", "malformed JSON"},
        {R"({"status":})", "malformed JSON"},
        {R"({"status":200} trailing)", "malformed JSON"},
        {"{\"status\":\"\xff\"}", "malformed JSON"},
        {R"({"status":1e400})", "malformed JSON"},
        {R"({"status":200,})", "malformed JSON"},
        {"[1,2]", "not an object"},
        {"null", "not an object"},
        {"42", "not an object"},
        {deep, "nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 40));
        std::string error;
        EXPECT_EQ(modelFromJSON<AppListReply>(c.json, &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(modelFromJSON<AppListReply>(c.json), nullptr);  // no error slot: still no crash
    }
}

TEST(JsonModel, TreesThatAreNotObjectsOrTooDeepGiveAnError) {
    nlohmann::ordered_json deep = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < kJsonMaxDepth + 10; ++i) deep = nlohmann::ordered_json::array({deep});
    const nlohmann::ordered_json cases[] = {nullptr, nlohmann::ordered_json::array({1}), "text",
                                            nlohmann::ordered_json{{"status", 200}, {"skipped", deep}}};
    for (const auto& tree : cases) {
        std::string error;
        EXPECT_EQ(modelFromJSONObject<AppListReply>(tree, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// Inherited members, through bases that are not the first base class (so that
// the base object sits at an offset) and through a base that no JSON names.
struct ViewModelBase {
    virtual ~ViewModelBase() = default;
    std::vector<int> dataArr{1, 2, 3};
};

struct Envelope {
    QV_JSON_DECLARE(Envelope)
    int64_t status = 0;
};

struct SummaryReply : ViewModelBase, Envelope {
    QV_JSON_DECLARE(SummaryReply)
    std::string name;
};

struct DetailedSummaryReply : SummaryReply {
    QV_JSON_DECLARE(DetailedSummaryReply)
    std::shared_ptr<DetailedSummaryReply> next;
    std::vector<std::shared_ptr<SummaryReply>> others;
};

}  // namespace

QV_JSON_DEFINE(Envelope, QV_FIELD(status))
QV_JSON_DEFINE_DERIVED(SummaryReply, Envelope, QV_FIELD(name))
QV_JSON_DEFINE_DERIVED(DetailedSummaryReply, SummaryReply, QV_FIELD(next), QV_FIELD(others))

namespace {

TEST(JsonModel, DerivedModelsFillTheirBasesMembers) {
    auto m = modelFromJSON<DetailedSummaryReply>(
        R"({"name":"top","status":"200","next":{"status":-2,"name":"inner"},"others":[{"status":7,"name":"o"}]})");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, 200);
    EXPECT_EQ(m->name, "top");
    EXPECT_EQ(m->dataArr, (std::vector<int>{1, 2, 3}));  // the unrelated base is untouched
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->status, -2);
    EXPECT_EQ(m->next->name, "inner");
    ASSERT_EQ(m->others.size(), 1u);
    EXPECT_EQ(m->others[0]->status, 7);
    EXPECT_EQ(m->others[0]->name, "o");
    // Declaration order, base members first.
    EXPECT_EQ(jsonFromModel(*m->others[0]), R"({"status":7,"name":"o"})");
}

TEST(JsonModel, ArchiveRoundTripKeepsEveryMember) {
    Sample original;
    original.ID = kMin;
    original.small = -5;
    original.value = 0.1 + 0.2;
    original.flag = true;
    original.text = "文字 \"quoted\"";
    original.unit = "";
    original.count = kMax;
    original.point = std::make_shared<Point>(Point{"1", "2.08"});
    original.points = {std::make_shared<Point>(Point{"a", ""}), std::make_shared<Point>(Point{"", "b"})};
    original.texts = {"x", ""};
    original.ints = {kMax, 0, kMin};
    original.reals = {1e-300, -2.5};
    original.extra = PlistDictionary{{"list", PlistArray{1, 2.5, "s", nullptr, true}}, {"empty", PlistDictionary{}}};
    original.preset = 0;

    std::string archive = archiveModel(original);
    EXPECT_NE(archive.find(R"("ID":)"), std::string::npos) << "archives use the members' own names";
    std::string error;
    auto copy = unarchiveModel<Sample>(archive, &error);
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_EQ(archiveModel(*copy), archive);
    EXPECT_EQ(copy->ID, kMin);
    EXPECT_EQ(copy->value, 0.1 + 0.2);
    EXPECT_EQ(copy->text, original.text);
    EXPECT_EQ(copy->unit, std::optional<std::string>(""));
    EXPECT_EQ(copy->count, kMax);
    ASSERT_NE(copy->point, nullptr);
    EXPECT_EQ(copy->point->y, "2.08");
    ASSERT_EQ(copy->points.size(), 2u);
    EXPECT_EQ(copy->points[1]->y, "b");
    EXPECT_EQ(copy->ints, original.ints);
    EXPECT_EQ(copy->reals, original.reals);
    EXPECT_EQ(copy->extra, original.extra);
    EXPECT_EQ(copy->preset, 0);

    // The reply keys name the renamed member by its JSON key, and an absent
    // optional or model is written as null and read back as absent.
    Sample empty;
    std::string reply = jsonFromModel(empty);
    EXPECT_EQ(reply.rfind(R"({"id":0,"small":0,)", 0), 0u) << reply;
    auto back = modelFromJSON<Sample>(reply);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->unit.has_value());
    EXPECT_EQ(back->point, nullptr);
    EXPECT_EQ(back->preset, -7);
}

TEST(JsonModel, EncodingSurvivesCyclesAndBadText) {
    auto a = std::make_shared<DetailedSummaryReply>();
    a->next = a;  // a cycle: encoding stops at the depth limit
    std::string text = jsonFromModel(*a);
    EXPECT_EQ(text.rfind(R"({"status":0,"name":"","next":{"status":0)", 0), 0u);
    a->next.reset();

    Point p{"\xff\xfe", "ok"};
    EXPECT_EQ(jsonFromModel(p), "{\"x\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"y\":\"ok\"}");
}

}  // namespace
