#include <gtest/gtest.h>

#include "infrastructure/storage/account_repository.h"
#include "platform/protected_secret.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace trade_accounts_test {

class TradeAccounts : public test::StoreFixture {
 protected:
  std::string stored_password(qint64 id) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      return db.query_value("SELECT password FROM trade_accounts WHERE id = ?", {id})->to_text();
    });
  }
};

TEST_F(TradeAccounts, PasswordsAreStoredProtectedAndReadInTheClear) {
  const auto id = store->add_trade_account(" 10.0.0.5 ", "  5001 ", " pa ss ", " Ruvo-Live ", " real ");
  ASSERT_TRUE(id);
  const std::string column = stored_password(*id);
  EXPECT_TRUE(column.starts_with(std::string(platform::PROTECTED_SECRET_TAG) + ":")) << column;
  EXPECT_EQ(column.find("pa ss"), std::string::npos);

  auto account = store->get_trade_account(*id);
  ASSERT_TRUE(account);
  EXPECT_EQ(*account, (Json{{"id", *id},
                            {"ip_address", "10.0.0.5"},
                            {"login", "5001"},
                            {"password", " pa ss "},
                            {"server_name", "Ruvo-Live"},
                            {"account_type", "real"}}));

  const auto blank = store->add_trade_account("h", "l", "", "s", "t");
  EXPECT_EQ(stored_password(*blank), "");
  EXPECT_EQ((*store->get_trade_account(*blank))["password"], "");
}

TEST_F(TradeAccounts, AClearTextPasswordOfAnOlderVersionIsProtectedWhenRead) {
  exec("INSERT INTO trade_accounts(id, login, password) VALUES(7, 'old', 'hunter2')");
  exec("INSERT INTO trade_accounts(id, login, password) VALUES(8, 'older', 'plain-v1:abc')");
  exec("INSERT INTO trade_accounts(id, login, password) VALUES(9, 'win', 'win32-dpapi-v1:AQID')");

  auto accounts = store->list_trade_accounts();
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0]["password"], "hunter2");
  EXPECT_EQ(accounts[1]["password"], "abc");
  // A blob of another platform stays as it is and reads as no password.
  EXPECT_EQ(accounts[2]["password"], "");
  EXPECT_EQ(stored_password(9), "win32-dpapi-v1:AQID");

  for (qint64 id : {7, 8}) {
    EXPECT_TRUE(stored_password(id).starts_with(std::string(platform::PROTECTED_SECRET_TAG) + ":")) << id;
    EXPECT_FALSE(TradeAccountRepository::is_clear_text(stored_password(id)));
  }
  reopen();
  EXPECT_EQ((*store->get_trade_account(7))["password"], "hunter2");
  EXPECT_EQ((*store->get_trade_account(8))["password"], "abc");
}

TEST_F(TradeAccounts, IdsLimitsAndStatements) {
  for (int i = 0; i < 55; ++i) store->add_trade_account("h", std::to_string(i), "", "s", "t");
  EXPECT_EQ(store->list_trade_accounts(0).size(), 1u);
  EXPECT_EQ(store->list_trade_accounts(500).size(), 50u);
  EXPECT_EQ(store->list_trade_accounts("ten").size(), 10u);
  EXPECT_EQ(store->list_trade_accounts()[0]["login"], "0");

  for (const long long id : {0LL, -2LL}) {
    EXPECT_FALSE(store->get_trade_account(id)) << id;
    EXPECT_FALSE(store->update_trade_account(id, "h", "l", "p", "s", "t")) << id;
    EXPECT_FALSE(store->delete_trade_account(id)) << id;
  }
  EXPECT_TRUE(store->update_trade_account(999, "h", "l", "p", "s", "t"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trade_accounts"), 55);

  clock.advance_ms(3000);
  EXPECT_TRUE(store->update_trade_account(1, " new ", "L", "secret", "S", "T"));
  EXPECT_EQ((*store->get_trade_account(1))["ip_address"], "new");
  EXPECT_EQ((*store->get_trade_account(1))["password"], "secret");
  EXPECT_EQ(count("SELECT updated_at FROM trade_accounts WHERE id = 1"), clock.wall_ms() / 1000);
  EXPECT_TRUE(store->delete_trade_account(1));
  EXPECT_TRUE(store->delete_trade_account(1));
  EXPECT_FALSE(store->get_trade_account(1));
}

TEST_F(TradeAccounts, FailuresAnswerTheirDefaults) {
  refuse_writes("trade_accounts");
  EXPECT_FALSE(store->add_trade_account("h", "l", "p", "s", "t"));
  store->close();
  EXPECT_TRUE(store->list_trade_accounts().empty());
  EXPECT_FALSE(store->update_trade_account(1, "h", "l", "p", "s", "t"));
}

class DemoAccounts : public test::StoreFixture {
 protected:
  std::vector<std::string> numbers() {
    std::vector<std::string> out;
    for (const auto& a : store->list_demo_accounts_cache(500))
      out.push_back(a["account_no"].get<std::string>());
    return out;
  }
};

TEST_F(DemoAccounts, RowsFromTheSiteList) {
  const int written = store->replace_demo_accounts_cache({
      Json{{"login", " 5001 "}},
      Json{{"account_no", "5002"},
           {"name", "Ali"},
           {"balance", 1000},
           {"leverage", "100"},
           {"fetched_at", 77}},
      Json{{"account_no", "5003"}, {"display_name", "دمو"}, {"initial_margin", 0}, {"balance", "250.5"}},
      Json{{"display_name", "no number"}},
      Json("not an object"),
  });
  EXPECT_EQ(written, 3);
  auto first = *store->get_demo_account_cache(" 5001 ");
  EXPECT_EQ(first["display_name"], "vTl-Demo-5001");
  EXPECT_EQ(first["initial_margin"], 0.0);
  EXPECT_EQ(first["fetched_at"], clock.wall_ms() / 1000);
  EXPECT_EQ(first["raw"], (Json{{"login", " 5001 "}}));
  auto second = *store->get_demo_account_cache("5002");
  EXPECT_EQ(second["display_name"], "Ali");
  EXPECT_EQ(second["initial_margin"], 1000.0);
  EXPECT_EQ(second["leverage"], 100);
  EXPECT_EQ(second["fetched_at"], 77);
  auto third = *store->get_demo_account_cache("5003");
  EXPECT_EQ(third["display_name"], "دمو");
  EXPECT_EQ(third["initial_margin"], 250.5);
  EXPECT_FALSE(store->get_demo_account_cache(""));
  EXPECT_FALSE(store->get_demo_account_cache("9999"));
}

TEST_F(DemoAccounts, NumericOrderWithNonNumbersFirst) {
  store->replace_demo_accounts_cache({Json{{"account_no", "10"}}, Json{{"account_no", "100"}},
                                      Json{{"account_no", "9"}}, Json{{"account_no", "A1"}}});
  EXPECT_EQ(numbers(), (std::vector<std::string>{"A1", "9", "10", "100"}));
  EXPECT_EQ(store->list_demo_accounts_cache(0).size(), 1u);
  EXPECT_EQ(store->list_demo_accounts_cache("x").size(), 4u);
}

TEST_F(DemoAccounts, ARepeatedNumberIsDroppedNotTheWholeRefresh) {
  store->replace_demo_accounts_cache({Json{{"account_no", "1"}}});
  const int written = store->replace_demo_accounts_cache({Json{{"account_no", "7"}, {"name", "first"}},
                                                          Json{{"login", "7"}, {"name", "second"}},
                                                          Json{{"account_no", "8"}}});
  EXPECT_EQ(written, 2);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ((*store->get_demo_account_cache("7"))["display_name"], "first");
}

TEST_F(DemoAccounts, EmptyReplaceEmptiesAndAFailureKeepsThePreviousRows) {
  store->replace_demo_accounts_cache({Json{{"account_no", "1"}}, Json{{"account_no", "2"}}});
  refuse_writes("demo_accounts_cache");
  EXPECT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "3"}}}), 0);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2"}));
  exec("DROP TRIGGER refuse_demo_accounts_cache_INSERT");
  EXPECT_EQ(store->replace_demo_accounts_cache({}), 0);
  EXPECT_TRUE(numbers().empty());
}

TEST_F(DemoAccounts, UnreadableRowsAreLeftOut) {
  exec(
      "INSERT INTO demo_accounts_cache(account_no, display_name, initial_margin, raw_json) "
      "VALUES(' 1 ', ' One ', 'lots', '{}')");
  exec("INSERT INTO demo_accounts_cache(account_no, display_name, raw_json) VALUES('2', 'Two', '[1,2]')");
  auto accounts = store->list_demo_accounts_cache();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["account_no"], "2");
  EXPECT_EQ(accounts[0]["raw"], Json::object());
}

}  // namespace trade_accounts_test
}  // namespace vantrel
