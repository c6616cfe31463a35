#pragma once
// What the accounts feature's parts need when a test builds them alone: the
// selection part on a real store (with its connection and a gateway of a
// window without session recovery), and the bare frame a sidebar dock is
// built in.
#include <QDockWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "application/trading_runtime/account_connection.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "trading/ports/trade_gateway.h"
#include "ui/accounts/sidebar_dock_host.h"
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

// A dark frame at scale 1 on the host widget, as the docks built alone stand in.
struct BareSidebarHost : SidebarDockHost {
  explicit BareSidebarHost(QWidget* host) : host(host) {}
  SidebarDockFrame build_sidebar_frame(const char*, const QString& title, const QString& object_name,
                                       const QString&) override {
    return bare_sidebar_frame(host, title, object_name);
  }
  QString sidebar_theme() const override { return QStringLiteral("dark"); }
  void apply_accounts_dock_theme(const QString&) override {}
  void apply_symbol_dock_theme(bool) override {}
  int scaled_dock_content_px(double base, int, int) const override { return static_cast<int>(base); }
  QWidget* host;
};

}  // namespace vantrel::test
