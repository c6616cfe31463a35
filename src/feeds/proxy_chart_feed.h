#pragma once
// A chart feed that polls a remote terminal through its relay: short TCP
// connections carrying one JSON line each way, one polling thread per
// streamed pair. The main window builds it and never starts it; it is kept
// complete for the remote accounts that chart from their own terminal.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class CandleStore;

struct ProxyConnection {
  std::string host;
  int port = 0;
  std::string session;

  bool ready() const { return !host.empty() && port > 0 && !session.empty(); }
};

// Asked before every relay call; one that throws counts as not ready.
using ProxyConnectionProvider = std::function<ProxyConnection()>;

class ProxyChartFeed : public QObject {
  Q_OBJECT

 public:
  using Pair = std::pair<std::string, std::string>;  // (full symbol, timeframe)

  ProxyChartFeed(CandleStore* store, ProxyConnectionProvider provider, QObject* parent = nullptr);
  // Ends every polling thread and waits, bounded, for the calls in flight:
  // they write to the store, which outlives the feed.
  ~ProxyChartFeed() override;

  void start();
  void stop();
  void set_push_coalesce_ms(const Json& value_ms);
  void set_ws_url(const QString& /*url*/) {}
  void set_poll_targets(const std::set<Pair>& /*targets*/, int /*count*/ = 100, int /*interval_ms*/ = 100) {}
  void set_stream_targets(const Json& targets, const Json& count = 2000);
  void send_chart_handshake(const std::string& full_symbol, const std::string& timeframe,
                            const Json& count = nullptr);
  void mark_stream_ready(const std::string& /*full_symbol*/, const std::string& /*timeframe*/) {}
  void request_bars(const std::string& symbol, const std::string& timeframe, const Json& count = 100,
                    const std::string& tag = "poll");
  void request_history_before(const std::string& full_symbol, const std::string& timeframe, const Json& before_t,
                              const Json& count = 2000, const std::string& req_id = {},
                              const std::string& tag = "lazy");
  void request_sync(const std::string& symbol, const std::string& timeframe, const Json& from_open_time = 0);
  Json get_stats() const;
  void _send(const Json& message);

  std::set<Pair> stream_targets() const;
  int stream_count() const;

  struct Shared;  // with the request and polling threads, which may outlive a call

 signals:
  void history_synced(const QString& symbol, const QString& timeframe);
  void last_bar(const QString& symbol, const QString& timeframe, const vantrel::Json& bar);
  void bars_snapshot(const QString& symbol, const QString& timeframe, const vantrel::Json& bars);
  void history_before(const QString& symbol, const QString& timeframe, const vantrel::Json& reply);

 private:
  void _start_job(const Pair& pair);
  void _stop_job(const Pair& pair);

  std::shared_ptr<Shared> shared_;
};

// The relay request of one command: the command's keys in their order, then
// "id" and "session" unless the command has them.
Json proxy_command(const Json& command, const std::string& id, const std::string& session);
// The same as its JSON line with the line feed.
std::string proxy_command_line(const Json& command, const std::string& id, const std::string& session);
// The bars of a "candles.get" reply, oldest first; broken rows left out.
Json proxy_reply_bars(const Json& reply);
// The local-time text of a range command ("2024-03-15 10:00:00").
std::string proxy_local_time_text(qint64 utc_seconds);

}  // namespace vantrel
