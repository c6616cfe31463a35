#include "application/trading_runtime/account_connection.h"

#include "core/value_rules.h"
#include "trading/demo_engine.h"

namespace vantrel {

namespace {

bool owns_an_account(const SelectedTradeAccount& s) { return s.is_remote() || s.is_broker() || s.is_local_meta(); }

}  // namespace

AccountConnection::AccountConnection(QObject* parent) : QObject(parent) {}

SelectedTradeAccount AccountConnection::selection() const {
  std::lock_guard lock(mu_);
  return selection_;
}

void AccountConnection::set_selection(const SelectedTradeAccount& selection) {
  std::lock_guard lock(mu_);
  selection_ = selection;
}

long long AccountConnection::selected_local_id() const {
  std::lock_guard lock(mu_);
  return owns_an_account(selection_) ? selection_.local_account_id : 0;
}

void AccountConnection::set_session(Json session, std::string host, int port, long long account_id) {
  {
    std::lock_guard lock(mu_);
    session_ = std::move(session);
    host_ = std::move(host);
    port_ = port;
    account_id_ = account_id > 0 ? account_id : 0;
  }
  emit changed();
}

Json AccountConnection::session_value() const {
  std::lock_guard lock(mu_);
  return session_;
}

std::string AccountConnection::raw_host() const {
  std::lock_guard lock(mu_);
  return host_;
}

int AccountConnection::raw_port() const {
  std::lock_guard lock(mu_);
  return port_;
}

TradeConnectionContext AccountConnection::context() const {
  std::lock_guard lock(mu_);
  TradeConnectionContext context;
  context.host = host_;
  context.port = port_;
  context.session = session_.is_string() ? session_.get<std::string>() : std::string();
  context.account_id = account_id_;
  return context;
}

std::string AccountConnection::session() const {
  const Json value = session_value();
  return value.is_string() ? trim(value.get<std::string>()) : std::string();
}

std::string AccountConnection::host() const { return trim(raw_host()); }

int AccountConnection::port() const { return raw_port(); }

long long AccountConnection::account_id() const { return selected_local_id(); }

bool AccountConnection::connected() const {
  SelectedTradeAccount selection;
  std::string text;
  {
    std::lock_guard lock(mu_);
    selection = selection_;
    text = session_.is_string() ? session_.get<std::string>() : std::string();
  }
  if (owns_an_account(selection) && is_demo_session(text)) return false;
  return runtime_ && runtime_->runtime_connected();
}

}  // namespace vantrel
