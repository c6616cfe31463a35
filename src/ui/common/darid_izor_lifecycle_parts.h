#pragma once
// What the Darid-Izor connection lifecycle asks of the parts around it: the
// trade accounts' steps beside the selection and the session, the review-only
// mode of a risk-locked account, and the pollers that follow an activated
// account. Each is answered by its owner in the program (the trade
// accounts, the risk lock, the positions monitor). GUI thread.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class DaridIzorAccountSteps {
 public:
  virtual ~DaridIzorAccountSteps() = default;
  // The backend runtime of the selection given up: pollers, sockets, session.
  virtual void _clear_selected_trade_backend_runtime() = 0;
  virtual void set_server_statuses(const std::string& proxy, const std::string& mt) = 0;
  virtual void _show_trade_statuses() = 0;
  virtual void _refresh_selected_trade_account_symbol_ui() = 0;
  // The window's title for the record; answers the title label.
  virtual std::string _set_trade_account_window_title(const Json& record, std::string_view status,
                                                      std::string_view fallback_label,
                                                      std::string_view family) = 0;
  virtual void _sync_trade_accounts_menu_checks(std::string_view key) = 0;
  virtual void _reset_trade_history_runtime_state() = 0;
};

class DaridIzorReview {
 public:
  virtual ~DaridIzorReview() = default;
  // True when the account is locked: review-only is entered with the
  // message and the terminal is not opened.
  virtual bool enter_review_if_locked(long long account_id, const Json& record, const std::string& label,
                                      const std::string& message) = 0;
  virtual void _on_ward_haven_local_meta_activated(long long account_id) = 0;
};

class DaridIzorPollers {
 public:
  virtual ~DaridIzorPollers() = default;
  // The positions and quotes pollers of the account; a failure says why.
  virtual Result<bool> start_local_meta_pollers(long long account_id) = 0;
  virtual void start_live_trades_monitor() = 0;
};

}  // namespace vantrel
