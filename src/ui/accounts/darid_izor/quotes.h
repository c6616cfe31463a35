#pragma once
// The Darid-Izor quotes of the main window: one quotes poller thread for the
// symbols the chart panels show, started for the selected Darid-Izor
// account and handed the new list when the panels change; its reports
// painted as the spread, the ask line and the bid in place of the
// last-price line on the panels of each quoted symbol, kept per symbol for
// repaints and the chart risk trade, and its broker offset passed on to the
// broker time context. GUI thread; the positions monitor owns it.
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/accounts/darid_izor/dependencies.h"
#include "ui/accounts/darid_izor/poller.h"

namespace vantrel {

class LocalMetaQuotesPollerThread;
class PositionsMonitor;

inline constexpr const char* LOCAL_META_QUOTES_POLLER_SLOT = "_local_meta_quotes_poller";
// After the broker offset changed, the history follows the corrected clock.
inline constexpr const char* LOCAL_META_BROKER_TIME_REFRESH_REASON = "darid-izor.broker-time";
inline constexpr int LOCAL_META_BROKER_TIME_REFRESH_DELAY_MS = 150;

class DaridIzorQuotes {
 public:
  DaridIzorQuotes(DaridIzorPollerDependencies deps, PositionsMonitor& monitor);
  ~DaridIzorQuotes();
  DaridIzorQuotes(const DaridIzorQuotes&) = delete;
  DaridIzorQuotes& operator=(const DaridIzorQuotes&) = delete;

  // The broker symbols of the panels in order, each once (case folded),
  // else the primary chart symbol's; account 0: the selected one.
  std::vector<std::string> _local_meta_visible_quote_symbols(long long account_id = 0);
  // Ensures a poller for the symbols on screen; stops it (clearing the
  // panels) when the account, its record or the symbols are missing.
  void _start_local_meta_quotes_poller(long long account_id = 0);
  void _stop_local_meta_quotes_poller(bool clear_panels = true);
  // After the symbols on screen may have changed.
  void _refresh_local_meta_quotes_for_visible_panels();
  void _refresh_local_meta_quote_panels_from_cache();
  void _apply_local_meta_quotes_to_panels(const Json& quotes);
  void _clear_local_meta_quote_panels(bool clear_spread = true, bool clear_ask = true, bool clear_bid = true,
                                      bool clear_cache = true);
  void _on_local_meta_quotes_snapshot(const Json& payload);
  void _on_local_meta_quotes_poll_failed(const Json& payload);
  // The shared finished slot's "quotes" branch.
  void forget_finished_poller(QThread* thread);

  // The kept quote of an upper-case system symbol; empty when none.
  Json kept_quote(const std::string& symbol) const;

  // ---- what tests read
  LocalMetaQuotesPollerThread* quotes_poller() const;
  const Json& local_meta_last_quotes() const { return last_quotes_; }
  const std::vector<std::string>& polled_symbols() const { return symbols_; }
  int pollers_created() const { return pollers_created_; }
  int snapshots_taken() const { return snapshots_taken_; }
  int failures_heard() const { return failures_heard_; }

 private:
  bool step(const char* name, const std::function<void()>& body);
  // Connects, tracks and starts a thread for the identity; false when it did not start.
  bool launch(const LocalMetaPollerIdentity& identity, const std::vector<std::string>& symbols);
  // Loads the account's cached broker time context (also into the monitor key's memory).
  void remember_cached_time_context(long long account_id, const Json& record);
  // A report's context remembered for the monitor key; with an offset, also
  // the window's last broker offset and the account's cache.
  void take_time_context(long long account_id, const Json& context);
  void follow_offset_change();

  DaridIzorPollerDependencies d_;
  PositionsMonitor& monitor_;
  std::unique_ptr<QObject> alive_;  // connections die with it

  QPointer<QThread> poller_;  // a LocalMetaQuotesPollerThread
  std::optional<LocalMetaPollerIdentity> identity_;
  std::vector<std::string> symbols_;  // as last handed to the poller
  Json last_signature_;
  Json last_quotes_ = Json::object();  // upper-case system symbol -> quote, first kept first
  int pollers_created_ = 0;
  int snapshots_taken_ = 0;
  int failures_heard_ = 0;
  std::optional<qint64> saved_offset_;  // the broker time cache's, as last saved
  qint64 saved_ms_ = 0;
};

}  // namespace vantrel
