#pragma once
// The symbol metadata a chart and the money management use (digits, point,
// tick and point values, volumes, commission): from the Darid-Izor
// terminal's metadata while a Darid-Izor account is selected, kept per
// symbol scope while the feed's revision holds, else the server metadata
// the store keeps when it was synced from the data server in use.
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

class CandleStore;

inline constexpr const char* LOCAL_META_METADATA_SOURCE = "local_meta_symbol_metadata";
inline constexpr const char* LOCAL_META_METADATA_CACHE_SOURCE = "local_meta_symbol_metadata_cache";
inline constexpr const char* STATE_KEY_CHART_METADATA_SYNC_BASE = "chart_symbol_metadata_sync_last_api_base";
inline constexpr const char* STATE_KEY_CHART_METADATA_SYNC_STATUS = "chart_symbol_metadata_sync_last_status";
inline constexpr std::size_t LOCAL_META_RUNTIME_METADATA_SCOPES = 8;

// Candidates to look a chart symbol up by, in order: the account's trade
// symbol for it, its entry in the Darid-Izor symbol map, the symbol itself;
// upper case, blanks and repeats left out.
std::vector<std::string> local_meta_metadata_candidates(const std::string& chart_symbol,
                                                        const std::string& resolved_trade_symbol,
                                                        const std::string& mapped_symbol);

// The chart row of the first candidate whose terminal row has digits and a
// point above 0; an empty mapping when none has.
Json local_meta_symbol_metadata_row_for(const Json& metadata, const std::string& chart_symbol,
                                        const std::vector<std::string>& candidates,
                                        std::string_view source = LOCAL_META_METADATA_SOURCE);

// The Darid-Izor feed's metadata as the lookup reads it; the defaults answer
// "no revision".
class LocalMetaMetadataFeed {
 public:
  virtual ~LocalMetaMetadataFeed() = default;
  virtual qint64 metadata_revision() const { return -1; }
  virtual std::pair<qint64, Json> metadata_snapshot() const { return {-1, Json()}; }
};

// Feed metadata by symbol scope, reused while the same feed object answers
// the same revision; at most eight scopes, the one stored first going first
// (never the scope being looked up).
class LocalMetaRuntimeMetadataCache {
 public:
  const Json* find(const std::string& scope, const void* feed, qint64 revision) const;
  void store(const std::string& scope, const void* feed, qint64 revision, Json metadata);
  std::vector<std::string> scopes() const;  // in the order stored
  void forget(const std::string& scope);

 private:
  struct Entry {
    std::string scope;
    const void* feed = nullptr;
    qint64 revision = -1;
    Json metadata;
  };
  std::vector<Entry> entries_;
};

struct LocalMetaMetadataLookup {
  std::string scope_key;
  const LocalMetaMetadataFeed* feed = nullptr;
  std::string display_symbol;
  std::vector<std::string> candidates;
  // Hands fresh feed metadata to the scope's persisted cache.
  std::function<void(const Json& metadata, qint64 revision)> persist;
  // The scope's persisted cache.
  std::function<Json()> persisted;
};
// A chart row from the feed's metadata, else from the persisted cache; an
// empty mapping when neither gives one.
Json local_meta_chart_symbol_metadata(LocalMetaRuntimeMetadataCache& cache,
                                      const LocalMetaMetadataLookup& lookup);

// The store's server row of the display symbol, when the store's metadata
// was synced from this API base (or by a "fallback:" sync) and the row is
// usable; an empty mapping otherwise.
Json server_chart_symbol_metadata(CandleStore& store, const std::string& display_symbol,
                                  const std::string& api_base);

}  // namespace vantrel
