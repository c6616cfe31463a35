// The window's chart data slots: the road from the chart feed to the load
// coordinator (stale Darid-Izor packets dropped on the way), the loading it
// does itself when no coordinator could be built, the bar guard every
// series passes, and the symbol metadata, precision and live targets the
// coordinator asks of its host.
#include <QString>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/chart_bar_guard.h"
#include "application/workspace/chart_data_slots.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_control_session.h"
#include "feeds/proxy_chart_feed.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"
#include "ui/main_window.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_activation.h"

namespace vantrel {

namespace main_window_chart_data_cpp {

// Caps the series the window builds itself. Both the snapshot path and the repaint after cutting
// future candles trim to this many bars, dropping the oldest.
constexpr int kSnapshotKeepBars = 300;
// Key of the dynamic property in which _durir_chart_id keeps a panel's id, so the id lives on the
// panel and not in a table of the window.
constexpr const char* kStreamChartIdProperty = "_durir_chart_id";

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// Normalises the panel's timeframe the same way the slots normalise the feed's: " m5 " becomes
// "M5" and blank becomes "M1". Both sides must follow the same rule, or a pair would not match the
// panel showing it.
std::string panel_timeframe(const ChartPanel& panel) {
  const std::string tf = to_upper(trim(panel.timeframe().toStdString()));
  return tf.empty() ? "M1" : tf;
}

// Reads a one-shot flag and clears it in the same step. Setting a dynamic property to an invalid
// QVariant removes it, so a second call returns false until the flag is set again.
bool take_flag(ChartPanel& panel, const char* name) {
  const bool set = panel.property(name).toBool();
  panel.setProperty(name, QVariant());
  return set;
}

// The newest candle time a panel's view holds; 0 when none.
qint64 newest_view_time(const ChartPanel& panel) {
  // A panel may have no view yet. Zero then compares as older than a real bar time, so the check
  // for future candles does not fire.
  if (!panel.view()) return 0;
  const auto& series = panel.view()->all_candles();
  // Takes the last candle without searching, so the result is the newest only while the view holds
  // its candles in ascending time order.
  return series.empty() ? 0 : series.at(series.size() - 1).time;
}

// Replaces a reply that is not an object with an empty one, so the slots can read keys by name and
// fall back to their defaults.
Json reply_or_empty(const Json& reply) {
  return reply.is_object() ? reply : Json::object();
}

}  // namespace main_window_chart_data_cpp

// ---- wiring

void MainWindow::_connect_chart_data_slots() {
  using main_window_chart_data_cpp::reply_or_empty;
  // Both helpers are created before the first connect because the slots below dereference them
  // without a check: the guard for each series, the metadata cache for each precision lookup under
  // a local meta account. The system clock stands in when the options carry none.
  bar_guard_ = std::make_unique<ChartBarGuard>(options_.clock ? *options_.clock : system_clock());
  local_meta_runtime_metadata_ = std::make_unique<LocalMetaRuntimeMetadataCache>();
  DpChartFeed* feed = feed_.get();
  const auto str = [](const QString& text) { return text.toStdString(); };
  // Passing the window as context object ties each connection to its lifetime: Qt drops them when
  // the window is destroyed, so the captured this is not used afterwards. The lambdas also turn
  // QString into std::string, which the slots work with.
  connect(feed, &DpChartFeed::history_synced, this,
          [this, str](const QString& s, const QString& tf) { on_history_synced(str(s), str(tf)); });
  connect(feed, &DpChartFeed::live_tail_batch, this,
          [this, str](const QString& s, const QString& tf, const Json& bars) {
            on_live_tail_batch(str(s), str(tf), bars);
          });
  connect(feed, &DpChartFeed::last_bar, this,
          [this, str](const QString& s, const QString& tf, const Json& bar) {
            on_last_bar(str(s), str(tf), bar);
          });
  connect(feed, &DpChartFeed::bars_snapshot, this,
          [this, str](const QString& s, const QString& tf, const Json& bars) {
            on_bars_snapshot(str(s), str(tf), bars);
          });
  connect(feed, &DpChartFeed::history_before, this,
          [this, str](const QString& s, const QString& tf, const Json& reply) {
            on_history_before(str(s), str(tf), reply_or_empty(reply));
          });
  connect(feed, &DpChartFeed::history_batch, this,
          [this, str](const QString& s, const QString& tf, const Json& reply) {
            on_durir_history_batch(str(s), str(tf), reply_or_empty(reply));
          });
  connect(feed, &DpChartFeed::history_reset_required, this,
          [this, str](const QString& s, const QString& tf, const Json& reply) {
            on_durir_history_reset_required(str(s), str(tf), reply_or_empty(reply));
          });
  connect(feed, &DpChartFeed::snapshot_failed, this,
          [this, str](const QString& s, const QString& tf, const QString& message) {
            _on_durir_snapshot_failed(str(s), str(tf), str(message));
          });
  connect(feed, &DpChartFeed::history_request_failed, this,
          [this, str](const QString& s, const QString& tf, const Json& report) {
            _on_history_request_failed(str(s), str(tf), report);
          });
  // The feed is captured so that the lifecycle learns which feed the state came from, as the
  // signal itself carries only the state.
  guarded_connect(
      feed, &DpChartFeed::provider_state_changed, this, "MainWindow._on_chart_provider_state",
      [this, feed](const Json& state) { chart_lifecycle_->on_chart_provider_state(feed, state); });
  // Control snapshots supply the guard's storage time. One without that key leaves the earlier
  // value in place and does not reset it.
  connect(control_.get(), &DpControlSession::snapshot_changed, this, [this](const Json& snapshot) {
    if (snapshot.is_object() && snapshot.contains("storage_time"))
      bar_guard_->set_storage_time(snapshot.at("storage_time"));
  });
}

// Decides who loads. With a coordinator the slots hand packets over or do only bookkeeping;
// without one, the window sanitises, stores and draws the bars itself.
bool MainWindow::_dp_loader_active() const {
  return coordinator_ != nullptr;
}

// Judges a payload by the gate state and selected account at the moment it arrives, so a packet
// requested before an account switch is measured against the new account.
bool MainWindow::_local_meta_feed_payload_is_current(const Json& payload) const {
  bool current = false;
  current =
      local_meta_feed_payload_is_current(payload, current_local_meta_gate_state(), selected_trade_account_);
  return current;
}

// Failure messages carry their own currency mark. The first value of the pair says whether the
// message still applies, the second is the text to show; callers test the first before using the
// second.
std::pair<bool, std::string> MainWindow::_decode_current_local_meta_snapshot_error(
    const std::string& message) const {
  const DecodedSnapshotError decoded = decode_current_local_meta_snapshot_error(
      message, current_local_meta_gate_state(), selected_trade_account_);
  return {decoded.current, decoded.text};
}

// ---- slots

void MainWindow::on_history_synced(const std::string& symbol, const std::string& timeframe) {
  (void)symbol, (void)timeframe;
}

void MainWindow::on_live_tail_batch(const std::string& symbol, const std::string& timeframe,
                                    const Json& bars) {
  if (!_local_meta_feed_payload_is_current(bars)) return;
  if (_dp_loader_active()) {
    coordinator_->handle_live_tail(symbol, timeframe, bars);
    return;
  }
  _apply_live_tail_bars(symbol, timeframe, bars);
}

// The coordinator is not given single bars, so they are dropped while it is active. Otherwise the
// bar is wrapped in an array of one and takes the same path as a batch.
void MainWindow::on_last_bar(const std::string& symbol, const std::string& timeframe, const Json& bar) {
  if (!_local_meta_feed_payload_is_current(bar) || _dp_loader_active()) return;
  _apply_live_tail_bars(symbol, timeframe, Json::array({bar}));
}

void MainWindow::on_bars_snapshot(const std::string& symbol, const std::string& timeframe, const Json& bars) {
  using namespace main_window_chart_data_cpp;
  if (!_local_meta_feed_payload_is_current(bars)) return;
  const std::string display = to_upper(display_symbol_from_full(symbol));
  if (_dp_loader_active()) {
    // The coordinator rendered these bars from the history batch before them.
    mark_chart_snapshot_arrived(symbol, timeframe, bars_from_json(bars));
    refresh_price_alerts_for_symbol(display);
    return;
  }
  // A value that is not an array leaves the panels untouched. An empty array goes on, because the
  // panels must still leave their loading state and schedule a retry.
  if (!bars.is_array()) return;
  // Two spellings of the symbol are used from here on: the full one for the store, the guard and
  // precision, the display one for panels, saved views and alerts.
  const std::string full = to_upper(full_symbol(symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  std::vector<Bar> kept;
  std::vector<Bar> timed;
  // Bars without a positive time are removed before the guard sees them, since the sort and the
  // trimming below depend on time.
  for (Bar& bar : bars_from_json(bars)) {
    if (bar.time > 0) timed.push_back(std::move(bar));
  }
  kept = sanitize_bar_series_for_chart(full, tf, timed);
  // Sorting must come before trimming, as the trim cuts from the front. With 450 bars the first
  // 150 go and the newest 300 stay. It also makes kept.back() the latest bar, whose close feeds
  // the precision lookup.
  std::stable_sort(kept.begin(), kept.end(), [](const Bar& a, const Bar& b) { return a.time < b.time; });
  if (kept.size() > static_cast<std::size_t>(kSnapshotKeepBars))
    kept.erase(kept.begin(), kept.end() - kSnapshotKeepBars);
  mark_chart_snapshot_arrived(symbol, timeframe, kept);
  if (!kept.empty()) (void)store_.upsert_bars(full, tf, kept);
  const chart_loading::Precision precision = precision_for(full, kept.empty() ? 0.0 : kept.back().close);
  const bool has_saved_view = !view_states_->get_saved_view_state(display, tf).empty();
  // Precision, context and saved view state are put on the panel before its bars are set; drawings
  // are applied once the bars are there.
  for (const int idx : _panels_showing_pair(symbol, tf)) {
    ChartPanel* panel = panels_[static_cast<std::size_t>(idx)];
    panel->set_precision(precision.digits, precision.min_move);
    if (panel->view()) panel->view()->set_context(q(display), q(tf));
    // panel_ports_ runs parallel to panels_ but may be shorter, so the index is checked each time
    // before a port is used.
    if (idx < static_cast<int>(panel_ports_.size())) {
      apply_view_state_to_panel_obj(*panel_ports_[static_cast<std::size_t>(idx)]);
      refresh_panel_session_time_context(*panel_ports_[static_cast<std::size_t>(idx)]);
    }
    panel->set_bars(bars_to_json(kept));
    apply_drawings_to_panel(idx);
    panel->set_loading(false);
    _safe_call("_schedule_trade_overlay_chart_ready_flush",
               [&] { local_meta_trade_lines_->_schedule_trade_overlay_chart_ready_flush(panel, 0); });
    int live_delay_ms = 60;
    if (!kept.empty()) {
      // The single | is deliberate: it evaluates both sides, so both flags are consumed. With || a
      // set first flag would leave the second on the panel, and it would force another reset at a
      // later snapshot.
      const bool forced =
          take_flag(*panel, "_force_reset_view_once") | take_flag(*panel, "_skip_saved_view_once");
      // The view is reset when a flag forces it or no saved view exists for the pair. The reset is
      // due after 180 ms, so the live attach moves from 60 to 240 ms and is due after it.
      if ((forced || !has_saved_view) && idx < static_cast<int>(panel_ports_.size())) {
        chart_lifecycle_->schedule_reset_view(*panel_ports_[static_cast<std::size_t>(idx)], 180, forced);
        live_delay_ms = 240;
      }
    }
    // No usable bars: the panel reports live data as unavailable and a retry is scheduled. The
    // continue keeps it from being armed for live packets with nothing to append them to.
    if (kept.empty()) {
      panel->reset_live_feed_status(q(display), q(tf), false, QStringLiteral("live unavailable"));
      chart_lifecycle_->schedule_durir_live_retry(*panel, full, tf, "live unavailable");
      continue;
    }
    // Bars have arrived, so a retry left from an earlier empty snapshot is cancelled before the
    // panel is armed and its live attach scheduled.
    chart_lifecycle_->clear_durir_live_retry(*panel);
    panel->arm_live_feed(q(display), q(tf));
    chart_lifecycle_->schedule_durir_live_attach(*panel, live_delay_ms);
  }
  refresh_price_alerts_for_symbol(display);
  // Runs once per snapshot, outside the loop, so the waiting load jobs for the pair finish even if
  // no panel shows it any more or no bar survived.
  chart_lifecycle_->complete_durir_init_jobs_for(full, tf);
}

void MainWindow::on_history_before(const std::string& symbol, const std::string& timeframe,
                                   const Json& reply) {
  if (!_local_meta_feed_payload_is_current(reply)) return;
  if (_dp_loader_active()) {
    coordinator_->handle_history_before(symbol, timeframe, reply);
    return;
  }
  // Without the coordinator the page answers the window's own lazy queue.
  std::string req_id = to_text(reply.value("request_id", Json("")));
  // The request id may come under either of two keys; the shorter one is read only when the first
  // is missing or blank.
  if (req_id.empty()) req_id = to_text(reply.value("req_id", Json("")));
  // A reply that does not mention has_more counts as having more, so a missing key does not end
  // the paging back.
  const bool has_more = truthy(reply.value("has_more", Json(true)));
  // Finds the panel that asked, while the request is still registered; the calls further down drop
  // it.
  const int idx = chart_lifecycle_->lazy_request_slot(req_id);
  const std::string full = to_upper(full_symbol(symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  std::vector<Bar> bars;
  bars = sanitize_bar_series_for_chart(full, tf, bars_from_json(reply.value("bars", Json::array())));
  // The page is stored before anyone checks who asked for it, so its bars are kept even when the
  // panel has moved to another pair.
  if (!bars.empty()) (void)store_.upsert_bars(full, tf, bars);
  if (idx >= 0 && idx < static_cast<int>(panels_.size())) {
    ChartPanel* panel = panels_[static_cast<std::size_t>(idx)];
    // The panel may have changed symbol or timeframe since asking. The page is prepended only if
    // it still shows this pair, but the pending entry is dropped either way.
    const auto showing = _panels_showing_pair(symbol, tf);
    if (panel->view() && std::find(showing.begin(), showing.end(), idx) != showing.end())
      panel->view()->prepend_candles(bars_to_json(bars), QString::fromStdString(req_id), has_more);
    chart_lifecycle_->drop_lazy_pending(idx);
  }
  chart_lifecycle_->complete_durir_lazy_request(req_id);
  // Searching backwards from position 0 is a prefix test: "startup_restore_remote_7" matches,
  // while the same text later in an id does not. Such pages also drive the restoring of the view
  // at startup.
  if (req_id.rfind("startup_restore_remote_", 0) == 0)
    cache_first_->on_startup_view_restore_page(idx, req_id, has_more);
}

void MainWindow::on_durir_history_batch(const std::string& symbol, const std::string& timeframe,
                                        const Json& reply) {
  using main_window_chart_data_cpp::q;
  if (!_local_meta_feed_payload_is_current(reply)) return;
  if (_dp_loader_active()) {
    coordinator_->handle_history_batch(symbol, timeframe, reply);
    return;
  }
  // Without the coordinator only recovery batches are applied here, merged into the panels as live
  // updates and not as a new series. Other modes are ignored.
  if (to_text(reply.value("mode", Json(""))) != "recover") return;
  const std::string full = to_upper(full_symbol(symbol));
  std::vector<Bar> bars;
  bars = sanitize_bar_series_for_chart(full, timeframe, bars_from_json(reply.value("bars", Json::array())));
  if (!bars.empty()) (void)store_.upsert_bars(full, timeframe, bars);
  if (bars.empty()) return;
  const std::string display = to_upper(display_symbol_from_full(symbol));
  for (const int idx : _panels_showing_pair(symbol, timeframe)) {
    ChartPanel* panel = panels_[static_cast<std::size_t>(idx)];
    panel->apply_live_tail_updates(bars_to_json(bars));
    const Json newest = bar_to_json(bars.back());
    panel->set_live_feed_status(q(display), q(timeframe), newest);
    panel->seed_live_countdown(q(display), q(timeframe), newest);
    panel->set_loading(false);
  }
}

void MainWindow::on_durir_history_reset_required(const std::string& symbol, const std::string& timeframe,
                                                 const Json& reply) {
  using main_window_chart_data_cpp::q;
  if (_dp_loader_active()) {
    coordinator_->handle_history_reset_required(symbol, timeframe);
    return;
  }
  (void)reply;
  (void)store_.clear_symbol_timeframe_history(to_upper(full_symbol(symbol)), timeframe);
  // The stored history is cleared before any reload is queued, so a load that reads the store
  // cannot bring the discarded bars back.
  const std::string display = to_upper(display_symbol_from_full(symbol));
  for (const int idx : _panels_showing_pair(symbol, timeframe)) {
    panels_[static_cast<std::size_t>(idx)]->reset_live_feed_status(
        q(display), q(timeframe), false, QStringLiteral("local cache reset, reloading history..."));
    chart_lifecycle_->queue_durir_init_load(idx, true, true);
  }
}

void MainWindow::_on_durir_snapshot_failed(const std::string& symbol, const std::string& timeframe,
                                           const std::string& message) {
  chart_lifecycle_->on_durir_snapshot_failed(symbol, timeframe, message);
}

void MainWindow::_on_history_request_failed(const std::string& symbol, const std::string& timeframe,
                                            const Json& report) {
  // Only the coordinator takes these reports; without one they are ignored, as is a report that is
  // not an object.
  if (!_dp_loader_active() || !report.is_object()) return;
  // Older pages fail through history_before.
  if (to_text(report.value("action", Json(""))) == "older") return;
  // The reason field holds the encoded message, so one decode yields both the check for staleness
  // and the text passed on.
  const auto [current, text] =
      _decode_current_local_meta_snapshot_error(to_text(report.value("reason", Json(""))));
  if (!current) return;
  coordinator_->handle_snapshot_failed(symbol, timeframe, text,
                                       to_text(report.value("request_id", Json(""))));
}

// ---- loading without the coordinator

void MainWindow::_apply_live_tail_bars(const std::string& symbol, const std::string& timeframe,
                                       const Json& bars) {
  using namespace main_window_chart_data_cpp;
  if (!bars.is_array()) return;
  std::vector<Bar> received = bars_from_json(bars);
  std::erase_if(received, [](const Bar& bar) { return bar.time <= 0; });
  // Must stay ahead of newest_of, which dereferences the result of max_element; on an empty list
  // that would be the end iterator.
  if (received.empty()) return;
  const std::string full = to_upper(full_symbol(symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  const std::string display = to_upper(display_symbol_from_full(symbol));
  // Marked before the panels are filtered, so the pair counts as live even when no panel accepts
  // packets at the moment.
  mark_chart_live_update(symbol, tf);

  std::vector<int> matching;
  for (const int idx : _panels_showing_pair(symbol, tf)) {
    if (panels_[static_cast<std::size_t>(idx)]->accepts_live_feed_packets()) matching.push_back(idx);
  }
  const auto newest_of = [](const std::vector<Bar>& list) {
    return *std::max_element(list.begin(), list.end(),
                             [](const Bar& a, const Bar& b) { return a.time < b.time; });
  };
  const auto push_to_demo_and_alerts = [&](const Bar& newest) {
    demo_push_live_bar(full, tf, bar_to_json(newest));
    chart_lifecycle_->maybe_check_price_alerts(display, newest.close, newest.time, newest.high, newest.low,
                                               true);
  };
  // With no panel to draw on, the bar is neither stamped nor stored, but the demo engine and the
  // price alerts still get the newest one as received.
  if (matching.empty()) {
    push_to_demo_and_alerts(newest_of(received));
    return;
  }

  // The last live bar is remembered per pair, not per panel, so panels showing the same pair share
  // one state.
  const auto state_key = std::make_pair(display, tf);
  const auto state = live_bar_state_.find(state_key);
  const qint64 previous = state == live_bar_state_.end() ? 0 : state->second.time;
  const qint64 bar_len = tf_seconds_for_bar_guard(tf);
  const qint64 now = bar_guard_->trusted_now_seconds(bar_to_json(newest_of(received)));
  const LiveTailStamp stamp = stamp_live_tail(received, previous, now, bar_len);
  // Has to precede the empty check below: a stamp may ask to forget the old state and yield no
  // bars, and the state must still go.
  if (stamp.forget_previous) live_bar_state_.erase(state_key);
  if (stamp.bars.empty()) return;
  (void)store_.upsert_bars(full, tf, stamp.bars);
  const Bar& newest = stamp.bars.back();
  // The newest bar becomes the reference for the next batch only if the stamping says so;
  // otherwise the earlier state stands.
  if (stamp.newest_is_state) live_bar_state_[state_key] = newest;

  const Json stamped = bars_to_json(stamp.bars);
  const Json newest_json = bar_to_json(newest);
  for (const int idx : matching) {
    ChartPanel* panel = panels_[static_cast<std::size_t>(idx)];
    // The grace lets a view run slightly ahead. With now at 1000 and a grace of 60, a newest
    // candle at 1060 is kept and one at 1061 triggers the repaint. Without a trusted time (now is
    // 0) nothing is cut.
    if (now > 0 && newest_view_time(*panel) > now + stamp.grace) {
      // The view holds candles from the future: cut them and show the store.
      (void)store_.delete_bars_after(full, tf, now + stamp.grace);
      // Read only after the delete, so the future bars cannot come back from the store. The
      // stamped bars are added at the end and the whole list passes the guard before it is
      // trimmed.
      std::vector<Bar> recent = store_.get_recent_bars_with_current(full, tf, kSnapshotKeepBars).data;
      recent.insert(recent.end(), stamp.bars.begin(), stamp.bars.end());
      std::vector<Bar> shown = sanitize_bar_series_for_chart(full, tf, recent);
      if (shown.size() > static_cast<std::size_t>(kSnapshotKeepBars))
        shown.erase(shown.begin(), shown.end() - kSnapshotKeepBars);
      panel->set_bars(bars_to_json(shown));
    }
    panel->apply_live_tail_updates(stamped);
    panel->set_live_feed_status(q(display), q(tf), newest_json);
    panel->seed_live_countdown(q(display), q(tf), newest_json);
  }
  // Here the demo engine and the alerts get the stamped bar, the same one the panels show, once
  // for the batch and not once per panel.
  push_to_demo_and_alerts(newest);
}

// Returns indexes into panels_ in panel order, skipping null entries, so callers may dereference
// them directly. Symbols are compared in display form and a blank timeframe counts as M1 on both
// sides.
std::vector<int> MainWindow::_panels_showing_pair(const std::string& full_symbol,
                                                  const std::string& timeframe) const {
  const std::string display = to_upper(display_symbol_from_full(full_symbol));
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  std::vector<int> out;
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    const ChartPanel* panel = panels_[i];
    if (!panel) continue;
    if (to_upper(trim(panel->symbol().toStdString())) == display &&
        main_window_chart_data_cpp::panel_timeframe(*panel) == tf)
      out.push_back(static_cast<int>(i));
  }
  return out;
}

// ---- bar guard

qint64 MainWindow::tf_seconds_for_bar_guard(const std::string& timeframe) const {
  return bar_guard::timeframe_seconds_for_guard(timeframe);
}

// Only the timeframe steers the guard; the symbol has no effect. The guard must exist already, so
// _connect_chart_data_slots has to run before any series is sanitised.
std::vector<Bar> MainWindow::sanitize_bar_series_for_chart(const std::string& full_symbol,
                                                           const std::string& timeframe,
                                                           const std::vector<Bar>& bars) const {
  (void)full_symbol;
  return bar_guard_->sanitize_series(timeframe, bars);
}

// ---- symbol metadata, precision, live targets

Json MainWindow::_local_meta_symbol_metadata_row_for(const Json& metadata, const std::string& chart_symbol,
                                                     const std::string& source) const {
  // The account's symbol resolution and Darid-Izor symbol map come with the
  // accounts family; until then the chart symbol is the only candidate.
  return local_meta_symbol_metadata_row_for(metadata, chart_symbol,
                                            local_meta_metadata_candidates(chart_symbol, {}, {}),
                                            source.empty() ? LOCAL_META_METADATA_SOURCE : source);
}

// Under a local meta account its own metadata wins, and the server's row is read only if that
// lookup comes back empty. Callers get an object in every case, empty when nothing is known.
Json MainWindow::_chart_symbol_metadata_for(const std::string& full_symbol) const {
  const std::string display = to_upper(display_symbol_from_full(full_symbol));
  if (display.empty()) return Json::object();
  Json row = Json::object();
  if (selected_trade_context_is_local_meta()) {
    LocalMetaMetadataLookup lookup;
    lookup.scope_key = selected_trade_account_.key;
    lookup.feed = local_meta_metadata_feed_;
    lookup.display_symbol = display;
    lookup.candidates = local_meta_metadata_candidates(display, {}, {});
    row = local_meta_chart_symbol_metadata(*local_meta_runtime_metadata_, lookup);
    if (!row.empty()) return row;
  }
  row = server_chart_symbol_metadata(store_, display, api_base_url());
  return row.is_object() ? row : Json::object();
}

chart_loading::Precision MainWindow::precision_for(const std::string& full_symbol, double last_close) const {
  const Json row = _chart_symbol_metadata_for(full_symbol);
  if (!row.empty()) {
    const std::optional<long long> digits = to_whole_int(row.value("digits", Json()));
    const std::optional<double> point = to_finite(row.value("point", Json()));
    // Digits and point are taken only as a pair. A row with digits 5 but no usable point is passed
    // over, and the host's default derives both from the symbol and last close.
    if (digits && point) return {static_cast<int>(*digits), *point};
  }
  return ChartLoadingHost::precision_for(full_symbol, last_close);
}

// The id is made once and then read back from the panel, so it stays the same when the panel
// changes symbol. A panel with identity 3 gets "chart-3".
std::string MainWindow::_durir_chart_id(ChartPanel& panel) {
  using namespace main_window_chart_data_cpp;
  const QString existing = panel.property(kStreamChartIdProperty).toString();
  if (!existing.isEmpty()) return existing.toStdString();
  const std::string id = "chart-" + std::to_string(workspace_activation_->panel_identity(panel));
  panel.setProperty(kStreamChartIdProperty, q(id));
  return id;
}

// Rebuilds the whole target map from the panels instead of patching it, so a closed panel or
// changed pair needs no removal step.
void MainWindow::update_stream_targets() {
  if (!feed_) return;
  ChartTargets targets;
  for (ChartPanel* panel : panels_) {
    if (!panel) continue;
    const std::string symbol = to_upper(full_symbol(trim(panel->symbol().toStdString())));
    const std::string tf = main_window_chart_data_cpp::panel_timeframe(*panel);
    if (symbol.empty()) continue;
    // Keyed by panel and not by pair: two panels on the same pair give two entries, and changing
    // one leaves the other's target in place.
    targets[_durir_chart_id(*panel)] = feed_pair(symbol, tf);
  }
  // Also when empty: the feed then knows no pair is shown.
  last_stream_targets_ = targets;
  feed_->set_live_chart_targets(targets);
  // The relay feed is the inactive one: it polls nothing.
  if (proxy_feed_) {
    proxy_feed_->set_stream_targets(Json::array(), 0);
    proxy_feed_->set_poll_targets({}, 0, 1000);
  }
}

// ---- the host's diagnostics and session calls

void MainWindow::mark_chart_snapshot_arrived(const std::string& full_symbol, const std::string& timeframe,
                                             const std::vector<Bar>& bars) {
  // Only the number of bars is passed on, so callers decide what counts: the window's own path
  // reports them after trimming, the coordinator path as parsed.
  chart_lifecycle_->mark_chart_snapshot_arrived(full_symbol, timeframe, bars.size());
}

void MainWindow::mark_chart_live_update(const std::string& full_symbol, const std::string& timeframe) {
  chart_lifecycle_->mark_chart_live_update(full_symbol, timeframe);
}

void MainWindow::refresh_panel_session_time_context(chart_loading::ChartPanelPort& port) {
  // The coordinator knows panels only through the port interface. A port of another kind, or one
  // whose panel is gone, is passed over.
  auto* bound = dynamic_cast<ChartPanelLoadingPort*>(&port);
  if (bound && bound->panel()) chart_lifecycle_->refresh_panel_session_time_context(*bound->panel());
}

// ---- the host's price alert calls

void MainWindow::refresh_price_alerts_for_symbol(const std::string& symbol) {
  chart_lifecycle_->refresh_price_alerts_for_symbol(symbol);
}

void MainWindow::maybe_check_price_alerts(const std::string& symbol, double price, qint64 time, double high,
                                          double low) {
  // The final false sets this call apart from the live tail path, which passes true for the same
  // check.
  chart_lifecycle_->maybe_check_price_alerts(symbol, price, time, high, low, false);
}

}  // namespace vantrel
