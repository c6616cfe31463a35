#pragma once
// The window's status bar: the connection indicators with the data server's
// debounce, the transfer speed of the active chart feed, the chart-source
// diagnostics, the window-wide live-line state handed to every panel, and
// the bridge that turns every status-bar message into a chart toast.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "feeds/chart_source_router.h"
#include "ui/common/connection_indicators.h"
#include "ui/servers/data_servers.h"
#include "ui/workspace/chart_diagnostics.h"

class QLabel;
class QStatusBar;
class QTimer;

namespace vantrel {

class ChartPanel;
class BackgroundThreads;
class Clock;
class DpChartFeed;
class Scheduler;

namespace status_bar {

inline constexpr int DATA_SERVER_STATUS_DEBOUNCE_MS = 7000;
inline constexpr int GLOBAL_LIVE_LINE_INTERVAL_MS = 5000;
inline constexpr double LIVE_DATA_FRESH_S = 6.0;
inline constexpr qint64 STATUSBAR_TOAST_REPEAT_MS = 1500;
inline constexpr int CHART_TOAST_DEFAULT_MS = 10000;
inline constexpr int CHART_TOAST_MIN_MS = 2500;

// The label colour of a normalised word; on the light theme's status bar a
// darker shade of each, which reads there at 4.5:1.
const char* connection_state_color(std::string_view state, bool light = false);
// "992 bps", "1 kbs", ... up to "999 gbs".
QString speed_text(double bytes_per_s);
// "↓ <down>  ↑ <up>".
QString speed_label_text(double down_bytes_per_s, double up_bytes_per_s);
// "red", "green" or "yellow" for the feed statistics at `now_ts`.
std::string determine_global_live_line_state(const Json& stats, double now_ts);
// "error" or "success".
QString infer_chart_toast_kind(const QString& message);
// The toast's time on screen for what the poster asked (none: the default).
int chart_toast_duration_ms(std::optional<int> timeout_ms);

}  // namespace status_bar

class WindowStatus final : public QObject,
                           public DataServerIndicator,
                           public TradeConnectionIndicators,
                           public ChartDiagnostics {
  Q_OBJECT

 public:
  struct Dependencies {
    const Clock& clock;
    // The status timers' parent; they are stopped with the owner's timers at close.
    QObject& timer_parent;
    BackgroundThreads& timers;
    int status_ms;
    Scheduler* scheduler;  // the data-server hold-off; null: a QTimer
    DpChartFeed* feed;     // the active chart feed; null: none was built
    const std::vector<ChartPanel*>& panels;
  };
  explicit WindowStatus(Dependencies dependencies);

  // The nine items, in their order; the extra ones hidden in this release.
  // The status timers are made here too, for the window to stop at close.
  // The speed label opens no panel until one is said to be available.
  void build(QStatusBar* bar);
  // The periodic status and live-line timers, and a first live-line pass.
  void start_timers();
  QTimer* status_timer() const { return status_timer_; }
  QTimer* global_live_line_timer() const { return global_live_line_timer_; }
  // The data-server hold-off, when no scheduler is given.
  QTimer* data_server_status_timer() const { return data_server_status_timer_; }
  // The speed label opens the server panel; without one it is disabled with the tip.
  void set_server_panel_available(bool available);

  // ---- connection indicators
  void refresh_connection_status_indicators();
  void set_conn_label_state(QLabel* label, std::string_view state);
  void apply_data_server_status_now(std::string_view state);
  // A report of the data-server manager: "connected" shows at once, any
  // other word only once it has stood for the debounce time.
  void report_data_server_status(std::string_view state) override;
  void commit_pending_data_server_status();
  void set_proxy_server_status(std::string_view state);
  void set_mt_server_status(std::string_view state);
  void show_trade_connection_states(std::string_view proxy, std::string_view mt) override;
  const std::string& data_server_status() const override { return data_server_status_; }
  const std::optional<std::string>& data_server_pending_status() const { return data_server_pending_; }
  static bool release_hide_extra_status_labels() { return true; }

  // ---- speed and status tick
  std::pair<double, double> resolve_status_speed_bps(const Json& stats, std::optional<double> now_ts = {});
  void update_status();

  // ---- chart source diagnostics
  Json& chart_diag() override { return chart_diag_; }
  void set_chart_source_decision(std::optional<ChartSourceDecision> decision) override {
    chart_source_decision_ = std::move(decision);
  }
  void refresh_chart_diag_labels() override;

  // ---- live line
  std::string determine_global_live_line_state(const Json& stats, std::optional<double> now_ts = {}) const;
  void broadcast_global_live_line_state(const std::string& state);
  void refresh_global_live_line_state();
  const std::string& global_live_line_state() const { return global_live_line_state_; }

  // ---- chart toasts
  ChartPanel* resolve_chart_panel_for_toast(ChartPanel* preferred = nullptr) const;
  // The panel that showed it, or none.
  ChartPanel* show_chart_panel_toast(const QString& message, std::optional<int> timeout_ms = {},
                                     ChartPanel* panel = nullptr);
  void on_statusbar_message_changed(const QString& message);
  // Tests with panels of their own hand them in; none: the window's.
  void set_panels_for_toasts(std::optional<std::vector<ChartPanel*>> panels) {
    toast_panels_ = std::move(panels);
  }

  // ---- the items
  QLabel* data_title() const { return data_title_; }
  QLabel* conn() const { return conn_; }
  QLabel* proxy_title() const { return proxy_title_; }
  QLabel* proxy_conn() const { return proxy_conn_; }
  QLabel* mt_title() const { return mt_title_; }
  QLabel* mt_conn() const { return mt_conn_; }
  QLabel* speed() const { return speed_; }
  QLabel* chart_source() const { return chart_source_; }
  QLabel* chart_diag_label() const { return chart_diag_label_; }
  // Null unless the developer setting switched certificate checks off.
  QLabel* tls_warning() const { return tls_warning_; }

 signals:
  // The speed label was pressed while the server panel is available.
  void server_panel_toggle_requested();

 private:
  Json feed_stats() const;
  const std::vector<ChartPanel*>& panels() const;

  Dependencies d_;
  const Clock& clock_;
  QStatusBar* bar_ = nullptr;
  QLabel* data_title_ = nullptr;
  QLabel* conn_ = nullptr;
  QLabel* proxy_title_ = nullptr;
  QLabel* proxy_conn_ = nullptr;
  QLabel* mt_title_ = nullptr;
  QLabel* mt_conn_ = nullptr;
  QLabel* speed_ = nullptr;
  QLabel* chart_source_ = nullptr;
  QLabel* chart_diag_label_ = nullptr;
  QLabel* tls_warning_ = nullptr;

  std::string data_server_status_ = "disconnected";
  std::string proxy_server_status_ = "disconnected";
  std::string mt_server_status_ = "disconnected";
  std::optional<std::string> data_server_pending_;
  // The hold-off on an injected scheduler (tests): armed once, dropped by a newer generation.
  bool holdoff_armed_ = false;
  qint64 holdoff_generation_ = 0;

  const void* speed_prev_feed_id_ = nullptr;
  std::optional<double> speed_prev_ts_;
  std::optional<double> speed_prev_bytes_down_;
  std::optional<double> speed_prev_bytes_up_;

  QString last_statusbar_toast_msg_;
  qint64 last_statusbar_toast_ms_ = 0;

  Json chart_diag_ = Json::object();
  std::optional<ChartSourceDecision> chart_source_decision_;
  std::string global_live_line_state_ = "red";
  std::optional<std::vector<ChartPanel*>> toast_panels_;
  // Panels showing that their symbol's live frames do not decode.
  std::vector<QPointer<ChartPanel>> unreadable_live_panels_;
  QTimer* status_timer_ = nullptr;
  QTimer* global_live_line_timer_ = nullptr;
  QTimer* data_server_status_timer_ = nullptr;
  bool server_panel_available_ = false;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
