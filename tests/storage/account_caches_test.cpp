#include <gtest/gtest.h>

#include <thread>

#include "infrastructure/storage/account_cache_repository.h"
#include "local_meta/storage.h"
#include "platform/protected_secret.h"
#include "storage/ports/broker_gateway_urls.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace account_caches_test {

class AccountCaches : public test::StoreFixture {
 protected:
  Json stored(const char* key) { return Json::parse(store->get_state(key)); }
  void put(const char* key, const std::string& text) { ASSERT_TRUE(store->set_state(key, text)); }
  std::vector<qint64> ids(const std::vector<Json>& records) {
    std::vector<qint64> out;
    for (const auto& r : records) out.push_back(r["id"].get<qint64>());
    return out;
  }
};

// ---- reading the stored lists

TEST_F(AccountCaches, UnreadableListsAreEmptyAndOnlyObjectsCount) {
  for (const char* text : {"{\"id\": 1}", "not json", "   ", "7"}) {
    put(STATE_KEY_REMOTE_ACCOUNTS_CACHE, text);
    put(STATE_KEY_BROKER_ACCOUNTS_CACHE, text);
    EXPECT_TRUE(store->list_remote_accounts_cache().empty()) << text;
    EXPECT_TRUE(store->list_broker_accounts_cache().empty()) << text;
  }
  put(STATE_KEY_BROKER_ACCOUNTS_CACHE, R"([{"id": 2, "display_name": "b"}, 5, {"id": 0}, {"id": "x"},
                                          {"id": "1", "display_name": "A"}])");
  EXPECT_EQ(ids(store->list_broker_accounts_cache()), (std::vector<qint64>{1, 2}));
  EXPECT_EQ(store->load_broker_accounts_payload().size(), 4u);
}

TEST_F(AccountCaches, LimitsAreClamped) {
  Json many = Json::array();
  for (int i = 1; i <= 600; ++i) many.push_back({{"id", i}});
  put(STATE_KEY_BROKER_ACCOUNTS_CACHE, many.dump());
  std::vector<Json> items(many.begin(), many.end());
  ASSERT_EQ(store->replace_remote_accounts_cache(items), 600);

  EXPECT_EQ(store->list_remote_accounts_cache(0).size(), 1u);
  EXPECT_EQ(store->list_remote_accounts_cache().size(), 10u);
  EXPECT_EQ(store->list_remote_accounts_cache(1000).size(), 200u);
  EXPECT_EQ(store->list_remote_accounts_cache("lots").size(), 10u);
  EXPECT_EQ(store->list_broker_accounts_cache(1000).size(), 500u);
  EXPECT_EQ(store->list_broker_accounts_cache().size(), 50u);
  EXPECT_EQ(store->list_broker_accounts_cache(-3).size(), 1u);
}

// ---- remote accounts

TEST_F(AccountCaches, RemoteAliasesAndDefaults) {
  struct Case {
    Json item;
    Json expected;  // members of the normalised record
  };
  const Case cases[] = {
      {{{"id", "12"}, {"login", " 5001 "}, {"broker_server_name", "Ruvo-Live"}},
       {{"id", 12},
        {"account_number", "5001"},
        {"login", "5001"},
        {"server_name", "Ruvo-Live"},
        {"broker_server_name", "Ruvo-Live"},
        {"display_name", "5001 / Ruvo-Live"},
        {"socket_transport", "direct_tcp"},
        {"can_connect", false},
        {"is_active", true},
        {"password", ""},
        {"trading_password", ""},
        {"broker_password_required", false}}},
      {{{"id", 3}, {"server_name", "S"}}, {{"display_name", "S"}}},
      {{{"id", 4}}, {{"display_name", "Remote-4"}, {"assigned_slot_no", 0}, {"last_binding_checked_at", 0}}},
      {{{"id", 5}, {"relay_url", "https://relay.example/r"}, {"is_active", 0}},
       {{"http_proxy_url", "https://relay.example/r"},
        {"trade_socket_url", "https://relay.example/r"},
        {"socket_transport", "desktop_http_relay"},
        {"can_connect", true},
        {"is_active", false}}},
      {{{"id", 6},
        {"auth_token", " tok "},
        {"proxy_host", "h"},
        {"proxy_port", "9000"},
        {"container_status", "ONLINE"},
        {"account_binding_status", "Bound"},
        {"binding_message", " ok "},
        {"email", "a@b"},
        {"broker_code", "ruvo"},
        {"account_group", "pro"},
        {"assigned_slot_no", "3"}},
       {{"connection_token", "tok"},
        {"socket_token", "tok"},
        {"proxy_endpoint", "h:9000"},
        {"ip_address", "h:9000"},
        {"remote_container_status", "online"},
        {"mt5_binding_status", "bound"},
        {"mt5_binding_message", "ok"},
        {"broker_email", "a@b"},
        {"broker_slug", "ruvo"},
        {"account_type", "pro"},
        {"account_group", "pro"},
        {"assigned_slot_no", 3},
        {"can_connect", true}}},
      {{{"id", 7}, {"ip_address", "1.2.3.4"}}, {{"ip_address", "1.2.3.4"}, {"proxy_endpoint", ""}}},
  };
  for (const auto& c : cases) {
    const auto record = _normalize_remote_account_cache_item(c.item);
    ASSERT_TRUE(record) << c.item.dump();
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
      EXPECT_EQ((*record)[it.key()], it.value()) << c.item.dump() << " " << it.key();
  }
  for (const Json& item :
       {Json{{"id", 0}}, Json{{"login", "1"}}, Json{{"id", -4}}, Json("x"), Json{{"id", true}}})
    EXPECT_FALSE(_normalize_remote_account_cache_item(item)) << item.dump();
}

TEST_F(AccountCaches, RemoteProxyEndpointCompletion) {
  struct Case {
    Json item;
    std::string host;
    long long port;
    std::string endpoint;
  };
  const Case cases[] = {
      {{{"proxy_endpoint", "h:8080"}}, "h", 8080, "h:8080"},
      {{{"proxy_endpoint", "h:70000"}}, "h", 0, "h:70000"},
      {{{"proxy_endpoint", "h:port"}}, "", 0, "h:port"},
      {{{"proxy_endpoint", "a:b:8080"}}, "", 0, "a:b:8080"},
      {{{"proxy_endpoint", " :8080"}}, "", 8080, ":8080"},
      {{{"proxy_host", "keep"}, {"proxy_endpoint", "h:8080"}}, "h", 8080, "h:8080"},
      {{{"proxy_host", "keep"}, {"proxy_port", 81}, {"proxy_endpoint", "h:8080"}}, "keep", 81, "h:8080"},
      {{{"proxy_host", " relay "}, {"proxy_port", "443"}}, "relay", 443, "relay:443"},
      {{{"proxy_host", "relay"}, {"proxy_port", "x"}}, "relay", 0, ""},
  };
  for (const auto& c : cases) {
    Json item = c.item;
    item["id"] = 1;
    const auto record = *_normalize_remote_account_cache_item(item);
    EXPECT_EQ(record["proxy_host"], c.host) << item.dump();
    EXPECT_EQ(record["proxy_port"], c.port) << item.dump();
    EXPECT_EQ(record["proxy_endpoint"], c.endpoint) << item.dump();
  }
}

TEST_F(AccountCaches, RemoteReplaceProtectsTheTokenAndKeepsRuntimeFields) {
  ASSERT_EQ(store->replace_remote_accounts_cache(
                {Json{{"id", 1}, {"display_name", "b"}, {"connection_token", "secret-1"}},
                 Json{{"id", 2},
                      {"display_name", "a"},
                      {"mt5_binding_status", "bound"},
                      {"remote_container_status", "online"},
                      {"last_binding_checked_at", 50}}}),
            2);
  const Json list = stored(STATE_KEY_REMOTE_ACCOUNTS_CACHE);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], 2);  // sorted by display name
  const Json& first = list[1];
  for (const char* key :
       {"connection_token", "socket_token", "auth_token", "proxy_token", "trade_socket_token"})
    EXPECT_FALSE(first.contains(key)) << key;
  EXPECT_EQ(first["connection_token_encoding"], platform::PROTECTED_SECRET_TAG);
  EXPECT_EQ(store->get_state(STATE_KEY_REMOTE_ACCOUNTS_CACHE).find("secret-1"), std::string::npos);
  EXPECT_EQ((*store->get_remote_account_cache(1))["connection_token"], "secret-1");

  // A refresh without the runtime fields keeps them; with them it replaces them.
  ASSERT_EQ(store->replace_remote_accounts_cache({Json{{"id", 2},
                                                       {"display_name", "a"},
                                                       {"mt5_binding_status", ""},
                                                       {"remote_container_status", "down"}},
                                                  Json{{"id", 1}}}),
            2);
  auto second = *store->get_remote_account_cache(2);
  EXPECT_EQ(second["mt5_binding_status"], "bound");
  EXPECT_EQ(second["remote_container_status"], "down");
  EXPECT_EQ(second["last_binding_checked_at"], 50);
  // The token of a refresh that brings none is gone: the site is the source of it.
  EXPECT_EQ((*store->get_remote_account_cache(1))["connection_token"], "");

  EXPECT_EQ(store->replace_remote_accounts_cache({}), 0);
  EXPECT_EQ(store->get_state(STATE_KEY_REMOTE_ACCOUNTS_CACHE), "[]");
}

TEST_F(AccountCaches, RemoteRuntimeStatusRewritesOneRecordInPlace) {
  ASSERT_EQ(store->replace_remote_accounts_cache(
                {Json{{"id", 7}, {"display_name", "seven"}, {"connection_token", "tok-7"}, {"login", "77"}},
                 Json{{"id", 8}, {"display_name", "eight"}, {"mt5_binding_status", "bound"}}}),
            2);
  const Json before = stored(STATE_KEY_REMOTE_ACCOUNTS_CACHE);
  ASSERT_TRUE(store->update_remote_account_runtime_status(7, "connected", "not_connected", "  No terminal. ", 1234));
  const Json after = stored(STATE_KEY_REMOTE_ACCOUNTS_CACHE);
  ASSERT_EQ(after.size(), 2u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i]["id"] != 7) {
      EXPECT_EQ(after[i], before[i]);
      continue;
    }
    Json expected = before[i];
    expected["remote_container_status"] = "connected";
    expected["mt5_binding_status"] = "not_connected";
    expected["mt5_binding_message"] = "No terminal.";
    expected["last_binding_checked_at"] = 1234;
    EXPECT_EQ(after[i], expected);  // the protected token and every other field as stored
  }
  EXPECT_EQ((*store->get_remote_account_cache(7))["connection_token"], "tok-7");

  const std::string kept = store->get_state(STATE_KEY_REMOTE_ACCOUNTS_CACHE);
  EXPECT_FALSE(store->update_remote_account_runtime_status(9, "connected", "connected", "", 1));
  EXPECT_FALSE(store->update_remote_account_runtime_status(0, "connected", "connected", "", 1));
  EXPECT_EQ(store->get_state(STATE_KEY_REMOTE_ACCOUNTS_CACHE), kept);
  // A list that cannot be read is left alone rather than replaced.
  put(STATE_KEY_REMOTE_ACCOUNTS_CACHE, "not json");
  EXPECT_FALSE(store->update_remote_account_runtime_status(7, "connected", "connected", "", 1));
  EXPECT_EQ(store->get_state(STATE_KEY_REMOTE_ACCOUNTS_CACHE), "not json");
}

TEST_F(AccountCaches, RemoteItemsWithoutIdAreDroppedAndRepeatsKept) {
  ASSERT_EQ(store->replace_remote_accounts_cache({Json{{"login", "1"}}, Json{{"id", 0}},
                                                  Json{{"id", 9}, {"display_name", "zeta"}},
                                                  Json{{"id", 9}, {"display_name", "Alpha"}}}),
            2);
  EXPECT_EQ(store->list_remote_accounts_cache().size(), 2u);
  EXPECT_EQ((*store->get_remote_account_cache(9))["display_name"], "Alpha");
  EXPECT_FALSE(store->get_remote_account_cache(0));
}

TEST_F(AccountCaches, OlderRemoteRecordsWithAClearTokenStillRead) {
  put(STATE_KEY_REMOTE_ACCOUNTS_CACHE,
      R"([{"id": 1, "proxy_token": "old"}, {"id": 2, "connection_token_blob": "b", "connection_token_encoding": "plain-v1"}])");
  EXPECT_EQ((*store->get_remote_account_cache(1))["connection_token"], "old");
  EXPECT_EQ((*store->get_remote_account_cache(2))["connection_token"], "b");
}

// ---- broker accounts

TEST_F(AccountCaches, BrokerAliasesAndDefaults) {
  struct Case {
    Json item;
    Json expected;
  };
  const Case cases[] = {
      {{{"id", 1}, {"account_number", "123"}},
       {{"broker_slug", "ruvo-finance"},
        {"broker_name", "Ruvo-Finance"},
        {"broker", "Ruvo-Finance"},
        {"display_name", "123 / Ruvo-Finance"},
        {"server_name", "Broker Gateway"},
        {"broker_server_name", "Broker Gateway"},
        {"account_no", "123"},
        {"login", "123"},
        {"socket_transport", "broker_gateway_wss"},
        {"is_active", true},
        {"last_checked_at", 0},
        {"created_at", 1'700'000'000},
        {"updated_at", 1'700'000'000},
        {"broker_password", ""},
        {"password", ""}}},
      {{{"id", 2}}, {{"display_name", "Ruvo-Finance"}, {"account_number", ""}, {"can_connect", false}}},
      {{{"id", 3},
        {"broker_code", "acme"},
        {"broker_display_name", "Acme"},
        {"login", "77"},
        {"email", "me@x"},
        {"password_plain", " p w "},
        {"manager_server", "MT-1"},
        {"account_group", "std"},
        {"status", "ACTIVE"},
        {"connection_status", "Connected"},
        {"last_error", " e "},
        {"last_checked_at", "12"},
        {"created_at", 5},
        {"is_active", ""},
        {"session_open_url", "gw.example:8443/custom/open/"}},
       {{"broker_slug", "acme"},
        {"broker_name", "Acme"},
        {"broker", "Acme"},
        {"account_number", "77"},
        {"broker_username", "me@x"},
        {"broker_email", "me@x"},
        {"broker_password", " p w "},
        {"password", " p w "},
        {"server_name", "MT-1"},
        {"account_type", "std"},
        {"account_group", "std"},
        {"status", "active"},
        {"connection_status", "connected"},
        {"last_error", "e"},
        {"last_checked_at", 12},
        {"created_at", 5},
        {"updated_at", 5},
        {"is_active", false},
        {"broker_gateway_session_open_url", "http://gw.example:8443/custom/open/"},
        {"can_connect", true}}},
      {{{"id", 4},
        {"account_no", "9"},
        {"trade_gateway_url", "https://gw.example:8443/api/v1/sessions/open/"}},
       {{"broker_gateway_session_open_url", "https://gw.example:8443/api/v1/sessions/open/"}}},
      {{{"id", 5}, {"password_blob", "abc"}, {"password_encoding", "PLAIN-V1"}},
       {{"broker_password", "abc"}}},
  };
  for (const auto& c : cases) {
    const auto record = _normalize_broker_account_cache_item(c.item, clock);
    ASSERT_TRUE(record) << c.item.dump();
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
      EXPECT_EQ((*record)[it.key()], it.value()) << c.item.dump() << " " << it.key();
  }
}

TEST_F(AccountCaches, BrokerUpsertStoresExactlyItsFields) {
  const auto id = store->upsert_broker_account_cache({{"account_number", "123"},
                                                      {"broker_password", "pw"},
                                                      {"extra", "dropped"},
                                                      {"broker_gateway_url", "gw:1"}});
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, clock.wall_ms());
  const Json list = stored(STATE_KEY_BROKER_ACCOUNTS_CACHE);
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "id", "broker_slug", "broker_name", "account_number", "broker_username",
                "broker_gateway_session_open_url", "display_name", "server_name", "account_type", "status",
                "connection_status", "last_error", "last_checked_at", "created_at", "updated_at", "is_active",
                "socket_transport", "broker_password_blob", "broker_password_encoding"}));
  EXPECT_EQ(list[0]["broker_gateway_session_open_url"], "http://gw:1/api/v1/sessions/open/");
  EXPECT_EQ(list[0]["broker_password_encoding"], platform::PROTECTED_SECRET_TAG);
  EXPECT_EQ(store->get_state(STATE_KEY_BROKER_ACCOUNTS_CACHE).find("\"pw\""), std::string::npos);
  EXPECT_EQ((*store->get_broker_account_cache(*id))["broker_password"], "pw");

  // A second new account in the same millisecond takes the next id.
  EXPECT_EQ(store->upsert_broker_account_cache({{"account_number", "456"}}), clock.wall_ms() + 1);
  EXPECT_FALSE(store->upsert_broker_account_cache(Json::array()));
}

TEST_F(AccountCaches, BrokerUpsertWithoutAPasswordKeepsTheStoredOne) {
  const qint64 id =
      *store->upsert_broker_account_cache({{"id", 42}, {"account_number", "1"}, {"password", "first"}});
  const qint64 created = clock.wall_ms() / 1000;
  clock.advance_ms(90'000);
  for (const Json& item :
       {Json{{"id", 42}, {"display_name", "Renamed"}}, Json{{"id", 42}, {"broker_password", ""}},
        Json{{"id", "42"}, {"password", nullptr}}}) {
    ASSERT_EQ(store->upsert_broker_account_cache(item), id) << item.dump();
    const auto record = *store->get_broker_account_cache(id);
    EXPECT_EQ(record["broker_password"], "first") << item.dump();
    EXPECT_EQ(record["created_at"], created);
    EXPECT_EQ(record["updated_at"], clock.wall_ms() / 1000);
  }
  // Fields the item does not carry keep their stored values.
  EXPECT_EQ((*store->get_broker_account_cache(id))["display_name"], "Renamed");
  EXPECT_EQ((*store->get_broker_account_cache(id))["account_number"], "1");

  ASSERT_EQ(store->upsert_broker_account_cache({{"id", 42}, {"password", "second"}}), id);
  EXPECT_EQ((*store->get_broker_account_cache(id))["broker_password"], "second");

  // A new account without a password stores no secret.
  const qint64 other = *store->upsert_broker_account_cache({{"id", 43}});
  const Json list = stored(STATE_KEY_BROKER_ACCOUNTS_CACHE);
  for (const auto& r : list) {
    if (r["id"] != other) continue;
    EXPECT_EQ(r["broker_password_blob"], "");
    EXPECT_EQ(r["broker_password_encoding"], "plain-v1");
  }
}

TEST_F(AccountCaches, BrokerStatusUpdateAndDelete) {
  const qint64 id = *store->upsert_broker_account_cache({{"id", 5}, {"password", "pw"}});
  const std::string blob = stored(STATE_KEY_BROKER_ACCOUNTS_CACHE)[0]["broker_password_blob"];
  const Json checked_before = stored(STATE_KEY_BROKER_ACCOUNTS_CACHE)[0].value("last_checked_at", Json());
  clock.advance_ms(4000);
  EXPECT_TRUE(store->update_broker_account_runtime_status(id, "  Connected ", " "));
  const Json record = stored(STATE_KEY_BROKER_ACCOUNTS_CACHE)[0];
  EXPECT_EQ(record["connection_status"], "connected");
  EXPECT_EQ(record["last_error"], "");
  EXPECT_EQ(record["updated_at"], clock.wall_ms() / 1000);
  // A status is no check of the account: the authentication block waits for a Test/Add.
  EXPECT_EQ(record.value("last_checked_at", Json()), checked_before);
  EXPECT_EQ(record["broker_password_blob"], blob);
  EXPECT_FALSE(store->update_broker_account_runtime_status(6, "error", "x"));
  EXPECT_FALSE(store->update_broker_account_runtime_status(0, "error", "x"));

  const std::string before = store->get_state(STATE_KEY_BROKER_ACCOUNTS_CACHE);
  EXPECT_FALSE(store->delete_broker_account_cache(99));
  EXPECT_EQ(store->get_state(STATE_KEY_BROKER_ACCOUNTS_CACHE), before);
  EXPECT_TRUE(store->delete_broker_account_cache(5));
  EXPECT_TRUE(store->list_broker_accounts_cache().empty());
}

TEST_F(AccountCaches, AListThatCannotBeStoredIsReportedAndKept) {
  store->upsert_broker_account_cache({{"id", 1}});
  const std::string before = store->get_state(STATE_KEY_BROKER_ACCOUNTS_CACHE);
  refuse_writes("app_state", "UPDATE");
  refuse_writes("app_state", "INSERT");
  EXPECT_FALSE(store->upsert_broker_account_cache({{"id", 2}}));
  EXPECT_FALSE(store->replace_remote_accounts_cache({Json{{"id", 1}}}));
  EXPECT_EQ(store->get_state(STATE_KEY_BROKER_ACCOUNTS_CACHE), before);
}

// Each change of a list is one read and one write under that list's lock:
// changes from several threads are never lost.
TEST_F(AccountCaches, ConcurrentChangesOfOneListAreAllKept) {
  constexpr int kPerThread = 40;
  const auto add = [&](int base) {
    for (int i = 0; i < kPerThread; ++i) store->upsert_broker_account_cache({{"id", base + i}});
  };
  const auto add_local = [&](int base) {
    for (int i = 0; i < kPerThread; ++i) store->upsert_local_meta_account_cache({{"id", base + i}});
  };
  std::thread a(add, 1000), b(add, 2000), c(add_local, 1000), d(add_local, 2000);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(store->list_broker_accounts_cache(500).size(), 2u * kPerThread);
  EXPECT_EQ(store->list_local_meta_accounts_cache(500).size(), 2u * kPerThread);
}

TEST_F(AccountCaches, DaridIzorOperationsForwardToItsList) {
  const auto id =
      store->upsert_local_meta_account_cache({{"account_number", "9"}, {"terminal_path", "C:/mt5"}});
  ASSERT_TRUE(id);
  EXPECT_EQ((*store->get_local_meta_account_cache(*id))["can_connect"], true);
  EXPECT_EQ(store->list_local_meta_accounts_cache().size(), 1u);
  EXPECT_TRUE(store->update_local_meta_account_runtime_status(*id, " OK "));
  EXPECT_EQ((*store->get_local_meta_account_cache(*id))["connection_status"], "ok");
  EXPECT_TRUE(store->delete_local_meta_account_cache(*id));
  EXPECT_FALSE(store->delete_local_meta_account_cache(*id));
}

// ---- the session-open URL rules the service clients install

class RewritingUrls : public BrokerGatewayUrls {
 public:
  std::string normalize_broker_gateway_session_open_url(std::string_view direct, std::string_view base,
                                                        bool default_to_server_b) const override {
    return "rules:" + std::string(direct) + "|" + std::string(base) + "|" + (default_to_server_b ? "1" : "0");
  }
};

TEST_F(AccountCaches, TheInstalledUrlRulesAreUsed) {
  auto previous = install_broker_gateway_urls(std::make_shared<RewritingUrls>());
  const auto broker = *_normalize_broker_account_cache_item(
      {{"id", 1}, {"session_open_url", " d "}, {"gateway_url", "g"}});
  const auto remote =
      *_normalize_remote_account_cache_item({{"id", 1}, {"broker_gateway_url", "g"}});
  install_broker_gateway_urls(previous);
  EXPECT_EQ(broker["broker_gateway_session_open_url"], "rules:d|g|1");
  EXPECT_EQ(remote["broker_gateway_session_open_url"], "rules:|g|0");
  EXPECT_EQ(remote["socket_transport"], "broker_gateway_wss");
}

TEST(BrokerGatewayUrlDefault, SchemeAndOpenPathOnly) {
  const auto urls = broker_gateway_urls();
  struct Case {
    const char* direct;
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"gw.example:8443", "", "http://gw.example:8443/api/v1/sessions/open/"},
      {" https://gw.example/ ", "", "https://gw.example/api/v1/sessions/open/"},
      {"https://gw.example/custom?x=1", "ignored", "https://gw.example/custom?x=1"},
      {"", "gw.example:8443/api/v1/sessions/open/?q=1", "http://gw.example:8443/api/v1/sessions/open/"},
      {"", "https://gw.example/base//", "https://gw.example/base/api/v1/sessions/open/"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urls->normalize_broker_gateway_session_open_url(c.direct, c.base, true), c.expected)
        << c.direct << " | " << c.base;
  }
}

}  // namespace account_caches_test
}  // namespace vantrel
