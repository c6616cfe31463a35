#include "application/trading_runtime/account_status.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace account_status_test {

struct LabelCase {
  std::string (*format)(const Json&);
  Json record;
  const char* label;
};

TEST(AccountLabels, EachKindFallsBackAsItsRuleSays) {
  const LabelCase cases[] = {
      {format_trade_account_label, Json::object(), "- / -"},
      {format_trade_account_label, Json{{"display_name", "  "}, {"account_number", 9}}, "9 / -"},
      {format_trade_account_label, Json{{"login", "7"}, {"broker_server_name", "Srv"}}, "7 / Srv"},
      {format_trade_account_label, Json{{"display_name", "Mine"}, {"login", "7"}}, "Mine"},
      {format_demo_account_label, Json::object(), "Vantrel Demo"},
      {format_demo_account_label, Json{{"display_name", nullptr}, {"name", ""}}, "Vantrel Demo"},
      {format_demo_account_label, Json{{"account_no", " 77 "}}, "vTl-Demo-77"},
      {format_demo_account_label, Json{{"name", "Practice"}, {"account_no", "77"}}, "Practice"},
      {format_broker_account_label, Json{{"account_no", "12"}}, "12 / Broker"},
      {format_broker_account_label, Json{{"broker", "Acme"}}, "Acme"},
      {format_broker_account_label, Json{{"login", 12.0}, {"broker_name", "Acme"}}, "12 / Acme"},
      {format_local_meta_account_label,
       Json{{"account_number", "5001"}, {"terminal_path", "C:\\MT5\\terminal64.exe"}},
       "Darid-Izor 5001 / terminal64.exe"},
      {format_local_meta_account_label, Json{{"login", "5001"}, {"terminal_path", "D:\\Meta\\Term\\\\"}},
       "Darid-Izor 5001 / Term"},
      {format_local_meta_account_label, Json{{"account_no", 5001}}, "Darid-Izor 5001"},
      {format_local_meta_account_label, Json{{"terminal_path", "/opt/mt5/terminal64.exe"}}, "Darid-Izor"},
      {format_local_meta_account_label, Json{{"display_name", "Desk"}, {"account_number", "1"}}, "Desk"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(c.format(c.record), c.label) << c.record.dump();
}

TEST(AccountTitle, TypeLabels) {
  struct Case {
    const char* type;
    const char* family;
    const char* shown;
  };
  const Case cases[] = {
      {"live", "", "Real"},
      {"LIVE_ACCOUNT", "", "Real"},
      {"live/ECN", "", "Live (ECN)"},
      {"live\\ ", "", "Live"},
      {"real Pro-", "", "Real (Pro)"},
      {"demo/ecn", "", "Demo (ecn)"},
      {" Vantrel_Demo ", "", "Demo"},
      {"demo-account", "broker", "Demo"},
      {"broker_account", "", "Broker"},
      {"remote", "", "Remote"},
      {"Local MetaTrader", "", "Darid-Izor"},
      {"liveish", "", "liveish"},
      {"  ", "demo", "Demo"},
      {"", "Broker", "Broker"},
      {"", "remote", "Remote"},
      {"", "darid-izor", "Darid-Izor"},
      {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_account_type_for_title(c.type, c.family), c.shown) << c.type << " / " << c.family;
}

TEST(AccountTitle, TitleLabels) {
  struct Case {
    Json record;
    const char* fallback;
    const char* family;
    const char* label;
  };
  const Case cases[] = {
      {Json{{"account_number", "N"}, {"server_name", "S"}, {"account_type", "real"}}, "", "broker",
       "N / S / Real"},
      {Json{{"server", "S1"}, {"type", "demo"}}, "Main", "", "Main / S1 / Demo"},
      {Json::object(), "", "darid-izor", "Local MetaTrader / Darid-Izor"},
      {Json::object(), "", "", "Vantrel"},
      {Json(), " Fallback ", "", "Fallback"},
      {Json{{"login", "Live01"}, {"mt5_server", "live01"}}, "", "", "Live01"},
      {Json{{"account_no", "1001"}}, "Label", "demo", "1001 / Vantrel Demo / Demo"},
      {Json{{"login", "5"}, {"broker_name", "Acme"}}, "", "remote", "5 / Acme / Remote"},
      {Json{{"login", "5"}}, "", "broker", "5 / Broker Gateway / Broker"},
      // The record's own fields first, then its raw mapping.
      {Json{{"account_number", "  "}, {"raw", {{"account_number", "R1"}, {"manager_server", "RS"}}}}, "", "",
       "R1 / RS"},
      {Json{{"login", "Own"}, {"raw", {{"account_number", "R1"}}}}, "", "", "Own"},
      {Json{{"login", 12345}, {"server_name", "S"}, {"account_group", "live/ECN"}}, "", "broker",
       "12345 / S / Live (ECN)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_trade_account_title_label(c.record, c.fallback, c.family), c.label) << c.record.dump();

  EXPECT_EQ(trade_account_window_title("N / S", " Connected "), "N / S -> Connected");
  EXPECT_EQ(trade_account_window_title("N / S", "  "), "N / S");
  std::vector<std::string> parts{"Abc"};
  append_unique_title_part(parts, " abc ");
  append_unique_title_part(parts, "");
  append_unique_title_part(parts, " Def ");
  EXPECT_EQ(parts, (std::vector<std::string>{"Abc", "Def"}));
  EXPECT_EQ(account_title_field(Json(), {"login"}), "");
}

TEST(RemoteRuntimeStatus, NormalisedWordsAndVisualState) {
  struct Word {
    Json value;
    const char* word;
  };
  for (const Word& w :
       {Word{"Not Connected", "not_connected"}, Word{"  --Ready!! ", "ready"},
        Word{"not__logged   in", "not_logged_in"}, Word{"", ""}, Word{Json(), ""}, Word{Json(42), "42"}})
    EXPECT_EQ(normalize_remote_runtime_status(w.value), w.word) << w.value.dump();

  struct Visual {
    Json record;
    const char* state;
  };
  const Visual cases[] = {
      {Json{{"container_status", " Connection-Failed "}}, "container_disconnected"},
      {Json{{"remote_container_status", ""}, {"proxy_status", "Offline"}}, "container_disconnected"},
      {Json{{"proxy_status", "online"}, {"mt5_status", "Not Logged In"}}, "mt5_not_connected"},
      {Json{{"remote_container_status", "connected"}, {"mt5_binding_status", "binding missing"}},
       "mt5_not_connected"},
      {Json{{"proxy_status", "online"}, {"mt5_status", "ok"}}, ""},
      {Json{{"mt5_binding_status", "not_connected"}}, ""},
      {Json::object(), ""},
  };
  for (const Visual& c : cases)
    EXPECT_EQ(remote_account_runtime_visual_state(c.record), c.state) << c.record.dump();
}

TEST(RemoteRuntimeStatus, ConnectErrorsClassifyByTheFirstGroupThatMatches) {
  struct Case {
    Json error;
    const char* container;
    const char* mt5;
    const char* code;
  };
  const Case cases[] = {
      {"account_info request timed out", "connected", "not_connected", "MT5-BINDING-NOT-READY"},
      {"MT5 initialize failed", "connected", "not_connected", "MT5-BINDING-NOT-READY"},
      {"HTTP 401 Unauthorized", "not_ready", "unknown", "REMOTE-AUTH-NOT-READY"},
      {"[WinError 10061] No connection could be made", "disconnected", "unknown", "REMOTE-CONTAINER-OFFLINE"},
      {"Connection refused", "disconnected", "unknown", "REMOTE-CONTAINER-OFFLINE"},
      {"something odd", "unknown", "unknown", "REMOTE-CHECK-FAILED"},
      {Json(), "unknown", "unknown", "REMOTE-CHECK-FAILED"},
  };
  for (const Case& c : cases) {
    const RemoteConnectErrorClass got = classify_remote_connect_error(c.error);
    EXPECT_EQ(got.container_status, c.container) << c.error.dump();
    EXPECT_EQ(got.mt5_status, c.mt5) << c.error.dump();
    EXPECT_EQ(got.support_code, c.code) << c.error.dump();
  }
  EXPECT_EQ(remote_connect_error_notice(classify_remote_connect_error("timed out")),
            "The remote container is not reachable right now. Support code: REMOTE-CONTAINER-OFFLINE");

  EXPECT_EQ(broker_runtime_status_text(" Connected ", "CONNECTED"), "connected");
  EXPECT_EQ(broker_runtime_status_text("connected", "not_connected"), "not_connected");
  EXPECT_EQ(broker_runtime_status_text("disconnected", " "), "disconnected");
}

TEST(RemoteRuntimeStatus, NotConnectedTextsByTheSelectedKind) {
  const auto of = [](const char* key) {
    return remote_account_not_connected_message(parse_selected_trade_account_state(key));
  };
  EXPECT_EQ(of("darid-izor:local:2"),
            "Darid-Izor is not connected. Open Darid-Izor, run Test & Add, then select the account again.");
  EXPECT_EQ(
      of("broker:local:4"),
      "Broker gateway socket is not connected. Open Broker Account, run Test & Add, then select the account "
      "again.");
  for (const char* key : {"vantrel:remote:3", "vantrel:data-only"})
    EXPECT_EQ(of(key),
              "Remote account is not connected to MetaTrader. Open the Remote Accounts page on the website, "
              "set the "
              "account there, then refresh from site.");
}

TEST(TradeAccountsMenuReapply, TheFirstCaseThatFitsTheStoredSelection) {
  using R = TradeAccountsMenuReapply;
  constexpr TradeAccountGateFlags open{};
  constexpr TradeAccountGateFlags disabled{.remote_broker_disabled = true};
  constexpr TradeAccountGateFlags developing{.remote_under_development = true};
  struct Case {
    const char* stored;
    TradeAccountGateFlags flags;
    bool demo_listed;
    R action;
    const char* notify;
  };
  const Case cases[] = {
      {"broker:local:4", disabled, false, R::DataOnly, ""},
      {"vantrel:remote:3", disabled, false, R::DataOnly, ""},
      {"broker:local:4", open, false, R::Broker, ""},
      {"vantrel:data-only", open, true, R::DataOnly, ""},
      {"", open, true, R::DataOnly, ""},
      {"vantrel:demo:1001", disabled, true, R::Demo, ""},
      {"vantrel:demo:1001", open, false, R::DataOnly, ""},
      {"darid-izor:local:2", disabled, false, R::LocalMeta, ""},
      {"ruvo:not-implemented", open, false, R::RuvoPlaceholder, ""},
      {"vantrel:remote:0", open, false, R::DataOnly, ""},
      {"vantrel:remote:3", developing, false, R::DataOnly, "remote_under_development"},
      {"vantrel:remote:3", open, false, R::Remote, ""},
  };
  for (const Case& c : cases) {
    const TradeAccountsMenuReapplyPlan plan = trade_accounts_menu_reapply_plan(
        parse_selected_trade_account_state(c.stored), c.flags, c.demo_listed);
    EXPECT_EQ(plan.action, c.action) << c.stored;
    EXPECT_EQ(plan.notify, c.notify) << c.stored;
  }
}

}  // namespace account_status_test
}  // namespace vantrel
