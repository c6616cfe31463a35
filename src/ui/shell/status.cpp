/*
 * Fills the status bar with connection, speed and chart labels, and passes the feed's live state
 * and the bar's messages on to the chart panels. WindowStatus::build makes the labels and timers
 * and has to run before start_timers. The status tick turns feed stats into speeds and into
 * chart_diag_, from which the chart labels are written. A second timer judges the same stats as
 * red, yellow or green and broadcasts the result to the panels. Reports of a lost data server wait
 * out a debounce before they show, while a connected one shows at once.
 */
#include "ui/shell/status.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/clock.h"
#include "core/config.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "theming/theme_manager.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/background_threads.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/servers/data_servers.h"

namespace vantrel {
namespace status_cpp {

// The view's size is passed along, so the text need not end in a null character.
std::string lower_trimmed(std::string_view text) {
  const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower();
  return t.toStdString();
}

// Empty for a missing key, a value that is not a number, or one that is not finite. Callers can so
// tell "not reported" from a real 0, which the speed calculation depends on.
std::optional<double> number_of(const Json& stats, const char* key) {
  if (!stats.is_object() || !stats.contains(key)) return std::nullopt;
  const Json& value = stats.at(key);
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Runs a mouse press on the speed label as the server-panel toggle.
class PressFilter : public QObject {
 public:
  PressFilter(QObject* parent, std::function<void()> on_press)
      : QObject(parent), on_press_(std::move(on_press)) {}
  // The event goes on to the base filter after the callback, so the press is not swallowed and the
  // label still receives it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) on_press_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_press_;
};

}  // namespace status_cpp

namespace status_bar {

// The match is exact and in lower case. A word that is neither of the two gets the red of a lost
// connection.
const char* connection_state_color(std::string_view state, bool light) {
  if (state == "connected") return light ? "#166534" : "#16C172";
  if (state == "connecting") return light ? "#92400E" : "#F59E0B";
  return light ? "#B91C1C" : "#FF5A52";
}

// Takes bytes and shows bits in steps of 1000. For example, 1250000 bytes per second are 10000000
// bits, which two divisions bring to "10 mbs". A negative or non-finite rate reads "0 bps".
QString speed_text(double bytes_per_s) {
  static const char* const units[] = {"bps", "kbs", "mbs", "gbs"};
  double value = std::max(0.0, std::isfinite(bytes_per_s) ? bytes_per_s : 0.0) * 8.0;
  int unit = 0;
  // The bound of 3 keeps the index within the four units; a larger value stays in the last one and
  // is cut to 999 below.
  while (value >= 1000.0 && unit < 3) {
    value /= 1000.0;
    ++unit;
  }
  // Truncated, not rounded, so 999.9 reads 999 and never becomes a four-digit 1000.
  const double whole = std::clamp(std::trunc(value), 0.0, 999.0);
  return QString::number(static_cast<int>(whole)) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString speed_label_text(double down_bytes_per_s, double up_bytes_per_s) {
  return QStringLiteral("↓ ") + speed_text(down_bytes_per_s) + QStringLiteral("  ↑ ") +
         speed_text(up_bytes_per_s);
}

// A state named by the feed wins over the rest. Without one of the three known words the state is
// derived: red when not connected, green when connected with recent data, yellow when connected
// but quiet.
std::string determine_global_live_line_state(const Json& stats, double now_ts) {
  if (!stats.is_object()) return "red";
  if (stats.contains("live_line_state") && stats.at("live_line_state").is_string()) {
    const std::string s = status_cpp::lower_trimmed(stats.at("live_line_state").get<std::string>());
    if (s == "red" || s == "green" || s == "yellow") return s;
  }
  if (!stats.contains("connected") || !truthy(stats.at("connected"))) return "red";
  // A missing time counts as 0, which the next test refuses, so a connection that has not
  // delivered data yet is yellow. A time slightly ahead of now gives a negative age and still
  // counts as fresh.
  const double last = status_cpp::number_of(stats, "last_live_data_wall_ts").value_or(0.0);
  if (last > 0.0 && now_ts - last <= LIVE_DATA_FRESH_S) return "green";
  return "yellow";
}

// The words are searched anywhere in the lower-cased text, so "Disconnected from server" matches
// "disconnect" and is an error, while "Layout saved" matches nothing and is a success. Blank text
// counts as an error.
QString infer_chart_toast_kind(const QString& message) {
  const QString text = message.trimmed().toLower();
  if (text.isEmpty()) return QStringLiteral("error");
  static const char* const error_words[] = {
      "fail",      "failed",  "error",       "cannot",     "can not",  "not connected",
      "disabled",  "invalid", "unsupported", "disconnect", "missing",  "refused",
      "timed out", "timeout", "offline",     "denied",     "rejected", "unable"};
  for (const char* word : error_words) {
    if (text.contains(QLatin1String(word))) return QStringLiteral("error");
  }
  return QStringLiteral("success");
}

// The default is also the upper limit: a longer timeout is cut to it, a short one is raised to the
// minimum, and a missing, zero or negative one takes the default.
int chart_toast_duration_ms(std::optional<int> timeout_ms) {
  if (!timeout_ms || *timeout_ms <= 0) return CHART_TOAST_DEFAULT_MS;
  return std::clamp(*timeout_ms, CHART_TOAST_MIN_MS, CHART_TOAST_DEFAULT_MS);
}

}  // namespace status_bar

// clock_ is read from d_ and not from the parameter, which has been moved from by then. This needs
// d_ to be declared before clock_ in the class.
WindowStatus::WindowStatus(Dependencies dependencies) : d_(std::move(dependencies)), clock_(d_.clock) {}

void WindowStatus::build(QStatusBar* bar) {
  bar_ = bar;
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(18);
  // The bar is the parent and so owns the labels. Permanent ones sit at the right end, where a
  // temporary message does not cover them.
  const auto label = [bar](const QString& text, bool permanent) {
    auto* item = new QLabel(text, bar);
    if (permanent) {
      bar->addPermanentWidget(item);
    } else {
      bar->addWidget(item);
    }
    return item;
  };
  const QString disconnected = QStringLiteral("disconnected");
  data_title_ = label(QStringLiteral("Data-server :"), false);
  conn_ = label(disconnected, false);
  proxy_title_ = label(QStringLiteral(" | Proxy-server :"), false);
  proxy_conn_ = label(disconnected, false);
  mt_title_ = label(QStringLiteral(" | Meta Trader :"), false);
  mt_conn_ = label(disconnected, false);
  speed_ = label(QStringLiteral("-/-"), true);
  speed_->setObjectName(QStringLiteral("statusBandwidthLabel"));
  // The filter belongs to the label and goes with it. It reads the availability at the time of the
  // press, so a later change needs no new filter.
  speed_->installEventFilter(new status_cpp::PressFilter(speed_, [this] {
    if (!server_panel_available_) return;
    (void)capture("WindowStatus._toggle_server_panel", [this] { emit server_panel_toggle_requested(); });
  }));
  // Called with the stored value because an earlier call could not yet reach the label; this gives
  // it the right cursor and tooltip.
  set_server_panel_available(server_panel_available_);
  chart_source_ = label(QStringLiteral("Chart : Vantrel"), true);
  chart_source_->setToolTip(QStringLiteral("Active chart source"));
  chart_diag_label_ = label(QStringLiteral("snap:- | live:-"), true);
  chart_diag_label_->setToolTip(QStringLiteral("Chart snapshot/live diagnostics"));
  // Unchecked certificates stay in sight for as long as the program runs.
  if (config::site_tls_unverified()) {
    tls_warning_ = label(QStringLiteral("TLS unchecked"), true);
    tls_warning_->setObjectName(QStringLiteral("statusTlsUnverified"));
    tls_warning_->setStyleSheet(QStringLiteral("color:#FF5A52;font-weight:800;"));
    tls_warning_->setToolTip(QString::fromLatin1(config::SITE_TLS_UNVERIFIED_WARNING));
  }

  refresh_connection_status_indicators();
  // The labels are hidden, not left out, so the code that updates them runs the same in both
  // cases.
  if (release_hide_extra_status_labels()) {
    for (QLabel* item : {proxy_title_, proxy_conn_, mt_title_, mt_conn_, chart_source_, chart_diag_label_})
      item->hide();
  }
  guarded_connect(bar, &QStatusBar::messageChanged, &context_, "WindowStatus._on_statusbar_message_changed",
                  [this](const QString& message) { on_statusbar_message_changed(message); });

  // Makes a timer without starting it and registers it with d_.timers. The callback is tied to
  // context_, so it does not run after this object is gone, even if the timer's parent lives on.
  const auto make = [this](const char* name, int interval_ms, bool single_shot, std::function<void()> run) {
    auto* timer = new QTimer(&d_.timer_parent);
    timer->setSingleShot(single_shot);
    timer->setInterval(interval_ms);
    guarded_connect(timer, &QTimer::timeout, &context_, std::string("WindowStatus.") + name, std::move(run));
    d_.timers.own_timer(timer);
    return timer;
  };
  // Not started by start_timers. report_data_server_status starts it with the debounce time, and
  // that replaces the interval given here.
  data_server_status_timer_ = make("_commit_pending_data_server_status", 7000, true,
                                   [this] { commit_pending_data_server_status(); });
  status_timer_ = make("_update_status", d_.status_ms, false, [this] { update_status(); });
  global_live_line_timer_ = make("_refresh_global_live_line_state", 5000, false,
                                 [this] { refresh_global_live_line_state(); });
}

void WindowStatus::start_timers() {
  if (status_timer_) status_timer_->start();
  if (global_live_line_timer_) global_live_line_timer_->start();
  // The first live line state is worked out on the next turn of the event loop, so the charts do
  // not wait 5 seconds for the timer's first tick.
  QTimer::singleShot(0, &context_, [this] {
    (void)capture("WindowStatus._refresh_global_live_line_state",
                  [this] { refresh_global_live_line_state(); });
  });
}

void WindowStatus::set_server_panel_available(bool available) {
  // Stored before the label is tested, so a call made ahead of build is not lost.
  server_panel_available_ = available;
  if (!speed_) return;
  speed_->setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
  speed_->setToolTip(available ? QString() : QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
}

// ---- connection indicators

void WindowStatus::set_conn_label_state(QLabel* label, std::string_view state) {
  // A missing label is skipped, so a state can be set without regard to which labels exist.
  if (!label) return;
  const std::string word = status_bar::normalize_connection_state(state);
  label->setText(QString::fromStdString(word));
  // Reported on every server status: an unchanged sheet is not polished again.
  theming::set_style_sheet(label, QStringLiteral("color:") +
                                      QLatin1String(status_bar::connection_state_color(
                                          word, theming::application_theme_is_light())) +
                                      QStringLiteral(";font-weight:800;"));
}

void WindowStatus::refresh_connection_status_indicators() {
  set_conn_label_state(conn_, data_server_status_);
  set_conn_label_state(proxy_conn_, proxy_server_status_);
  set_conn_label_state(mt_conn_, mt_server_status_);
}

void WindowStatus::apply_data_server_status_now(std::string_view state) {
  data_server_status_ = status_bar::normalize_connection_state(state);
  refresh_connection_status_indicators();
}

// Delays bad news and not good news. If "disconnected" starts the wait and "connecting" follows
// halfway through, the deadline stays and "connecting" is shown when it is reached. If "connected"
// comes first, nothing of the outage is shown.
void WindowStatus::report_data_server_status(std::string_view state) {
  const std::string word = status_bar::normalize_connection_state(state);
  QTimer* timer = data_server_status_timer_;
  Scheduler* scheduler = d_.scheduler;
  if (word == "connected") {
    data_server_pending_.reset();
    if (timer) timer->stop();
    // The scheduled call is not cancelled, so the new number makes it stale. Without this, an old
    // call could show a later outage before its own wait was over.
    ++holdoff_generation_;
    holdoff_armed_ = false;
    apply_data_server_status_now(word);
    return;
  }
  // Stored before the wait is looked at, so that a report arriving during a running wait still
  // replaces the word to be shown.
  data_server_pending_ = word;
  // Counted from the first report of the run: a flapping link shows once it
  // has been down for the whole debounce time.
  if (scheduler) {
    // A wait is already running. Starting another would push the deadline back with every report,
    // and a flapping link might never show.
    if (holdoff_armed_) return;
    const qint64 generation = ++holdoff_generation_;
    holdoff_armed_ =
        scheduler->single_shot(status_bar::DATA_SERVER_STATUS_DEBOUNCE_MS, &context_, [this, generation] {
          // For example, a wait with number 1 is voided when "connected" makes it 2, and the next
          // outage waits under 3. When the first call comes due it finds 3 and returns.
          if (generation != holdoff_generation_) return;
          holdoff_armed_ = false;
          commit_pending_data_server_status();
        });
    // The scheduler did not take the call, so no deadline will come and the state is shown now.
    if (!holdoff_armed_) apply_data_server_status_now(word);
    return;
  }
  // With neither a scheduler nor a timer there is nothing to wait on.
  if (!timer) {
    apply_data_server_status_now(word);
    return;
  }
  if (!timer->isActive()) timer->start(status_bar::DATA_SERVER_STATUS_DEBOUNCE_MS);
  // A timer that could not be started would leave the report unseen, so the state is shown
  // directly.
  if (!timer->isActive()) apply_data_server_status_now(word);
}

void WindowStatus::commit_pending_data_server_status() {
  // The pending word stays set after it is shown; a "connected" report clears it. Another report
  // in the same outage therefore begins a new wait, and a change from "disconnected" to
  // "connecting" is debounced as well.
  if (data_server_pending_) apply_data_server_status_now(*data_server_pending_);
}

void WindowStatus::show_trade_connection_states(std::string_view proxy, std::string_view mt) {
  set_proxy_server_status(proxy);
  set_mt_server_status(mt);
  refresh_connection_status_indicators();
}

void WindowStatus::set_proxy_server_status(std::string_view state) {
  proxy_server_status_ = status_bar::normalize_connection_state(state);
  refresh_connection_status_indicators();
}

void WindowStatus::set_mt_server_status(std::string_view state) {
  mt_server_status_ = status_bar::normalize_connection_state(state);
  refresh_connection_status_indicators();
}

// ---- speed and status tick

std::pair<double, double> WindowStatus::resolve_status_speed_bps(const Json& stats,
                                                                 std::optional<double> now_ts) {
  using status_cpp::number_of;
  // The rates are read as bytes per second whatever the names say, since speed_text multiplies
  // them by 8. Stats may be an object, or an array of down and up, which carries no byte counters.
  double down = 0.0;
  double up = 0.0;
  std::optional<double> bytes_down;
  std::optional<double> bytes_up;
  if (stats.is_object()) {
    down = number_of(stats, "bps_down").value_or(0.0);
    up = number_of(stats, "bps_up").value_or(0.0);
    bytes_down = number_of(stats, "bytes_down");
    bytes_up = number_of(stats, "bytes_up");
  } else if (stats.is_array() && stats.size() >= 2) {
    down = stats[0].is_number() ? stats[0].get<double>() : 0.0;
    up = stats[1].is_number() ? stats[1].get<double>() : 0.0;
  }
  const void* feed_id = d_.feed;
  // Counters of different feeds have nothing in common, so a new feed starts without a baseline.
  // The pointer is compared as an identity and not followed.
  if (feed_id != speed_prev_feed_id_) {
    speed_prev_ts_.reset();
    speed_prev_bytes_down_.reset();
    speed_prev_bytes_up_.reset();
  }
  const double ts = now_ts.value_or(clock_.wall_s());
  // There is no earlier sample on the first call, and a clock that stood still or went back gives
  // no usable span. In these cases the reported rates stand as they are.
  if (speed_prev_ts_ && ts > *speed_prev_ts_) {
    // At least one millisecond, so that two calls close together do not blow a small difference up
    // into a huge rate.
    const double elapsed = std::max(0.001, ts - *speed_prev_ts_);
    // Fills in for a feed that reports counters but no rate. With 1000 bytes at second 10 and 5000
    // at second 12, the rate is 4000 / 2 = 2000 bytes per second, shown as "16 kbs". A positive
    // reported rate is kept.
    const auto derive = [elapsed](double& rate, const std::optional<double>& now,
                                  const std::optional<double>& before) {
      // A counter that went down (a restarted feed) derives nothing.
      if (rate <= 0.0 && now && before && *now >= *before) rate = std::max(0.0, (*now - *before) / elapsed);
    };
    derive(down, bytes_down, speed_prev_bytes_down_);
    derive(up, bytes_up, speed_prev_bytes_up_);
  }
  // The sample is stored on every call, even when a counter is missing. The next call then has
  // nothing to subtract for that counter and does not reach back over the gap.
  speed_prev_feed_id_ = feed_id;
  speed_prev_ts_ = ts;
  speed_prev_bytes_down_ = bytes_down;
  speed_prev_bytes_up_ = bytes_up;
  return {std::max(0.0, std::isfinite(down) ? down : 0.0), std::max(0.0, std::isfinite(up) ? up : 0.0)};
}

// Gives an object in every case, empty without a feed or when the stats have another shape.
// update_status reads keys from it directly and depends on this.
Json WindowStatus::feed_stats() const {
  Json stats = Json::object();
  DpChartFeed* feed = d_.feed;
  if (!feed) return stats;
  stats = feed->get_stats();
  return stats.is_object() ? stats : Json::object();
}

void WindowStatus::update_status() {
  const Json stats = feed_stats();
  const std::pair<double, double> speeds = resolve_status_speed_bps(stats);
  const ChartSourceDecision decision = chart_source_decision_.value_or(
      ChartSourceDecision{default_chart_source_decision().key, "Vantrel", "status fallback", false});
  // Worked on as a copy that keeps the other entries, such as the snapshot and live times shown by
  // refresh_chart_diag_labels.
  Json diag = chart_diag_.is_object() ? chart_diag_ : Json::object();
  const std::string previous = diag.value("source_display", std::string());
  diag["source_display"] = decision.display.empty() ? std::string("Vantrel") : decision.display;
  // The first text that is not empty wins: the decision's reason, the feed's own source, the
  // source displayed before this tick, then a fixed word. The earlier display has to be read
  // before it is overwritten above.
  std::string reason = decision.reason;
  if (reason.empty()) reason = stats.value("source", std::string());
  if (reason.empty()) reason = previous;
  if (reason.empty()) reason = "vantrel_server";
  diag["source_reason"] = reason;
  // Stored before the labels are refreshed, because they read chart_diag_ and not the local copy.
  chart_diag_ = std::move(diag);
  refresh_chart_diag_labels();
  if (speed_) speed_->setText(status_bar::speed_label_text(speeds.first, speeds.second));
}

void WindowStatus::refresh_chart_diag_labels() {
  // A missing, zero or negative time means that nothing has been measured yet and is shown as a
  // dash.
  const auto ms_text = [this](const char* key) -> QString {
    const auto value = status_cpp::number_of(chart_diag_, key);
    if (!value || *value <= 0) return QStringLiteral("-");
    return QString::number(static_cast<qint64>(round_half_even(*value))) + QStringLiteral("ms");
  };
  const auto text_of = [this](const char* key) {
    const auto it = chart_diag_.find(key);
    return it != chart_diag_.end() && it->is_string() ? trim(it->get<std::string>()) : std::string();
  };
  if (chart_source_) {
    std::string display = text_of("source_display");
    if (display.empty()) display = "Vantrel";
    const std::string reason = text_of("source_reason");
    chart_source_->setText(QStringLiteral("Chart : ") + QString::fromStdString(display));
    chart_source_->setToolTip(QString::fromStdString(reason.empty() ? display : reason));
  }
  if (chart_diag_label_) {
    const QString snap = ms_text("last_snapshot_ms");
    const QString live = ms_text("last_live_gap_ms");
    chart_diag_label_->setText(QStringLiteral("snap:") + snap + QStringLiteral(" | live:") + live);
    // Live values come before those of the snapshot. Symbol and timeframe fall back separately, so
    // one may come from the live data and the other from the snapshot.
    std::string symbol = text_of("last_live_symbol");
    if (symbol.empty()) symbol = text_of("last_snapshot_symbol");
    std::string tf = text_of("last_live_tf");
    if (tf.empty()) tf = text_of("last_snapshot_tf");
    chart_diag_label_->setToolTip(QStringLiteral("snapshot=") + snap + QStringLiteral(" | live_gap=") + live +
                                  QStringLiteral(" | symbol=") +
                                  QString::fromStdString(symbol.empty() ? "-" : symbol) +
                                  QStringLiteral(" | tf=") + QString::fromStdString(tf.empty() ? "-" : tf));
  }
}

// ---- live line

std::string WindowStatus::determine_global_live_line_state(const Json& stats,
                                                           std::optional<double> now_ts) const {
  return status_bar::determine_global_live_line_state(stats, now_ts.value_or(clock_.wall_s()));
}

void WindowStatus::broadcast_global_live_line_state(const std::string& state) {
  const QString qstate = QString::fromStdString(state);
  DpChartFeed* feed = d_.feed;
  // Without a feed the set is empty, so panels marked earlier are handled as readable again.
  const std::set<std::string> unreadable = feed ? feed->unreadable_live_symbols() : std::set<std::string>();
  std::set<std::string> unreadable_display;
  // Both sides are reduced to the display form before they are compared, so a panel and the feed
  // may write the same symbol differently.
  for (const std::string& symbol : unreadable) unreadable_display.insert(display_symbol_from_full(symbol));
  // The marks are built anew on every broadcast and replace the old list at the end. A panel that
  // is not added in this pass loses its mark.
  std::vector<QPointer<ChartPanel>> marked;
  for (ChartPanel* panel : panels()) {
    if (!panel) continue;
    const bool was_marked = std::find(unreadable_live_panels_.begin(), unreadable_live_panels_.end(),
                                      panel) != unreadable_live_panels_.end();
    // A replay's line covers the live one and reads as live: the failure
    // said beneath it is left as it is until the replay ends.
    if (was_marked && panel->shows_replay_bar_status()) {
      marked.emplace_back(panel);
      continue;
    }
    // A mark alone does not prove that the failure is still on screen, since the panel may have
    // been loaded again since. It counts as showing while the panel still has an error status and
    // refuses live packets.
    const bool showing = was_marked && panel->live_feed_status_kind() == QLatin1String("error") &&
                         !panel->accepts_live_feed_packets();
    // A live line that is up but unreadable is said as a failed stream, not
    // as an idle line; a chart whose load holds its line (packets refused
    // meanwhile) says so once the load is done.
    if (unreadable_display.count(display_symbol_from_full(panel->symbol().toStdString())) &&
        (showing || panel->accepts_live_feed_packets())) {
      // A failure already on screen is left alone and keeps its mark, so it is not set again on
      // each tick.
      if (!showing)
        panel->set_live_feed_error(QString::fromLatin1(DP_LIVE_UNREADABLE_TEXT), panel->symbol(),
                                   panel->timeframe());
      marked.emplace_back(panel);
      continue;
    }
    // Readable again: the panel takes live packets as it did before.
    if (showing) panel->arm_live_feed(panel->symbol(), panel->timeframe());
    // Also reached by an unreadable panel that refuses packets without showing the failure. It
    // gets no mark and is looked at again on the next broadcast.
    panel->set_global_live_line_state(qstate, panel->symbol(), panel->timeframe());
  }
  unreadable_live_panels_ = std::move(marked);
}

void WindowStatus::refresh_global_live_line_state() {
  // Kept in the member as well as sent out, so the last state remains known after the broadcast.
  global_live_line_state_ = determine_global_live_line_state(feed_stats());
  broadcast_global_live_line_state(global_live_line_state_);
}

// ---- chart toasts

const std::vector<ChartPanel*>& WindowStatus::panels() const {
  // A list set in toast_panels_ takes the place of the window's panels, for the live line
  // broadcast as well as for toasts.
  return toast_panels_ ? *toast_panels_ : d_.panels;
}

// Tries the panel asked for, then the one around the keyboard focus, then the first visible one,
// then the first there is. The focus step walks up the parents and accepts a chart even if it is
// not in the list. Null when no step finds one.
ChartPanel* WindowStatus::resolve_chart_panel_for_toast(ChartPanel* preferred) const {
  if (preferred) return preferred;
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (auto* panel = qobject_cast<ChartPanel*>(w)) return panel;
  }
  const std::vector<ChartPanel*>& list = panels();
  for (ChartPanel* panel : list) {
    if (panel && panel->isVisible()) return panel;
  }
  for (ChartPanel* panel : list) {
    if (panel) return panel;
  }
  return nullptr;
}

// Returns the panel that took the toast, or null when the text is blank or there is no panel. The
// kind is read from the wording, so a change to a message can change how its toast looks.
ChartPanel* WindowStatus::show_chart_panel_toast(const QString& message, std::optional<int> timeout_ms,
                                                 ChartPanel* panel) {
  const QString text = message.trimmed();
  if (text.isEmpty()) return nullptr;
  ChartPanel* target = resolve_chart_panel_for_toast(panel);
  if (!target) return nullptr;
  const QString kind = status_bar::infer_chart_toast_kind(text);
  const int duration = status_bar::chart_toast_duration_ms(timeout_ms);
  target->show_status_toast(text, duration, kind);
  return target;
}

void WindowStatus::on_statusbar_message_changed(const QString& message) {
  const QString text = message.trimmed();
  if (text.isEmpty()) return;
  const qint64 now = clock_.wall_ms();
  // A time of 0 means that none is known, and the message then counts as new. The span runs from
  // the last toast shown, not from the last repeat, so a message that keeps coming is shown again
  // once the span has passed.
  const bool repeat = text == last_statusbar_toast_msg_ && last_statusbar_toast_ms_ != 0 && now != 0 &&
                      now - last_statusbar_toast_ms_ < status_bar::STATUSBAR_TOAST_REPEAT_MS;
  if (!repeat) {
    last_statusbar_toast_msg_ = text;
    last_statusbar_toast_ms_ = now;
    show_chart_panel_toast(text, status_bar::CHART_TOAST_DEFAULT_MS);
  }
  // Cleared on the next turn so the connection items are never covered.
  QPointer<QStatusBar> bar = bar_;
  if (bar && bar->currentMessage() == message) {
    // Compared again when the timer fires, so that a newer message is not wiped. Clearing raises
    // messageChanged with an empty text, which the blank test at the top ends, so this does not
    // loop.
    QTimer::singleShot(0, bar, [bar, message] {
      if (bar && bar->currentMessage() == message) bar->clearMessage();
    });
  }
}

}  // namespace vantrel
