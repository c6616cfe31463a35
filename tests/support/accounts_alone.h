#pragma once
// What the accounts feature's parts need when a test builds them alone: the
// selection part on a real store (with its connection and a gateway of a
// window without session recovery), the bare frame a sidebar dock is built
// in, and a guard that only runs the step.
#include <QDockWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <string>

#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "trading/ports/trade_gateway.h"
#include "ui/accounts/account_connection.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/shell/sidebar.h"

namespace vantrel::test {

struct AloneSelection {
  explicit AloneSelection(CandleStore& store)
      : selection(TradeAccountSelection::Dependencies{store, connection, gateway, {selected, persisted}}) {}
  SelectedTradeAccount selected;
  SelectedTradeAccount persisted;
  AccountConnection connection;
  TradeGateway gateway;
  TradeAccountSelection selection;
};

inline SidebarDockFrame bare_sidebar_frame(QWidget* host, const QString& title, const QString& object_name) {
  SidebarDockFrame frame;
  frame.dock = new QDockWidget(title, host);
  frame.dock->setObjectName(object_name);
  frame.content = new QWidget(frame.dock);
  frame.layout = new QVBoxLayout(frame.content);
  return frame;
}

inline bool run_step(const std::string&, const std::function<void()>& step) {
  step();
  return true;
}

}  // namespace vantrel::test
