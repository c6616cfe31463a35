#pragma once
// The automatic risk-reward snapshot of a managed position as the drawings
// payloads hold it: telling a position's snapshot shapes from the others,
// the best of them among the payloads held for a symbol, a payload without
// them, the candle span the settings ask for, and a found snapshot taken
// into the position's state. Pure, any thread; none throws.
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

// Whose snapshot: an empty text or a ticket not above 0 is not given.
struct AutoRrIdentity {
  std::string uid;
  long long ticket = 0;
  std::string account_key;
  std::string symbol;  // upper case
};
AutoRrIdentity auto_rr_identity_of_state(const Json& state);
// {uid, ticket, account_key, symbol} as the chart views take it.
Json auto_rr_meta_of(const AutoRrIdentity& who);

bool _auto_rr_shape_matches_meta(const Json& shape, const AutoRrIdentity& who);

// A held payload parsed once, with its snapshot shapes indexed by the uid
// and ticket of their style, so a search reads only those.
struct ParsedDrawingsPayload {
  Json payload;  // as the drawings parser gives it: always with a `shapes` list
  std::map<std::string, std::vector<std::size_t>> snapshots_by_uid;
  std::map<long long, std::vector<std::size_t>> snapshots_by_ticket;
};
std::shared_ptr<const ParsedDrawingsPayload> parse_held_drawings_payload(std::string_view text);

struct HeldDrawingsPayload {
  std::optional<int> chart_id;  // none: the symbol's payload
  std::shared_ptr<const ParsedDrawingsPayload> parsed;
};

// The found-snapshot mapping of the best match (uid 16, else ticket 8; the
// account key 4, the symbol 2, the preferred chart 6, else a payload of it
// 3; the first of equal scores), or an empty mapping.
Json find_auto_rr_snapshot(const std::vector<HeldDrawingsPayload>& held, const AutoRrIdentity& who,
                           std::optional<int> preferred_chart_id);

// The last search per position, given again while the same parsed payloads
// (the same objects, so the same texts) are held for it: each poll looks up
// every open position's snapshot, and mostly no drawing changed. It holds
// the payloads it searched, so an object is never taken for a newer one.
class AutoRrSnapshotMemo {
 public:
  Json find(const std::vector<HeldDrawingsPayload>& held, const AutoRrIdentity& who,
            std::optional<int> preferred_chart_id);
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::vector<HeldDrawingsPayload> held;
    Json found;
  };
  std::map<std::string, Entry> entries_;
};

struct AutoRrRemoval {
  Json payload = Json::object();
  std::vector<std::string> removed_ids;  // the non-empty ids of the removed shapes
  bool removed = false;
};
// The payload without the position's snapshots (and without shapes that are
// not mappings); `ts` becomes `now_ms` when anything went.
AutoRrRemoval remove_auto_rr_from_payload(const Json& payload, const AutoRrIdentity& who, qint64 now_ms);

// At least 1; 0 or missing takes the default; unconvertible takes the
// default, 3 when that is 0.
long long _mm_auto_rr_candles_from(const Json& value, long long fallback = 3);
// The snapshot's known span equals the configured one (default 3).
bool _mm_snapshot_matches_auto_rr_config(const Json& found, const Json& config);
// The state's `mm` with `auto_rr_enabled` and `auto_rr_candles` of the
// settings payload, written back; the new `mm`.
Json refresh_auto_rr_config(Json& state, const Json& settings);

// The full trade math of a symbol, asked only when the state lacks it.
using AutoRrTradeMath = std::function<Json(const std::string& symbol)>;
// A found snapshot adopted into the state: prices (the state's kept with
// `preserve_price_anchor`), chart, identity, flags, volume, the missing
// trade math and the risk. Whether a key was written.
bool _mm_apply_auto_rr_snapshot_to_state(Json& state, const Json& found, std::optional<double> fallback_volume,
                                         bool preserve_price_anchor, const AutoRrTradeMath& trade_math);

}  // namespace vantrel
