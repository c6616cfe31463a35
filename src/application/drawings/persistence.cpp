/*
 * Defines the keys and conversions with which drawings are cached and stored, either as one
 * payload text or as one database row per shape. For rows, a shape is split into geometry and
 * other properties and put together again by merging both; for text, managed trade overlays are
 * stripped before it reaches cache and store. Symbols are normalized on entry so that cache keys,
 * store keys and rows agree. The loader, lookup and test callbacks are run through wrappers that
 * turn an unset or failing one into an ordinary empty answer.
 */
#include "application/drawings/persistence.h"

#include <algorithm>
#include <unordered_set>

#include "application/drawings/drawings_store.h"
#include "application/drawings/payloads.h"
#include "core/attempt.h"
#include "core/clock.h"
#include "core/failure_count.h"
#include "core/json_object_writer.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {
namespace persistence_cpp {

// Decides which keys go into a row's points; the rest go into its props. Reading merges both
// parts, so rows stored before a change to this list can still be put together.
constexpr const char* GEOMETRY_FIELDS[] = {"l",  "p",  "t",  "l1",  "l2",    "p1",
                                           "p2", "t1", "t2", "pts", "points"};

bool is_geometry_field(const std::string& key) {
  return std::any_of(std::begin(GEOMETRY_FIELDS), std::end(GEOMETRY_FIELDS),
                     [&](const char* field) { return key == field; });
}

std::string compact_object(const Json& object) {
  // Text that is not UTF-8 cannot be written.
  auto text = attempt([&] { return dump_compact(object); });
  if (text) return std::move(text.data);
  count_failure("drawings.compact_object", text.error);
  // An empty object keeps the row's field readable as JSON, at the cost of the part that could not
  // be written.
  return "{}";
}

// Blank, unreadable or non-object text gives an empty object, so merging it into a shape adds
// nothing.
Json object_from_text(std::string_view text) {
  if (trim(text).empty()) return Json::object();
  std::optional<Json> parsed = parse_json(text);
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

std::string shape_kind(std::string_view type) {
  std::string kind = to_lower(trim(type));
  return kind.empty() ? "shape" : kind;
}

// Looks only at the first character after trimming; it does not prove that the rest can be parsed.
bool looks_like_json(std::string_view text) {
  const std::string t = trim(text);
  return !t.empty() && (t.front() == '{' || t.front() == '[');
}

// If stripping fails, the text is used unchanged, so the user's drawings are not lost over it.
std::string stripped(std::string_view text) {
  auto r = capture("strip_managed_trade_overlays_from_payload",
                   [&] { return strip_managed_trade_overlays_from_payload(text); });
  return r.ok ? r.data : std::string(text);
}

}  // namespace persistence_cpp

// Any kind other than "local" gives an owned key. " Local ", 2 and "eurusd" give
// "drawings_local:2:EURUSD".
std::string drawing_state_key(std::string_view kind, const Json& idx, std::string_view symbol) {
  const std::string prefix = to_lower(trim(kind)) == "local" ? "drawings_local" : "drawings_owned";
  return prefix + ":" + std::to_string(loader_owner_idx(idx)) + ":" + normalize_drawings_symbol(symbol);
}

std::string migration_key(std::string_view symbol) {
  return "drawings_migrated:" + normalize_drawings_symbol(symbol);
}

// Negative and unreadable values become owner 0, so -1 gives 0.
long long normalize_owner_idx(const Json& value) {
  return std::max(0LL, to_whole_int(value).value_or(0));
}

// Keeps negative values, so -1 stays -1 and has cache and store keys apart from those of owner 0.
// Mixing this up with `normalize_owner_idx` would make reads and writes miss each other.
long long loader_owner_idx(const Json& value) {
  return to_whole_int(value).value_or(0);
}

std::string normalize_drawings_symbol(std::string_view symbol) {
  return to_upper(trim(symbol));
}

// Unreadable text counts as having no shapes. The entries are not inspected, so a list holding
// only null counts as having some.
bool payload_has_shapes(std::string_view payload_json) {
  const Json payload = parse_drawings_payload(payload_json);
  const Json& shapes = record_field(payload, "shapes");
  return shapes.is_array() && !shapes.empty();
}

bool has_cached_owned_drawings_for_symbol(const DrawingsCache& cache, std::string_view symbol) {
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty()) return false;
  return std::any_of(cache.begin(), cache.end(), [&](const auto& entry) {
    // The cache key is the pair of owner and symbol, and any owner will do. The cheap checks come
    // first, so payloads of other symbols are not parsed.
    return entry.first.second == sym && !entry.second.empty() && payload_has_shapes(entry.second);
  });
}

// A missing lookup, a failed one and one without a result all end in parsing the text. The caller
// gets its own copy and may change it freely.
Json parsed_drawings_payload(const ParsedDrawingsLookup& lookup, long long owner_idx,
                             const std::string& text) {
  if (lookup) {
    auto held = capture("parsed drawings lookup", [&] { return lookup(owner_idx, text); });
    if (held.ok && held.data) return *held.data;
  }
  return parse_drawings_payload(text);
}

std::string call_drawings_loader(const DrawingsLoader& loader, long long owner_idx,
                                 const std::string& symbol) {
  if (!loader) return {};
  auto r = capture("drawings loader", [&] { return loader(owner_idx, symbol); });
  return r.ok ? r.data : std::string();
}

// A failing test counts as no, so the shape is then handled as an ordinary drawing.
bool call_auto_rr_test(const AutoRrTest& test, const Json& shape) {
  if (!test) return false;
  auto r = capture("auto risk-reward test", [&] { return test(shape); });
  return r.ok && r.data;
}

// Builds a new payload from the list, so an input that is not a list gives one without shapes. A
// given time of 0 is kept as 0; the clock is used only when no time is given.
Json build_owned_drawings_payload(const Json& shapes, std::optional<qint64> timestamp_ms) {
  Json kept = Json::array();
  if (shapes.is_array()) {
    for (const Json& s : shapes) {
      if (s.is_object() && !is_managed_trade_overlay_shape(s)) kept.push_back(s);
    }
  }
  return Json{
      {"v", 2}, {"shapes", std::move(kept)}, {"ts", timestamp_ms ? *timestamp_ms : system_clock().wall_ms()}};
}

std::string build_owned_drawings_json(const Json& shapes, std::optional<qint64> timestamp_ms) {
  return dump_drawings_payload(build_owned_drawings_payload(shapes, timestamp_ms));
}

// For {"id":"a","src":1,"type":"line","p1":5,"color":"red"} the points are {"p1":5} and the props
// {"color":"red"}.
ShapeDbParts split_shape_for_db(const Json& shape) {
  ShapeDbParts parts;
  if (!shape.is_object()) return parts;
  for (auto it = shape.begin(); it != shape.end(); ++it) {
    const std::string& key = it.key();
    // Id and type have row fields of their own, and `src` is set again from the owner index when
    // the row is read, so a copy of them here could contradict those.
    if (key == "id" || key == "src" || key == "type") continue;
    (persistence_cpp::is_geometry_field(key) ? parts.points : parts.props)[key] = it.value();
  }
  return parts;
}

OwnedShapeRows drawing_db_rows_for_owned_shapes(std::string_view symbol, qint64 owner_chart_id,
                                                const Json& shapes) {
  OwnedShapeRows out;
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty() || !shapes.is_array()) return out;
  for (const Json& shape : shapes) {
    const std::string id = shape_id(shape);
    // The id identifies the row, so a shape without one cannot be stored and is skipped. Callers
    // that must keep such shapes need to give them ids first.
    if (id.empty()) continue;
    const ShapeDbParts parts = split_shape_for_db(shape);
    DrawingRecord row;
    row.drawing_id = id;
    row.symbol = sym;
    row.type = persistence_cpp::shape_kind(to_text(record_field(shape, "type")));
    row.owner_chart_id = owner_chart_id;
    row.points_json = persistence_cpp::compact_object(parts.points);
    row.props_json = persistence_cpp::compact_object(parts.props);
    out.ids.insert(id);
    out.rows.push_back(std::move(row));
  }
  return out;
}

Json shape_from_db_parts(std::string_view drawing_id, std::string_view shape_type, long long owner_idx,
                         std::string_view points_json, std::string_view props_json) {
  const std::string id = trim(drawing_id);
  // Null marks a row that cannot become a shape; both list builders below leave it out.
  if (id.empty()) return nullptr;
  // The owner comes from the caller, not from the chart id in the row, which uses its own
  // numbering.
  Json shape{{"id", id}, {"type", persistence_cpp::shape_kind(shape_type)}, {"src", owner_idx}};
  for (const std::string_view text : {points_json, props_json})
    json_merge_into(shape, persistence_cpp::object_from_text(text));
  return shape;
}

Json shapes_from_owned_db_rows(const std::vector<DrawingRecord>& rows, long long owner_idx) {
  Json shapes = Json::array();
  for (const DrawingRecord& row : rows) {
    Json shape = shape_from_db_parts(row.drawing_id, row.type, owner_idx, row.points_json, row.props_json);
    if (!shape.is_null()) shapes.push_back(std::move(shape));
  }
  return shapes;
}

// Rows of several owners can be adopted by one: each shape gets `owner_idx` as its `src`. The
// first row with an id wins, so rows a, b, a give two shapes, and the order of the rows decides
// which a is kept.
Json shapes_from_symbol_db_rows(const std::vector<DrawingRecord>& rows, long long owner_idx) {
  Json shapes = Json::array();
  std::unordered_set<std::string> seen;
  for (const DrawingRecord& row : rows) {
    Json shape = shape_from_db_parts(row.drawing_id, row.type, owner_idx, row.points_json, row.props_json);
    if (shape.is_null() || !seen.insert(shape_id(shape)).second) continue;
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

std::string persist_local_drawings(DrawingsStore& store, DrawingsCache& local_cache, const Json& owner_idx,
                                   std::string_view symbol, std::string_view state_json, bool db_primary) {
  const std::string sym = normalize_drawings_symbol(symbol);
  // Refused before the cache is touched, so text that is plainly not JSON cannot replace a good
  // entry. The empty answer tells the caller that nothing was kept.
  if (sym.empty() || !persistence_cpp::looks_like_json(state_json)) return {};
  const long long idx = loader_owner_idx(owner_idx);
  std::string text = persistence_cpp::stripped(state_json);
  // The cache is updated before the store and keeps the new text even if the store write fails, so
  // this session goes on with the latest drawings. With the database as primary, the cache is the
  // only place written here.
  local_cache[{idx, sym}] = text;
  if (!db_primary) {
    (void)capture("persist_local_drawings",
                  [&] { store.set_kv(drawing_state_key("local", idx, sym), text); });
  }
  return text;
}

// The symbol-wide counterpart of `persist_local_drawings`, without an owner in the key. It writes
// "drawings:" plus the symbol, the same key from which `migrate_legacy` later reads the old
// payload, so the two must stay alike.
std::string persist_global_drawings_export(DrawingsStore& store, SymbolDrawingsCache& global_cache,
                                           std::string_view symbol, std::string_view exported,
                                           bool db_primary) {
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty() || !persistence_cpp::looks_like_json(exported)) return {};
  std::string text = persistence_cpp::stripped(exported);
  global_cache[sym] = text;
  if (!db_primary) {
    (void)capture("persist_global_drawings_export", [&] { store.set_kv("drawings:" + sym, text); });
  }
  return text;
}

}  // namespace vantrel
