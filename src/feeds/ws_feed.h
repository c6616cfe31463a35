#pragma once
// The market WebSocket feed: one connection to the data server's market
// endpoint, snapshots, older pages and catch-up deltas asked per chart pair,
// pushed live bars and ticks mirrored into the store and announced by
// signals. The main window builds it and never starts it; it is kept
// complete as the alternative to the data-proxy feed.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/json.h"

namespace vantrel {

class CandleStore;
class Clock;

struct LiveFeedOptions {
  const Clock* clock = nullptr;  // the process clock when null
};

class LiveFeed : public QObject {
  Q_OBJECT

 public:
  using Pair = std::pair<std::string, std::string>;  // (full symbol, timeframe)

  LiveFeed(CandleStore* store, const QString& ws_url, LiveFeedOptions options = {}, QObject* parent = nullptr);
  // Stops every thread and waits for them: they call back into this object.
  ~LiveFeed() override;

  void set_ws_url(const QString& ws_url);
  void start();
  void stop();
  void set_push_coalesce_ms(const Json& value_ms);
  void subscribe(const std::string& symbol, const std::string& timeframe, const Json& days = 3);
  void set_poll_targets(const std::set<Pair>& targets, const Json& count = 100, const Json& interval_ms = 100);
  void set_stream_targets(const std::set<Pair>& targets, const Json& count = 1500);
  void send_chart_handshake(const std::string& full_symbol, const std::string& timeframe,
                            const Json& count = nullptr);
  void mark_stream_ready(const std::string& full_symbol, const std::string& timeframe);
  void seed_chart_anchor(const std::string& full_symbol, const std::string& timeframe, const Json& last_bar);
  void request_bars(const std::string& symbol, const std::string& timeframe, const Json& count = 100,
                    const std::string& tag = "poll");
  void request_history_before(const std::string& full_symbol, const std::string& timeframe, const Json& before_t,
                              const Json& count = 2000, const std::string& req_id = {},
                              const std::string& tag = "lazy");
  void request_sync(const std::string& symbol, const std::string& timeframe, const Json& from_open_time);
  struct ChartSync {
    Json limit = 600;
    std::string tag;
    bool resubscribe = true;
    std::optional<std::string> sync_id;
    bool track_pending = true;
    bool force = false;
    Json min_bars = nullptr;
    Json baseline_t = nullptr;
  };
  void request_chart_sync(const std::string& symbol, const std::string& timeframe, const Json& from_t,
                          const ChartSync& options);
  void request_chart_sync(const std::string& symbol, const std::string& timeframe, const Json& from_t) {
    request_chart_sync(symbol, timeframe, from_t, ChartSync{});
  }
  Json get_stats();

  QString ws_url() const;
  bool is_connected() const;
  // The pending sync record of a pair, null when none.
  Json pending_sync(const std::string& full_symbol, const std::string& timeframe) const;

  struct Impl;

 signals:
  void history_synced(const QString& symbol, const QString& timeframe);
  void last_bar(const QString& symbol, const QString& timeframe, const vantrel::Json& bar);
  void bars_snapshot(const QString& symbol, const QString& timeframe, const vantrel::Json& bars);
  void history_before(const QString& symbol, const QString& timeframe, const vantrel::Json& reply);
  void provider_state_changed(const vantrel::Json& state);

 private:
  std::unique_ptr<Impl> d_;
};

}  // namespace vantrel
