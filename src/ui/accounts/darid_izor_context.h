#pragma once
// The main window's side of a Darid-Izor account's trading: whether a session
// is a Darid-Izor one, its connection context and trade engine, the risk
// statement every account accepts before its first order, the context record
// the Darid-Izor chart feed asks for, the broker time context per account,
// the text of a terminal's order refusal, the watch over asynchronous orders
// and position times on the chart's clock.
//
// The feed's history workers and live thread, the symbol metadata thread and
// the account-symbols worker read the context from a copy the GUI thread
// publishes under a lock after every change of selection, session, account
// record, symbol list or time context; everything else runs on the GUI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/json.h"
#include "local_meta/time_sync.h"
#include "trading/account_selection.h"
#include "trading/engines/base.h"
#include "ui/workspace/chart_trading_context.h"

class QWidget;

namespace vantrel {

class CandleStore;
class Clock;
class LocalMetaChartFeed;
struct LocalMetaChartContext;
class TradeAccounts;
class Scheduler;
class TradeEngine;

inline constexpr const char* LOCAL_META_ALGO_TRADING_ORDER_MESSAGE =
    "MetaTrader rejected the Darid-Izor order because Algo Trading/AutoTrading is disabled. Turn on Algo "
    "Trading in MetaTrader and try again.";
inline constexpr int LOCAL_META_ASYNC_ORDER_CHECK_MS = 250;
inline constexpr int LOCAL_META_ASYNC_ORDER_MAX_RECHECKS = 80;
// How long after an accepted market order the terminal has to list its
// position: the age at which an unconfirmed order's lines are let go.
inline constexpr int LOCAL_META_ORDER_POSITION_GRACE_MS = 20'000;
// How often the positions listed are looked at through that grace.
inline constexpr int LOCAL_META_ORDER_POSITION_LOOK_MS = 250;

// What the asynchronous order watch reports with a failure.
struct LocalMetaOrderWatch {
  std::string symbol;
  std::string side;
  double volume = 0.0;
  std::string source;
  int attempt = 0;
};

class DaridIzorContext final : public QObject, public ChartTradingContext {
  Q_OBJECT

 public:
  struct Dependencies {
    // The accounts' broker time context stands in for an account that has
    // none remembered yet.
    CandleStore& store;
    TradeAccounts& accounts;
    LocalMetaChartFeed* feed = nullptr;  // none: no context is installed
    QWidget* parent = nullptr;           // of the consent dialog and the warnings
    const Clock* clock = nullptr;        // the process clock when null
    Scheduler* scheduler = nullptr;      // the watch's re-checks; Qt's timers when null
  };
  explicit DaridIzorContext(Dependencies dependencies);
  ~DaridIzorContext() override;
  DaridIzorContext(const DaridIzorContext&) = delete;
  DaridIzorContext& operator=(const DaridIzorContext&) = delete;

  // Hands the context to the chart feed and to the trade accounts, and
  // publishes the first copy.
  void install();
  // Builds the context of the selection and session in force now and makes
  // it the copy every thread reads. GUI thread.
  void publish();

  // ---- any thread
  // The published context: exactly {"active": false} without a Darid-Izor
  // account, else its id, key, terminal, account number, server, symbols and
  // time context.
  Json _local_meta_chart_feed_context() const;
  // The same with the symbol resolver, as the feed takes it; none: inactive.
  std::optional<LocalMetaChartContext> chart_feed_context_record() const;
  // The selection in force: live on the GUI thread, the published one elsewhere.
  SelectedTradeAccount selection() const;
  // The chart feed's symbol metadata as it holds it in memory; empty without a feed.
  Json feed_symbol_metadata() const;

  // ---- what chart loading reads: the accounts' session and the published context
  std::string trade_session() const override;
  bool local_meta_chart_feed_active() const override;

  // ---- GUI thread
  // The given session, else the installed one, begins with "darid-izor:".
  bool _is_local_meta_trade_context(const std::optional<std::string>& session = std::nullopt) const;
  TradeConnectionContext _local_meta_trade_context(const std::optional<std::string>& session = std::nullopt,
                                                   long long account_id = 0) const;
  // A new engine on every call.
  std::shared_ptr<const TradeEngine> _local_meta_trade_engine(
      long long account_id = 0, const std::optional<std::string>& session = std::nullopt) const;
  // Whether an order may be sent now. Without a current consent the risk
  // statement opens; even an accepted one sends nothing, so the user places
  // the order again at a current price.
  bool _ensure_local_meta_trade_consent(long long account_id = 0,
                                        const std::optional<std::string>& session = std::nullopt);
  bool consent_dialog_active() const { return consent_dialog_active_; }

  // ---- broker time
  BrokerTimeAccount _local_meta_account_time_cache_fields(long long account_id = 0,
                                                          const Json& record = Json()) const;
  // The cached context of the account, now also the one known for its key;
  // empty when none is cached.
  Json _remember_cached_local_meta_time_context(long long account_id = 0, const Json& record = Json());
  void _save_local_meta_time_context(long long account_id, const Json& context, const Json& record = Json());
  // The context known for an account key ("trade-account:" may lead); empty: none.
  Json broker_time_context_for(const std::string& account_key) const;
  std::optional<qint64> last_broker_offset_sec() const { return last_broker_offset_sec_; }
  void set_last_broker_offset_sec(std::optional<qint64> offset) { last_broker_offset_sec_ = offset; }

  // ---- orders and positions
  static std::string _local_meta_order_user_error_message(const Json& error, const Json& data = Json());
  // Reports a failed final state once per request id, and an accepted order
  // whose position the terminal still does not list 20 s later; gives up
  // silently after 80 re-checks 250 ms apart.
  void _watch_local_meta_async_order_result(const std::string& request_id, LocalMetaOrderWatch watch = {});
  // A time in seconds or milliseconds on the chart's clock for the account.
  Json _local_meta_position_time_for_chart(const Json& time_value, const std::string& account_key) const;

 signals:
  // For the status bar and the charts' toast.
  void status_message(const QString& text, int timeout_ms);
  void toast_wanted(const QString& text, int timeout_ms);

 private:
  struct Published {
    SelectedTradeAccount selection;
    std::shared_ptr<const LocalMetaChartContext> context;  // none: inactive
  };
  std::shared_ptr<const LocalMetaChartContext> build_context(const SelectedTradeAccount& selection,
                                                             const std::string& session) const;
  long long consent_account_id(long long account_id) const;
  std::optional<Json> account_record(long long account_id) const;
  void trace(const char* event, Json fields) const;
  void status(const std::string& text, int timeout_ms);
  void warn(const std::string& text) const;
  std::string installed_session() const;
  const Clock& clock() const;
  void await_order_position(const Json& order, const LocalMetaOrderWatch& watch);
  void look_for_order_position(long long account_id, long long ticket, const LocalMetaOrderWatch& watch,
                               int left_ms);
  bool order_account_selected(long long account_id) const;
  bool order_position_listed(long long ticket, const LocalMetaOrderWatch& watch) const;
  void look_for_order_position_deals(long long account_id, long long ticket,
                                     const LocalMetaOrderWatch& watch);
  void warn_order_position_missing(long long account_id, long long ticket, const LocalMetaOrderWatch& watch);

  Dependencies deps_;
  QObject context_;  // of the watch's re-checks: none outlives this
  mutable std::mutex published_mu_;
  Published published_;
  mutable std::mutex time_mu_;
  Json time_contexts_ = Json::object();  // canonical account key to context
  std::optional<qint64> last_broker_offset_sec_;
  bool consent_dialog_active_ = false;
  std::set<std::string> async_order_notified_;
};

}  // namespace vantrel
