// The relay commands against the loopback relay's TCP and HTTP forms: what
// each command sends, how its reply is decoded, and the demo broker
// answering demo sessions without any traffic.
#include "application/trading_runtime/relay_trade_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/field_rules.h"
#include "support/loopback_relay.h"
#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace relay_trade_commands_test {

using relay::RelayEndpoint;
using test::LoopbackRelay;
using test::LoopbackRelayReply;

Json parsed(const std::string& text) { return Json::parse(text, nullptr, false); }

class RelayCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(relay.listening()); }

  RelayEndpoint tcp(const std::string& session = "s1::tok") const {
    return {relay.host(), static_cast<int>(relay.port()), session};
  }
  RelayEndpoint http(const std::string& session = "s1::tok") { return {relay.http_url(), 0, session}; }

  // The requests the relay saw over the transport, parsed.
  std::vector<Json> sent(bool over_http) {
    std::vector<Json> out;
    if (over_http) {
      for (const auto& request : relay.http().requests()) out.push_back(parsed(request.body));
    } else {
      for (const auto& request : relay.requests()) out.push_back(request.json);
    }
    return out;
  }

  LoopbackRelay relay;
};

using Command = std::function<Result<Json>(const RelayEndpoint&)>;

// Every command's fields over both transports; `absent` keys must not be sent.
TEST_F(RelayCommands, EachCommandSendsItsFieldsOverTcpAndHttp) {
  struct Case {
    const char* cmd;
    Command run;
    Json fields;
    std::vector<const char*> absent;
  };
  relay::MagicPositionRequest magic;
  magic.symbol = " xauusd ";
  magic.side = " Sell ";
  magic.risk_amount = "25";
  magic.stop_loss = 2050.5;
  magic.client_tag = "tag-1";
  const Case cases[] = {
      {"order.create",
       [](const RelayEndpoint& at) { return relay::order_create(at, " eurusd ", " BUY ", 0.1, {}, 1.09, {}, "   "); },
       {{"symbol", "EURUSD"},
        {"order_type", "buy"},
        {"volume", 0.1},
        {"deviation", 20},
        {"magic", 2026},
        {"comment", "Vantrel-classic"},
        {"fastExecute", true},
        {"sl", 1.09}},
       {"tp", "price"}},
      {"order.create",
       [](const RelayEndpoint& at) {
         return relay::order_create(at, "EURUSD", "buy_limit", 0.2, 1.05, 1.04, 1.08, " mine ");
       },
       {{"order_type", "buy_limit"}, {"price", 1.05}, {"sl", 1.04}, {"tp", 1.08}, {"comment", "mine"}},
       {"fastExecute"}},
      {"position.create.magic",
       [&magic](const RelayEndpoint& at) { return relay::position_create_magic(at, magic); },
       {{"symbol", "XAUUSD"},
        {"side", "sell"},
        {"risk_amount", 25.0},
        {"sl", 2050.5},
        {"stopLoss", 2050.5},
        {"default_tp_enabled", false},
        {"default_tp_r", 0.0},
        {"min_lot_loss_cap_pct", 50.0},
        {"lot_002_upgrade_cap_pct", 50.0},
        {"boost_pct", 0.0},
        {"source", "magic"},
        {"magic", 2026},
        {"fastExecute", true},
        {"comment", "Vantrel-magic"},
        {"client_tag", "tag-1"}},
       {}},
      {"order.modify",
       [](const RelayEndpoint& at) { return relay::pending_order_modify(at, 55, std::nullopt, 1.2, {}, {}); },
       {{"order", 55}, {"price", 1.2}, {"sl", nullptr}, {"tp", nullptr}},
       {"symbol"}},
      {"order.cancel",
       [](const RelayEndpoint& at) { return relay::pending_order_cancel(at, 56, std::string(" gbpusd")); },
       {{"order", 56}, {"symbol", "GBPUSD"}},
       {}},
      {"positions.list", [](const RelayEndpoint& at) { return relay::positions_list(at, " "); }, Json::object(),
       {"symbol"}},
      {"orders.pending", [](const RelayEndpoint& at) { return relay::pending_orders_list(at, "eurusd"); },
       {{"symbol", "EURUSD"}},
       {}},
      {"history.get",
       [](const RelayEndpoint& at) { return relay::history_get(at, " ", 1700000000, " 2024-01-02 ", ""); },
       {{"mode", "deals"}, {"from", 1700000000}, {"to", "2024-01-02"}},
       {"symbol"}},
      {"symbol.tick", [](const RelayEndpoint& at) { return relay::symbol_tick(at, "btcusd"); },
       {{"symbol", "BTCUSD"}},
       {}},
      {"broker.time", [](const RelayEndpoint& at) { return relay::broker_time(at, false); }, Json::object(),
       {"force"}},
      {"broker.time", [](const RelayEndpoint& at) { return relay::broker_time(at, true); }, {{"force", true}}, {}},
      {"symbol.info", [](const RelayEndpoint& at) { return relay::proxy_symbol_info_blocking(at, "usdjpy"); },
       {{"symbol", "USDJPY"}},
       {}},
      {"symbol.costs", [](const RelayEndpoint& at) { return relay::symbol_costs(at, "EURUSD", 0); },
       {{"symbol", "EURUSD"}, {"lot", 1.0}, {"lookback_days", 30}, {"max_deals", 5000}},
       {}},
      {"account.info", [](const RelayEndpoint& at) { return relay::account_info(at); }, Json::object(), {}},
      {"position.modify",
       [](const RelayEndpoint& at) { return relay::position_modify(at, 77, std::string("eurusd"), 0.0, {}); },
       {{"position", 77}, {"symbol", "EURUSD"}, {"sl", 0.0}},
       {"tp"}},
      {"position.close",
       [](const RelayEndpoint& at) {
         return relay::position_close(at, 78, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
       },
       {{"position", 78}, {"deviation", 20}, {"magic", 2026}, {"comment", "vantrel-kelm-close"}},
       {"volume", "side", "position_side", "positionSide", "position_volume", "fastExecute", "symbol"}},
      {"position.close",
       [](const RelayEndpoint& at) {
         return relay::position_close(at, 79, std::string("EURUSD"), 0.1, std::string("sell"), -0.3);
       },
       {{"volume", 0.1},
        {"side", "sell"},
        {"position_side", "sell"},
        {"positionSide", "sell"},
        {"position_volume", 0.3},
        {"fastExecute", true}},
       {}},
  };
  const std::regex request_id("[0-9a-f]{32}");
  for (const bool over_http : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cmd) + (over_http ? " over HTTP " : " over TCP ") + c.fields.dump());
      const std::size_t before = sent(over_http).size();
      (void)c.run(over_http ? http() : tcp());
      const std::vector<Json> requests = sent(over_http);
      ASSERT_EQ(requests.size(), before + 1);
      const Json& request = requests.back();
      EXPECT_EQ(request.value("cmd", ""), c.cmd);
      EXPECT_EQ(request.value("session", ""), "s1");
      EXPECT_EQ(request.value("token", ""), "tok");
      EXPECT_TRUE(std::regex_match(request.value("id", ""), request_id));
      const bool creates = std::string(c.cmd) == "order.create" || std::string(c.cmd) == "position.create.magic";
      EXPECT_EQ(request.contains("clientRequestId"), creates);
      if (creates) { EXPECT_EQ(request["clientRequestId"], request["id"]); }
      for (auto it = c.fields.begin(); it != c.fields.end(); ++it) {
        ASSERT_TRUE(request.contains(it.key())) << it.key();
        EXPECT_EQ(request.at(it.key()), it.value()) << it.key();
      }
      for (const char* key : c.absent) EXPECT_FALSE(request.contains(key)) << key;
    }
  }
}

TEST_F(RelayCommands, ArgumentChecksAnswerUnsent) {
  struct Case {
    const char* name;
    Command run;
    const char* error;
  };
  relay::MagicPositionRequest magic;
  magic.symbol = "EURUSD";
  magic.side = "buy";
  magic.risk_amount = "ten";
  magic.stop_loss = 1.09;
  relay::MagicPositionRequest sideless = magic;
  sideless.side = "long";
  relay::MagicPositionRequest stopless = magic;
  stopless.risk_amount = 10;
  stopless.stop_loss = -1;
  const Case cases[] = {
      {"order without symbol", [](const RelayEndpoint& at) { return relay::order_create(at, " ", "buy", 0.1); },
       "symbol is required"},
      {"tick without symbol", [](const RelayEndpoint& at) { return relay::symbol_tick(at, ""); },
       "symbol is required"},
      {"costs without symbol", [](const RelayEndpoint& at) { return relay::symbol_costs(at, " "); },
       "symbol is required"},
      {"info without symbol", [](const RelayEndpoint& at) { return relay::proxy_symbol_info_blocking(at, ""); },
       "symbol is required"},
      {"magic with a long side",
       [&sideless](const RelayEndpoint& at) { return relay::position_create_magic(at, sideless); },
       "side is required"},
      {"magic with unreadable risk", [&magic](const RelayEndpoint& at) { return relay::position_create_magic(at, magic); },
       "risk amount is required"},
      {"magic with a negative stop",
       [&stopless](const RelayEndpoint& at) { return relay::position_create_magic(at, stopless); },
       "stop loss is required"},
      {"modify of ticket 0",
       [](const RelayEndpoint& at) { return relay::pending_order_modify(at, 0, std::nullopt, 1.0, {}, {}); },
       "order ticket is required"},
      {"cancel of a text ticket",
       [](const RelayEndpoint& at) {
         return relay::pending_order_cancel(at, positive_id(Json("abc")).value_or(0), std::nullopt);
       },
       "order ticket is required"},
      {"tick without a session", [this](const RelayEndpoint&) { return relay::symbol_tick(tcp("  "), ""); },
       "not connected"},
      {"close on a token alone",
       [this](const RelayEndpoint&) {
         return relay::position_close(tcp("::tok"), 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
       },
       "not connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Json> answer = c.run(tcp());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
    EXPECT_EQ(answer.data, Json::object());
  }
  EXPECT_EQ(relay.connection_count(), 0);
}

// Order results and trade results: the return-code rule, a null result and
// a reply member of the wrong kind.
TEST_F(RelayCommands, TradeRepliesFollowTheReturnCodeRule) {
  struct Case {
    const char* name;
    Json reply;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"done", {{"ok", true}, {"data", {{"result", {{"retcode", 10009}, {"order", 5}}}}}}, true, ""},
      {"placed", {{"ok", true}, {"data", {{"result", {{"retcode", 10008}}}}}}, true, ""},
      {"refused with a comment",
       {{"ok", true}, {"data", {{"result", {{"retcode", 10019}, {"comment", "No money"}}}}}}, false, "No money"},
      {"refused with comment2 only",
       {{"ok", true}, {"data", {{"result", {{"retcode", 10019}, {"comment2", " margin "}}}}}}, false,
       "margin"},
      {"refused without a comment", {{"ok", true}, {"data", {{"result", {{"retcode", 10006}}}}}}, false,
       "trade failed (retcode=10006)"},
      {"a text retcode", {{"ok", true}, {"data", {{"result", {{"retcode", "REQUOTE"}}}}}}, true, ""},
      // Codes past the 64-bit range read as absent, never as a wrapped number.
      {"a decimal retcode past 64 bits", {{"ok", true}, {"data", {{"result", {{"retcode", 1e19}}}}}}, true, ""},
      {"a negative one", {{"ok", true}, {"data", {{"result", {{"retcode", -1e19}}}}}}, true, ""},
      {"an unsigned retcode past 63 bits",
       {{"ok", true}, {"data", {{"result", {{"retcode", 18446744073709551615ULL}}}}}}, true, ""},
      {"2^63 exactly", {{"ok", true}, {"data", {{"result", {{"retcode", 9223372036854775808ULL}}}}}}, true, ""},
      {"data as a list", {{"ok", true}, {"data", Json::array({1, 2})}}, false, "invalid reply: data is not an object"},
      {"not ok", {{"ok", false}, {"error", {{"code", "NO_TERMINAL"}}}}, false, "NO_TERMINAL"},
  };
  const std::vector<std::pair<const char*, Command>> commands = {
      {"order.create", [](const RelayEndpoint& at) { return relay::order_create(at, "EURUSD", "buy", 0.1); }},
      {"order.modify",
       [](const RelayEndpoint& at) { return relay::pending_order_modify(at, 9, std::nullopt, 1.0, {}, {}); }},
      {"position.modify",
       [](const RelayEndpoint& at) { return relay::position_modify(at, 9, std::nullopt, 1.0, std::nullopt); }},
      {"position.close", [](const RelayEndpoint& at) {
         return relay::position_close(at, 9, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
       }}};
  for (const auto& [cmd, run] : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cmd) + ": " + c.name);
      relay.push_reply(LoopbackRelayReply::of(c.reply));
      const Result<Json> answer = run(tcp());
      EXPECT_EQ(answer.ok, c.ok) << answer.error;
      EXPECT_EQ(answer.error, c.error);
      if (c.reply.value("ok", false) && c.reply["data"].is_object()) {
        // Refused or not, the decoded result comes back.
        EXPECT_EQ(answer.data.value("retcode", Json()), c.reply["data"]["result"]["retcode"]);
      } else {
        EXPECT_EQ(answer.data, Json::object());
      }
    }
  }
  // An empty reply line: the position commands read an empty mapping, which
  // is not ok; the other commands fail on the empty line itself.
  for (const auto& [cmd, run] : commands) {
    SCOPED_TRACE(std::string(cmd) + ": an empty line");
    relay.push_reply(LoopbackRelayReply::raw(""));
    const Result<Json> answer = run(tcp());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, std::string(cmd).rfind("position.", 0) == 0 ? "error" : "empty response");
    EXPECT_EQ(answer.data, Json::object());
  }
  // The order result keeps a null result and the raw data.
  const Json data = {{"result", nullptr}, {"request_id", "r-1"}};
  relay.push_reply(LoopbackRelayReply::ok(data));
  const Result<Json> order = relay::order_create(tcp(), "EURUSD", "sell", 0.1);
  ASSERT_TRUE(order.ok) << order.error;
  ASSERT_TRUE(order.data.contains("result"));
  EXPECT_TRUE(order.data["result"].is_null());
  EXPECT_EQ(order.data["data"], data);
}

TEST_F(RelayCommands, SymbolListsAreSortedDistinctAndFallBackOnlyAfterAnError) {
  struct Case {
    const char* name;
    std::vector<Json> replies;
    std::vector<std::string> cmds;
    bool ok;
    Json symbols;
    std::string error;
  };
  const Json mixed = {{"symbols", Json::array({"eurusd", "XAUUSD", "EURUSD", "XAUUSD", "DAX40"})}};
  const Case cases[] = {
      {"tradeable answers",
       {Json{{"ok", true}, {"data", mixed}}},
       {"symbols.tradeable"},
       true,
       Json::array({"DAX40", "EURUSD", "XAUUSD", "eurusd"}),
       ""},
      {"an empty tradeable list is final",
       {Json{{"ok", true}, {"data", {{"symbols", Json::array()}}}}},
       {"symbols.tradeable"},
       true,
       Json::array(),
       ""},
      {"tradeable fails, list answers",
       {Json{{"ok", false}, {"error", "unknown command"}}, Json{{"ok", true}, {"data", {{"symbols", {"B", "A"}}}}}},
       {"symbols.tradeable", "symbols.list"},
       true,
       Json::array({"A", "B"}),
       ""},
      {"both fail",
       {Json{{"ok", false}, {"error", "x"}}, Json{{"ok", false}, {"error", {{"message", "terminal offline"}}}}},
       {"symbols.tradeable", "symbols.list"},
       false,
       Json::array(),
       "terminal offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = relay.requests().size();
    for (const Json& reply : c.replies) relay.push_reply(LoopbackRelayReply::of(reply));
    const Result<Json> answer = relay::symbols_list(tcp());
    EXPECT_EQ(answer.ok, c.ok) << answer.error;
    EXPECT_EQ(answer.data, c.symbols);
    EXPECT_EQ(answer.error, c.error);
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), before + c.cmds.size());
    for (std::size_t i = 0; i < c.cmds.size(); ++i) EXPECT_EQ(requests[before + i].json["cmd"], c.cmds[i]);
  }
}

TEST_F(RelayCommands, ListAndMappingRepliesAreDecodedPerTransport) {
  const Json row = {{"Ticket", "12"}, {"Symbol", "EURUSD"}, {"Type", 1}, {"Volume", "0.3"}};
  // Rows under `positions`, else `items`, normalised.
  relay.push_reply(LoopbackRelayReply::ok({{"positions", Json::array()}, {"items", Json::array({row, 5})}}));
  const Result<Json> positions = relay::positions_list(tcp());
  ASSERT_TRUE(positions.ok) << positions.error;
  ASSERT_EQ(positions.data.size(), 2u);
  EXPECT_EQ(positions.data[0].value("ticket", Json()), 12);
  EXPECT_EQ(positions.data[0].value("type", Json()), 1);
  EXPECT_EQ(positions.data[1], 5);

  // A TCP relay's failed list without an error value.
  struct Failed {
    RelayEndpoint at;
    Json reply;
    const char* error;
  };
  const Failed failures[] = {
      {tcp(), {{"ok", false}}, "proxy error"},
      {tcp(), {{"ok", false}, {"error", {{"message", "no terminal"}}}}, "no terminal"},
      {http(), {{"ok", false}}, "error"},
  };
  for (const Failed& f : failures) {
    SCOPED_TRACE(f.reply.dump());
    relay.push_reply(LoopbackRelayReply::of(f.reply));
    const Result<Json> failed = relay::positions_list(f.at);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, f.error);
    EXPECT_EQ(failed.data, Json::array());
  }

  // History: raw rows, `items` only over TCP, the other keys too over HTTP.
  const Json deals = Json::array({Json{{"deal", 1}, {"Profit", 2}}});
  relay.push_reply(LoopbackRelayReply::ok({{"deals", deals}}));
  EXPECT_EQ(relay::history_get(tcp(), "deals", 0, 1).data, Json::array());
  relay.push_reply(LoopbackRelayReply::ok({{"deals", deals}}));
  EXPECT_EQ(relay::history_get(http(), "deals", 0, 1).data, deals);

  // Mappings: the tick, the broker time context, the account figures.
  relay.push_reply(LoopbackRelayReply::ok({{"tick", {{"bid", 1.1}}}}));
  EXPECT_EQ(relay::symbol_tick(tcp(), "EURUSD").data, (Json{{"bid", 1.1}}));
  relay.push_reply(LoopbackRelayReply::ok({{"bid", 1.2}}));
  EXPECT_EQ(relay::symbol_tick(tcp(), "EURUSD").data, (Json{{"bid", 1.2}}));
  relay.push_reply(LoopbackRelayReply::ok({{"broker_time_context", 7}, {"broker_time", {{"valid", true}}}}));
  EXPECT_EQ(relay::broker_time(tcp(), false).data, (Json{{"valid", true}}));
  relay.push_reply(LoopbackRelayReply::ok({{"account", {{"Balance", "100.5"}, {"Login", 7}}}}));
  const Result<Json> account = relay::account_info(tcp());
  ASSERT_TRUE(account.ok) << account.error;
  EXPECT_DOUBLE_EQ(account.data.value("balance", 0.0), 100.5);
  relay.push_reply(LoopbackRelayReply::ok({{"info", "text"}}));
  EXPECT_EQ(relay::proxy_symbol_info_blocking(tcp(), "EURUSD").data, Json::object());
}

TEST_F(RelayCommands, ConnectAddsTheTokenToTheSessionItOpened) {
  struct Case {
    const char* name;
    LoopbackRelayReply reply;
    std::string token;
    bool ok;
    Json session;
    std::string error;
  };
  const std::string junk = "<html>" + std::string(300, 'x');
  const Case cases[] = {
      {"a token", LoopbackRelayReply::ok({{"session", " sess-1 "}}), " tok ", true, "sess-1::tok", ""},
      {"an id that has a token", LoopbackRelayReply::ok({{"session", "sess-1::other"}}), "tok", true,
       "sess-1::other", ""},
      {"no token", LoopbackRelayReply::ok({{"session", "sess-1"}}), "", true, "sess-1", ""},
      {"no session", LoopbackRelayReply::ok(), "tok", true, "", ""},
      {"a refusal", LoopbackRelayReply::of({{"ok", false}, {"error", {{"message", "login failed"}}}}), "tok",
       false, nullptr, "login failed"},
      {"a bad line", LoopbackRelayReply::raw(junk), "tok", false, nullptr,
       "invalid JSON response: " + junk.substr(0, 200)},
      {"an empty line", LoopbackRelayReply::raw(""), "tok", false, nullptr, "empty response from proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.push_reply(c.reply);
    const Result<Json> connected =
        relay::mt5_connect({relay.host(), static_cast<int>(relay.port()), "5001", "__pqsaved_mtlogins__", "Srv", c.token});
    EXPECT_EQ(connected.ok, c.ok) << connected.error;
    EXPECT_EQ(connected.data, c.session);
    EXPECT_EQ(connected.error, c.error);
    const Json request = relay.requests().back().json;
    EXPECT_FALSE(request.contains("session"));
    EXPECT_EQ(request.value("token", Json()), trimmed(c.token));
    EXPECT_EQ(request.value("use_terminal", false), true);
    EXPECT_EQ(request.value("timeout_ms", 0), 10000);
    EXPECT_EQ(request.value("password", ""), "__pqsaved_mtlogins__");
  }
  // Over HTTP the token is also the desktop token.
  relay.push_reply(LoopbackRelayReply::ok({{"session", "h-1"}}));
  const Result<Json> over_http = relay::mt5_connect({relay.http_url(), 0, "5001", "m", "Srv", "desk"});
  ASSERT_TRUE(over_http.ok) << over_http.error;
  EXPECT_EQ(over_http.data, "h-1::desk");
  EXPECT_EQ(relay.http().requests().back().header("X-Desktop-Token"), "desk");
}

// Demo sessions on the real demo broker: every command answers in process
// and no relay hears of it, whatever endpoint the caller names.
class RelayCommandsOnDemo : public demo_test::DemoFixture {
 protected:
  void SetUp() override {
    demo_test::DemoFixture::SetUp();
    add_default_catalog();
    _install_repo(std::shared_ptr<DemoRepo>(open_repo()));
    for (qint64 time : {demo_test::at(10, 29), demo_test::at(10, 30)})
      demo_push_live_bar("EURUSD", "M1",
                         Json{{"time", time}, {"open", 1.1}, {"high", 1.1002}, {"low", 1.0998}, {"close", 1.1},
                              {"bid", 1.1}, {"ask", 1.1001}});
  }
  void TearDown() override { _install_repo(nullptr); }
  LoopbackRelay relay;
};

TEST_F(RelayCommandsOnDemo, EveryCommandAnswersInProcess) {
  for (const RelayEndpoint& at : {RelayEndpoint{relay.host(), static_cast<int>(relay.port()), " DEMO:1001 "},
                                  RelayEndpoint{relay.http_url(), 0, "demo:1001::tok"}}) {
    SCOPED_TRACE(at.host);
    const Result<Json> order = relay::order_create(at, "EURUSD", "buy", 0.1);
    ASSERT_TRUE(order.ok) << order.error;
    const Result<Json> positions = relay::positions_list(at, "EURUSD");
    ASSERT_TRUE(positions.ok) << positions.error;
    ASSERT_EQ(positions.data.size(), 1u);
    const long long ticket = positions.data[0].value("ticket", 0LL);
    const std::vector<std::pair<const char*, Result<Json>>> answers = {
        {"symbols", relay::symbols_list(at)},
        {"orders", relay::pending_orders_list(at)},
        {"history", relay::history_get(at, "deals", 0, nullptr)},
        {"tick", relay::symbol_tick(at, "EURUSD")},
        {"info", relay::proxy_symbol_info_blocking(at, "EURUSD")},
        {"costs", relay::symbol_costs(at, "EURUSD", 0.5)},
        {"account", relay::account_info(at)},
        {"modify", relay::position_modify(at, ticket, std::string("EURUSD"), 1.09, std::nullopt)},
        {"close", relay::position_close(at, ticket, std::string("EURUSD"), std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const auto& [name, answer] : answers) EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    EXPECT_TRUE(relay::positions_list(at, "EURUSD").data.empty());

    const Result<Json> time = relay::broker_time(at, true);
    ASSERT_TRUE(time.ok) << time.error;
    EXPECT_EQ(time.data.value("broker_utc_offset_sec", -1), 0);
    EXPECT_EQ(time.data.value("valid", false), true);
    EXPECT_GT(time.data.value("generated_at_utc_msc", 0LL), 0);
    EXPECT_EQ(time.data.value("generated_at_utc_msc", 0LL), time.data.value("utc_time_msc", -1LL));

    relay::MagicPositionRequest magic;
    magic.symbol = "EURUSD";
    magic.side = "buy";
    magic.risk_amount = 10;
    magic.stop_loss = 1.09;
    const Result<Json> refused = relay::position_create_magic(at, magic);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "position.create.magic is only available for broker accounts");
  }
  EXPECT_EQ(relay.connection_count(), 0);
  EXPECT_TRUE(relay.http().requests().empty());
}

}  // namespace relay_trade_commands_test
}  // namespace vantrel
