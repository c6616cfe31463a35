#pragma once
// The widget of one workspace slot: one chart view and the controls and
// overlays around it (header and bottom bar, trade panel, live feed status
// line and status toast, candle-close countdown, broker-gateway monitor,
// loading and error overlays). Its operations are split by family over
// chart_panel*.cpp; they share the panel's state.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "application/trading_runtime/classic_order_request.h"
#include "core/json.h"
#include "domain/bars.h"
#include "ui/chart_panel/candle_countdown.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/chart_panel/chart_panel_scale.h"
#include "ui/chart_panel/live_feed_texts.h"

class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class Clock;
class ChartPanelLiveStatus;
class ChartPanelTradePanel;
class PriceScaleToggle;

namespace charting {
class NativeChartView;
}
namespace session_times {
class SessionTimesFetcher;
}

// What a chart panel needs from outside; tests hand in their own.
struct ChartPanelServices {
  const Clock* clock = nullptr;                             // the system clock when empty
  session_times::SessionTimesFetcher* fetcher = nullptr;    // the shared one when empty
  std::function<std::string()> theme_mode;                  // the user's settings when empty
  std::function<charting::NativeChartView*()> create_view;  // the chart factory when empty
};

// Panel controls whose behaviour the window may not have built yet.
enum class PanelControl { Alerts, Properties, Buy, Sell };

class ChartPanel : public QWidget {
  Q_OBJECT
 public:
  // A control whose behaviour is not built is disabled and says so on hover;
  // an available one keeps its own tip.
  void set_control_available(PanelControl which, bool available, const QString& tip);
  using ChangeCallback = std::function<void(const QString& symbol, const QString& timeframe)>;
  using Services = ChartPanelServices;

  ChartPanel(const QStringList& symbols, ChangeCallback on_change, QWidget* parent = nullptr,
             bool defer_view = false, Services services = {});
  ~ChartPanel() override;

  // --- Chart body and data
  charting::NativeChartView* view() const { return view_; }
  bool has_chart_body() const { return view_ != nullptr; }
  bool ensure_chart_body();
  QString symbol() const;
  QString timeframe() const;
  int timeframe_minutes() const;
  // The bars the chart shows (it keeps time, prices and volume); false
  // without a chart body.
  bool set_bars(std::span<const Bar> bars);
  void apply_live_tail_updates(std::span<const Bar> bars);
  void set_precision(int precision, double min_move);
  double last_price() const { return last_price_; }
  qint64 last_price_time() const { return last_price_time_; }
  int chart_id() const { return chart_id_; }
  int panel_id() const { return panel_id_; }
  // The chart id is at least 1.
  void set_chart_id(int chart_id);
  void set_panel_id(int panel_id);

  // --- Loading and error overlays
  void set_loading(bool loading);
  void set_loading_message(const QString& message);
  void arm_loading_until_render(const QString& message = {}, const QString& req_id = {});
  bool release_loading_until_render(const QString& req_id = {}, bool hide = true, bool force = false);
  void set_error_overlay(const QString& message);
  void refresh_interactive_overlay_stack();
  void apply_replay_default_position();
  bool loading_active() const { return loading_active_; }
  bool loading_until_render() const { return loading_until_render_; }
  QString loading_render_req_id() const { return loading_render_req_id_; }

  // --- Lifecycle
  void set_ui_rendering_suspended(bool suspended);
  bool ui_rendering_suspended() const { return ui_rendering_suspended_; }
  void dispose();

  // --- Header and bottom bar
  void set_symbols(const QStringList& symbols);
  void set_selection(const QString& symbol, const QString& timeframe);
  void set_symbol_tooltips(const std::map<QString, QString>& tooltips);
  bool sync_tools_enabled() const;
  void set_sync_tools_enabled(bool enabled, bool emit_signal = false);
  void set_reset_view_defaults(const Json& visible_bars, const Json& right_margin_bars);
  void reset_view_to_default();
  int default_zoom() const { return default_zoom_; }
  int right_margin_bars() const { return right_margin_bars_; }

  // --- Display scaling and chart-panel settings
  void apply_display_settings(const Json& settings);
  void set_panel_overrides(const Json& overrides);
  void apply_chart_panel_settings(const Json& settings, const QString& theme_mode);
  QString full_loading_overlay_stylesheet(const QString& mode = QStringLiteral("loading")) const;
  int chart_scaled_px(const char* key, double base, int minimum, int maximum) const;
  double chart_display_scale(const char* key, double fallback = 1.0) const;

  // --- Sessions
  void set_api_base_url(const QString& url);
  QString api_base_url() const { return api_base_url_; }
  void apply_sessions_settings(const Json& settings);
  const Json& sessions_config() const { return sessions_cfg_; }
  Json& sessions_config() { return sessions_cfg_; }
  void on_sessions_toggled(bool on);
  void on_day_sep_toggled(bool on);
  void on_week_sep_toggled(bool on);
  void on_month_sep_toggled(bool on);
  // The four application-wide toggles of the header (sessions, day, week, month).
  QToolButton* session_button() const { return header_bar_->session_button(); }
  QToolButton* day_sep_button() const { return header_bar_->day_sep_button(); }
  QToolButton* week_sep_button() const { return header_bar_->week_sep_button(); }
  QToolButton* month_sep_button() const { return header_bar_->month_sep_button(); }

  // --- Live feed status, toast, reload guard
  void reset_live_feed_status(const QString& symbol = {}, const QString& timeframe = {},
                              bool accept_live = false, const QString& message = {});
  void arm_live_feed(const QString& symbol = {}, const QString& timeframe = {});
  void set_live_feed_status(const QString& symbol, const QString& timeframe, const Bar& bar);
  void set_global_live_line_state(const QString& state, const QString& symbol = {},
                                  const QString& timeframe = {});
  void set_live_feed_error(const QString& message, const QString& symbol = {}, const QString& timeframe = {});
  bool accepts_live_feed_packets() const;
  QString live_feed_status_text() const;
  QString live_feed_status_rich_text() const;
  QString live_feed_status_kind() const;
  void set_reload_in_progress(bool in_progress, const QString& symbol = {}, const QString& timeframe = {});
  bool is_reload_in_progress() const { return reload_in_progress_; }
  std::pair<QString, QString> reload_target() const;
  void show_status_toast(const QString& message, int duration_ms = 10000, const QString& kind = {});
  void hide_status_toast(bool animated = true);

  // --- Candle-close countdown
  void seed_live_countdown(const QString& symbol, const QString& timeframe, const Bar& bar);
  void update_candle_countdown_clock(const Json& payload);
  void set_real_server_spread_text(const QString& text, const QString& symbol = {}, bool visible = true);
  void clear_real_server_spread_text();
  // The spread shown on the status line; empty when none is shown.
  QString real_server_spread_text() const {
    return real_server_spread_visible_ ? real_server_spread_text_ : QString();
  }
  QString candle_close_status_text() const { return candle_close_status_full_text_; }

  // --- Replay: the status line shows the replayed bar and the countdown
  // hides, while live packets
  // keep updating what the line shows again once the replay ends.
  void show_replay_bar_status(const Bar& bar);
  void end_replay_bar_status();
  bool shows_replay_bar_status() const;

  // --- Broker-gateway monitor
  void set_broker_gateway_monitor_status(const live_feed_texts::GatewayMonitorStatus& status);
  void clear_broker_gateway_monitor_status();

  // --- Trade panel
  void set_trade_ui_state(const Json& state, bool emit_signal = false);
  Json trade_ui_state() const;
  void set_trade_panel_tools_visibility(const Json& values);
  void set_magic_tool_active(bool active, bool from_bridge = false, bool force_apply = false);
  void set_parallel_tool_active(bool active, bool from_bridge = false, bool force_apply = false);
  void clear_parallel_trade_draft();
  void clear_trade_tools();

  // --- Theme
  void apply_theme(const QString& mode);
  QString theme_mode() const { return theme_mode_; }

 Q_SIGNALS:
  void sync_tools_toggled(bool enabled);
  void load_data_requested();
  void properties_requested();
  void alerts_requested();
  void session_times_updated(const vantrel::Json& times);
  void trade_ui_changed(const vantrel::Json& state);
  void trade_action_requested(const vantrel::ClassicOrderRequest& request);
  void trade_panel_settings_requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class ChartPanelTest;

  // chart_panel.cpp
  void _build_loading_widgets();
  void _wire_internal_view_signals();
  void _remember_last_price(std::span<const Bar> bars);
  void _on_chart_render_complete();
  void _on_chart_lazy_render_complete(const QString& req_id);
  void _show_full_overlay(const QString& mode);

  // chart_panel_header.cpp
  void _build_header();
  void _build_bottom_bar();
  void _emit_change();
  void _on_timeframe_minutes_requested(int minutes);
  void _on_price_scale_toggled(bool checked);

  // chart_panel_scaling.cpp
  void _apply_chart_header_display_settings();
  void _apply_sdw_buttons_display_settings();
  void _apply_full_loading_display_settings();
  void _apply_ohlcv_panel_display_settings();

  // chart_panel_sessions.cpp
  void _push_sessions_cfg();
  void _sync_toggle_pair(QToolButton* first, QToolButton* second, bool on);
  Json _ensure_session_times();
  void _on_session_times_fetched(const Json& times);

  // chart_panel_live_feed.cpp
  void _build_live_status_widgets();
  void _apply_live_feed_status_theme();
  void _refresh_live_feed_status_text();
  void _apply_status_toast_theme();
  void _position_status_toast();
  bool _live_feed_packet_matches_panel(const QString& symbol, const QString& timeframe) const;
  QString _live_prefix(const QString& symbol, const QString& timeframe) const;
  void _refresh_candle_close_status_countdown();
  void _schedule_candle_close_status_refresh();
  void _clear_candle_close_status();
  void _refresh_candle_close_status_text();
  void _push_last_price_countdown_text(const QString& text);
  bool _candle_close_hidden() const;

  // chart_panel_layout.cpp
  void _position_trade_panel();
  void _position_live_feed_status();
  void _position_candle_close_status();
  void _position_broker_gateway_monitor();
  void _position_full_loading();
  void _sync_full_loading_message_width();
  void _position_header();
  void _update_overlay_content_margins();
  void _position_bottom_bar();
  void _position_loading_label();
  void _sync_native_tools_panel_anchor();
  void _on_overlay_resized();

  // chart_panel_trade.cpp
  void _build_trade_panel();
  void _on_trade_tool_mode_changed(const QString& tool, bool active);
  void _on_trade_action_clicked(const QString& side);

  // chart_panel_theme.cpp
  void _apply_styles();
  void _apply_toolbar_theme();

  // Services
  const Clock* clock_;
  session_times::SessionTimesFetcher* fetcher_;
  std::function<std::string()> settings_theme_mode_;
  std::function<charting::NativeChartView*()> create_view_;

  // Panel state
  charting::NativeChartView* view_ = nullptr;
  int chart_id_ = 1;
  int panel_id_ = 0;
  ChangeCallback on_change_;
  bool defer_view_ = false;
  std::optional<std::pair<int, double>> pending_precision_;
  double last_price_ = 0.0;
  qint64 last_price_time_ = 0;
  bool loading_active_ = false;
  bool loading_until_render_ = false;
  QString loading_render_req_id_;
  bool ui_rendering_suspended_ = false;
  bool disposed_ = false;
  bool internal_view_signals_wired_ = false;
  QString theme_mode_ = QStringLiteral("dark");

  // Widgets
  QVBoxLayout* root_layout_ = nullptr;
  QLabel* loading_label_ = nullptr;
  QWidget* overlay_ = nullptr;
  QVBoxLayout* overlay_layout_ = nullptr;
  QPointer<QWidget> placeholder_;
  QWidget* full_loading_overlay_ = nullptr;
  QLabel* full_loading_ = nullptr;
  QPushButton* full_reload_btn_ = nullptr;
  QString full_loading_overlay_mode_ = QStringLiteral("loading");
  QString overlay_style_loading_, overlay_style_error_;

  // Header and bottom bar
  ChartPanelHeaderBar* header_bar_ = nullptr;
  QWidget* bottom_bar_ = nullptr;
  QHBoxLayout* bottom_layout_ = nullptr;
  QToolButton* btn_S_ = nullptr;
  QToolButton* btn_D_ = nullptr;
  QToolButton* btn_W_ = nullptr;
  PriceScaleToggle* price_scale_toggle_ = nullptr;
  int default_zoom_ = 200;
  int right_margin_bars_ = 20;

  // Display scaling
  ChartPanelScale scale_;
  Json panel_overrides_ = Json::object();

  // Sessions
  Json sessions_settings_ = Json::object();
  Json sessions_cfg_;
  QString api_base_url_;
  bool session_fetch_pending_ = false;

  // Live status and toast
  ChartPanelLiveStatus* live_status_ = nullptr;
  bool reload_in_progress_ = false;
  QString reload_target_symbol_, reload_target_timeframe_ = QStringLiteral("M1");
  QWidget* status_toast_ = nullptr;
  QLabel* status_toast_label_ = nullptr;
  QToolButton* status_toast_close_ = nullptr;
  QGraphicsOpacityEffect* status_toast_opacity_ = nullptr;
  QTimer* status_toast_timer_ = nullptr;
  int status_toast_remaining_ms_ = 0;
  QString status_toast_kind_ = QStringLiteral("error");
  QPointer<QAbstractAnimation> status_toast_anim_;

  // Countdown
  QLabel* candle_close_label_ = nullptr;
  QTimer* candle_close_timer_ = nullptr;
  std::unique_ptr<CandleCloseCountdown> countdown_;
  QString candle_close_status_kind_ = QStringLiteral("idle");
  // The live status kind the badges were last styled for.
  QString styled_live_status_kind_;
  QString candle_close_status_full_text_;
  bool candle_close_force_hidden_ = false;
  QString real_server_spread_text_, real_server_spread_symbol_;
  bool real_server_spread_visible_ = false;
  QString candle_close_text_signature_, candle_close_layout_signature_;
  QRect candle_close_geometry_signature_;
  bool candle_close_no_room_ = false;  // hidden by the last placing: new texts keep it hidden
  QString last_view_countdown_text_;

  // Broker-gateway monitor
  QLabel* gateway_monitor_label_ = nullptr;
  QString broker_gateway_monitor_text_, broker_gateway_monitor_render_text_;
  bool broker_gateway_monitor_visible_ = false;

  // Trade panel
  ChartPanelTradePanel* trade_panel_ = nullptr;
};

}  // namespace vantrel
