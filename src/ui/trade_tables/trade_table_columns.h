#pragma once
// The column model of the three bottom-dock tables (Live Trades, Pendings,
// Trade History) over plain values: the column lists, the stored preference
// and its read and write rules, the width rules, where the columns button
// sits, and the sizes and look of the Live Trades close button. Nothing here
// touches a widget or the store, so every rule is checked without a window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr int TRADE_COLUMN_MIN_WIDTH = 36;
inline constexpr int TRADE_COLUMN_MAX_WIDTH = 1200;
inline constexpr int TRADE_COLUMN_FALLBACK_WIDTH = 90;
inline constexpr int TRADE_READABLE_PADDING_PX = 34;
inline constexpr int TRADE_READABLE_MAX_WIDTH = 420;
inline constexpr const char* TRADE_HISTORY_DISPLAYED_KEYS_PROPERTY = "tradeHistoryDisplayedColumnKeys";

struct TradeTableColumn {
  std::string key;
  std::string label;
  int width = TRADE_COLUMN_FALLBACK_WIDTH;
  std::string kind = "text";  // history: int, float, money, text, time, action
  std::string align = "center";
};

// One table: its keys, texts, dialog sizes and columns.
struct TradeTableConfig {
  std::string table_key;  // "live_trades", "pending_orders" or "trade_history"
  std::string state_key;
  std::string button_name;
  std::string button_tooltip;
  std::string dialog_title;
  int dialog_width = 360, dialog_height = 480, dialog_min_width = 320, dialog_min_height = 380;
  std::string widths_initialized_property;
  // History leaves hidden columns out of the table and keeps `known`.
  bool history = false;
  std::vector<TradeTableColumn> columns;
};

// Any key other than "pending_orders" is the Live Trades table.
const TradeTableConfig& trade_monitor_table_config(std::string_view table_key);
// The columns of the current context: `journal` and `video` with the
// journal feature, the broker times after Close Time under broker time.
std::vector<TradeTableColumn> trade_history_column_defs(bool journal_feature, bool broker_time);
TradeTableConfig trade_history_table_config(bool journal_feature, bool broker_time);
// Every history key any context has, in definition order.
std::vector<std::string> trade_history_all_column_keys();

std::vector<std::string> trade_column_keys(const std::vector<TradeTableColumn>& columns);
// The listed default width, else 90.
int trade_column_default_width(const std::vector<TradeTableColumn>& columns, std::string_view key);
// The title, else the key: the text a column must stay readable for.
std::string trade_column_fallback_text(const std::vector<TradeTableColumn>& columns, std::string_view key);
int clamp_trade_column_width(long long width);
// A text's advance plus the padding, within 36..420; 36 without text.
int readable_trade_column_width(std::optional<int> text_advance);

// A stored preference as read: `visible` names every shown key (all valid
// keys when the stored list names none), `widths` maps key to width.
struct TradeColumnsPref {
  std::vector<std::string> visible;
  Json widths = Json::object();
  std::vector<std::string> known;  // history: the valid keys of this read
};
struct TradeColumnsRead {
  TradeColumnsPref pref;
  bool write_back = false;  // history without `known`: store the read result at once
};

// Trimmed, valid, first occurrence, in the given order.
std::vector<std::string> clean_trade_column_keys(const Json& list, const std::vector<std::string>& valid);
// Valid keys whose value reads as a number above zero, cut to a whole
// number and clamped; anything but an object reads as none.
Json clean_trade_column_widths(const Json& widths, const std::vector<std::string>& valid);
TradeColumnsRead read_trade_columns_pref(std::string_view stored, const std::vector<std::string>& valid,
                                         bool history);

struct TradeColumnsSave {
  std::optional<std::vector<std::string>> visible_keys;
  std::optional<Json> widths;  // key to width
};
// The text to store. Monitor tables replace the widths whole; history
// merges a non-empty map over the stored widths, writes `known`, and keeps
// the stored choice, width and `known` entry of each history column the
// current context lacks, so a broker-time or journal column the user hid
// stays hidden when it comes back.
std::string trade_columns_pref_text(std::string_view stored, const std::vector<std::string>& valid,
                                    bool history, const TradeColumnsSave& save);

// Trade History's shown keys: the read list in definition order; the first
// column alone when it names none.
std::vector<std::string> trade_history_visible_keys(const std::vector<TradeTableColumn>& defs,
                                                    const std::vector<std::string>& read_visible);

// Where the columns button goes in the header's corner.
struct ColumnsButtonPlace {
  int size = 20;
  int x = 0;
  int y = 0;
};
struct ColumnsButtonFrame {
  int header_geometry_height = 0;
  int header_height = 0;
  int header_top = 0;
  int table_width = 0;
  int visible_vertical_scroll_width = 0;  // 0 when the bar is hidden
};
ColumnsButtonPlace columns_button_place(const ColumnsButtonFrame& frame);
std::string columns_button_style_sheet(std::string_view object_name, std::string_view border,
                                       std::string_view head_bg, std::string_view text_col);

// The differences of the three layout refreshes.
struct TradeTableLayout {
  bool header_labels_first = false;
  bool applies_visibility = true;
  int min_row_height = 32;
  int dock_min_width = 360;
  int dock_min_height = 210;
};
TradeTableLayout trade_table_layout(std::string_view table_key);

// The Live Trades close button at a dock content scale (none: unreadable)
// in a theme ("dark" unless "light").
struct LiveCloseButtonLook {
  int width = 24;
  int height = 22;
  int font_px = 13;
  int radius = 4;
  std::string style_sheet;
};
LiveCloseButtonLook live_close_button_look(std::optional<double> scale, std::string_view theme);

}  // namespace vantrel
