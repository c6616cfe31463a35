#pragma once
// Small services of the window on the GUI thread: the red-dot update badge
// of the Help menu, the tray icon made on first need, the ten-second
// repeating price-alert sound, the silent update check chained with the
// public-message check on one periodic timer, the one-time notice of a
// failed update and the F11 full-screen toggle.
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>

class QMainWindow;
class QSystemTrayIcon;
class QTimer;

namespace vantrel {

class BackgroundThreads;
class CandleStore;
class Clock;
class UpdateManager;
struct UpdateInfo;

inline constexpr int ALERT_BEEP_INTERVAL_MS = 850;
inline constexpr int ALERT_BEEP_DURATION_MS = 10000;
inline constexpr int FIRST_PERIODIC_CHECK_DELAY_MS = 2500;
inline constexpr int UPDATE_NOTICE_MS = 10000;

class WindowTray : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // Parent of the shortcut, tray and timers; its icon, status bar and full screen.
    QMainWindow& window;
    CandleStore& store;
    const Clock& clock;
    // The owner's workers: once they are shut down no check starts.
    const BackgroundThreads& threads;
    // The Help menu and its Update action carry the badge (null: none built).
    QPointer<QMenu> help_menu;
    QPointer<QAction> update_action;
  };
  explicit WindowTray(Dependencies dependencies);
  ~WindowTray() override;

  static QIcon _make_red_dot_icon();
  void _set_update_badge(bool on);
  void _ensure_tray();
  void _play_price_alert_sound();
  // A fired price alert: the sound and the tray's message, or the status bar's without a tray.
  void show_price_alert(const std::string& title, const std::string& message);
  void _on_alert_beep_tick();
  void _notify_update_available(const UpdateInfo& info);
  void _on_silent_update_checked(const UpdateInfo& info);
  void _on_silent_update_failed(const std::string& error);
  void _silent_check_update();
  void _run_periodic_checks();
  // The public messages follow each periodic check: announced as due.
  void check_public_messages();
  void _show_update_failure_if_any();
  void _init_update_checker();
  void _toggle_fullscreen();
  // At close: the timer stops, a waiting message check is dropped, the
  // manager's check is stopped within the time-out.
  void shutdown(int timeout_ms);

  // The updater's manager replaces the base one; its answers come back queued.
  void set_update_manager(std::unique_ptr<UpdateManager> manager);
  UpdateManager* update_manager() const { return update_mgr_.get(); }
  void set_price_alert_sound_id(int sound_id) { price_alert_sound_id_ = sound_id; }

  QSystemTrayIcon* tray() const { return tray_; }
  QTimer* check_timer() const { return check_timer_; }
  QTimer* alert_beep_timer() const { return alert_beep_timer_; }
  bool pending_public_after_update() const { return pending_public_after_update_; }
  bool is_fullscreen() const { return is_fullscreen_; }
  qint64 alert_beep_end_ms() const { return alert_beep_end_ms_; }
  int alert_beep_mode() const { return alert_beep_mode_; }

  // ---- what tests hand in
  void set_site_base_provider(std::function<std::string()> provider) { site_base_ = std::move(provider); }
  // Plays one alert sound; the process-wide player when empty.
  void set_sound_player(std::function<void(int sound_id)> play, std::function<void()> stop) {
    play_sound_ = std::move(play);
    stop_sound_ = std::move(stop);
  }
  // Receives tray notices in place of the tray (title, text, milliseconds).
  void set_notice_sink(std::function<void(const QString&, const QString&, int)> sink) {
    notice_sink_ = std::move(sink);
  }
  // Shows the failed-update warning; a modal box when empty.
  void set_warning_presenter(std::function<void(const QString&, const QString&)> present) {
    warning_ = std::move(present);
  }

 signals:
  void public_messages_check_due();

 private:
  void play_once(int mode);
  void show_tray_message(const QString& title, const QString& text, int ms);
  void run_public_check_next_turn();

  Dependencies d_;
  QIcon update_badge_icon_;
  QSystemTrayIcon* tray_ = nullptr;  // a child of the window, lives as long as it
  std::unique_ptr<UpdateManager> update_mgr_;
  // Shared with the manager's callbacks, which may outlive a replaced manager.
  std::shared_ptr<bool> alive_;
  bool pending_public_after_update_ = false;
  QTimer* check_timer_ = nullptr;
  int price_alert_sound_id_ = 1;
  QTimer* alert_beep_timer_ = nullptr;
  qint64 alert_beep_end_ms_ = 0;
  int alert_beep_mode_ = 1;
  bool is_fullscreen_ = false;

  std::function<std::string()> site_base_;
  std::function<void(int)> play_sound_;
  std::function<void()> stop_sound_;
  std::function<void(const QString&, const QString&, int)> notice_sink_;
  std::function<void(const QString&, const QString&)> warning_;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
