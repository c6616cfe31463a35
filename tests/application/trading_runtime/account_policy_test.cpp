#include <gtest/gtest.h>

#include "application/trading_runtime/account_policy.h"

namespace vantrel {
namespace account_policy_test {

constexpr TradeAccountGateFlags kOpen{};
constexpr TradeAccountGateFlags kDisabled{.remote_broker_disabled = true};
constexpr TradeAccountGateFlags kUnderDevelopment{.remote_under_development = true};
constexpr TradeAccountGateFlags kBoth{.remote_broker_disabled = true, .remote_under_development = true};

SelectedTradeAccount sel(const char* key) {
  return parse_selected_trade_account_state(key);
}

TEST(TradeAccountGate, ReleaseSwitchTurnsStoredRemoteAndBrokerKeysIntoDataOnly) {
  EXPECT_TRUE(TRADE_ACCOUNT_RELEASE_GATE.remote_broker_disabled);
  EXPECT_FALSE(TRADE_ACCOUNT_RELEASE_GATE.remote_under_development);

  for (const char* stored : {"broker:local:5", "vantrel:remote:3", "42"}) {
    SCOPED_TRACE(stored);
    const ResolvedTradeAccountState state =
        resolve_selected_trade_account_state(stored, TRADE_ACCOUNT_RELEASE_GATE);
    EXPECT_TRUE(state.selection.is_vantrel_data_only());
    EXPECT_EQ(state.selection.key, "vantrel:data-only");
    EXPECT_EQ(state.persisted_key, "vantrel:data-only");
    EXPECT_TRUE(state.should_persist);
    EXPECT_EQ(state.reason, "remote_broker_disabled");
  }
  for (const char* stored :
       {"darid-izor:local:2", "vantrel:demo:D1", "ruvo:not-implemented", "", "vantrel"}) {
    SCOPED_TRACE(stored);
    const ResolvedTradeAccountState state =
        resolve_selected_trade_account_state(stored, TRADE_ACCOUNT_RELEASE_GATE);
    EXPECT_EQ(state.selection.key, sel(stored).key);
    EXPECT_EQ(state.persisted_key, sel(stored).key);
    EXPECT_FALSE(state.should_persist);
    EXPECT_EQ(state.reason, "");
  }
  // Without the switch the stored account stays, in its canonical form.
  const ResolvedTradeAccountState kept = resolve_selected_trade_account_state("BROKER:local:05", kOpen);
  EXPECT_EQ(kept.persisted_key, "broker:local:5");
  EXPECT_FALSE(kept.should_persist);
}

TEST(TradeAccountGate, CanTrade) {
  EXPECT_FALSE(trade_account_can_trade(sel("vantrel:remote:3"), true, kDisabled));
  EXPECT_FALSE(trade_account_can_trade(sel("broker:local:5"), std::nullopt, kDisabled));
  EXPECT_TRUE(trade_account_can_trade(sel("broker:local:5"), std::nullopt, kOpen));
  EXPECT_TRUE(trade_account_can_trade(sel("vantrel:demo:1"), std::nullopt, kDisabled));
  EXPECT_FALSE(trade_account_can_trade(sel("vantrel:demo:1"), false, kDisabled));
  EXPECT_TRUE(trade_account_can_trade(sel("darid-izor:local:2"), true, kBoth));
  EXPECT_FALSE(trade_account_can_trade(sel("vantrel:data-only")));
  EXPECT_FALSE(trade_account_can_trade(sel("ruvo:not-implemented")));
}

TEST(TradeAccountGate, UnavailableMessages) {
  const std::string disabled = "Remote Account and Broker Account are temporarily disabled in this update.";
  struct Case {
    const char* key;
    TradeAccountGateFlags flags;
    std::string message;
  } cases[] = {
      {"vantrel:data-only", kBoth, "Trading is disabled in 'Only data from Vantrel servers' mode."},
      {"vantrel:demo:1", kBoth, "Vantrel Demo session is not ready."},
      {"broker:local:5", kDisabled, disabled},
      {"broker:local:5", kOpen,
       "Broker gateway socket is not connected. Test and select the Broker account again."},
      {"vantrel:remote:3", kBoth, disabled},
      {"vantrel:remote:3", kUnderDevelopment, "Remote Accounts are under development in this release."},
      {"vantrel:remote:3", kOpen, "Trading is not available for the selected account."},
      {"darid-izor:local:2", kBoth,
       "Darid-Izor is not connected. Test and select the Darid-Izor account again."},
      {"ruvo:not-implemented", kBoth,
       "Broker account setup is required. Add the Ruvo-Finance broker account from Trade Accounts."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selected_trade_account_unavailable_message(sel(c.key), c.flags), c.message) << c.key;
  }
  EXPECT_EQ(selected_trade_account_unavailable_message(sel("broker:local:5"), kDisabled, "Off."), "Off.");
  EXPECT_EQ(selected_trade_account_unavailable_message(sel("broker:local:5"), kDisabled, std::nullopt), "");
  EXPECT_EQ(selected_trade_account_unavailable_message(sel("vantrel:remote:3"), kUnderDevelopment,
                                                       std::nullopt, std::nullopt),
            "");
}

TEST(TradeAccountGate, DockSyncKey) {
  EXPECT_EQ(selection_key_for_account_dock_sync("", kDisabled), "vantrel:data-only");
  EXPECT_EQ(selection_key_for_account_dock_sync(" broker:local:05 ", kDisabled), "vantrel:data-only");
  EXPECT_EQ(selection_key_for_account_dock_sync(" broker:local:05 ", kOpen), "broker:local:5");
  EXPECT_EQ(selection_key_for_account_dock_sync("7", kDisabled), "vantrel:data-only");
  EXPECT_EQ(selection_key_for_account_dock_sync("7", kUnderDevelopment), "vantrel:remote:7");
  EXPECT_EQ(selection_key_for_account_dock_sync("Darid-Izor:local:2", kBoth), "darid-izor:local:2");
}

TEST(TradeAccountGate, SelectionAndManagerPlans) {
  struct Case {
    TradeAccountGatePlan plan;
    bool allowed;
    bool fallback;
    const char* notify;
  } cases[] = {
      {remote_trade_account_selection_plan(kBoth), false, true, "remote_broker_disabled"},
      {remote_trade_account_selection_plan(kUnderDevelopment), false, true, "remote_under_development"},
      {remote_trade_account_selection_plan(kOpen), true, false, ""},
      {broker_trade_account_selection_plan(kDisabled), false, true, "remote_broker_disabled"},
      {broker_trade_account_selection_plan(kUnderDevelopment), true, false, ""},
      {trade_accounts_manager_open_plan("", kDisabled), false, false, "remote_broker_disabled"},
      {trade_accounts_manager_open_plan(" Ruvo ", kDisabled), false, false, "remote_broker_disabled"},
      {trade_accounts_manager_open_plan("broker", kDisabled), false, false, "remote_broker_disabled"},
      {trade_accounts_manager_open_plan("demo", kBoth), true, false, ""},
      {trade_accounts_manager_open_plan("  ", kUnderDevelopment), false, false, "remote_under_development"},
      {trade_accounts_manager_open_plan("broker", kUnderDevelopment), true, false, ""},
      {trade_accounts_manager_open_plan("remote", kOpen), true, false, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(c.plan.allowed, c.allowed) << i;
    EXPECT_EQ(c.plan.fallback_to_vantrel, c.fallback) << i;
    EXPECT_EQ(c.plan.notify, c.notify) << i;
  }
}

TEST(TradeAccountGate, DockItems) {
  struct Case {
    const char* kind;
    bool open, disabled, under_development;
  } cases[] = {
      {"manage-remote", true, false, false}, {" REMOTE-ACCOUNT ", true, false, false},
      {"manage-broker", true, false, true},  {"Broker-Account", true, false, true},
      {"demo-account", true, true, true},    {"", true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trade_accounts_dock_item_enabled(c.kind, kOpen), c.open) << c.kind;
    EXPECT_EQ(trade_accounts_dock_item_enabled(c.kind, kDisabled), c.disabled) << c.kind;
    EXPECT_EQ(trade_accounts_dock_item_enabled(c.kind, kUnderDevelopment), c.under_development) << c.kind;
  }
}

}  // namespace account_policy_test
}  // namespace vantrel
