#include "ui/main_window.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QThread>

#include "core/config.h"
#include "core/json.h"
#include "core/result.h"
#include "local_meta/storage.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"

namespace vantrel {

struct MainWindow::TrackedThread {
  QPointer<QThread> thread;
  std::function<void()> request_stop;
};

MainWindow::MainWindow(CandleStore& store, QWidget* parent) : QMainWindow(parent), store_(store) {
  setWindowTitle(QString::fromUtf8(config::APP_NAME));
  auto* placeholder = new QLabel(this);
  placeholder->setAlignment(Qt::AlignCenter);
  setCentralWidget(placeholder);
  statusBar()->showMessage(QStringLiteral("Ready"));
}

MainWindow::~MainWindow() {
  shutdown_background_threads(0);
}

void MainWindow::shutdown_background_threads(int timeout_ms) {
  if (shut_down_) return;
  shut_down_ = true;
  if (attempt_.connecting) _complete_local_meta_attempt(false, "Vantrel is shutting down.");
  for (auto& tracked : tracked_) {
    if (!tracked.thread) continue;
    // One thread that cannot be asked does not keep the others running.
    (void)capture("shutdown stop request", [&] {
      if (tracked.request_stop) {
        tracked.request_stop();
      } else {
        tracked.thread->requestInterruption();
        tracked.thread->quit();
      }
    });
  }
  QDeadlineTimer deadline(std::max(0, timeout_ms));
  for (auto& tracked : tracked_) {
    if (tracked.thread) tracked.thread->wait(deadline);
  }
  tracked_.clear();
}

bool MainWindow::begin_startup_local_meta_connection(LocalMetaCompletion completion) {
  const SelectedTradeAccount selection =
      parse_selected_trade_account_state(store_.get_state(STATE_KEY_SELECTED_TRADE_ACCOUNT));
  if (!selection.is_local_meta()) return false;

  attempt_ = LocalMetaAttempt{++local_meta_attempt_id_, true, std::move(completion)};
  if (selection.local_account_id <= 0) {
    _complete_local_meta_attempt(false, "The saved Darid-Izor account is not valid.");
  } else if (!store_.local_meta_accounts().get_account(Json(selection.local_account_id))) {
    _complete_local_meta_attempt(false, "The saved Darid-Izor account was not found.");
  } else {
    // The terminal bridge is not part of this build, so no connection
    // worker can start; the window opens in data-only mode.
    _complete_local_meta_attempt(
        false, "Darid-Izor is not available in this build; Vantrel opened in data-only mode.");
  }
  return true;
}

void MainWindow::_on_local_meta_connection_timeout(qint64 attempt_id) {
  if (attempt_id <= 0 || attempt_id != attempt_.id || !attempt_.connecting) return;
  const std::string error =
      "Darid-Izor connection timed out after " + std::to_string(LOCAL_META_CONNECT_DEADLINE_MS) + " ms.";
  statusBar()->showMessage(
      QStringLiteral("Darid-Izor timed out. Vantrel opened in data-only mode; select the account to retry."),
      12000);
  _complete_local_meta_attempt(false, error);
}

void MainWindow::_complete_local_meta_attempt(bool ok, const std::string& message) {
  if (!attempt_.connecting) return;
  attempt_.connecting = false;
  LocalMetaCompletion completion = std::move(attempt_.completion);
  attempt_.completion = nullptr;
  if (!completion) return;
  // The caller's handler failing does not undo the attempt's end.
  (void)capture("local meta completion", [&] { completion(ok, message); });
}

void MainWindow::track_background_thread(QThread* thread, std::function<void()> request_stop) {
  if (!thread) return;
  tracked_.push_back(TrackedThread{thread, std::move(request_stop)});
}

}  // namespace vantrel
