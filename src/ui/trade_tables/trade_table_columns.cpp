/*
 * Defines the columns of the three trade tables and reads and writes the user's choice of them,
 * along with the layout and button looks of those tables. Stored text goes through
 * read_trade_columns_pref, which cleans it against the columns valid now; trade_columns_pref_text
 * starts from that reading, applies a change and returns new text. The history table needs more
 * care than the other two because its columns depend on two switches, so a save must carry along
 * what was stored for columns not offered at present. The functions here only compute values;
 * storing them is left to the caller.
 */
#include "ui/trade_tables/trade_table_columns.h"

#include <algorithm>

#include "core/value_rules.h"
#include "ui/common/display_scale_rules.h"

namespace vantrel {

namespace trade_table_columns_cpp {

bool contains_key(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TradeTableConfig make_monitor_config(bool pendings) {
  TradeTableConfig c;
  if (pendings) {
    c.table_key = "pending_orders";
    c.state_key = "pending_orders.columns.v1";
    c.button_name = "pendingOrdersColumnsButton";
    c.button_tooltip = "Choose Pending Orders columns";
    c.dialog_title = "Pending Orders Columns";
    // "Type" is wide enough for "SELL STOP LIMIT", which 94 px clipped.
    c.columns = {{"id", "ID", 64},         {"symbol", "Symbol", 92}, {"type", "Type", 124},
                 {"volume", "Volume", 78}, {"entry", "Entry", 96},   {"sl", "SL", 96},
                 {"tp", "TP", 96},         {"time", "Time", 156},    {"action", "Action", 112}};
  } else {
    c.table_key = "live_trades";
    c.state_key = "live_trades.columns.v1";
    c.button_name = "liveTradesColumnsButton";
    c.button_tooltip = "Choose Live Trades columns";
    c.dialog_title = "Live Trades Columns";
    c.columns = {{"id", "ID", 64},
                 {"symbol", "Symbol", 92},
                 {"side", "Side", 62},
                 {"volume", "Volume", 78},
                 {"entry", "Entry", 96},
                 {"sl", "SL", 96},
                 {"tp", "TP", 96},
                 {"swap", "Swap", 82},
                 {"profit", "P/L", 92},
                 {"mm_price_risk", "Price Risk", 108},
                 {"mm_spread_risk", "Spread Risk", 116},
                 {"mm_risk", "Total", 86},
                 {"mm_calc_ms", "Calc", 86},
                 {"time", "Time", 156},
                 {"action", "Action", 64}};
  }
  // Set after both branches because it is built from the table key, giving for example
  // "live_tradesColumnWidthsInitialized".
  c.widths_initialized_property = c.table_key + "ColumnWidthsInitialized";
  return c;
}

// (column, present only under broker time, present only with the journal)
struct HistoryDef {
  TradeTableColumn column;
  bool broker_time;
  bool journal;
};

// The one list of history columns, in display order. Filtering it by the two flags gives the
// columns on offer, while the full list tells a save which ones are absent. A key changed here no
// longer matches stored preferences, and the sort in trade_history_sort_value picks its rule by
// these keys too.
const std::vector<HistoryDef>& history_defs() {
  static const std::vector<HistoryDef> defs = {
      {{"id", "ID", 72, "int", "center"}, false, false},
      {{"symbol", "Symbol", 92, "text", "left"}, false, false},
      {{"side", "Side", 62, "text", "center"}, false, false},
      {{"volume", "Volume", 78, "float", "center"}, false, false},
      {{"entry_price", "Entry", 96, "float", "center"}, false, false},
      {{"exit_price", "Exit", 96, "float", "center"}, false, false},
      {{"swap", "Swap", 82, "money", "center"}, false, false},
      {{"commission", "Comm", 92, "money", "center"}, false, false},
      {{"profit", "P/L", 92, "money", "center"}, false, false},
      {{"mm_price_risk", "Price Risk", 108, "money", "center"}, false, false},
      {{"mm_spread_risk", "Spread Risk", 116, "money", "center"}, false, false},
      {{"mm_risk", "Total", 86, "money", "center"}, false, false},
      {{"mm_calc_ms", "Calc", 86, "float", "center"}, false, false},
      {{"status", "Status", 82, "text", "center"}, false, false},
      {{"partial_count", "Partials", 86, "int", "center"}, false, false},
      {{"sl_histogram", "SL Histogram", 140, "text", "left"}, false, false},
      {{"tp_histogram", "TP Histogram", 140, "text", "left"}, false, false},
      {{"open_time", "Open Time", 156, "time", "left"}, false, false},
      {{"close_time", "Close Time", 156, "time", "left"}, false, false},
      {{"open_time_broker_text", "Broker Open", 156, "time", "left"}, true, false},
      {{"close_time_broker_text", "Broker Close", 156, "time", "left"}, true, false},
      {{"journal", "Journal", 78, "action", "center"}, false, true},
      {{"video", "Video", 68, "action", "center"}, false, true},
      {{"comment", "Comment", 260, "text", "left"}, false, false},
  };
  return defs;
}

// The trimmed texts of a stored list, in order; nothing unless it is a list.
std::vector<std::string> raw_key_list(const Json& list) {
  // Keys are not checked against any column set and duplicates stay. A save relies on this to find
  // stored keys of columns that are not valid at present.
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& entry : list) {
    if (entry.is_string()) out.push_back(trim(entry.get<std::string>()));
  }
  return out;
}

Json keys_json(const std::vector<std::string>& keys) {
  Json out = Json::array();
  for (const std::string& key : keys) out.push_back(key);
  return out;
}

}  // namespace trade_table_columns_cpp

const TradeTableConfig& trade_monitor_table_config(std::string_view table_key) {
  static const TradeTableConfig live = trade_table_columns_cpp::make_monitor_config(false);
  static const TradeTableConfig pendings = trade_table_columns_cpp::make_monitor_config(true);
  // Any key other than "pending_orders" gets the live trades table, unknown ones included. Both
  // configs are built once and the references stay good for the rest of the run.
  return table_key == "pending_orders" ? pendings : live;
}

std::vector<TradeTableColumn> trade_history_column_defs(bool journal_feature, bool broker_time) {
  std::vector<TradeTableColumn> out;
  for (const auto& def : trade_table_columns_cpp::history_defs()) {
    // A flagged column needs its switch on; the others pass regardless. With both switches off, 20
    // of the 24 remain.
    if (def.broker_time && !broker_time) continue;
    if (def.journal && !journal_feature) continue;
    out.push_back(def.column);
  }
  return out;
}

TradeTableConfig trade_history_table_config(bool journal_feature, bool broker_time) {
  TradeTableConfig c;
  c.table_key = "trade_history";
  c.state_key = "trade_history.columns.v1";
  c.button_name = "tradeHistoryColumnsButton";
  c.button_tooltip = "Choose Trade History columns";
  c.dialog_title = "Trade History Columns";
  c.dialog_height = 520;
  c.dialog_min_height = 420;
  c.widths_initialized_property = "tradeHistoryColumnWidthsInitialized";
  c.history = true;
  c.columns = trade_history_column_defs(journal_feature, broker_time);
  return c;
}

// Takes no switches on purpose of its use: trade_columns_pref_text subtracts the valid keys from
// this list to find the columns of other contexts.
std::vector<std::string> trade_history_all_column_keys() {
  std::vector<std::string> out;
  for (const auto& def : trade_table_columns_cpp::history_defs()) out.push_back(def.column.key);
  return out;
}

std::vector<std::string> trade_column_keys(const std::vector<TradeTableColumn>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const TradeTableColumn& column : columns) out.push_back(column.key);
  return out;
}

int trade_column_default_width(const std::vector<TradeTableColumn>& columns, std::string_view key) {
  for (const TradeTableColumn& column : columns) {
    if (column.key == key) return column.width;
  }
  return TRADE_COLUMN_FALLBACK_WIDTH;
}

std::string trade_column_fallback_text(const std::vector<TradeTableColumn>& columns, std::string_view key) {
  for (const TradeTableColumn& column : columns) {
    // A column without a label shows its key, and a key that matches no column is returned as it
    // is, so the text is empty only for an empty key.
    if (column.key == key) return column.label.empty() ? column.key : column.label;
  }
  return std::string(key);
}

int clamp_trade_column_width(long long width) {
  // Clamping happens in long long, before the cast, so a huge stored number ends at the maximum
  // instead of wrapping in int.
  return static_cast<int>(std::clamp<long long>(width, TRADE_COLUMN_MIN_WIDTH, TRADE_COLUMN_MAX_WIDTH));
}

int readable_trade_column_width(std::optional<int> text_advance) {
  if (!text_advance) return TRADE_COLUMN_MIN_WIDTH;
  // The padding is added before the clamp, so the result including padding stays within the
  // limits. The upper limit here is a separate one from that of clamp_trade_column_width.
  return std::clamp(*text_advance + TRADE_READABLE_PADDING_PX, TRADE_COLUMN_MIN_WIDTH,
                    TRADE_READABLE_MAX_WIDTH);
}

// Keeps the stored order and the first of any duplicates. With id and profit valid, the list " id
// ", "id", "foo", "profit" becomes id, profit.
std::vector<std::string> clean_trade_column_keys(const Json& list, const std::vector<std::string>& valid) {
  std::vector<std::string> out;
  for (const std::string& key : trade_table_columns_cpp::raw_key_list(list)) {
    if (key.empty() || !trade_table_columns_cpp::contains_key(valid, key)) continue;
    if (trade_table_columns_cpp::contains_key(out, key)) continue;
    out.push_back(key);
  }
  return out;
}

Json clean_trade_column_widths(const Json& widths, const std::vector<std::string>& valid) {
  Json out = Json::object();
  if (!widths.is_object()) return out;
  for (auto it = widths.begin(); it != widths.end(); ++it) {
    if (!trade_table_columns_cpp::contains_key(valid, it.key())) continue;
    const std::optional<long long> width = to_int(it.value());
    // Zero, negative and unreadable widths are dropped and not raised to the minimum, so such a
    // column simply has no stored width.
    if (!width || *width <= 0) continue;
    out[it.key()] = clamp_trade_column_width(*width);
  }
  return out;
}

TradeColumnsRead read_trade_columns_pref(std::string_view stored, const std::vector<std::string>& valid,
                                         bool history) {
  const Json raw = parse_json_object(stored);
  TradeColumnsRead read;
  read.pref.visible = clean_trade_column_keys(json_member(raw, "visible"), valid);
  // No usable visible key means every valid column is shown, so a first start or a damaged text
  // does not leave an empty table.
  if (read.pref.visible.empty()) read.pref.visible = valid;
  read.pref.widths = clean_trade_column_widths(json_member(raw, "widths"), valid);
  if (!history) return read;
  const Json& known = json_member(raw, "known");
  if (known.is_array()) {
    const std::vector<std::string> known_keys = trade_table_columns_cpp::raw_key_list(known);
    for (const std::string& key : valid) {
      // `known` separates a column the user hid from one that is new. With id, swap and video
      // valid, id visible and id and swap known, video is added while swap stays hidden.
      if (trade_table_columns_cpp::contains_key(known_keys, key)) continue;
      if (trade_table_columns_cpp::contains_key(read.pref.visible, key)) continue;
      read.pref.visible.push_back(key);
    }
  } else {
    // Without a known list, hidden and new columns cannot be told apart, so nothing is added and
    // the flag reports that the stored text lacks the list.
    read.write_back = true;
  }
  read.pref.known = valid;
  return read;
}

std::string trade_columns_pref_text(std::string_view stored, const std::vector<std::string>& valid,
                                    bool history, const TradeColumnsSave& save) {
  using trade_table_columns_cpp::contains_key;
  // Starting from the stored choice means that a part left out of `save` keeps its earlier value.
  TradeColumnsPref pref = read_trade_columns_pref(stored, valid, history).pref;
  if (save.visible_keys) {
    const std::vector<std::string> keys =
        clean_trade_column_keys(trade_table_columns_cpp::keys_json(*save.visible_keys), valid);
    // A choice that cleans down to nothing is ignored, and the earlier visible columns stay.
    if (!keys.empty()) pref.visible = keys;
  }
  bool widths_cleared = false;
  if (save.widths) {
    const Json widths = clean_trade_column_widths(*save.widths, valid);
    // Widths that were given but hold nothing usable mean a reset, which for the history table
    // also drops the widths of columns not on offer.
    widths_cleared = widths.empty();
    if (!history || widths_cleared) {
      pref.widths = widths;
    } else {
      // History widths are merged over the stored ones. With widths inside the limits, id 80 and
      // swap 90 saved with id 100 become id 100 and swap 90; the other tables would keep id 100
      // alone.
      for (auto it = widths.begin(); it != widths.end(); ++it) pref.widths[it.key()] = it.value();
    }
  }
  Json out = Json::object();
  if (!history) {
    out["visible"] = trade_table_columns_cpp::keys_json(pref.visible);
    out["widths"] = pref.widths;
    return dump_spaced(out);
  }
  // The columns of other contexts keep what was stored for them.
  const Json raw = parse_json_object(stored);
  const std::vector<std::string> raw_visible =
      trade_table_columns_cpp::raw_key_list(json_member(raw, "visible"));
  const std::vector<std::string> raw_known = trade_table_columns_cpp::raw_key_list(json_member(raw, "known"));
  std::vector<std::string> lacking;
  for (const std::string& key : trade_history_all_column_keys()) {
    // With broker time off, for instance, this collects "open_time_broker_text" and
    // "close_time_broker_text".
    if (!contains_key(valid, key)) lacking.push_back(key);
  }
  const Json raw_widths = clean_trade_column_widths(json_member(raw, "widths"), lacking);
  std::vector<std::string> known = valid;
  for (const std::string& key : lacking) {
    if (contains_key(raw_visible, key)) pref.visible.push_back(key);
    // A lacking column becomes known only if it was stored as such. Adding it regardless would
    // make it look hidden by the user once its switch is turned on, and it would not appear.
    if (contains_key(raw_known, key)) known.push_back(key);
    if (!widths_cleared && raw_widths.contains(key)) pref.widths[key] = raw_widths[key];
  }
  out["visible"] = trade_table_columns_cpp::keys_json(pref.visible);
  out["widths"] = pref.widths;
  out["known"] = trade_table_columns_cpp::keys_json(known);
  return dump_spaced(out);
}

std::vector<std::string> trade_history_visible_keys(const std::vector<TradeTableColumn>& defs,
                                                    const std::vector<std::string>& read_visible) {
  std::vector<std::string> out;
  // Walks the definitions and not the stored list, so columns keep their defined order wherever a
  // key stands in `read_visible`, including keys appended at its end.
  for (const TradeTableColumn& column : defs) {
    if (trade_table_columns_cpp::contains_key(read_visible, column.key)) out.push_back(column.key);
  }
  // Keeps at least one column on show when none of the stored keys is on offer.
  if (out.empty() && !defs.empty()) out.push_back(defs.front().key);
  return out;
}

ColumnsButtonPlace columns_button_place(const ColumnsButtonFrame& frame) {
  // Takes the first positive height of the two reported, else 22 px, for a header that has no size
  // yet.
  int h = frame.header_geometry_height > 0 ? frame.header_geometry_height
          : frame.header_height > 0        ? frame.header_height
                                           : 22;
  h = std::max(h, 18);
  ColumnsButtonPlace place;
  // The button is 2 px lower than the header but stays between 18 and 24. A header of 30 gives a
  // size of 24 and, below, an offset of 3 from the header's top.
  place.size = std::clamp(h - 2, 18, 24);
  place.x =
      std::max(0, frame.table_width - std::max(0, frame.visible_vertical_scroll_width) - place.size - 3);
  place.y = std::max(0, frame.header_top + std::max(0, (h - place.size) / 2));
  return place;
}

std::string columns_button_style_sheet(std::string_view object_name, std::string_view border,
                                       std::string_view head_bg, std::string_view text_col) {
  // Both rules select by object name, so they take effect only on a tool button whose object name
  // equals this one.
  const std::string name(object_name);
  return "QToolButton#" + name + "{border:1px solid " + std::string(border) +
         ";border-radius:5px;background:" + std::string(head_bg) + ";color:" + std::string(text_col) +
         ";font-weight:800;padding:0px;}QToolButton#" + name + ":hover{background:rgba(255,213,74,24);}";
}

// Changes only what differs from the struct's defaults, so live trades and unknown keys get those
// unchanged.
TradeTableLayout trade_table_layout(std::string_view table_key) {
  TradeTableLayout layout;
  if (table_key == "trade_history") {
    layout.header_labels_first = true;
    layout.applies_visibility = false;
    layout.min_row_height = 28;
    layout.dock_min_width = 980;
    layout.dock_min_height = 260;
  } else if (table_key == "pending_orders") {
    layout.dock_min_width = 380;
  }
  return layout;
}

LiveCloseButtonLook live_close_button_look(std::optional<double> scale, std::string_view theme) {
  LiveCloseButtonLook look;
  // Without a scale the sizes keep the struct's defaults. This must run before the style sheet is
  // built, since the radius and font size are written into it; width and height are not, and the
  // caller has to apply them.
  if (scale) {
    look.width = scaled_for_scale(*scale, 24, 20, 40);
    look.height = scaled_for_scale(*scale, 22, 18, 36);
    look.font_px = scaled_for_scale(*scale, 13, 10, 19);
    look.radius = scaled_for_scale(*scale, 4, 3, 8);
  }
  // Any theme name other than "light" gets the dark colours.
  const bool light = theme == "light";
  const char* border = light ? "rgba(185,28,28,132)" : "rgba(248,113,113,148)";
  const char* background = "rgba(239,68,68,20)";
  const char* text = light ? "#B91C1C" : "#FFFFFF";
  const char* hover = light ? "rgba(239,68,68,30)" : "rgba(239,68,68,32)";
  const char* pressed = light ? "rgba(239,68,68,42)" : "rgba(239,68,68,44)";
  const char* disabled_border = light ? "rgba(0,0,0,20)" : "rgba(255,255,255,18)";
  const char* disabled_background = light ? "rgba(0,0,0,8)" : "rgba(255,255,255,7)";
  const char* disabled_text = light ? "rgba(0,0,0,90)" : "rgba(255,255,255,95)";
  const std::string sel = "QPushButton#liveTradesCloseBtn";
  // The order of the rules matters: a pressed button is normally hovered as well, and between
  // equally specific rules the later one wins, so pressed must follow hover and disabled comes
  // last.
  look.style_sheet = sel +
                     "{padding:0px 0px 1px 0px;margin:0px;border-radius:" + std::to_string(look.radius) +
                     "px;border:1px solid " + border + ";background:" + background + ";color:" + text +
                     ";font-weight:800;font-size:" + std::to_string(look.font_px) + "px;text-align:center;}" +
                     sel + ":hover{background:" + hover + ";}" + sel + ":pressed{background:" + pressed +
                     ";}" + sel + ":disabled{border:1px solid " + disabled_border +
                     ";background:" + disabled_background + ";color:" + disabled_text + ";}";
  return look;
}

}  // namespace vantrel
