#pragma once
// The real window of the trade-accounts fixture with EURUSD and XAUUSD in
// its catalog and this data folder's demo broker behind the demo account
// 1001, and the trade lines one chart view holds.
#include <QString>

#include <map>
#include <memory>
#include <string>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/demo_quotes.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"

namespace vantrel::test {

inline constexpr const char* DEMO_ACCOUNT_KEY = "trade-account:vantrel:demo:1001";
inline const RelayCommandRunner::Endpoint DEMO_ENDPOINT{"demo-local", 1, "demo:1001"};

struct DemoTradeWindowFixture : TradeAccountsWindowFixture {
  void SetUp() override {
    TradeAccountsWindowFixture::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}, {"XAUUSD", Json::object()}}).ok);
    // The demo broker of this test's data folder, whatever an earlier test opened.
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
  }
  void TearDown() override {
    TradeAccountsWindowFixture::TearDown();
    _install_repo(nullptr);
  }
  // The demo account selected, its EURUSD quoted.
  void demo_on() {
    window->trade_accounts()._select_trade_account_demo("1001");
    quote_demo_eurusd();
  }
  Json demo_positions() {
    const Result<Json> rows =
        window->trade_accounts().commands()._proxy_positions_list_blocking(DEMO_ENDPOINT, "EURUSD");
    return rows.ok && rows.data.is_array() ? rows.data : Json::array();
  }
  // The position lines the panel's chart view holds, by id.
  std::map<std::string, Json> lines() const {
    std::map<std::string, Json> out;
    const Json held =
        parse_json(panel->view()->export_trade_positions_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array())) out[shape.value("id", "")] = shape;
    return out;
  }
  static std::string line_id(const std::string& account_key, long long ticket) {
    return "trade-" + trade_rays::uid_slug(trade_rays::make_uid(account_key, Json(ticket)));
  }

  ChartPanel* panel = nullptr;
};

}  // namespace vantrel::test
