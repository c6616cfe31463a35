#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_limits.h"
#include "core/json_object_writer.h"

namespace vantrel {
namespace json_test {

TEST(JsonWriters, ThreeFormsOfOneValue) {
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = Json::array({100.0, 0.1, "é"});
  v["c"] = Json::object({{"y", nullptr}, {"x", true}});
  EXPECT_EQ(dump_compact(v), R"({"b":1,"a":[100.0,0.1,"é"],"c":{"y":null,"x":true}})");
  EXPECT_EQ(dump_spaced(v), R"({"b": 1, "a": [100.0, 0.1, "é"], "c": {"y": null, "x": true}})");
  EXPECT_EQ(dump_canonical(v), R"({"a":[100.0,0.1,"é"],"b":1,"c":{"x":true,"y":null}})");
  EXPECT_EQ(dump_ascii(Json("é")), R"("\u00e9")");
}

TEST(JsonWriters, PrettyMatchesIndentedForm) {
  Json v = {{"k", Json::array({1, 2})}, {"e", Json::object()}, {"a", Json::array()}};
  EXPECT_EQ(dump_pretty(v, 2, true), "{\n  \"a\": [],\n  \"e\": {},\n  \"k\": [\n    1,\n    2\n  ]\n}");
}

TEST(JsonWriters, DoublesAreShortestRoundTrip) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{100.0, "100.0"}, {0.1, "0.1"},    {1.0 / 3.0, "0.3333333333333333"},
               {-0.0, "-0.0"},   {1e-5, "1e-05"}, {2.5e16, "2.5e+16"},
               {1.1, "1.1"},     {1e15, "1000000000000000.0"}, {-1.5e15, "-1500000000000000.0"},
               {1e16, "1e+16"},  {1e-4, "0.0001"}};
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
  EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "null");
}

// Whole numbers take a shorter road than the library's digit search; below
// 1e15 (where this writer and the library agree) the text is the library's.
TEST(JsonWriters, WholeDoublesAreWrittenAsTheLibraryWritesThem) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                7.0,
                                100000.0,
                                50000.0,
                                1e14,
                                -1e14,
                                4503599627370496.0 / 8,
                                999999999999999.0,
                                -999999999999999.0,
                                0.5,
                                -2.5,
                                1e-300,
                                12345.000000001,
                                0.01,
                                99999.99};
  for (double v = 1.0; v < 1e15; v = v * 3 + 1) {
    values.push_back(v);
    values.push_back(-v);
    values.push_back(v + 0.25);
  }
  for (const double v : values) {
    EXPECT_EQ(format_double(v), Json(v).dump()) << v;
    EXPECT_EQ(dump_compact(Json::array({v})), "[" + Json(v).dump() + "]") << v;
  }
}

// The compact writer walks the members itself; its text is the library's
// for anything the library writes the same way (valid UTF-8, doubles off
// 1e15..1e16).
TEST(JsonWriters, CompactTextIsTheLibrarysOwn) {
  Json row = Json::object();
  row["symbol"] = "EURUSD";
  row["path"] = "Forex\\Majors\t\"quoted\"/\x01\x7f";
  row["description"] = "Euro gegen Dollar \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  row["digits"] = 5;
  row["volume"] = std::uint64_t{18446744073709551615u};
  row["swap"] = -7.35;
  row["contract"] = 100000.0;
  row["point"] = 1e-05;
  row["none"] = nullptr;
  row["flags"] = Json::array({true, false, Json::array(), Json::object(), -0.0, 0.0});
  const std::vector<Json> values = {
      Json::object(),
      Json::array(),
      Json("x"),
      Json(1.5),
      row,
      Json{{"darid-izor:local:3", Json{{"signature", "[3]"}, {"symbols", {{"EURUSD", row}}}}},
           {"", Json::array({row, row})}}};
  for (const Json& value : values) {
    EXPECT_EQ(dump_compact(value), value.dump()) << value.dump();
    std::string appended = "prefix";
    append_compact(appended, value);
    EXPECT_EQ(appended, "prefix" + value.dump());
  }
}

TEST(JsonWriters, EscapesOnlyWhatJsonDemands) {
  EXPECT_EQ(dump_compact(Json("a\"b\\c\n\x01/")), R"("a\"b\\c\n\u0001/")");
  // Broken UTF-8 never makes the writer throw.
  EXPECT_EQ(dump_compact(Json(std::string("x\xff"
                                          "y"))),
            "\"x\xEF\xBF\xBDy\"");
  EXPECT_EQ(dump_ascii(Json("\xF0\x9F\x98\x80")), R"("\ud83d\ude00")");
}

TEST(JsonParse, FailuresGiveNothing) {
  EXPECT_FALSE(parse_json("{broken").has_value());
  EXPECT_TRUE(parse_json("[1]")->is_array());
  EXPECT_TRUE(parse_json_object("[1]").empty());
  EXPECT_EQ(parse_json_object(R"({"a":1})")["a"], 1);
  // A number past a double is the parser's out_of_range: nothing, no throw.
  EXPECT_FALSE(parse_json("1e400").has_value());
  EXPECT_FALSE(parse_json(R"({"a":[1e400]})").has_value());
}

// The reader builds what the library's own parser builds, key order and
// repeated keys included (first place, last value), in small objects and in
// ones large enough to be indexed.
TEST(JsonParse, BuildsWhatTheLibraryBuilds) {
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(39 - i) + "\":" + std::to_string(i) + ",";
  wide += R"("k5":"again","k39":{"k0":[1,{"k0":2,"k0":3}]},"z":null})";
  const std::vector<std::string> texts = {
      "null", "true", "-0", "18446744073709551615", "-9223372036854775808", "1.5e300", R"("\u00e9\ud83d\ude00")",
      "[]", "{}", R"([1,[2,[3,{}]],{"a":[]}])", R"({"b":1,"a":2,"b":3})", R"({"x":{"y":1,"y":{"z":2}},"x":[0]})",
      wide, " \n[ 1 , 2 ]\t",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::optional<Json> ours = parse_json(text);
    ASSERT_TRUE(ours.has_value());
    const Json theirs = Json::parse(text);
    EXPECT_EQ(dump_compact(*ours), dump_compact(theirs));
    EXPECT_EQ(*ours, theirs);
  }
  const Json read = *parse_json(wide);
  EXPECT_EQ(read.size(), 41u);
  EXPECT_EQ(read.begin().key(), "k39");
  EXPECT_EQ(read["k5"], "again");
  EXPECT_EQ(dump_compact(read["k39"]), R"({"k0":[1,{"k0":3}]})");
}

// The writer sets members as `object[key] = value` does, below and above
// the size from which it indexes, on a fresh object and on a copied one.
TEST(JsonObjectWriter, SetsWhatTheLibrarySets) {
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string((i * 7) % 23));  // repeats
  keys.insert(keys.end(), {"", "k0", "z", "k22"});
  for (const char* start : {"null", "{}", R"({"k3":"first","x":1})", R"({"k1":0,"k2":0,"k3":0,"k4":0,"k5":0,
        "k6":0,"k7":0,"k8":0,"k9":0,"k10":0,"k11":0,"k12":0,"k13":0,"k14":0,"k15":0,"k16":0,"k17":0})"}) {
    SCOPED_TRACE(start);
    Json theirs = Json::parse(start);
    Json ours = theirs;
    {
      JsonObjectWriter writer(ours);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        theirs[keys[i]] = static_cast<int>(i);
        writer[keys[i]] = static_cast<int>(i);
      }
    }
    EXPECT_EQ(dump_compact(ours), dump_compact(theirs));
    Json merged = Json::parse(start);
    json_merge_into(merged, theirs);
    EXPECT_EQ(dump_compact(merged), dump_compact(theirs));
  }
  Json kept = Json::parse(R"({"a":1})");
  json_merge_into(kept, Json::array({1, 2}));
  json_merge_into(kept, Json("text"));
  EXPECT_EQ(dump_compact(kept), R"({"a":1})");
  Json list = Json::array();
  EXPECT_THROW(JsonObjectWriter{list}, nlohmann::json::type_error);
}

// One object of 100,000 members reads whole and in order (it cost the
// square of its size before; bench/json_parse_bench times it).
TEST(JsonParse, AWideObjectReadsWholeAndInOrder) {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"k7\":-1}";
  const std::optional<Json> read = parse_json(text);
  ASSERT_TRUE(read && read->is_object());
  EXPECT_EQ(read->size(), 100000u);
  int expected = 0;
  for (const auto& [key, value] : read->items()) {
    ASSERT_EQ(key, "k" + std::to_string(expected));
    ASSERT_EQ(value, expected == 7 ? -1 : expected);
    ++expected;
  }
}

TEST(JsonParse, TheThrowingReaderReportsTheLibrarysReason) {
  for (const char* text : {"{broken", R"({"a":1,})", "[1] 2", "1e400", ""}) {
    SCOPED_TRACE(text);
    std::string ours;
    std::string theirs;
    try {
      (void)parse_json_or_throw(text);
    } catch (const Json::exception& error) {
      ours = error.what();
    }
    try {
      (void)Json::parse(text);
    } catch (const Json::exception& error) {
      theirs = error.what();
    }
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, theirs);
    EXPECT_FALSE(parse_json(text).has_value());
  }
  EXPECT_EQ(parse_json_or_throw(R"({"a":[1]})")["a"][0], 1);
}

// The value bound counts arrays, objects and separators outside strings.
TEST(JsonParse, TheValueBoundRefusesTextOfTooManyValues) {
  struct Case {
    const char* text;
    std::size_t values;  // the smallest bound that lets the text through
  };
  const std::vector<Case> cases = {
      {"1", 1}, {"[]", 2}, {"[1,2,3]", 4}, {R"({"a":1,"b":[{},{}]})", 7}, {R"(["[,{,]","\\",",{"])", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(parse_json(c.text, JsonLimits{.max_values = c.values}));
    EXPECT_FALSE(parse_json(c.text, JsonLimits{.max_values = c.values - 1}));
    EXPECT_FALSE(json_within(c.text, JsonLimits{.max_values = c.values - 1}));
  }
  // Depth and values bound apart.
  EXPECT_FALSE(parse_json("[[[1]]]", JsonLimits{.max_depth = 2}));
  EXPECT_TRUE(parse_json("[[[1]]]", JsonLimits{.max_depth = 3, .max_values = 4}));
}

// Splitting a text into its members or elements finds where each value
// ends, whatever its strings hold, and refuses broken structure; joined back
// and parsed, the pieces give what the whole text gives.
TEST(JsonParse, MembersAndElementsAreSplitWhereTheirValuesEnd) {
  const auto members = json_object_member_texts(R"( {"a" : [1, {"b":"]}"}] ,"\u0063\"":"x\\",
    "n":-1.5e3,"t":true,"o":{}} )");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", R"([1, {"b":"]}"}])"}, {"c\"", R"("x\\")"}, {"n", "-1.5e3"}, {"t", "true"}, {"o", "{}"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*members)[i].first, expected[i].first);
    EXPECT_EQ((*members)[i].second, expected[i].second);
    EXPECT_TRUE(parse_json((*members)[i].second));
  }
  EXPECT_EQ(json_object_member_texts("{}")->size(), 0u);
  const auto elements = json_array_element_texts(R"([ {"x":[1,2]}, "a,b", 3 ,[]])");
  ASSERT_TRUE(elements);
  EXPECT_EQ(*elements, (std::vector<std::string_view>{R"({"x":[1,2]})", R"("a,b")", "3", "[]"}));
  EXPECT_EQ(json_array_element_texts(" [ ] ")->size(), 0u);

  for (const char* broken : {"", "[1]", "{", R"({"a":1)", R"({"a":1,})", R"({"a" 1})", R"({a:1})",
                             R"({"a":[1})", R"({"a":"1})", R"({"a":1}x)", R"({"a":1,,"b":2})", R"({"a":})",
                             R"({"a":[1]]})", "{\"\xff\":1}"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(json_object_member_texts(broken));
  }
  for (const char* broken : {"{}", "[1,]", "[,1]", "[1 2]", "[[1]", "[1]]", R"(["a)"})
    EXPECT_FALSE(json_array_element_texts(broken)) << broken;
}

// No JSON text holds a NUL byte: the library's reader took one outside a
// string for the end of the text, so every reader read the text before it
// as the whole value, while the member splitters refused it.
TEST(JsonParse, EveryReaderRefusesATextHoldingANulByte) {
  using namespace std::string_literals;
  struct CountingHandler : nlohmann::json_sax<Json> {
    int values = 0;
    bool null() override { return ++values > 0; }
    bool boolean(bool) override { return ++values > 0; }
    bool number_integer(number_integer_t) override { return ++values > 0; }
    bool number_unsigned(number_unsigned_t) override { return ++values > 0; }
    bool number_float(number_float_t, const string_t&) override { return ++values > 0; }
    bool string(string_t&) override { return ++values > 0; }
    bool binary(binary_t&) override { return ++values > 0; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }
  };
  const std::string texts[] = {
      "{\"a\":1}\0trailing junk {{{"s,
      "{\"a\":1}\0"s,
      "[1,2]\0]"s,
      "7\0 8"s,
      "\0{\"a\":1}"s,
      "{\"a\":1\0}"s,
      "{\"a\":\"x\0y\"}"s,
      "\0"s,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(dump_ascii(Json(text)));
    EXPECT_FALSE(parse_json(text).has_value());
    EXPECT_FALSE(parse_json(text, JsonLimits{}).has_value());
    EXPECT_TRUE(parse_json_object(text).empty());
    EXPECT_ANY_THROW((void)parse_json_or_throw(text));
    CountingHandler handler;
    EXPECT_FALSE(sax_parse_json(text, handler));
    EXPECT_FALSE(json_object_member_texts(text));
    EXPECT_FALSE(json_array_element_texts(text));
  }
  // The same texts without the byte still read.
  EXPECT_EQ(parse_json_object(R"({"a":1})")["a"], 1);
  EXPECT_EQ(dump_compact(*parse_json(R"({"a":"x\u0000y"})")), R"({"a":"x\u0000y"})");
}

// A hint is only where to look first: a wrong, stale or too large one still
// finds the member, and the hint then says where it was.
TEST(JsonMemberAt, FindsAsJsonMemberWhateverTheHint) {
  const Json record = {{"uid", "u-1"}, {"ticket", 7}, {"profit", 1.5}, {"tic", 9}};
  const Json other_layout = {{"profit", -2.0}, {"uid", "u-2"}};
  struct Case {
    const Json* object;
    const char* key;
    std::size_t hint;
    std::size_t hint_after;
  };
  for (const Case& c : std::vector<Case>{{&record, "profit", 2, 2},
                                         {&record, "profit", 0, 2},
                                         {&record, "profit", 99, 2},
                                         {&record, "tic", 1, 3},
                                         {&record, "ticket", 3, 1},
                                         {&other_layout, "profit", 2, 0},
                                         {&record, "missing", 1, 1}}) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.hint));
    std::size_t at = c.hint;
    const Json& found = json_member_at(*c.object, c.key, at);
    EXPECT_EQ(&found, &json_member(*c.object, c.key));
    EXPECT_EQ(at, c.hint_after);
  }
  std::size_t at = 0;
  EXPECT_TRUE(json_member_at(Json::array({1}), "0", at).is_null());
  EXPECT_TRUE(json_member_at(Json("profit"), "profit", at).is_null());
}

}  // namespace json_test
}  // namespace vantrel
