#include "application/workspace/chart_data_slots.h"

#include <algorithm>
#include <charconv>

#include "core/value_rules.h"
#include "local_meta/activity_gate.h"
#include "trading/account_selection.h"

namespace vantrel {

namespace chart_data_slots_cpp {

std::optional<qint64> strict_whole(std::string_view text) {
  qint64 value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace chart_data_slots_cpp

LocalMetaGateState current_local_meta_gate_state() {
  return {local_meta_activity_accepting(), current_local_meta_activity_epoch()};
}

bool local_meta_feed_identities_are_current(const std::vector<FeedIdentity>& identities,
                                            const LocalMetaGateState& gate,
                                            const SelectedTradeAccount& selected) {
  if (identities.empty()) return true;
  if (!gate.accepting) return false;
  if (!selected.is_local_meta() || selected.local_account_id <= 0) return false;
  for (const FeedIdentity& identity : identities) {
    if (!identity.epoch || !identity.account_id || *identity.epoch <= 0 || *identity.account_id <= 0)
      return false;
    if (*identity.epoch != gate.epoch || *identity.account_id != selected.local_account_id) return false;
  }
  return true;
}

bool local_meta_feed_payload_is_current(const Json& payload, const LocalMetaGateState& gate,
                                        const SelectedTradeAccount& selected) {
  return local_meta_feed_identities_are_current(feed_identities(payload), gate, selected);
}

DecodedSnapshotError decode_current_local_meta_snapshot_error(std::string_view message,
                                                              const LocalMetaGateState& gate,
                                                              const SelectedTradeAccount& selected) {
  const std::string_view prefix = LOCAL_META_SNAPSHOT_ERROR_PREFIX;
  if (message.substr(0, prefix.size()) != prefix) return {true, std::string(message)};
  const std::string_view rest = message.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view identity = rest.substr(0, bar);
  const std::string display =
      bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
  const std::size_t colon = identity.find(':');
  const auto epoch = colon == std::string_view::npos
                         ? std::nullopt
                         : chart_data_slots_cpp::strict_whole(identity.substr(0, colon));
  const auto account = colon == std::string_view::npos
                           ? std::nullopt
                           : chart_data_slots_cpp::strict_whole(identity.substr(colon + 1));
  if (!epoch || !account)
    return {false, display.empty() ? std::string(LOCAL_META_HISTORY_ERROR_TEXT) : display};
  const Json probe = {{LOCAL_META_RUNTIME_EPOCH_FIELD, *epoch}, {LOCAL_META_ACCOUNT_ID_FIELD, *account}};
  return {local_meta_feed_payload_is_current(probe, gate, selected),
          bar == std::string_view::npos ? std::string(LOCAL_META_HISTORY_ERROR_TEXT) : display};
}

LiveTailStamp stamp_live_tail(const std::vector<Bar>& bars, qint64 previous_time, qint64 now,
                              qint64 bar_len) {
  LiveTailStamp out;
  out.grace = std::max<qint64>(10, 2 * bar_len);
  out.previous_time = previous_time;
  for (const Bar& bar : bars) {
    if (bar.time > 0) out.bars.push_back(bar);
  }
  if (out.bars.empty()) return out;
  std::stable_sort(out.bars.begin(), out.bars.end(),
                   [](const Bar& a, const Bar& b) { return a.time < b.time; });
  if (out.previous_time > now + out.grace) {
    out.previous_time = 0;
    out.forget_previous = true;
  }
  if (out.previous_time > 0) {
    const qint64 oldest_kept = std::max<qint64>(0, out.previous_time - 2 * bar_len);
    std::erase_if(out.bars, [oldest_kept](const Bar& bar) { return bar.time < oldest_kept; });
    if (out.bars.empty()) return out;
  }
  for (Bar& bar : out.bars) {
    const bool mature = now > 0 && bar.time <= now - 2 * bar_len;
    bar.confirmed = mature;
    bar.source = mature ? "live_recovery" : "live";
  }
  out.newest_is_state = out.bars.back().time >= out.previous_time;
  return out;
}

}  // namespace vantrel
