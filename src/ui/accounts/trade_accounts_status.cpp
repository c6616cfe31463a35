// The window title of the selected trade account, the runtime status of a
// remote or broker account in its cached record, and the refusal of trade
// commands on an account that has no live session.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>

#include "application/trading_runtime/account_status.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"

namespace vantrel {
namespace trade_accounts_status_cpp {

constexpr int NOT_CONNECTED_STATUS_MS = 12000;

bool status_on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace trade_accounts_status_cpp

using namespace trade_accounts_status_cpp;

// ---- window title

std::string TradeAccounts::_set_trade_account_window_title(const Json& record, std::string_view status,
                                                           std::string_view fallback_label,
                                                           std::string_view family) {
  const std::string label = format_trade_account_title_label(record, fallback_label, family);
  show_window_title(label, status);
  return label;
}

void TradeAccounts::show_window_title(const std::string& title_label, std::string_view state) {
  d_.owner.setWindowTitle(QString::fromStdString(trade_account_window_title(title_label, state)));
}

// ---- runtime status

void TradeAccounts::_update_remote_account_runtime_status(long long account_id, const std::string& container,
                                                          const std::string& mt5, const std::string& message,
                                                          std::string_view family_text) {
  if (account_id <= 0) return;
  const SelectedTradeAccount selection = selection_copy();
  std::string family = to_lower(trim(family_text));
  if (family.empty())
    family = selection.is_broker() && selection.local_account_id == account_id ? "broker" : "remote";
  bool changed = false;
  if (family == "broker") {
    changed = store_.update_broker_account_runtime_status(
        account_id, broker_runtime_status_text(container, mt5), trim(message));
  } else {
    // Only this record's four fields: a whole-list write would run every
    // other record through the normaliser and the token protection again.
    // An id the list lacks changes nothing.
    changed = store_.update_remote_account_runtime_status(
        account_id, normalize_remote_runtime_status(Json(container)),
        normalize_remote_runtime_status(Json(mt5)), trim(message), d_.clock.wall_ms() / 1000);
  }
  if (!changed) return;
  _refresh_trade_accounts_menu(false);
}

// ---- refusal of trade commands without a live session

bool TradeAccounts::_reject_remote_trade_without_mt5(long long account_id,
                                                     const std::optional<std::string>& session_override,
                                                     int status_ms) {
  const SelectedTradeAccount selection = selection_copy();
  if (!(selection.is_remote() || selection.is_broker()) || !selection.requires_proxy()) return false;
  std::string session;
  if (session_override) {
    session = trimmed(*session_override);
  } else {
    const Json installed = _mt5_proxy_session();
    session = installed.is_string() ? trimmed(installed.get<std::string>()) : std::string();
  }
  if (!session.empty() && !is_demo_session(session)) return false;
  const long long id = commands_->_resolve_proxy_mapping_account_id(account_id);
  const std::string message = commands_->_remote_account_not_connected_message();
  const int shown_ms = status_ms > 0 ? status_ms : NOT_CONNECTED_STATUS_MS;
  // The stale session goes at once, so the next command is refused the
  // same way even before the GUI thread has run the rest.
  set_session(Json(), std::string(), 0, 0);
  const auto settle = [this, id, message, shown_ms, had_session = !session.empty()] {
    (void)store_.set_state("mt5_proxy_session", "");
    _update_remote_account_runtime_status(id, "connected", "not_connected", message);
    set_connection_states(std::string(had_session ? "connected" : "disconnected"),
                          std::string("disconnected"));
    _show_status_message(message, shown_ms);
  };
  if (status_on_gui_thread()) {
    (void)guarded("_reject_remote_trade_without_mt5", settle);
  } else {
    on_gui("_reject_remote_trade_without_mt5", settle);
  }
  return true;
}

}  // namespace vantrel
