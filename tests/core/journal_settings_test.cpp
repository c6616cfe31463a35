/*
 * Feeds loosely typed JSON to the journal normalisers and compares what comes back with exact
 * expected values. The order follows the data: settings first, then field definitions, the values
 * that fit a field, trade keys and entries, and last the trip through a store. Several checks rest
 * on normalising being repeatable, since cleaned data is saved, loaded and cleaned again. Each
 * test builds its own input, clock and store, so no test depends on another having run. The
 * default video folder is worked out from config::data_dir() at run time, so those expectations
 * follow the machine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/clock.h"
#include "core/config.h"
#include "core/journal_settings.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace journal_settings_test {

// A store that keeps app state in memory and can be made to fail.
struct MemoryStore {
  // Only an absent key gives the caller's fallback; a key stored with an empty text gives that
  // empty text.
  std::map<std::string, std::string> state;
  // While set, both calls throw before they touch the map, so a failed write leaves the earlier
  // state as it was.
  bool fail = false;
  // There is no base class, yet this struct is handed to the same load and save functions as
  // CandleStore. The names and parameters of both members must therefore keep fitting the calls
  // those functions make.
  std::string get_state(std::string_view key, std::string_view fallback) {
    if (fail) throw std::runtime_error("read failed");
    // The key is copied into a std::string because a map with the default comparison cannot be
    // searched by string_view.
    const auto it = state.find(std::string(key));
    return it == state.end() ? std::string(fallback) : it->second;
  }
  bool set_state(std::string_view key, std::string_view value) {
    if (fail) throw std::runtime_error("write failed");
    state[std::string(key)] = std::string(value);
    return true;
  }
};

TEST(JournalSettings, DefaultsHaveEveryKeyInOrder) {
  const Json s = default_journal_settings();
  // The expected list is not alphabetical, so this holds only while Json keeps keys in insertion
  // order. An object type that sorts its keys would fail here even with the right values.
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"record_video", "video_quality", "video_post_close_seconds",
                                            "video_save_dir", "record_microphone", "microphone_device_id",
                                            "trade_counter", "prompt_journal_after_close", "fields"}));
  EXPECT_EQ(s["record_video"], false);
  EXPECT_EQ(s["video_quality"], "low");
  EXPECT_EQ(s["video_post_close_seconds"], 0.5);
  EXPECT_EQ(s["video_save_dir"], QDir(config::data_dir()).filePath("jvideos").toStdString());
  EXPECT_EQ(s["record_microphone"], true);
  EXPECT_EQ(s["trade_counter"], 1);
  EXPECT_EQ(s["fields"], Json::array());
}

TEST(JournalSettings, NumbersAreClampedAndUnreadableOnesDefault) {
  struct Case {
    Json post_close;
    double seconds;
    Json counter;
    long long trade_counter;
  };
  // Each row tests two unrelated inputs at once. Seconds are held to 0 to 600, so 1000 gives 600
  // and -5 gives 0, while "soon" and null give the default 0.5. The counter is held to 1 to
  // 999'999'999: 0 is raised to 1, 12.9 loses its fraction and gives 12, 5e12 is cut to the top,
  // and "many" falls back to 1. Numbers written as text are read as numbers.
  for (const Case& c : std::vector<Case>{{1000, 600.0, 0, 1},
                                         {-5, 0.0, 12.9, 12},
                                         {"soon", 0.5, "7", 7},
                                         {"2.5", 2.5, 5e12, 999'999'999},
                                         {nullptr, 0.5, "many", 1}}) {
    const Json s = normalize_journal_settings(
        {{"video_post_close_seconds", c.post_close}, {"trade_counter", c.counter}});
    EXPECT_EQ(s["video_post_close_seconds"].get<double>(), c.seconds) << c.post_close.dump();
    EXPECT_EQ(s["trade_counter"].get<long long>(), c.trade_counter) << c.counter.dump();
  }
}

TEST(JournalSettings, BooleansFoldersAndTheOlderPromptKey) {
  const Json s = normalize_journal_settings({{"record_video", "Enabled"},
                                             {"record_microphone", "off"},
                                             {"require_journal_after_close", 1},
                                             {"video_save_dir", "~/clips"},
                                             {"microphone_device_id", std::string("  mic\0one ", 10)},
                                             {"unknown", 1}});
  // Words are accepted as switches whatever their case, and the number 1 given under the older
  // prompt key counts as true.
  EXPECT_EQ(s["record_video"], true);
  EXPECT_EQ(s["record_microphone"], false);
  EXPECT_EQ(s["prompt_journal_after_close"], true);
  // A leading tilde is replaced by the home folder, so the saved path no longer depends on a shell
  // to expand it.
  EXPECT_EQ(s["video_save_dir"], QDir::homePath().toStdString() + "/clips");
  // The input was built with an explicit length of 10 because a plain C string would end at the
  // NUL. The NUL is removed and the outer blanks trimmed, which joins "mic" and "one".
  EXPECT_EQ(s["microphone_device_id"], "micone");
  EXPECT_FALSE(s.contains("unknown"));
  // The newer key wins over the older one.
  EXPECT_EQ(normalize_journal_settings({{"prompt_journal_after_close", "no"},
                                        {"require_journal_after_close", true}})["prompt_journal_after_close"],
            false);
  // Anything that is no record is the defaults.
  EXPECT_EQ(normalize_journal_settings("junk"), default_journal_settings());
}

TEST(JournalSettings, QualityAndFieldTypeAliases) {
  // Case, outer blanks and the choice of hyphen or space do not matter. "best" and "MAX" are not
  // synonyms: the first gives extra_high, the second extra. Empty, unknown and null values all
  // fall to "low".
  const std::vector<std::pair<Json, std::string>> qualities = {{"Extra-High", "extra_high"},
                                                               {"extra high", "extra_high"},
                                                               {"best", "extra_high"},
                                                               {"MAX", "extra"},
                                                               {"ultra", "extra"},
                                                               {"2", "medium"},
                                                               {2, "medium"},
                                                               {"", "low"},
                                                               {"nonsense", "low"},
                                                               {nullptr, "low"},
                                                               {" High ", "high"}};
  for (const auto& [value, expected] : qualities)
    EXPECT_EQ(normalize_journal_video_quality(value), expected) << value;

  // An unknown or null type becomes rich_text, so a field with a bad type is kept rather than
  // dropped.
  const std::vector<std::pair<Json, std::string>> types = {
      {"Single-Line", "line_text"},  {"textbox", "line_text"}, {"numeric", "number"},
      {"switch", "boolean"},         {"slider", "range"},      {"combobox", "option"},
      {"multi-select", "checklist"}, {"list", "checklist"},    {"?", "rich_text"},
      {nullptr, "rich_text"}};
  for (const auto& [value, expected] : types)
    EXPECT_EQ(normalize_journal_field_type(value), expected) << value;
}

TEST(JournalFields, IdsLabelsAndLimits) {
  // Each item shows another way to name a field: a repeated id, a label under "name" or "title",
  // an id under "key", nothing usable, and a bare text.
  Json items = Json::array();
  items.push_back({{"id", "x"}, {"label", "First"}});
  items.push_back({{"id", "x"}, {"name", "Second"}});
  items.push_back({{"key", " my key! "}, {"title", "Third"}, {"type", "bool"}});
  items.push_back({{"label", ""}});
  items.push_back("Plain label");
  const Json fields = normalize_journal_fields(items);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0]["id"], "x");
  // Ids must be unique because entry values are stored under them. The first holder keeps "x" and
  // the second gets a numbered suffix.
  EXPECT_EQ(fields[1]["id"], "x_2");
  EXPECT_EQ(fields[1]["label"], "Second");
  EXPECT_EQ(fields[2]["id"], "my_key");
  EXPECT_EQ(fields[2]["type"], "boolean");
  // With neither id nor label, both are made from the position counted from 1, so the item at
  // index 3 becomes number 4.
  EXPECT_EQ(fields[3]["id"], "field_4");
  EXPECT_EQ(fields[3]["label"], "Field 4");
  EXPECT_EQ(fields[4]["label"], "Plain label");
  EXPECT_EQ(fields[4]["type"], "rich_text");

  Json many = Json::array();
  // One more than the limit: 65 distinct labels go in and 64 fields come out.
  for (int i = 0; i < 65; ++i) many.push_back({{"label", "F" + std::to_string(i)}});
  EXPECT_EQ(normalize_journal_fields(many).size(), 64u);
  EXPECT_EQ(normalize_journal_fields("no list"), Json::array());
}

TEST(JournalFields, RangeBoundsAndOptions) {
  // The field is taken by value, so setting the type does not touch the caller's object. The
  // lambda returns a Json and not a reference, which copies the element out before the temporary
  // array is destroyed.
  const auto range = [](Json field) {
    field["type"] = "range";
    return normalize_journal_fields(Json::array({field}))[0];
  };
  // A range may not be empty: with both bounds at 5 the upper one moves to 6. Bounds given the
  // wrong way round are swapped instead, so 10 and 2 become 2 and 10.
  EXPECT_EQ(range({{"min", 5}, {"max", 5}})["max"], 6);
  const Json swapped = range({{"min", 10}, {"max", 2}});
  EXPECT_EQ(swapped["min"], 2);
  EXPECT_EQ(swapped["max"], 10);
  const Json fractional = range({{"min", 2.5}, {"range_max", 3.0}});
  // A bound keeps its fraction only if it has one. 2.5 stays a float while 3.0 is stored as the
  // integer 3, so the JSON type of a bound can differ within one field.
  EXPECT_TRUE(fractional["min"].is_number_float());
  EXPECT_EQ(fractional["min"], 2.5);
  EXPECT_TRUE(fractional["max"].is_number_integer());
  EXPECT_EQ(fractional["max"], 3);
  EXPECT_EQ(range(Json::object())["min"], 0);
  EXPECT_EQ(range(Json::object())["max"], 10);

  // Commas and line breaks both separate. The pieces are A, b, a, a blank and B; the blank is
  // dropped, and a and B repeat earlier options when case is ignored, so the first spelling stays.
  EXPECT_EQ(normalize_journal_options("A, b\na,  ,B"), Json::array({"A", "b"}));
  EXPECT_EQ(normalize_journal_options(Json::array({"x", 0, "X", "y"})), Json::array({"x", "y"}));
  EXPECT_EQ(normalize_journal_options(42), Json::array());
  // An option field needs at least one choice, so an empty list is filled with a single
  // placeholder.
  const Json option = normalize_journal_fields(Json::array({{{"type", "option"}, {"options", ""}}}))[0];
  EXPECT_EQ(option["options"], Json::array({"Option 1"}));
}

TEST(JournalFields, ValuesFollowTheFieldType) {
  const Json options = {{"type", "option"}, {"options", Json::array({"A", "b"})}};
  const Json checklist = {{"type", "checklist"}, {"options", Json::array({"A", "b"})}};
  const Json range = {{"type", "range"}, {"min", 1}, {"max", 5}};
  EXPECT_EQ(normalize_journal_value_for_field(options, "b"), "b");
  // Matching a value is case-sensitive, unlike the removal of duplicate options. "B" is therefore
  // unknown here and falls back to the first option.
  EXPECT_EQ(normalize_journal_value_for_field(options, "B"), "A");
  // The answer follows the order of the field's options, not the order given, and the unknown x is
  // left out.
  EXPECT_EQ(normalize_journal_value_for_field(checklist, "b,A,x"), Json::array({"A", "b"}));
  EXPECT_EQ(normalize_journal_value_for_field(checklist, Json::array({"b"})), Json::array({"b"}));
  // A value outside the range is moved to the nearest bound, and one that is no number becomes the
  // lower bound.
  EXPECT_EQ(normalize_journal_value_for_field(range, 9), 5.0);
  EXPECT_EQ(normalize_journal_value_for_field(range, "x"), 1.0);
  EXPECT_EQ(normalize_journal_value_for_field({{"type", "number"}}, "3.5"), 3.5);
  EXPECT_EQ(normalize_journal_value_for_field({{"type", "boolean"}}, "yes"), true);
  EXPECT_EQ(normalize_journal_value_for_field({{"type", "line_text"}}, "  hi  "), "hi");

  const Json field = new_journal_field("", "slider");
  EXPECT_EQ(field["label"], "New Field");
  EXPECT_EQ(field["type"], "range");
  EXPECT_EQ(field["id"].get<std::string>().size(), 12u);
  EXPECT_EQ(field["max"], 10);
}

TEST(JournalEntries, TradeKeys) {
  // Number and text forms of one trade must give one key, so 123, "123.0" and 123.9 all become
  // "123". The number 0 means no trade, but the text "0" is kept as a key. The 20-digit text
  // exceeds 64 bits and must come through digit for digit.
  const std::vector<std::pair<Json, std::string>> cases = {{123, "123"},
                                                           {"123", "123"},
                                                           {"123.0", "123"},
                                                           {123.9, "123"},
                                                           {0, ""},
                                                           {"0", "0"},
                                                           {"-7", "-7"},
                                                           {"inf", "inf"},
                                                           {nullptr, ""},
                                                           {false, ""},
                                                           {" ABC/12 ", "ABC/12"},
                                                           {"98765432109876543210", "98765432109876543210"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(normalize_trade_id(value), expected) << value.dump();
}

TEST(JournalEntries, EntriesAreNormalised) {
  const Json entry = normalize_journal_entry({{"trade_id", "55.0"},
                                              {"values",
                                               {{"notes ", "  text "},
                                                {"!!", "dropped"},
                                                {"n", 3},
                                                {"bad", std::nan("")},
                                                {"ok", false},
                                                {"tags", Json::array({"a", "A", "b"})}}},
                                              {"created_at_ms", 5e15},
                                              {"video_path", 7}});
  EXPECT_EQ(entry["trade_id"], "55");
  // The key "notes " is trimmed, and "!!" is dropped because cleaning leaves nothing of it. NaN
  // becomes 0.0, as JSON has no way to write it.
  EXPECT_EQ(entry["values"],
            (Json{{"notes", "text"}, {"n", 3.0}, {"bad", 0.0}, {"ok", false}, {"tags", {"a", "b"}}}));
  EXPECT_EQ(entry["created_at_ms"], 4'102'444'800'000);
  EXPECT_EQ(entry["updated_at_ms"], 0);
  EXPECT_EQ(entry["video_path"], "7");
  // A trade id passed as the second argument wins over the one inside the record.
  EXPECT_EQ(normalize_journal_entry({{"trade_id", "1"}}, Json("9"))["trade_id"], "9");

  // A false counts as data because it is an answer; texts of blanks, alone or in a list, do not.
  EXPECT_TRUE(journal_entry_has_values({{"values", {{"flag", false}}}}));
  EXPECT_FALSE(journal_entry_has_values({{"values", {{"text", "   "}}}}));
  EXPECT_FALSE(journal_value_has_data(Json::array({"", " "})));

  const Json entries = {{"1", {{"values", {{"a", "x"}, {"b", ""}}}}}, {"2", {{"values", {{"b", "  "}}}}}};
  EXPECT_TRUE(journal_field_has_data(entries, "a"));
  EXPECT_FALSE(journal_field_has_data(entries, "b"));
  EXPECT_FALSE(journal_field_has_data(entries, ""));
  // The result is a changed copy. Only the named field goes; the blank "b" stays.
  const Json removed = remove_journal_field_values(entries, "a");
  EXPECT_FALSE(removed["1"]["values"].contains("a"));
  EXPECT_TRUE(removed["1"]["values"].contains("b"));
}

// Normalising normalised entries changes nothing, also where a text is cut
// to its limit: the cut may end on a blank or on punctuation, and a cut
// trade key may read as a number.
TEST(JournalEntries, NormalisingTwiceGivesWhatOnceGave) {
  // Each text puts the awkward character exactly at the limit. The video path is 1023 letters, a
  // blank and a w: cut to 1024 it ends on the blank, which has to be trimmed after the cut, or a
  // second pass would shorten it again. The fifth key is 5 digits and 91 blanks, so a cut to 96
  // leaves only the number.
  const std::vector<std::pair<const char*, Json>> cases = {
      {"video path cut on a blank", {{"5", {{"video_path", std::string(1023, 'v') + " w"}}}}},
      {"value cut on a blank", {{"5", {{"values", {{"notes", std::string(19'999, 'n') + " m"}}}}}}},
      {"option cut on a blank",
       {{"5", {{"values", {{"tags", Json::array({std::string(79, 't') + " u"})}}}}}}},
      {"field id cut on a dash", {{"5", {{"values", {{std::string(79, 'f') + "-g", "x"}}}}}}},
      {"trade key cut to a number", {{"12345" + std::string(91, ' ') + "zzz", {{"values", Json::object()}}}}},
      {"trade key cut on a blank", {{std::string(95, 'k') + " zzz", Json::object()}}},
  };
  for (const auto& [name, raw] : cases) {
    SCOPED_TRACE(name);
    const Json once = load_entries_from_mapping(raw);
    // Without this, an entry dropped on the first pass would leave two empty maps that compare
    // equal.
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(load_entries_from_mapping(once), once);
    EXPECT_EQ(_journal_entries_from_text(_journal_text(Json{{"entries", once}})), once);
  }
  // The index picks the row whose key is cut to a number, so that row must stay fifth.
  EXPECT_TRUE(load_entries_from_mapping(cases[4].second).contains("12345"));
}

TEST(JournalEntries, MakeEntryKeepsCreationTimeAndVideo) {
  ManualClock clock(1'000);
  const Json first = make_journal_entry(42, {{"notes", "one"}}, nullptr, "/v/a.mp4", &clock);
  EXPECT_EQ(first["created_at_ms"], 1'000);
  EXPECT_EQ(first["updated_at_ms"], 1'000);
  clock.advance_ms(500);
  // The trade is now given as text and the previous entry is passed in. Its creation time is
  // carried over while the update time moves to 1'500, and the blank path does not erase the known
  // video.
  const Json second = make_journal_entry("42", {{"notes", "two"}}, first, "  ", &clock);
  EXPECT_EQ(second["trade_id"], "42");
  EXPECT_EQ(second["created_at_ms"], 1'000);
  EXPECT_EQ(second["updated_at_ms"], 1'500);
  EXPECT_EQ(second["video_path"], "/v/a.mp4");
  EXPECT_EQ(second["values"]["notes"], "two");
}

// The counter a trade was filmed under and its files not yet joined: kept
// only when they say something, cleaned, and carried over by a new entry.
TEST(JournalEntries, EntriesKeepTheVideoCounterAndTheUnjoinedParts) {
  struct Case {
    const char* name;
    Json given;
    Json counter;  // null: none kept
    Json parts;    // null: none kept
  };
  const Case cases[] = {
      {"neither", Json::object(), nullptr, nullptr},
      {"a counter", {{"video_counter", 7}}, 7, nullptr},
      {"no counter at 0", {{"video_counter", 0}}, nullptr, nullptr},
      {"no counter below 0", {{"video_counter", -3}}, nullptr, nullptr},
      {"a counter cut to the largest", {{"video_counter", 5e12}}, MAX_JOURNAL_TRADE_COUNTER, nullptr},
      {"parts cleaned, each once",
       {{"video_parts", {" /v/a.mp4 ", "", "/v/a.mp4", "/v/b.mp4"}}},
       nullptr,
       Json::array({"/v/a.mp4", "/v/b.mp4"})},
      {"no parts from an empty list", {{"video_parts", Json::array({"", "  "})}}, nullptr, nullptr},
      {"no parts from a text", {{"video_parts", "/v/a.mp4"}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json entry = normalize_journal_entry(c.given, Json("5"));
    // Asking with a null default turns an absent key into null, which is how a row states that
    // nothing is kept.
    EXPECT_EQ(entry.value("video_counter", Json()), c.counter);
    EXPECT_EQ(entry.value("video_parts", Json()), c.parts);
    // The second pass gets no separate trade id, so it must find the "5" that the first one
    // stored.
    EXPECT_EQ(normalize_journal_entry(entry), entry);
  }
  ManualClock clock(1'000);
  const Json filmed = normalize_journal_entry(
      {{"video_path", "/v/b.mp4"}, {"video_counter", 7}, {"video_parts", {"/v/a.mp4"}}}, Json("5"));
  // The new call names neither counter nor parts, and its empty path counts as none, so all three
  // come from the earlier entry.
  const Json written = make_journal_entry("5", {{"notes", "x"}}, filmed, "", &clock);
  EXPECT_EQ(written["video_counter"], 7);
  EXPECT_EQ(written["video_parts"], Json::array({"/v/a.mp4"}));
  EXPECT_EQ(written["video_path"], "/v/b.mp4");
}

TEST(JournalEntries, VideoPaths) {
  const std::string folder = "/data/clips";
  // The slash would start a new folder, so it becomes an underscore. A counter adds a prefix and
  // leaving it out adds none, while a counter of 0 is raised to 1. An id of nothing but dots is
  // treated like an empty one.
  EXPECT_EQ(default_trade_video_path("ABC/12", folder, 7), "/data/clips/7 - trade_ABC_12.mp4");
  EXPECT_EQ(default_trade_video_path("", folder), "/data/clips/trade_unknown.mp4");
  EXPECT_EQ(default_trade_video_path("...", folder, 0), "/data/clips/1 - trade_unknown.mp4");
  EXPECT_EQ(default_trade_video_path(1234.0),
            QDir(config::data_dir()).filePath("jvideos").toStdString() + "/trade_1234.mp4");
  // Windows reads a colon in a file name as a stream name.
  EXPECT_EQ(default_trade_video_path("acc:9", folder), "/data/clips/trade_acc_9.mp4");
}

TEST(JournalStore, SettingsAndEntriesThroughTheStore) {
  // Declared before the store so that it is destroyed after it; the folder is then removed only
  // once the store has gone.
  QTemporaryDir dir;
  CandleStore store(dir.filePath("vantrel_cache.sqlite"));
  const QString clips = dir.filePath("clips/nested");
  const Json saved =
      save_journal_settings(store, {{"video_save_dir", clips.toStdString()}, {"trade_counter", "3"}});
  EXPECT_EQ(saved["trade_counter"], 3);
  // Saving the settings also creates the video folder, including its missing parents.
  EXPECT_TRUE(QFileInfo(clips).isDir());
  EXPECT_EQ(load_journal_settings(store), saved);
  // The 22 characters cover the brace, the first key and its value. They pin the key order and the
  // blank after the colon in the stored text.
  EXPECT_EQ(store.get_state(STATE_KEY_JOURNAL_SETTINGS).substr(0, 22), "{\"record_video\": false");

  // The older form held the map at the top level.
  store.set_state(STATE_KEY_JOURNAL_ENTRIES, R"({"17": {"values": {"a": "x"}}})");
  const Json entries = load_journal_entries(store);
  ASSERT_TRUE(entries.contains("17"));
  save_journal_entries(store, entries);
  // Saving rewrites the older form: the map now sits under "entries", and loading it again gives
  // the same result.
  const Json stored = *parse_json(store.get_state(STATE_KEY_JOURNAL_ENTRIES));
  EXPECT_EQ(stored["entries"]["17"]["values"]["a"], "x");
  EXPECT_EQ(load_journal_entries(store), entries);

  // Text that cannot be parsed loads as no entries instead of throwing.
  store.set_state(STATE_KEY_JOURNAL_ENTRIES, "not json");
  EXPECT_EQ(load_journal_entries(store), Json::object());
}

TEST(JournalStore, FailingStoreGivesDefaults) {
  MemoryStore store;
  store.fail = true;
  EXPECT_EQ(load_journal_settings(store), default_journal_settings());
  EXPECT_EQ(load_journal_entries(store), Json::object());
  // The write throws inside the save, yet the cleaned settings still come back. A caller cannot
  // tell from the returned value whether anything was stored.
  EXPECT_EQ(save_journal_settings(store, {{"record_video", true}})["record_video"], true);
  EXPECT_EQ(save_journal_entries(store, {{"5", Json::object()}}).size(), 1u);
}

}  // namespace journal_settings_test
}  // namespace vantrel
