#include "ui/shell/tray.h"

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include "auth/token_auth.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "platform/media/alert_sound_player.h"
#include "update/update_manager.h"
#include "update/update_runner.h"
#include "ui/common/background_threads.h"
#include "ui/common/guarded_connect.h"

namespace vantrel {

namespace tray_cpp {

int valid_sound_id(int id) {
  return id >= 1 && id <= 5 ? id : 1;
}

// The configured minutes, at least one.
int check_interval_ms() {
  return std::max(1, config::CHECK_PUBLIC_MESSAGE) * 60 * 1000;
}

QString failure_notice_text(const QString& log_path) {
  QString text = QStringLiteral("Update failed to apply (most likely permissions).\n");
  if (!log_path.isEmpty()) text += QStringLiteral("Log: ") + log_path + QLatin1Char('\n');
  text += QStringLiteral(
      "Tip: If the app is installed under Program Files, run as Administrator or reinstall to a per-user "
      "folder.");
  return text;
}

}  // namespace tray_cpp

WindowTray::WindowTray(Dependencies dependencies)
    : d_(std::move(dependencies)), alive_(std::make_shared<bool>(true)) {
  price_alert_sound_id_ = general_settings::get_alert_sound_id(d_.store);
  alert_beep_mode_ = price_alert_sound_id_;
  auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), &d_.window);
  guarded_connect(f11, &QShortcut::activated, &context_, "WindowTray._toggle_fullscreen",
                  [this] { _toggle_fullscreen(); });
}

WindowTray::~WindowTray() {
  *alive_ = false;
  if (update_mgr_) (void)capture("WindowTray.update_manager_shutdown", [this] { update_mgr_->shutdown(0); });
}

// ---- badge and tray

QIcon WindowTray::_make_red_dot_icon() {
  QIcon icon;
  QPixmap pixmap(10, 10);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor red(255, 0, 0);
  painter.setBrush(red);
  painter.setPen(red);
  painter.drawEllipse(QRect(1, 1, 8, 8));
  painter.end();
  icon = QIcon(pixmap);
  return icon;
}

void WindowTray::_set_update_badge(bool on) {
  if (QMenu* help = d_.help_menu) help->menuAction()->setIcon(on ? update_badge_icon_ : QIcon());
  if (QAction* update = d_.update_action)
    update->setText(on ? QStringLiteral("Update (NEW)") : QStringLiteral("Update"));
}

void WindowTray::_ensure_tray() {
  if (tray_) return;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  QIcon icon = d_.window.windowIcon();
  if (icon.isNull()) icon = update_badge_icon_;
  tray_ = new QSystemTrayIcon(icon, &d_.window);
  tray_->setVisible(true);
}

void WindowTray::show_tray_message(const QString& title, const QString& text, int ms) {
  if (notice_sink_) {
    notice_sink_(title, text, ms);
    return;
  }
  _ensure_tray();
  // No tray on this platform: the notice is dropped, the badge still shows.
  if (tray_) tray_->showMessage(title, text, QSystemTrayIcon::Information, ms);
}

// ---- alert sound

void WindowTray::play_once(int mode) {
  if (play_sound_) {
    play_sound_(mode);
  } else {
    play_alert_sound(Json(mode));
  }
}

void WindowTray::_play_price_alert_sound() {
  const int mode = tray_cpp::valid_sound_id(price_alert_sound_id_);
  if (!alert_beep_timer_) {
    alert_beep_timer_ = new QTimer(&d_.window);
    alert_beep_timer_->setSingleShot(false);
    guarded_connect(alert_beep_timer_, &QTimer::timeout, &context_, "WindowTray._on_alert_beep_tick",
                    [this] { _on_alert_beep_tick(); });
  }
  if (stop_sound_) {
    stop_sound_();
  } else {
    stop_alert_sound();
  }
  play_once(mode);
  alert_beep_end_ms_ = d_.clock.wall_ms() + ALERT_BEEP_DURATION_MS;
  alert_beep_mode_ = mode;
  alert_beep_timer_->start(ALERT_BEEP_INTERVAL_MS);
}

void WindowTray::show_price_alert(const std::string& title, const std::string& message) {
  constexpr int kMessageMs = 8000;
  _play_price_alert_sound();
  QSystemTrayIcon* tray = nullptr;
  _ensure_tray();
  tray = this->tray();
  if (tray) {
    tray->showMessage(QString::fromStdString(title), QString::fromStdString(message),
                      QSystemTrayIcon::Information, kMessageMs);
  } else {
    std::string line = message;
    for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at))
      line.replace(at, 1, " — ");
    d_.window.statusBar()->showMessage(QString::fromStdString(title + ": " + line), kMessageMs);
  }
}

void WindowTray::_on_alert_beep_tick() {
  const bool ok = static_cast<bool>(capture("WindowTray._on_alert_beep_tick", [&] {
    if (alert_beep_end_ms_ > 0 && d_.clock.wall_ms() >= alert_beep_end_ms_) {
      if (alert_beep_timer_) alert_beep_timer_->stop();
      return;
    }
    play_once(alert_beep_mode_);
  }));
  if (!ok && alert_beep_timer_) alert_beep_timer_->stop();
}

// ---- update checks

void WindowTray::_init_update_checker() {
  update_badge_icon_ = _make_red_dot_icon();
  tray_ = nullptr;
  set_update_manager(std::make_unique<SiteUpdateManager>());
  pending_public_after_update_ = false;
  check_timer_ = new QTimer(&d_.window);
  check_timer_->setInterval(tray_cpp::check_interval_ms());
  guarded_connect(check_timer_, &QTimer::timeout, &context_, "WindowTray._run_periodic_checks",
                  [this] { _run_periodic_checks(); });
  check_timer_->start();
  QTimer::singleShot(FIRST_PERIODIC_CHECK_DELAY_MS, &context_, [this] {
    if (!d_.threads.shut_down()) _run_periodic_checks();
  });
}

void WindowTray::set_update_manager(std::unique_ptr<UpdateManager> manager) {
  if (!manager) return;
  *alive_ = false;  // answers of the manager being replaced are dropped
  if (update_mgr_) update_mgr_->shutdown(0);
  alive_ = std::make_shared<bool>(true);
  update_mgr_ = std::move(manager);
  QObject* window = &d_.window;
  const std::shared_ptr<bool> alive = alive_;
  // The manager answers from its own thread; the slots run on the GUI thread.
  update_mgr_->on_checked([window, alive, this](const UpdateInfo& info) {
    QMetaObject::invokeMethod(
        window,
        [alive, this, info] {
          if (*alive)
            (void)capture("WindowTray._on_silent_update_checked", [&] { _on_silent_update_checked(info); });
        },
        Qt::QueuedConnection);
  });
  update_mgr_->on_failed([window, alive, this](const std::string& error) {
    QMetaObject::invokeMethod(
        window,
        [alive, this, error] {
          if (*alive)
            (void)capture("WindowTray._on_silent_update_failed", [&] { _on_silent_update_failed(error); });
        },
        Qt::QueuedConnection);
  });
}

void WindowTray::check_public_messages() {
  emit public_messages_check_due();
}

void WindowTray::_run_periodic_checks() {
  const bool ok = static_cast<bool>(capture("WindowTray._run_periodic_checks", [&] {
    if (update_mgr_ && update_mgr_->is_busy()) {
      check_public_messages();
      return;
    }
    pending_public_after_update_ = true;
    _silent_check_update();
  }));
  if (!ok) {
    pending_public_after_update_ = false;
    check_public_messages();
  }
}

void WindowTray::_silent_check_update() {
  if (!update_mgr_) return;
  std::string base;
  std::string token;
  base = site_http::strip_base(site_base_ ? site_base_() : auth::get_auth_base_url());
  token = trim(general_settings::get_desktop_token(d_.store));
  if (!base.empty()) update_mgr_->set_manifest_url(base + std::string(config::UPDATE_MANIFEST_PATH));
  update_mgr_->set_user_token(token);
  update_mgr_->check();
}

void WindowTray::_on_silent_update_checked(const UpdateInfo& info) {
  if (info.available) {
    _set_update_badge(true);
    const std::string latest = trim(info.latest_version);
    if (trim(settings::get_last_notified_update_version()) != latest) {
      _notify_update_available(info);
      (void)settings::set_last_notified_update_version(latest);
    }
  } else {
    _set_update_badge(false);
  }
  run_public_check_next_turn();
}

void WindowTray::_on_silent_update_failed(const std::string& error) {
  (void)error;  // a silent check shows nothing of its failure
  run_public_check_next_turn();
}

void WindowTray::run_public_check_next_turn() {
  if (!pending_public_after_update_) return;
  pending_public_after_update_ = false;
  QTimer::singleShot(0, &context_, [this] { check_public_messages(); });
}

void WindowTray::_notify_update_available(const UpdateInfo& info) {
  QString text = QStringLiteral("New update available: ") + QString::fromStdString(info.latest_version);
  if (!info.notes.empty()) text += QLatin1Char('\n') + QString::fromStdString(info.notes);
  show_tray_message(QStringLiteral("Vantrel Update"), text, UPDATE_NOTICE_MS);
}

void WindowTray::_show_update_failure_if_any() {
  const QString marker = update::update_failure_note_file();
  if (!QFile::exists(marker)) return;
  QString log_path;
  QFile file(marker);
  if (file.open(QIODevice::ReadOnly)) {
    log_path = QString::fromUtf8(file.readAll()).remove(QChar::ReplacementCharacter).trimmed();
    file.close();
  }
  QFile::remove(marker);
  const QString text = tray_cpp::failure_notice_text(log_path);
  if (warning_) {
    warning_(QStringLiteral("Update"), text);
  } else {
    QMessageBox::warning(&d_.window, QStringLiteral("Update"), text);
  }
}

void WindowTray::_toggle_fullscreen() {
  if (is_fullscreen_) {
    is_fullscreen_ = false;
    d_.window.showMaximized();
  } else {
    is_fullscreen_ = true;
    d_.window.showFullScreen();
  }
}

void WindowTray::shutdown(int timeout_ms) {
  if (check_timer_) check_timer_->stop();
  pending_public_after_update_ = false;
  if (update_mgr_) update_mgr_->shutdown(timeout_ms);
}

}  // namespace vantrel
