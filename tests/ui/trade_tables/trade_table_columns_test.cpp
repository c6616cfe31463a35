/*
 * Checks the column setup of the trade tables: which columns exist, how a choice of columns and
 * widths is stored as JSON text and read back, and the sizes and style sheets of the buttons. The
 * column definitions supply the valid keys; reading cleans a stored text against them, and saving
 * starts from the stored text, applies the parts that were given and returns new text. The history
 * table's columns depend on context, so its text also carries a known list and keeps entries for
 * columns that the current context lacks. Stored text is passed in and out by value, so a save
 * takes effect only if the caller uses the returned string.
 */
#include "ui/trade_tables/trade_table_columns.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel {
namespace trade_table_columns_test {

std::vector<std::string> keys_of(const std::vector<TradeTableColumn>& columns) {
  return trade_column_keys(columns);
}

// Unreadable text becomes a null value, on which the later lookups with at() fail.
Json parsed(const std::string& text) {
  const std::optional<Json> value = parse_json(text);
  return value ? *value : Json();
}

TEST(TradeTableColumns, ConfigurationsAndColumnLists) {
  const TradeTableConfig& live = trade_monitor_table_config("live_trades");
  const TradeTableConfig& pendings = trade_monitor_table_config("pending_orders");
  // Comparing addresses shows that an unknown table name gets the very same live configuration,
  // not an equal copy.
  EXPECT_EQ(&trade_monitor_table_config("anything"), &live);
  EXPECT_EQ(live.columns.size(), 15u);
  EXPECT_EQ(pendings.columns.size(), 9u);
  EXPECT_EQ(live.state_key, "live_trades.columns.v1");
  EXPECT_EQ(pendings.button_name, "pendingOrdersColumnsButton");
  EXPECT_EQ(live.widths_initialized_property, "live_tradesColumnWidthsInitialized");
  EXPECT_EQ(live.columns[14].key, "action");
  EXPECT_EQ(live.columns[14].width, 64);
  EXPECT_EQ(pendings.columns[8].width, 112);
  EXPECT_EQ(trade_column_default_width(live.columns, "mm_spread_risk"), 116);
  // A key that is not in the list gets the general width of 90.
  EXPECT_EQ(trade_column_default_width(live.columns, "nope"), 90);

  const TradeTableConfig history = trade_history_table_config(false, false);
  EXPECT_EQ(history.state_key, "trade_history.columns.v1");
  EXPECT_EQ(history.widths_initialized_property, "tradeHistoryColumnWidthsInitialized");
  EXPECT_EQ(history.dialog_height, 520);
  EXPECT_EQ(history.dialog_min_height, 420);

  // Broker times right after Close Time; journal columns before Comment.
  struct Case {
    bool journal, broker;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {false, false, {"open_time", "close_time", "comment"}},
      {false, true, {"close_time", "open_time_broker_text", "close_time_broker_text", "comment"}},
      {true, false, {"close_time", "journal", "video", "comment"}},
      {true,
       true,
       {"close_time", "open_time_broker_text", "close_time_broker_text", "journal", "video", "comment"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> keys = keys_of(trade_history_column_defs(c.journal, c.broker));
    // The size is asserted first because the next check steps back from the end by that many keys
    // and would leave a shorter list.
    ASSERT_GE(keys.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(keys.end() - static_cast<long>(c.tail.size()), keys.end()), c.tail)
        << c.journal << c.broker;
    // There are 20 basic columns and each switch adds two, so both together give 24, the size of
    // the full key list.
    EXPECT_EQ(keys.size(), 20u + (c.broker ? 2 : 0) + (c.journal ? 2 : 0));
  }
  EXPECT_EQ(trade_history_all_column_keys().size(), 24u);
  const std::vector<TradeTableColumn> all = trade_history_column_defs(true, true);
  EXPECT_EQ(all[0].kind, "int");
  EXPECT_EQ(all[1].align, "left");
  EXPECT_EQ(trade_column_fallback_text(all, "close_time_broker_text"), "Broker Close");
}

TEST(TradeTableColumns, ReadingCleansEveryStoredValue) {
  const std::vector<std::string> valid = keys_of(trade_monitor_table_config("pending_orders").columns);
  struct Case {
    const char* stored;
    std::vector<std::string> visible;
    Json widths;
  };
  // The long widths case packs several rules: text is read as a number, fractions are cut (250.9
  // to 250), and the result is held within 36 to 1200. Zero, negative or unreadable widths and
  // unknown keys are dropped, not raised to the minimum, while true reads as 1 and so ends at 36.
  const Case cases[] = {
      {"", valid, Json::object()},
      {"not json", valid, Json::object()},
      {"[1, 2]", valid, Json::object()},
      {R"({"visible": "id"})", valid, Json::object()},
      // Only unknown keys: all columns.
      {R"({"visible": ["bogus", "", 7]})", valid, Json::object()},
      // Trimmed, first occurrence wins, stored order kept.
      {R"({"visible": [" tp", "id", "tp ", "symbol"]})", {"tp", "id", "symbol"}, Json::object()},
      {R"({"widths": {"symbol": "250.9", "entry": 20, "sl": 5000, "tp": 0, "id": "x", "time": -4, "bogus": 100,
           "type": true, "volume": 77.99}})",
       valid,
       {{"symbol", 250}, {"entry", 36}, {"sl", 1200}, {"type", 36}, {"volume", 77}}},
      {R"({"widths": [1, 2]})", valid, Json::object()},
  };
  for (const Case& c : cases) {
    // The false selects the rule of the monitor tables, which works without a known list: even
    // broken text asks for no write-back.
    const TradeColumnsRead read = read_trade_columns_pref(c.stored, valid, false);
    EXPECT_EQ(read.pref.visible, c.visible) << c.stored;
    EXPECT_EQ(read.pref.widths, c.widths) << c.stored;
    EXPECT_FALSE(read.write_back);
    EXPECT_TRUE(read.pref.known.empty());
  }
}

TEST(TradeTableColumns, MonitorSaveReplacesWidthsAndKeepsTheListWhenNothingValid) {
  const std::vector<std::string> valid = keys_of(trade_monitor_table_config("pending_orders").columns);
  const std::string stored = R"({"visible": ["id", "symbol"], "widths": {"symbol": 120, "entry": 99}})";
  struct Case {
    TradeColumnsSave save;
    const char* expected;
  };
  // Both parts of a save are optional, and nullopt leaves that part as stored. A given width map
  // replaces the stored one completely, so 120 and 99 are gone in the second case, and an empty
  // map clears them. The results are compared as text, which makes key order and spacing part of
  // the format.
  const Case cases[] = {
      {{std::vector<std::string>{"id", "symbol", "type", "entry"}, std::nullopt},
       R"({"visible": ["id", "symbol", "type", "entry"], "widths": {"symbol": 120, "entry": 99}})"},
      {{std::vector<std::string>{"nope", " "}, Json{{"tp", 140}}},
       R"({"visible": ["id", "symbol"], "widths": {"tp": 140}})"},
      {{std::nullopt, Json::object()}, R"({"visible": ["id", "symbol"], "widths": {}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(trade_columns_pref_text(stored, valid, false, c.save), c.expected);
}

TEST(TradeTableColumns, HistoryKnownRuleAndContextKeeping) {
  const std::vector<std::string> demo = keys_of(trade_history_column_defs(false, false));
  const std::vector<std::string> broker = keys_of(trade_history_column_defs(false, true));

  // No `known`: the list as read, and a write-back asked for.
  const TradeColumnsRead old = read_trade_columns_pref(R"({"visible": ["id", "profit"]})", demo, true);
  // Without a known list, a column missing from visible could be hidden or newly added. The stored
  // choice is therefore taken as it stands, and the write-back records the present columns so that
  // the next read can tell the two apart.
  EXPECT_EQ(old.pref.visible, (std::vector<std::string>{"id", "profit"}));
  EXPECT_TRUE(old.write_back);
  EXPECT_EQ(old.pref.known, demo);
  // An empty save still rewrites the text: it adds the known list with all 20 keys and leaves the
  // two visible ones alone.
  const Json rewritten = parsed(trade_columns_pref_text(R"({"visible": ["id", "profit"]})", demo, true, {}));
  EXPECT_EQ(rewritten.at("visible"), Json({"id", "profit"}));
  EXPECT_EQ(rewritten.at("known").size(), demo.size());

  // A key missing from `known` is new and shows; a known hidden one stays hidden.
  const TradeColumnsRead fresh =
      read_trade_columns_pref(R"({"visible": ["id"], "known": ["id", "symbol"]})", demo, true);
  EXPECT_FALSE(fresh.write_back);
  EXPECT_EQ(fresh.pref.visible.front(), "id");
  EXPECT_EQ(std::count(fresh.pref.visible.begin(), fresh.pref.visible.end(), "symbol"), 0);
  // symbol is known but not visible, so it stays hidden; the other 18 keys are in neither list and
  // show as new. With id that makes 19 of 20.
  EXPECT_EQ(fresh.pref.visible.size(), demo.size() - 1);

  // Every stored key invalid: all columns.
  EXPECT_EQ(read_trade_columns_pref(R"({"visible": ["x", "y"], "known": []})", demo, true).pref.visible,
            demo);

  // Hidden under broker time, saved on a demo account with a resize: still
  // hidden when broker time comes back, its width kept.
  std::vector<std::string> shown = broker;
  shown.erase(std::find(shown.begin(), shown.end(), "open_time_broker_text"));
  // This save runs under the broker columns, so known includes the hidden key. The next one runs
  // under the demo columns, where that key is not valid; if it were dropped from known there, the
  // column would come back later as a new one.
  std::string stored = trade_columns_pref_text(
      "", broker, true, {shown, Json{{"open_time_broker_text", 180}, {"comment", 300}}});
  stored = trade_columns_pref_text(stored, demo, true, {std::nullopt, Json{{"symbol", 130}}});
  const Json kept = parsed(stored);
  // History widths are merged key by key, unlike in the monitor tables: setting symbol leaves the
  // 300 for comment, a column both contexts have, as well as the 180 for the broker column.
  EXPECT_EQ(kept.at("widths").at("symbol"), 130);
  EXPECT_EQ(kept.at("widths").at("comment"), 300);
  EXPECT_EQ(kept.at("widths").at("open_time_broker_text"), 180);
  const TradeColumnsRead back = read_trade_columns_pref(stored, broker, true);
  EXPECT_EQ(std::count(back.pref.visible.begin(), back.pref.visible.end(), "open_time_broker_text"), 0);
  EXPECT_EQ(std::count(back.pref.visible.begin(), back.pref.visible.end(), "close_time_broker_text"), 1);

  // An empty map clears every stored width, other contexts' too.
  const Json cleared = parsed(trade_columns_pref_text(stored, demo, true, {std::nullopt, Json::object()}));
  EXPECT_TRUE(cleared.at("widths").empty());
  // Junk keys are not kept as another context's.
  const Json junk =
      parsed(trade_columns_pref_text(R"({"visible": ["zzz", "id"], "known": ["zzz"]})", demo, true, {}));
  // Only the junk key is known, so the 19 demo keys besides id count as new and all 20 become
  // visible.
  EXPECT_EQ(junk.at("visible").size(), demo.size());
  EXPECT_EQ(std::count(junk.at("visible").begin(), junk.at("visible").end(), Json("zzz")), 0);
  EXPECT_EQ(std::count(junk.at("known").begin(), junk.at("known").end(), Json("zzz")), 0);
}

TEST(TradeTableColumns, HistoryVisibleKeysInDefinitionOrder) {
  const std::vector<TradeTableColumn> defs = trade_history_column_defs(false, false);
  // The requested keys act as a filter on the definitions, so the order in which they are passed
  // is lost. An empty request still gives id, so at least one column remains.
  EXPECT_EQ(trade_history_visible_keys(defs, {"comment", "id", "profit"}),
            (std::vector<std::string>{"id", "profit", "comment"}));
  EXPECT_EQ(trade_history_visible_keys(defs, {}), (std::vector<std::string>{"id"}));
}

TEST(TradeTableColumns, WidthsButtonPlaceAndLayouts) {
  // The readable width adds room, 40 becoming 74, and stays within 36 to 420. The plain clamp has
  // the same lower limit but allows up to 1200.
  EXPECT_EQ(readable_trade_column_width(std::nullopt), 36);
  EXPECT_EQ(readable_trade_column_width(0), 36);
  EXPECT_EQ(readable_trade_column_width(40), 74);
  EXPECT_EQ(readable_trade_column_width(900), 420);
  EXPECT_EQ(clamp_trade_column_width(5), 36);
  EXPECT_EQ(clamp_trade_column_width(99999), 1200);

  struct Case {
    ColumnsButtonFrame frame;
    ColumnsButtonPlace place;
  };
  // The size is the height less 2, within 18 to 24; x is the table width less bar, size and 3; y
  // centres the button below the top offset. In the second case height 22 gives size 20, x = 500 -
  // 14 - 20 - 3 = 463 and y = 2 + 1 = 3. In the third, height 10 gives size 18, and the centred y
  // of -4 becomes 0.
  const Case cases[] = {
      {{26, 30, 0, 500, 0}, {24, 473, 1}},  // geometry height first, size capped at 24
      {{0, 0, 2, 500, 14}, {20, 463, 3}},   // no height: 22; the shown bar counts
      {{0, 10, 0, 300, 0}, {18, 279, 0}},   // at least 18 high
      {{22, 22, 0, 10, 0}, {20, 0, 1}},     // never left of the table
  };
  for (const Case& c : cases) {
    const ColumnsButtonPlace p = columns_button_place(c.frame);
    EXPECT_EQ(std::make_tuple(p.size, p.x, p.y), std::make_tuple(c.place.size, c.place.x, c.place.y))
        << c.frame.table_width;
  }
  const std::string sheet = columns_button_style_sheet("liveTradesColumnsButton", "#111", "#222", "#333");
  // The checks look for fragments, since find returns npos only when the text is absent. Other
  // rules may join the sheet, but the spelling and order inside these fragments are fixed.
  EXPECT_NE(sheet.find("QToolButton#liveTradesColumnsButton{border:1px solid #111;border-radius:5px;"
                       "background:#222;color:#333;font-weight:800;padding:0px;}"),
            std::string::npos);
  EXPECT_NE(sheet.find(":hover{background:rgba(255,213,74,24);}"), std::string::npos);

  EXPECT_EQ(trade_table_layout("live_trades").min_row_height, 32);
  EXPECT_EQ(trade_table_layout("pending_orders").dock_min_width, 380);
  const TradeTableLayout history = trade_table_layout("trade_history");
  EXPECT_EQ(std::make_tuple(history.min_row_height, history.dock_min_width, history.dock_min_height,
                            history.applies_visibility, history.header_labels_first),
            std::make_tuple(28, 980, 260, false, true));
}

TEST(TradeTableColumns, LiveCloseButtonLook) {
  struct Case {
    std::optional<double> scale;
    int w, h, font, radius;
  };
  // The sizes scale from 24, 22, 13 and 4 and are held within limits; no scale means 1.0. At 1.5
  // the font of 19.5 comes out as 19. At 3.0 width and font would be 72 and 39 but stop at 40 and
  // 19, and at 0.5 the 12 and 6.5 are raised to 20 and 10.
  const Case cases[] = {{std::nullopt, 24, 22, 13, 4},
                        {1.0, 24, 22, 13, 4},
                        {1.5, 36, 33, 19, 6},
                        {0.5, 20, 18, 10, 3},
                        {3.0, 40, 36, 19, 8}};
  for (const Case& c : cases) {
    const LiveCloseButtonLook look = live_close_button_look(c.scale, "dark");
    EXPECT_EQ(std::make_tuple(look.width, look.height, look.font_px, look.radius),
              std::make_tuple(c.w, c.h, c.font, c.radius))
        << c.scale.value_or(-1);
  }
  // The sheet contains the scaled radius, 4px at scale 1.0, so it has to be built again when the
  // scale changes, not only when the theme does.
  const std::string dark = live_close_button_look(1.0, "dark").style_sheet;
  const std::string light = live_close_button_look(1.0, "light").style_sheet;
  EXPECT_NE(
      dark.find(
          "padding:0px 0px 1px 0px;margin:0px;border-radius:4px;border:1px solid rgba(248,113,113,148)"),
      std::string::npos);
  EXPECT_NE(dark.find("color:#FFFFFF"), std::string::npos);
  EXPECT_NE(dark.find(":disabled{border:1px solid rgba(255,255,255,18);background:rgba(255,255,255,7);"
                      "color:rgba(255,255,255,95);}"),
            std::string::npos);
  EXPECT_NE(light.find("color:#B91C1C"), std::string::npos);
  EXPECT_NE(light.find(":pressed{background:rgba(239,68,68,42);}"), std::string::npos);
  EXPECT_NE(
      light.find(":disabled{border:1px solid rgba(0,0,0,20);background:rgba(0,0,0,8);color:rgba(0,0,0,90);}"),
      std::string::npos);
  // An unknown theme name gets the dark sheet, character for character.
  EXPECT_EQ(live_close_button_look(1.0, "sepia").style_sheet, dark);
}

}  // namespace trade_table_columns_test
}  // namespace vantrel
