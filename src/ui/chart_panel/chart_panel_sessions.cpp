// The chart panel's sessions configuration: the sessions settings from the
// main window, the session and separator toggles, and the session times
// (settings when not automatic, else the cache, else one shared request to
// the data server whose answer replaces the interim times when it comes).
#include <QDateTime>
#include <QSignalBlocker>
#include <QToolButton>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/session_times.h"

namespace vantrel {

// Drops every trailing slash, so "host//" becomes "host". An empty result makes
// _ensure_session_times fall back to the configured address.
void ChartPanel::set_api_base_url(const QString& url) {
  QString base = url.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  api_base_url_ = base;
}

// Input that is no object changes nothing. The "enabled" and "separators" entries are left alone
// here, as the toggle handlers write them; the raw settings are kept because _ensure_session_times
// reads "auto" and "times" from them.
void ChartPanel::apply_sessions_settings(const Json& settings) {
  if (!settings.is_object()) return;
  sessions_settings_ = settings;
  const auto flag = [&settings](const char* key) {
    return settings.contains(key) ? truthy(settings.at(key)) : true;
  };
  sessions_cfg_["show_times"] = flag("show_times");
  sessions_cfg_["show_midline"] = flag("show_midline");
  // A blank zone never replaces a known one: with "UTC" in use, an incoming "  " keeps "UTC", and
  // the fixed offset serves only when both are blank.
  const std::string tz = settings.contains("base_tz") ? trim(to_text(settings.at("base_tz"))) : std::string();
  const std::string current = trim(to_text(sessions_cfg_.value("base_tz", Json(""))));
  sessions_cfg_["base_tz"] = !tz.empty() ? tz : (!current.empty() ? current : std::string("fixed:+03:30"));
  const auto colors = settings.find("colors");
  // Missing colours reset to an empty object, whereas missing or empty times leave the earlier
  // times in place.
  sessions_cfg_["colors"] = colors != settings.end() && colors->is_object() ? *colors : Json::object();
  const auto times = settings.find("times");
  if (times != settings.end() && times->is_object() && !times->empty()) sessions_cfg_["times"] = *times;
  _push_sessions_cfg();
}

void ChartPanel::_push_sessions_cfg() {
  if (view_) view_->sessions().set_config(sessions_cfg_);
}

// The toggle that was clicked already has the state and is skipped. Its twin is set with signals
// blocked, else it would call the same handler again.
void ChartPanel::_sync_toggle_pair(QToolButton* first, QToolButton* second, bool on) {
  for (QToolButton* toggle : {first, second}) {
    if (!toggle || toggle->isChecked() == on) continue;
    const QSignalBlocker blocker(toggle);
    toggle->setChecked(on);
  }
}

void ChartPanel::on_sessions_toggled(bool on) {
  _sync_toggle_pair(header_bar_->session_button(), btn_S_, on);
  sessions_cfg_["enabled"] = on;
  // Times are looked up only when switching on, and an empty result leaves those already in the
  // config.
  if (on) {
    const Json times = _ensure_session_times();
    if (times.is_object() && !times.empty()) sessions_cfg_["times"] = times;
  }
  _push_sessions_cfg();
}

void ChartPanel::on_day_sep_toggled(bool on) {
  _sync_toggle_pair(header_bar_->day_sep_button(), btn_D_, on);
  // Indexing creates the "separators" object when it is not there yet, and the week and month
  // entries beside this one are kept.
  sessions_cfg_["separators"]["day"] = on;
  _push_sessions_cfg();
}

void ChartPanel::on_week_sep_toggled(bool on) {
  _sync_toggle_pair(header_bar_->week_sep_button(), btn_W_, on);
  sessions_cfg_["separators"]["week"] = on;
  _push_sessions_cfg();
}

void ChartPanel::on_month_sep_toggled(bool on) {
  sessions_cfg_["separators"]["month"] = on;
  _push_sessions_cfg();
}

Json ChartPanel::_ensure_session_times() {
  // A missing "auto" counts as automatic. When it is present and false, the settings' own times
  // are final, even if that means an empty object, and no request is made.
  const auto automatic = sessions_settings_.find("auto");
  if (automatic != sessions_settings_.end() && !truthy(*automatic)) {
    const auto times = sessions_settings_.find("times");
    return times != sessions_settings_.end() && times->is_object() ? *times : Json::object();
  }
  const session_times::CachedSessionTimes cached = session_times::load_cache(session_times::cache_file());
  if (cached.valid_at(QDateTime::fromMSecsSinceEpoch(clock_->wall_ms()))) return cached.times;

  // The window never waits for the data server: the interim times serve
  // until the shared request answers.
  using session_times::SessionTimesFetcher;
  SessionTimesFetcher* fetcher = fetcher_ ? fetcher_ : SessionTimesFetcher::shared();
  // The flag holds this panel to one request until the answer arrives. The connection is made
  // before the fetch, so an answer that comes at once is not missed.
  if (!session_fetch_pending_) {
    session_fetch_pending_ = true;
    connect(fetcher, &SessionTimesFetcher::finished, this, &ChartPanel::_on_session_times_fetched,
            Qt::UniqueConnection);
    QString base = api_base_url_;
    if (base.isEmpty()) base = to_qstring(config::get_api_base_url());
    fetcher->fetch(base);
  }
  // Cached times that are no longer valid are still preferred to the built-in ones in the
  // meantime.
  return cached.times.empty() ? session_times::builtin_session_times() : cached.times;
}

void ChartPanel::_on_session_times_fetched(const Json& times) {
  using session_times::SessionTimesFetcher;
  SessionTimesFetcher* fetcher = fetcher_ ? fetcher_ : SessionTimesFetcher::shared();
  // The fetcher may be the shared one, so staying connected would run this handler for answers to
  // other requests.
  disconnect(fetcher, &SessionTimesFetcher::finished, this, &ChartPanel::_on_session_times_fetched);
  // Cleared before the answer is checked, so that after a failed or empty answer the next
  // switch-on can ask again.
  session_fetch_pending_ = false;
  if (disposed_ || !times.is_object() || times.empty()) return;
  sessions_settings_["times"] = times;
  // While sessions are off the times are only remembered and announced; the view is not given a
  // new config.
  if (sessions_cfg_.value("enabled", false)) {
    sessions_cfg_["times"] = times;
    _push_sessions_cfg();
  }
  Q_EMIT session_times_updated(times);
}

}  // namespace vantrel
