/*
 * Runs the program from its arguments to its exit code: the self-test or an update run if asked
 * for, otherwise the store, the application, a server, a token and the main window, in that order.
 * A stage either lets the start go on or hands back an exit code that ends it. The splash spans
 * the stages and is closed by a failure, by the token dialog, or by the end of the workspace
 * restore. Much of the order serves lifetimes: the window, the application and the trade bridge
 * use the store, so they have to be gone or detached before it is.
 */
#include "bootstrap/widgets/app.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "auth/token_auth.h"
#include "bootstrap/default_symbols.h"
#include "bootstrap/display_zoom.h"
#include "bootstrap/gateway_ports.h"
#include "bootstrap/server_choice.h"
#include "bootstrap/startup_workers.h"
#include "bootstrap/widgets/runtime_selftest.h"
#include "bootstrap/widgets/startup_splash.h"
#include "bootstrap/widgets/test_hooks.h"
#include "core/async.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/graphics_settings.h"
#include "core/runtime_assets.h"
#include "core/settings.h"
#include "core/startup_diagnostics.h"
#include "core/value_rules.h"
#include "desktop_api/local_meta_consent.h"
#include "local_meta/engine.h"
#include "local_meta/forensics.h"
#include "platform/protected_secret.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/darid_izor.h"
#include "ui/main_window.h"
#include "ui/common/screen_diagnostics.h"
#include "ui/dialogs/token_dialog.h"
#include "update/update_runner.h"

namespace vantrel::bootstrap {

namespace app_cpp {

QStringList arguments_after_program(int argc, char** argv) {
  QStringList out;
  for (int i = 1; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
  return out;
}

void log_event(std::string_view event, const Json& fields = Json::object()) {
  (void)capture("startup log", [&] { startup_local_meta_log(event, fields); });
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
  // A message box needs an application. One is made here only when the failure came before the
  // start's own, as with a store that does not open, and it lives until the box is dismissed.
  std::unique_ptr<QApplication> own_app;
  if (!QApplication::instance()) own_app = std::make_unique<QApplication>(argc, argv);
  install_test_dialog_closer(*qApp);
  QMessageBox::critical(nullptr, QStringLiteral("Vantrel"),
                        what + QStringLiteral("\n\n") + QString::fromStdString(reason));
  return STARTUP_EXIT_FATAL;
}

// The saved token checked on the named worker while the GUI thread keeps its
// events turning; any failure, or no answer within twice the request's
// time-out, counts as not valid.
bool saved_token_is_valid(const std::string& token, const std::string& region) {
  QObject context;
  // Empty until an answer arrives, so an answer of false ends the wait below just as true does.
  std::optional<bool> valid;
  const std::string base = auth::auth_base_url_for_region(region);
  // The job holds copies of its strings because the worker may still be running after this
  // function has given up and returned.
  run_off_thread(
      &context, "startup token check",
      [base, token, region] {
        return auth::verify_token(base, token, STARTUP_TOKEN_TIMEOUT_S, region).valid;
      },
      [&valid](Result<bool> answer) { valid = answer.ok && answer.data; },
      [](std::function<void()> job) {
        start_released_worker(QStringLiteral("vantrel-token-verify"), std::move(job));
      });
  // 10.0 s times 2000 gives 20000 ms.
  const int wait_ms = static_cast<int>(STARTUP_TOKEN_TIMEOUT_S * 2000);
  wait_until([&valid] { return valid.has_value(); }, wait_ms, STARTUP_TOKEN_POLL_MS);
  return valid.value_or(false);
}

// Brings the workspace connection to one end, whichever comes first: the connection's answer, an
// attempt that did not start, or the deadline; each of them goes through finish. It is a child of
// the window and is deleted with it. The splash is borrowed, so its owner must keep it until the
// window is gone.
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
    // Armed before the attempt, so that an answer delivered during the call itself can already
    // stop it.
    safety_->start(STARTUP_DEADLINE_MS);
    // The callback may be kept until after the window has deleted this object; the guarded pointer
    // then reads null and the answer is dropped.
    QPointer<WorkspaceStartup> self(this);
    const Result<bool> started = capture("startup local meta restore", [&] {
      return window_.darid_izor()->begin_startup_local_meta_connection(
          std::function<void(bool, const std::string&)>([self](bool ok, const std::string& message) {
            if (self) self->finish(ok ? "local_meta_connected" : "local_meta_fallback", ok, message);
          }));
    });
    if (!started.ok) log_event("startup_local_meta_restore_exception", {{"error", started.error}});
    // With no attempt under way there is no callback to wait for, so the splash is finished here.
    // If the callback has already run inside the call, this does nothing.
    if (!started.ok || !started.data) finish("workspace_ready_without_local_meta", true, "");
  }

  void on_deadline() {
    (void)capture("startup deadline", [this] {
      DaridIzorLifecycle& lifecycle = *window_.darid_izor();
      // The current attempt is told that it timed out before the splash goes. The capture around
      // it lets finish run even if this throws.
      lifecycle._on_local_meta_connection_timeout(lifecycle.attempt_id());
    });
    finish("startup_deadline", false, "Workspace startup reached the 30-second Darid-Izor deadline.");
  }

  // At most once; a completion after the deadline changes nothing.
  void finish(const std::string& reason, bool ok, const std::string& message) {
    if (finished_) return;
    // Set before the log and splash calls, so a second completion that arrives during them is
    // ignored.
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
  QStringList candidates;
  if (is_packaged_build()) candidates << executable_dir() + QStringLiteral("/app.ico");
  candidates << QDir::current().filePath(QStringLiteral("app.ico"));
  if (auto shipped = resolve_packaged_asset({QStringLiteral("app.ico")})) candidates << *shipped;
  for (const QString& path : candidates) {
    // Only existence is tested: the first file found is used and the later places are not looked
    // at.
    if (QFileInfo(path).isFile()) return QIcon(path);
  }
  return {};
}

void _set_windows_app_id() {}

double _apply_display_zoom_env() {
  const Result<double> read = capture("startup ui scale", [] { return settings::get_ui_scale_factor(); });
  // A failed read, a NaN or an infinity gives 1.0, so only a finite number reaches Qt's scale
  // variables.
  const double scale = read.ok && std::isfinite(read.data) ? read.data : 1.0;
  return apply_display_zoom_env(scale);
}

bool _request_token_interactively(CandleStore& store, ConnectingSplash* splash, QApplication* app,
                                  const TokenDialogFactory& factory) {
  _close_startup_splash(splash, app);
  const Result<bool> accepted = capture("startup token dialog", [&] {
    // The dialog runs its own event loop here and is destroyed before the answer is used. A
    // factory that returns null counts as a refusal, as does an exception.
    std::unique_ptr<QDialog> dialog = factory ? factory(store) : std::make_unique<TokenDialog>(store);
    return dialog && dialog->exec() == QDialog::Accepted;
  });
  if (!accepted.ok) _close_startup_splash(splash, app);
  return accepted.ok && accepted.data;
}

namespace app_cpp {

// One start, in stages; a stage that ends the start answers its exit code.
class Startup {
 public:
  // The stages must run in the order startup_main calls them: app_ is null until
  // create_application, the splash is null until choose_server, and the token check relies on the
  // region which choose_server reads.
  Startup(int argc, char** argv, QStringList args, CandleStore& store)
      : argc_(argc), argv_(argv), args_(std::move(args)), store_(store) {}

  // Before the application exists: graphics and zoom.
  void prepare() {
    // Boot guard, graphics choice, GPU log housekeeping, arming the guard,
    // the runtime profile and the viewport mode, all before the application.
    const bool prepared = capture("startup graphics",
                                  [this] { (void)graphics_settings::prepare_graphics_start(store_, args_); });
    // When the preparation fails part-way, the charts are set to raster drawing through the
    // environment instead of being left with no choice made.
    if (!prepared) qputenv(graphics_settings::VIEWPORT_MODE_ENV, graphics_settings::VIEWPORT_RASTER);
    _set_windows_app_id();
    // Qt reads its scale variables while the application is being constructed, so a later call
    // would have no effect on this run.
    scale_ = _apply_display_zoom_env();
  }

  // The application, its look, the boot guard's clearing at quit.
  void create_application() {
    // This result goes only into the log entry below; the graphics preparation was given the
    // arguments itself.
    const bool safe_graphics = std::any_of(args_.begin(), args_.end(), [](const QString& arg) {
      return arg.trimmed().toLower() == QLatin1String(graphics_settings::SAFE_GRAPHICS_ARG);
    });
    app_ = std::make_unique<QApplication>(argc_, argv_);
    start_forensic_heartbeat();
    install_screen_diagnostics();
    log_event("startup_qapplication_created",
              {{"argument_count", std::max(0, argc_ - 1)}, {"safe_graphics_requested", safe_graphics}});
    app_->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app_->setProperty("uiScaleFactor", scale_);
    // Covers a run that quits before the delayed clearing in run_workspace has fired. Capturing
    // this is sound because the application is a member and cannot outlive it.
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, app_.get(), [this] { clear_boot_guard(); });
    icon_ = _load_app_icon();
    if (!icon_.isNull()) app_->setWindowIcon(icon_);
    install_test_dialog_closer(*app_);
  }

  // The splash and a reachable server; the region is read once for the
  // whole start.
  std::optional<int> choose_server() {
    region_ = auth::get_auth_region(store_);
    // The splash is created inside the capture too, so a splash that cannot be built ends in the
    // same box as a list with no reachable server.
    const Result<std::optional<std::string>> chosen = capture("startup server choice", [this] {
      splash_ = _create_connecting_splash(icon_, scale_);
      splash_->show();
      message(QStringLiteral("Connecting..."));
      ServerChoiceHooks hooks;
      hooks.show_message = [this](const QString& m) { message(m); };
      hooks.process_events = [this] { app_->processEvents(); };
      return choose_startup_server(region_, hooks);
    });
    // An empty optional means go on to the next stage; a value is the exit code.
    if (chosen.ok && chosen.data) return std::nullopt;
    _close_startup_splash(splash_.get(), app_.get());
    QMessageBox::critical(
        nullptr, QStringLiteral("Connection Error"),
        QStringLiteral("Unable to connect to any server.\n\n"
                       "Please check your internet connection or server settings and try again."));
    return end(STARTUP_EXIT_NO_SERVER);
  }

  // The saved token, checked; else the token dialog. Cancelled ends with 0.
  std::optional<int> authorise() {
    // A saved token of blanks only is trimmed to nothing and goes straight to the dialog, without
    // a request.
    const std::string token = trim(general_settings::get_desktop_token(store_));
    bool valid = false;
    if (!token.empty()) {
      message(QStringLiteral("Validating session..."));
      valid = saved_token_is_valid(token, region_);
    }
    // The dialog opens only when the saved token was missing or not accepted, because the right
    // side is skipped after a valid one.
    if (valid || _request_token_interactively(store_, splash_.get(), app_.get())) return std::nullopt;
    return end(0);
  }

  // The main window, shown, with the workspace restore and the boot guard's
  // clearing scheduled; then the event loop's code.
  int run_workspace() {
    message(QStringLiteral("Loading workspace..."));
    log_event("startup_workspace_construction_started");
    Result<std::unique_ptr<MainWindow>> built = capture("startup main window", [this] {
      return with_forensic_span("startup.main_window_construct", Json::object(),
                                [this] { return std::make_unique<MainWindow>(store_); });
    });
    // A null window without an error is treated as a failure as well.
    if (!built.ok || !built.data) {
      _close_startup_splash(splash_.get(), app_.get());
      const int code =
          fatal_startup_error(argc_, argv_, "startup_main_window_failed",
                              QStringLiteral("Vantrel could not build its main window."), built.error);
      store_.close();
      return code;
    }
    std::unique_ptr<MainWindow> window = std::move(built.data);
    log_event("startup_workspace_constructed");
    if (!icon_.isNull()) window->setWindowIcon(icon_);
    // Stops the window's threads while the window still exists. Qt calls slots in the order they
    // were connected, so at quit the forensics are stopped first, then the boot guard is cleared,
    // then this runs.
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, window.get(),
                     [w = window.get()] { w->background_threads().shutdown(SHUTDOWN_THREADS_TIMEOUT_MS); });

    window->showMaximized();
    forensic_heartbeat("workspace_ready");
    log_event("startup_main_window_shown");

    auto* startup = new WorkspaceStartup(*app_, *window, splash_.get());
    // A zero delay puts the restore into the first turn of the event loop, after the window has
    // been shown. With startup as the context, the call is dropped if that object is gone.
    QTimer::singleShot(0, startup, [startup] { startup->restore(); });
    // The window is the context, so the timer cannot fire after the window is destroyed and the
    // store closed.
    QTimer::singleShot(BOOT_GUARD_CLEAR_DELAY_MS, window.get(), [this] { clear_boot_guard(); });
    schedule_test_quit(*app_, window.get());

    const int code = app_->exec();
    // The window goes first because its WorkspaceStartup child still points at the splash, and
    // both go before end closes the store that the window was built on.
    window.reset();
    splash_.reset();
    return end(code);
  }

  QApplication& app() { return *app_; }

 private:
  // The GUI thread's sign of life for the stall watchdog, and the recorder's
  // bundle built when the application quits.
  void start_forensic_heartbeat() {
    forensic_heartbeat("qapplication_created");
    forensic_trace("qapplication_created");
    auto* beat = new QTimer(app_.get());
    // The beat comes from the GUI thread's own event loop, every 500 ms, so it falls silent
    // whenever that thread is blocked. That silence is what marks a stall.
    QObject::connect(beat, &QTimer::timeout, app_.get(), [] { forensic_heartbeat("qt_event_loop"); });
    beat->start(FORENSIC_HEARTBEAT_MS);
    QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, app_.get(),
                     [] { stop_local_meta_forensics(); });
  }

  void message(const QString& text) { _show_startup_message(splash_.get(), app_.get(), text); }
  void clear_boot_guard() { graphics_settings::boot_guard_clear(store_); }
  // The store closed and the released workers given their bounded wait.
  int end(int code) {
    store_.close();
    // The 6500 ms are one deadline shared by all the workers, not a time for each. The consent
    // worker can still run here because it was given the database path and not this store.
    wait_for_released_workers(SHUTDOWN_THREADS_TIMEOUT_MS);
    return code;
  }

  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // members declared ahead of app_.
  int argc_;
  char** argv_;
  QStringList args_;
  CandleStore& store_;
  // Members are destroyed in reverse order, so the icon and the splash go before the application
  // they need. Keep them declared after it.
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<ConnectingSplash> splash_;
  QIcon icon_;
  double scale_ = 1.0;
  std::string region_ = std::string(config::REGION_IRAN);
};

}  // namespace app_cpp

int startup_main(int argc, char** argv) {
  const QStringList args = app_cpp::arguments_after_program(argc, argv);
  // Counts only as the first argument. The update run ends here, before the store is opened or an
  // application created.
  if (!args.isEmpty() && args.front() == QLatin1String(update::APPLY_UPDATE_SWITCH)) {
    update::RunnerOptions runner;
    runner.program = update::running_program(argc > 0 ? argv[0] : nullptr);
    return update::run_from_cli(args, runner);
  }
  // First, so a hang anywhere later in the start is recorded.
  (void)capture("startup forensics", [] {
    (void)start_local_meta_forensics();
    forensic_heartbeat("bootstrap.main_enter");
    forensic_trace("bootstrap_main_enter");
  });
  apply_test_sites_file();
  install_broker_gateway_ports();
  (void)capture("startup runtime assets", [] { ensure_runtime_assets(); });

  auto opened = CandleStore::open();
  if (!opened.ok || !opened.data) {
    return app_cpp::fatal_startup_error(argc, argv, "startup_store_open_failed",
                                        QStringLiteral("Vantrel could not open its local database."),
                                        opened.error);
  }
  app_cpp::check_protection_key();
  install_local_meta_trade_bridge(*opened.data);
  // The bridge reads the store; it goes back to the default before the store does.
  struct BridgeReset {
    ~BridgeReset() { install_local_meta_bridge(nullptr); }
  } bridge_reset;
  // Declared last so that it is destroyed first on each return below: the application goes, then
  // the bridge is reset, then the store is released.
  app_cpp::Startup start(argc, argv, args, *opened.data);
  start.prepare();
  start.create_application();
  // The test asks whether there is a code, not whether it is nonzero, so the 0 of a cancelled
  // token dialog ends the start too.
  if (auto code = start.choose_server()) return *code;
  hold_splash_for_test(start.app());
  seed_default_symbols(*opened.data);
  if (auto code = start.authorise()) return *code;
  // Consent reports queued in an earlier run go out now, on a connection of
  // their own; the exit gives the worker its bounded wait.
  start_released_worker(QString::fromLatin1(CONSENT_REPORT_THREAD_NAME),
                        [path = opened.data->db_path()] { (void)flush_local_meta_consent_reports_at(path); });
  return start.run_workspace();
}

int run_entry_point(int argc, char** argv) {
  // The switch is accepted at any position and is looked for before anything else, so it wins even
  // over an update switch in first place.
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == RUNTIME_SELFTEST_SWITCH) return run_runtime_selftest();
  }
  // The last barrier: a failure that no stage has handled becomes exit code 1 instead of leaving
  // main as an exception.
  const Result<int> code = capture("startup", [&] { return startup_main(argc, argv); });
  return code.ok ? code.data : STARTUP_EXIT_FATAL;
}

}  // namespace vantrel::bootstrap
