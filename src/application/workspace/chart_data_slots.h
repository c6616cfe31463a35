#pragma once
// The pure rules of the window's chart data slots: whether a Darid-Izor
// payload still belongs to the runtime and account now selected, how a
// Darid-Izor snapshot failure text decodes, and how a live tail is stamped
// when no load coordinator applies it.
#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"
#include "feeds/live_tail.h"
#include "local_meta/chart_feed_fields.h"

namespace vantrel {

struct SelectedTradeAccount;


// What the Darid-Izor activity gate says now.
struct LocalMetaGateState {
  bool accepting = false;
  qint64 epoch = 0;
};
// The process's gate.
LocalMetaGateState current_local_meta_gate_state();

// Data-server payloads carry no identity and always pass; a Darid-Izor one
// passes only while the gate accepts, under its current epoch, for the
// Darid-Izor account selected. One stale identity fails the whole payload.
bool local_meta_feed_payload_is_current(const Json& payload, const LocalMetaGateState& gate,
                                        const SelectedTradeAccount& selected);
bool local_meta_feed_identities_are_current(const std::vector<FeedIdentity>& identities,
                                            const LocalMetaGateState& gate,
                                            const SelectedTradeAccount& selected);

struct DecodedSnapshotError {
  bool current = true;
  std::string text;  // for display
};
DecodedSnapshotError decode_current_local_meta_snapshot_error(std::string_view message,
                                                              const LocalMetaGateState& gate,
                                                              const SelectedTradeAccount& selected);

// Bars kept from a live tail (times above 0, sorted) and stamped: a bar that
// opened two bar lengths or more before `now` is mature, confirmed, with the
// source "live_recovery"; a younger one is unconfirmed "live". Bars older
// than the previous live bar by more than two bar lengths are dropped; a
// previous time beyond now plus the grace is forgotten.
struct LiveTailStamp {
  std::vector<Bar> bars;
  qint64 previous_time = 0;      // after the forgetting rule
  bool forget_previous = false;  // the pair's live-bar state is to be dropped
  bool newest_is_state = false;  // the newest bar becomes the pair's live-bar state
  qint64 grace = 0;              // max(10 s, two bar lengths)
};
LiveTailStamp stamp_live_tail(const std::vector<Bar>& bars, qint64 previous_time, qint64 now, qint64 bar_len);

}  // namespace vantrel
