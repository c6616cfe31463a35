#pragma once
// The trade journal's records: the journal settings (video recording, the
// recording counter, the prompt after a close, the user's journal fields)
// and one journal entry per trade, each kept as JSON text under one
// app-state key. Every normaliser returns a complete record built from what
// it was given and the defaults; none of them fails.
//
// Records are JSON objects with their keys in a fixed order. The store is
// any object with get_state(key, fallback) and set_state(key, value), the
// program's CandleStore among them.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class Clock;

inline constexpr std::string_view STATE_KEY_JOURNAL_SETTINGS = "journal.settings.v1";
inline constexpr std::string_view STATE_KEY_JOURNAL_ENTRIES = "journal.entries.v1";

inline constexpr double DEFAULT_VIDEO_POST_CLOSE_SECONDS = 0.5;
inline constexpr double MAX_VIDEO_POST_CLOSE_SECONDS = 600;
inline constexpr std::string_view DEFAULT_JOURNAL_VIDEO_DIR_NAME = "jvideos";
inline constexpr std::string_view DEFAULT_JOURNAL_VIDEO_QUALITY = "low";
inline constexpr long long DEFAULT_JOURNAL_TRADE_COUNTER = 1;
inline constexpr long long MAX_JOURNAL_TRADE_COUNTER = 999'999'999;
inline constexpr int MAX_JOURNAL_FIELDS = 64;
inline constexpr int MAX_JOURNAL_FIELD_LABEL_LEN = 64;
inline constexpr int MAX_JOURNAL_FIELD_VALUE_LEN = 20'000;
inline constexpr int MAX_JOURNAL_FIELD_OPTIONS = 80;
inline constexpr int MAX_JOURNAL_FIELD_OPTION_LEN = 80;
inline constexpr std::string_view DEFAULT_JOURNAL_FIELD_TYPE = "rich_text";

inline constexpr std::string_view JOURNAL_VIDEO_QUALITY_LOW = "low";
inline constexpr std::string_view JOURNAL_VIDEO_QUALITY_EXTRA_HIGH = "extra_high";
inline constexpr std::array<std::string_view, 5> JOURNAL_VIDEO_QUALITIES = {"low", "medium", "high", "extra",
                                                                            "extra_high"};
inline constexpr std::array<std::string_view, 5> JOURNAL_VIDEO_QUALITY_LABELS = {"Low", "Medium", "High",
                                                                                 "Extra", "Extra High"};

inline constexpr std::string_view JOURNAL_FIELD_RICH_TEXT = "rich_text";
inline constexpr std::string_view JOURNAL_FIELD_LINE_TEXT = "line_text";
inline constexpr std::string_view JOURNAL_FIELD_NUMBER = "number";
inline constexpr std::string_view JOURNAL_FIELD_BOOLEAN = "boolean";
inline constexpr std::string_view JOURNAL_FIELD_RANGE = "range";
inline constexpr std::string_view JOURNAL_FIELD_OPTION = "option";
inline constexpr std::string_view JOURNAL_FIELD_CHECKLIST = "checklist";
inline constexpr std::string_view JOURNAL_FIELD_LIST = "checklist";
inline constexpr std::string_view JOURNAL_FIELD_MULTI_OPTION = "checklist";
inline constexpr std::array<std::string_view, 7> JOURNAL_FIELD_TYPES = {
    "rich_text", "line_text", "number", "boolean", "range", "option", "checklist"};
inline constexpr std::array<std::string_view, 7> JOURNAL_FIELD_TYPE_LABELS = {
    "Rich Text", "Single Line Text", "Number", "Boolean", "Range", "Option", "Checklist"};

// ---- settings

// DEFAULT_JOURNAL_SETTINGS; its folder is the data folder's "jvideos" now.
Json default_journal_settings();
Json normalize_journal_settings(const Json& value);
std::string normalize_journal_video_quality(const Json& value);
// The folder as text: "jvideos" in the data folder when blank, a leading
// "~" expanded.
std::string normalize_journal_video_save_dir(const Json& value);
std::string default_journal_videos_dir();
// The normalised folder, created with its parents; the error when it
// cannot be made.
Result<std::string> ensure_journal_video_dir(const Json& folder = nullptr);
Result<std::string> journal_videos_dir();
// "trade_<file key>.mp4" in the folder (the default one when null), with
// "<counter> - " before it when a counter is given. Nothing is created.
std::string default_trade_video_path(const Json& trade_id, const Json& folder = nullptr,
                                     const Json& counter = nullptr);
// The trade key as it appears in a video file name (empty for an empty key).
std::string journal_video_file_key(const Json& trade_id);

// ---- fields

Json new_journal_field(std::string_view label = "New Field", std::string_view type = "rich_text");
Json normalize_journal_fields(const Json& value);
std::string normalize_journal_field_type(const Json& value);
Json normalize_journal_options(const Json& value);
std::pair<double, double> normalize_journal_range_bounds(const Json& field);
Json normalize_journal_value_for_field(const Json& field, const Json& value);

// ---- entries

std::string normalize_trade_id(const Json& value);
// trade_id, when given, overrides the record's own.
Json normalize_journal_entry(const Json& value, const std::optional<Json>& trade_id = std::nullopt);
Json load_entries_from_mapping(const Json& value);
Json make_journal_entry(const Json& trade_id, const Json& values, const Json& existing = nullptr,
                        std::string_view video_path = {}, const Clock* clock = nullptr);
bool journal_value_has_data(const Json& value);
bool journal_entry_has_values(const Json& entry);
bool journal_field_has_data(const Json& entries, const Json& field_id);
Json remove_journal_field_values(const Json& entries, const Json& field_id);

// ---- coercions shared by the normalisers

// The text a plain conversion gives: numbers in their shortest form,
// booleans as "True" and "False", null as "", containers as one line of
// JSON.
std::string _plain_text(const Json& value);

bool _coerce_bool(const Json& value, bool fallback);
long long _coerce_int(const Json& value, long long fallback, long long lo, long long hi);
double _coerce_float(const Json& value, double fallback, std::optional<double> lo = std::nullopt,
                     std::optional<double> hi = std::nullopt);
// The value's text (null, false, 0 and empty give ""), NULs removed,
// trimmed and cut to limit characters.
std::string _clean_text(const Json& value, int limit);
std::string _clean_field_id(const Json& value, std::string_view fallback = {});

// ---- the stored forms (text of the two app-state keys)

Json _journal_settings_from_text(const std::string& text);
Json _journal_entries_from_text(const std::string& text);
std::string _journal_text(const Json& value);

// ---- load and save through the store

namespace journal_settings_detail {
template <class Store>
std::string read_state(Store& store, std::string_view key) {
  // Any store type may throw; a failed read is an empty text.
  Result<std::string> read =
      capture("journal settings read", [&] { return std::string(store.get_state(key, "")); });
  return read.ok ? std::move(read.data) : std::string();
}
template <class Store>
void write_state(Store& store, std::string_view key, const std::string& text) {
  // A failed write keeps what the caller has in memory.
  (void)capture("journal settings write", [&] { store.set_state(key, text); });
}
}  // namespace journal_settings_detail

// Both create the video folder, ignoring a failure.
template <class Store>
Json load_journal_settings(Store& store) {
  Json settings =
      _journal_settings_from_text(journal_settings_detail::read_state(store, STATE_KEY_JOURNAL_SETTINGS));
  (void)ensure_journal_video_dir(settings["video_save_dir"]);
  return settings;
}

template <class Store>
Json save_journal_settings(Store& store, const Json& settings) {
  Json normalized = normalize_journal_settings(settings);
  (void)ensure_journal_video_dir(normalized["video_save_dir"]);
  journal_settings_detail::write_state(store, STATE_KEY_JOURNAL_SETTINGS, _journal_text(normalized));
  return normalized;
}

template <class Store>
Json load_journal_entries(Store& store) {
  return _journal_entries_from_text(journal_settings_detail::read_state(store, STATE_KEY_JOURNAL_ENTRIES));
}

template <class Store>
Json save_journal_entries(Store& store, const Json& entries) {
  Json normalized = load_entries_from_mapping(entries);
  journal_settings_detail::write_state(store, STATE_KEY_JOURNAL_ENTRIES,
                                       _journal_text(Json{{"entries", normalized}}));
  return normalized;
}

}  // namespace vantrel
