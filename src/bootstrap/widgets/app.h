#pragma once
// The start-up sequence: from the entry point to the running Qt event loop
// and back out, owning the process exit code.
//
// Exit codes: the self-test's 0, 2 or 3; the update runner's 0, 1 or 2;
// 2 when no server candidate is reachable; 0 when there is no valid token
// and the token dialog was cancelled; 1 when the store cannot be opened or
// the main window cannot be built; otherwise the event loop's code.
#include <QIcon>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QDialog;

namespace vantrel {
class CandleStore;
}

namespace vantrel::bootstrap {

class ConnectingSplash;

inline constexpr int STARTUP_EXIT_NO_SERVER = 2;
inline constexpr int STARTUP_EXIT_FATAL = 1;
inline constexpr double STARTUP_TOKEN_TIMEOUT_S = 10.0;
inline constexpr int STARTUP_TOKEN_POLL_MS = 30;
inline constexpr int STARTUP_DEADLINE_MS = 30000;
inline constexpr int BOOT_GUARD_CLEAR_DELAY_MS = 8000;
inline constexpr int SHUTDOWN_THREADS_TIMEOUT_MS = 6500;
inline constexpr int FORENSIC_HEARTBEAT_MS = 500;

// The entry point: the self-test when asked for anywhere, else startup_main.
int run_entry_point(int argc, char** argv);

// The sequence; the exit code.
int startup_main(int argc, char** argv);

using TokenDialogFactory = std::function<std::unique_ptr<QDialog>(CandleStore& store)>;
// Closes the splash, runs the token dialog modally; true only when accepted.
bool _request_token_interactively(CandleStore& store, ConnectingSplash* splash, QApplication* app,
                                  const TokenDialogFactory& factory = {});

// "app.ico" beside a packaged executable, in the working folder, or in the
// shipped assets; an empty icon when none exists.
QIcon _load_app_icon();
// Only on Windows; nothing here.
void _set_windows_app_id();
// The saved UI scale applied to Qt's scale variables; 1.0 when unreadable.
double _apply_display_zoom_env();

}  // namespace vantrel::bootstrap
