#include "bootstrap/widgets/app.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>

#include "auth/token_auth.h"
#include "bootstrap/default_symbols.h"
#include "bootstrap/display_zoom.h"
#include "bootstrap/server_choice.h"
#include "bootstrap/startup_workers.h"
#include "bootstrap/widgets/runtime_selftest.h"
#include "bootstrap/widgets/startup_splash.h"
#include "bootstrap/widgets/test_hooks.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/graphics_settings.h"
#include "core/runtime_assets.h"
#include "core/settings.h"
#include "core/startup_diagnostics.h"
#include "core/value_rules.h"
#include "platform/protected_secret.h"
#include "storage/sqlite_store.h"
#include "ui/main_window.h"
#include "ui/screen_diagnostics.h"
#include "ui/token_dialog.h"
#include "update/update_runner.h"

namespace vantrel::bootstrap {

namespace app_cpp {

QStringList arguments_after_program(int argc, char** argv) {
  QStringList out;
  for (int i = 1; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
  return out;
}

void log_event(std::string_view event, const Json& fields = Json::object()) {
  try {
    startup_local_meta_log(event, fields);
  } catch (...) {
  }
}

// A damaged key is replaced now rather than when a token is saved, and the
// log says that what was protected under it is gone.
void check_protection_key() {
  const platform::ProtectionKeyCheck key = platform::ensure_protection_key();
  if (!key.moved_to.isEmpty())
    log_event("startup_secret_key_replaced",
              {{"moved_to", key.moved_to.toStdString()},
               {"message",
                "The key for protected secrets was damaged; secrets saved under it could not be "
                "read and must be entered again."}});
  if (!key.usable) log_event("startup_secret_key_unusable", {{"error", key.error}});
}

// A start that cannot go on says why, in a box and in the start-up log.
int fatal_startup_error(int argc, char** argv, std::string_view event, const QString& what,
                        const std::string& reason) {
  log_event(event, {{"error", reason}});
  std::unique_ptr<QApplication> own_app;
  if (!QApplication::instance()) own_app = std::make_unique<QApplication>(argc, argv);
  install_test_dialog_closer(*qApp);
  QMessageBox::critical(nullptr, QStringLiteral("Vantrel"),
                        what + QStringLiteral("\n\n") + QString::fromStdString(reason));
  return STARTUP_EXIT_FATAL;
}

void close_store(CandleStore& store) {
  try {
    store.close();
  } catch (...) {
  }
}

// The saved token checked on one worker while the GUI thread keeps its
// events turning; any failure counts as not valid.
bool saved_token_is_valid(const std::string& token, const std::string& region, QApplication& app) {
  struct Shared {
    std::atomic<bool> done = false;
    std::atomic<bool> valid = false;
  };
  auto shared = std::make_shared<Shared>();
  const std::string base = auth::auth_base_url_for_region(region);
  start_released_worker(QStringLiteral("vantrel-token-verify"), [shared, base, token, region] {
    try {
      shared->valid = auth::verify_token(base, token, STARTUP_TOKEN_TIMEOUT_S, region).valid;
    } catch (...) {
      shared->valid = false;
    }
    shared->done = true;
  });
  while (!shared->done) {
    app.processEvents();
    QThread::msleep(STARTUP_TOKEN_POLL_MS);
  }
  return shared->valid;
}

class WorkspaceStartup : public QObject {
 public:
  WorkspaceStartup(QApplication& app, MainWindow& window, ConnectingSplash* splash)
      : QObject(&window), app_(app), window_(window), splash_(splash) {
    safety_ = new QTimer(&window);
    safety_->setSingleShot(true);
    connect(safety_, &QTimer::timeout, this, [this] { on_deadline(); });
  }

  void restore() {
    if (finished_) return;
    safety_->start(STARTUP_DEADLINE_MS);
    bool started = false;
    QPointer<WorkspaceStartup> self(this);
    try {
      started = window_.begin_startup_local_meta_connection([self](bool ok, const std::string& message) {
        if (self) self->finish(ok ? "local_meta_connected" : "local_meta_fallback", ok, message);
      });
    } catch (const std::exception& e) {
      log_event("startup_local_meta_restore_exception", {{"error", std::string(e.what())}});
      started = false;
    } catch (...) {
      log_event("startup_local_meta_restore_exception", {{"error", "unknown error"}});
      started = false;
    }
    if (!started) finish("workspace_ready_without_local_meta", true, "");
  }

  void on_deadline() {
    try {
      window_._on_local_meta_connection_timeout(window_._local_meta_connect_attempt_id());
    } catch (...) {
    }
    finish("startup_deadline", false, "Workspace startup reached the 30-second Darid-Izor deadline.");
  }

  // At most once; a completion after the deadline changes nothing.
  void finish(const std::string& reason, bool ok, const std::string& message) {
    if (finished_) return;
    finished_ = true;
    safety_->stop();
    log_event("startup_splash_finished", {{"reason", reason}, {"local_meta_ok", ok}, {"message", message}});
    _finish_startup_splash(splash_, &window_, &app_);
  }

 private:
  QApplication& app_;
  MainWindow& window_;
  ConnectingSplash* splash_;
  QTimer* safety_ = nullptr;
  bool finished_ = false;
};

}  // namespace app_cpp

QIcon _load_app_icon() {
  try {
    QStringList candidates;
    if (is_packaged_build()) candidates << executable_dir() + QStringLiteral("/app.ico");
    candidates << QDir::current().filePath(QStringLiteral("app.ico"));
    if (auto shipped = resolve_packaged_asset({QStringLiteral("app.ico")})) candidates << *shipped;
    for (const QString& path : candidates) {
      if (QFileInfo(path).isFile()) return QIcon(path);
    }
  } catch (...) {
  }
  return {};
}

void _set_windows_app_id() {}

double _apply_display_zoom_env() {
  double scale = 1.0;
  try {
    scale = settings::get_ui_scale_factor();
  } catch (...) {
    scale = 1.0;
  }
  if (!std::isfinite(scale)) scale = 1.0;
  return apply_display_zoom_env(scale);
}

bool _request_token_interactively(CandleStore& store, ConnectingSplash* splash, QApplication* app,
                                  const TokenDialogFactory& factory) {
  _close_startup_splash(splash, app);
  try {
    std::unique_ptr<QDialog> dialog = factory ? factory(store) : std::make_unique<TokenDialog>(store);
    if (!dialog) return false;
    return dialog->exec() == QDialog::Accepted;
  } catch (...) {
    _close_startup_splash(splash, app);
    return false;
  }
}

int startup_main(int argc, char** argv) {
  namespace a = app_cpp;
  const QStringList args = a::arguments_after_program(argc, argv);
  if (!args.isEmpty() && args.front() == QLatin1String(update::APPLY_UPDATE_SWITCH)) {
    return update::run_from_cli(args);
  }
  apply_test_sites_file();

  try {
    ensure_runtime_assets();
  } catch (...) {
  }

  auto opened = CandleStore::open();
  if (!opened.ok || !opened.data) {
    return a::fatal_startup_error(argc, argv, "startup_store_open_failed",
                                  QStringLiteral("Vantrel could not open its local database."), opened.error);
  }
  CandleStore& store = *opened.data;
  a::check_protection_key();

  const bool safe_graphics = std::any_of(args.begin(), args.end(), [](const QString& arg) {
    return arg.trimmed().toLower() == QLatin1String(graphics_settings::SAFE_GRAPHICS_ARG);
  });
  // Boot guard, graphics choice, GPU log housekeeping, arming the guard,
  // the runtime profile and the viewport mode, all before the application.
  try {
    graphics_settings::prepare_graphics_start(store, args);
  } catch (...) {
    qputenv(graphics_settings::VIEWPORT_MODE_ENV, graphics_settings::VIEWPORT_RASTER);
  }
  _set_windows_app_id();
  const double scale = _apply_display_zoom_env();

  QApplication app(argc, argv);
  install_screen_diagnostics();
  a::log_event("startup_qapplication_created",
               {{"argument_count", std::max(0, argc - 1)}, {"safe_graphics_requested", safe_graphics}});
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  app.setProperty("uiScaleFactor", scale);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&store] {
    try {
      graphics_settings::boot_guard_clear(store);
    } catch (...) {
    }
  });
  const QIcon icon = _load_app_icon();
  if (!icon.isNull()) app.setWindowIcon(icon);
  install_test_dialog_closer(app);

  std::unique_ptr<ConnectingSplash> splash;
  std::optional<std::string> chosen;
  try {
    splash = _create_connecting_splash(icon, scale);
    splash->show();
    _show_startup_message(splash.get(), &app, QStringLiteral("Connecting..."));
    std::string region = std::string(config::REGION_IRAN);
    try {
      region = auth::get_auth_region(store);
    } catch (...) {
    }
    ServerChoiceHooks hooks;
    hooks.show_message = [&](const QString& m) { _show_startup_message(splash.get(), &app, m); };
    hooks.process_events = [&app] { app.processEvents(); };
    chosen = choose_startup_server(region, hooks);
  } catch (...) {
    chosen.reset();
  }
  if (!chosen) {
    _close_startup_splash(splash.get(), &app);
    QMessageBox::critical(
        nullptr, QStringLiteral("Connection Error"),
        QStringLiteral("Unable to connect to any server.\n\n"
                       "Please check your internet connection or server settings and try again."));
    a::close_store(store);
    wait_for_released_workers(SHUTDOWN_THREADS_TIMEOUT_MS);
    return STARTUP_EXIT_NO_SERVER;
  }

  hold_splash_for_test(app);

  seed_default_symbols(store);

  std::string token;
  std::string region = std::string(config::REGION_IRAN);
  try {
    token = trim(general_settings::get_desktop_token(store));
  } catch (...) {
    token.clear();
  }
  try {
    region = auth::get_auth_region(store);
  } catch (...) {
  }
  bool valid = false;
  if (!token.empty()) {
    _show_startup_message(splash.get(), &app, QStringLiteral("Validating session..."));
    try {
      valid = a::saved_token_is_valid(token, region, app);
    } catch (...) {
      valid = false;
    }
  }
  if (!valid && !_request_token_interactively(store, splash.get(), &app)) {
    a::close_store(store);
    wait_for_released_workers(SHUTDOWN_THREADS_TIMEOUT_MS);
    return 0;
  }

  _show_startup_message(splash.get(), &app, QStringLiteral("Loading workspace..."));
  a::log_event("startup_workspace_construction_started");
  std::unique_ptr<MainWindow> window;
  std::string window_error;
  try {
    window = std::make_unique<MainWindow>(store);
  } catch (const std::exception& e) {
    window_error = e.what();
  } catch (...) {
    window_error = "unknown error";
  }
  if (!window) {
    _close_startup_splash(splash.get(), &app);
    const int code =
        a::fatal_startup_error(argc, argv, "startup_main_window_failed",
                               QStringLiteral("Vantrel could not build its main window."), window_error);
    a::close_store(store);
    return code;
  }
  a::log_event("startup_workspace_constructed");
  if (!icon.isNull()) window->setWindowIcon(icon);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, window.get(),
                   [w = window.get()] { w->shutdown_background_threads(SHUTDOWN_THREADS_TIMEOUT_MS); });

  window->showMaximized();
  a::log_event("startup_main_window_shown");

  auto* startup = new a::WorkspaceStartup(app, *window, splash.get());
  QTimer::singleShot(0, startup, [startup] { startup->restore(); });
  QTimer::singleShot(BOOT_GUARD_CLEAR_DELAY_MS, window.get(), [&store] {
    try {
      graphics_settings::boot_guard_clear(store);
    } catch (...) {
    }
  });
  schedule_test_quit(app, window.get());

  const int code = app.exec();
  window.reset();
  splash.reset();
  a::close_store(store);
  wait_for_released_workers(SHUTDOWN_THREADS_TIMEOUT_MS);
  return code;
}

int run_entry_point(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == RUNTIME_SELFTEST_SWITCH) return run_runtime_selftest();
  }
  try {
    return startup_main(argc, argv);
  } catch (...) {
    return STARTUP_EXIT_FATAL;
  }
}

}  // namespace vantrel::bootstrap
