#pragma once
// Where each owner's drawings are kept: the key-value keys, the owned
// payload, a shape as a `drawings` row and back, and the two payload
// writers. Plain functions; the caches and the store come from the caller.
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "infrastructure/storage/drawing_repository.h"

namespace vantrel {

class DrawingsStore;

// (owner index, SYMBOL); an empty text value counts as absent.
using OwnerSymbolKey = std::pair<long long, std::string>;
using DrawingsCache = std::map<OwnerSymbolKey, std::string>;
using SymbolDrawingsCache = std::map<std::string, std::string>;

// (owner index, SYMBOL) -> payload text; absent, empty or throwing all
// mean "nothing".
using DrawingsLoader = std::function<std::string(long long owner_idx, const std::string& symbol)>;
// (owner index, SYMBOL, shapes, ts) -> nothing; must fill the owned cache.
using OwnedDrawingsPersister = std::function<void(long long owner_idx, const std::string& symbol,
                                                  const Json& shapes, std::optional<qint64> timestamp_ms)>;
using AutoRrTest = std::function<bool(const Json& shape)>;
// (owner index, payload text) -> the parsed payload when the caller holds
// exactly that text already parsed, else null: saves parsing it again.
using ParsedDrawingsLookup =
    std::function<std::shared_ptr<const Json>(long long owner_idx, const std::string& payload_json)>;

// The payload of the text, parsed unless the lookup already holds it.
Json parsed_drawings_payload(const ParsedDrawingsLookup& lookup, long long owner_idx,
                             const std::string& text);

std::string drawing_state_key(std::string_view kind, const Json& idx, std::string_view symbol);
std::string migration_key(std::string_view symbol);
// A whole number, unreadable or negative 0.
long long normalize_owner_idx(const Json& value);
// The plainer rule of the loaders: unreadable 0, negatives kept.
long long loader_owner_idx(const Json& value);
std::string normalize_drawings_symbol(std::string_view symbol);

bool payload_has_shapes(std::string_view payload_json);
bool has_cached_owned_drawings_for_symbol(const DrawingsCache& cache, std::string_view symbol);

// The loader's answer, empty when it is absent or throws.
std::string call_drawings_loader(const DrawingsLoader& loader, long long owner_idx,
                                 const std::string& symbol);
// The test's answer, false when it is absent or throws.
bool call_auto_rr_test(const AutoRrTest& test, const Json& shape);

Json build_owned_drawings_payload(const Json& shapes, std::optional<qint64> timestamp_ms = std::nullopt);
std::string build_owned_drawings_json(const Json& shapes, std::optional<qint64> timestamp_ms = std::nullopt);

struct ShapeDbParts {
  Json points = Json::object();
  Json props = Json::object();
};
ShapeDbParts split_shape_for_db(const Json& shape);

struct OwnedShapeRows {
  std::set<std::string> ids;
  std::vector<DrawingRecord> rows;
};
OwnedShapeRows drawing_db_rows_for_owned_shapes(std::string_view symbol, qint64 owner_chart_id,
                                                const Json& shapes);
// Null when the trimmed id is empty.
Json shape_from_db_parts(std::string_view drawing_id, std::string_view shape_type, long long owner_idx,
                         std::string_view points_json, std::string_view props_json);
Json shapes_from_owned_db_rows(const std::vector<DrawingRecord>& rows, long long owner_idx);
// Every shape takes owner_idx; the first row of an id wins.
Json shapes_from_symbol_db_rows(const std::vector<DrawingRecord>& rows, long long owner_idx);

std::string persist_local_drawings(DrawingsStore& store, DrawingsCache& local_cache, const Json& owner_idx,
                                   std::string_view symbol, std::string_view state_json,
                                   bool db_primary = false);
std::string persist_global_drawings_export(DrawingsStore& store, SymbolDrawingsCache& global_cache,
                                           std::string_view symbol, std::string_view exported,
                                           bool db_primary = false);

}  // namespace vantrel
