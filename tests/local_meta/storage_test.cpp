/*
 * Drives LocalMetaAccountRepository through a pair of lambdas over an in-memory map, then once
 * through a CandleStore on disk. The accounts live as one JSON array under a single state key, so
 * a change to one account reads the list and writes the list back. The fixture counts those reads
 * and writes and can make either fail, which shows both the result of a call and whether it
 * touched the store. A ManualClock supplies the time, so ids in milliseconds and stored times in
 * seconds can be compared exactly. Consent receipts travel inside the account record and are
 * checked again after the round trip.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>

#include "core/clock.h"
#include "local_meta/consent.h"
#include "local_meta/storage.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace local_meta_storage_test {

constexpr qint64 kNowMs = 1'784'536'215'123;
// Integer division drops the 123 ms, leaving 1'784'536'215. Ids are compared with kNowMs, stored
// times with kNowS.
constexpr qint64 kNowS = kNowMs / 1000;

// The list as app state would hold it, with counters for reads and writes.
class AccountList : public ::testing::Test {
 protected:
  // The lambdas capture this and look at the members when they are called, so a test can flip a
  // failure flag or replace the stored text between two calls on the same repo.
  LocalMetaAccountRepository repo{
      STATE_KEY_LOCAL_META_ACCOUNTS_CACHE,
      [this](const std::string& key, const std::string& fallback) -> std::optional<std::string> {
        // Counted before the failure check, so a failed read counts too. The writer below does the
        // same.
        ++reads;
        // nullopt means the read failed. A key that was never written gives the fallback instead,
        // and the repository has to treat the two differently.
        if (fail_reads) return std::nullopt;
        auto it = state.find(key);
        return it == state.end() ? fallback : it->second;
      },
      [this](const std::string& key, const std::string& value) {
        ++writes;
        if (fail_writes) return false;
        state[key] = value;
        return true;
      },
      clock};

  // Reads the map directly, so the counters stay as they are. It throws if nothing has been
  // written yet.
  Json stored() { return Json::parse(state.at(STATE_KEY_LOCAL_META_ACCOUNTS_CACHE)); }
  // Places raw text in the state without going through the repository, which lets a test start
  // from malformed or oddly typed lists.
  void put(const std::string& text) { state[STATE_KEY_LOCAL_META_ACCOUNTS_CACHE] = text; }

  ManualClock clock{kNowMs};
  std::map<std::string, std::string> state;
  int reads = 0;
  int writes = 0;
  bool fail_reads = false;
  bool fail_writes = false;
};

TEST_F(AccountList, FirstUpsertsTakeTheTimeInMilliseconds) {
  EXPECT_TRUE(repo.list_accounts().empty());
  // The first id is the clock's millisecond. The second upsert falls in the same millisecond and
  // gets kNowMs + 1. After 1 ms the clock itself reads kNowMs + 1, which is taken, so the third
  // gets kNowMs + 2.
  EXPECT_EQ(repo.upsert_account(Json{{"account_number", "1001"}}), kNowMs);
  EXPECT_EQ(repo.upsert_account(Json{{"account_number", "1002"}}), kNowMs + 1);
  clock.advance_ms(1);
  EXPECT_EQ(repo.upsert_account(Json{{"account_number", "1003"}}), kNowMs + 2);
  EXPECT_EQ(repo.list_accounts().size(), 3u);
  // A value that is not a JSON object is refused with nullopt and no id.
  EXPECT_EQ(repo.upsert_account(Json("not a record")), std::nullopt);
  EXPECT_EQ(repo.upsert_account(Json::array()), std::nullopt);
}

TEST_F(AccountList, StoredRecordAndView) {
  // The input is untidy on purpose: blanks around the number, quotes around the path, a login that
  // competes with account_number, and a key the record does not have.
  const auto id = repo.upsert_account(Json{{"account_number", "  51234567 "},
                                           {"terminal_path", "\"C:\\Program Files\\MT5\\terminal64.exe\""},
                                           {"account_type", "mt5"},
                                           {"login", "ignored"},
                                           {"extra", 1}});
  ASSERT_TRUE(id);
  const Json s = stored();
  ASSERT_EQ(s.size(), 1u);
  // The whole record is compared, so a key that slipped through, such as extra or login, would
  // fail here. The display name is put together from the number and the file name of the path.
  EXPECT_EQ(s[0], (Json{{"id", *id},
                        {"terminal_path", "C:\\Program Files\\MT5\\terminal64.exe"},
                        {"account_number", "51234567"},
                        {"display_name", "Darid-Izor 51234567 / terminal64.exe"},
                        {"server_name", "Local MetaTrader"},
                        {"status", ""},
                        {"connection_status", ""},
                        {"last_error", ""},
                        {"last_checked_at", 0},
                        {"created_at", kNowS},
                        {"updated_at", kNowS},
                        {"is_active", true}}));

  // The view adds names that are not stored: account_no and login repeat account_number, and
  // metatrader_path repeats terminal_path. The account_type is fixed, so the "mt5" passed in does
  // not come back.
  const auto view = repo.get_account(*id);
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["account_no"], "51234567");
  EXPECT_EQ((*view)["login"], "51234567");
  EXPECT_EQ((*view)["metatrader_path"], "C:\\Program Files\\MT5\\terminal64.exe");
  EXPECT_EQ((*view)["account_type"], "darid-izor");
  EXPECT_EQ((*view)["can_connect"], true);

  // Without a terminal path the name has no file part and can_connect is false. Without a number
  // as well, only the bare prefix is left.
  const auto number_only = repo.upsert_account(Json{{"account_number", "777"}});
  EXPECT_EQ((*repo.get_account(*number_only))["display_name"], "Darid-Izor 777");
  EXPECT_EQ((*repo.get_account(*number_only))["can_connect"], false);
  const auto nothing = repo.upsert_account(Json{{"server_name", "X"}});
  EXPECT_EQ((*repo.get_account(*nothing))["display_name"], "Darid-Izor");
}

TEST_F(AccountList, UpsertMergesOverTheStoredRecord) {
  const auto id = repo.upsert_account(Json{{"account_number", "42"},
                                           {"terminal_path", "C:\\MT5\\terminal64.exe"},
                                           {"server_name", "Broker-Live"}});
  // 90'000 ms are 90 s, so updated_at moves to kNowS + 90 while created_at stays at kNowS.
  clock.advance_ms(90'000);
  EXPECT_EQ(repo.upsert_account(Json{{"id", *id}, {"display_name", "Main"}}), id);
  const Json s = stored()[0];
  EXPECT_EQ(s["display_name"], "Main");
  EXPECT_EQ(s["account_number"], "42");
  EXPECT_EQ(s["server_name"], "Broker-Live");
  EXPECT_EQ(s["created_at"], kNowS);
  EXPECT_EQ(s["updated_at"], kNowS + 90);
  // A given id that is not stored yet is taken as it is.
  EXPECT_EQ(repo.upsert_account(Json{{"id", 5}, {"account_number", "5"}}), 5);
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(AccountList, ReceiptsAreBoundToTheNewId) {
  // The account has no id yet, so the receipt is made before one exists. The upsert has to write
  // the new id into it.
  const Json fresh{{"account_number", "51234567"},
                   {"terminal_path", "C:\\MT5\\terminal64.exe"},
                   {"server_name", "Broker-Live"}};
  const Json receipt =
      build_local_meta_consent_record(fresh, "account_add", "1.0", "inst", std::nullopt, clock);
  const Json with_consent = apply_local_meta_consent_record(fresh, receipt);
  ASSERT_TRUE(has_current_local_meta_consent(with_consent, clock));

  const auto id = repo.upsert_account(with_consent);
  ASSERT_TRUE(id);
  const Json s = stored()[0];
  // Both copies of the receipt must get the id, the current one and the one in the history.
  EXPECT_EQ(s[LOCAL_META_CONSENT_STORAGE_KEY]["account_identity"]["local_account_id"], *id);
  EXPECT_EQ(s[LOCAL_META_CONSENT_HISTORY_KEY][0]["account_identity"]["local_account_id"], *id);
  EXPECT_TRUE(has_current_local_meta_consent(*repo.get_account(*id), clock));

  // A receipt bound to another account is stored as it is, and does not count.
  const Json foreign = *bind_local_meta_consent_account_id(receipt, 99);
  // The receipt names account 99, while the upsert takes its id from the clock. The two do not
  // match, so the receipt is kept but gives no consent.
  const auto other = repo.upsert_account(apply_local_meta_consent_record(fresh, foreign));
  EXPECT_EQ((*repo.get_account(*other))[LOCAL_META_CONSENT_STORAGE_KEY], foreign);
  EXPECT_FALSE(has_current_local_meta_consent(*repo.get_account(*other), clock));

  // Junk under the receipt keys is dropped.
  const auto junk = repo.upsert_account(Json{{"account_number", "1"},
                                             {LOCAL_META_CONSENT_STORAGE_KEY, "x"},
                                             {LOCAL_META_CONSENT_HISTORY_KEY, Json::array({1, "y"})}});
  const Json view = *repo.get_account(*junk);
  EXPECT_FALSE(view.contains(LOCAL_META_CONSENT_STORAGE_KEY));
  EXPECT_FALSE(view.contains(LOCAL_META_CONSENT_HISTORY_KEY));
}

TEST_F(AccountList, ListingSortsAndClamps) {
  // Seven entries: "junk" is no object, id 0 and id "x" are not usable ids, and the text "4" is
  // read as 4.
  put(R"([{"id": 3, "display_name": "beta"}, {"id": 2, "display_name": "Alpha"}, {"id": 1, "display_name": "alpha"},
          {"id": 0, "display_name": "no id"}, {"id": "x"}, "junk", {"id": "4", "display_name": "Gamma"}])");
  const auto all = repo.list_accounts(100);
  std::vector<qint64> ids;
  for (const auto& a : all) ids.push_back(a["id"].get<qint64>());
  // Names sort without regard to case, and the id breaks the tie between "alpha" (1) and "Alpha"
  // (2).
  EXPECT_EQ(ids, (std::vector<qint64>{1, 2, 3, 4}));
  // A limit of 0 is raised to 1, and a limit that is not a number does not cut the four accounts.
  EXPECT_EQ(repo.list_accounts(0).size(), 1u);
  EXPECT_EQ(repo.list_accounts(2).size(), 2u);
  EXPECT_EQ(repo.list_accounts("many").size(), 4u);
  // The payload drops only the entry that is not an object. The records with unusable ids stay in
  // it, so six of seven remain.
  EXPECT_EQ(repo.load_payload().size(), 6u);

  Json many = Json::array();
  for (int i = 0; i < 505; ++i) many.push_back(Json{{"id", i + 1}});
  put(many.dump());
  // With 505 accounts the upper bound of 500 shows, as does the default of 50.
  EXPECT_EQ(repo.list_accounts(10'000).size(), 500u);
  EXPECT_EQ(repo.list_accounts().size(), 50u);

  // Blank text, broken JSON and an object in place of the array read as an empty list and do not
  // throw.
  for (const char* text : {"", "   ", "{not json", R"({"id": 1})"}) {
    put(text);
    EXPECT_TRUE(repo.list_accounts().empty()) << text;
  }
}

TEST_F(AccountList, LookupsDeletesAndStatus) {
  const auto id = *repo.upsert_account(Json{{"account_number", "42"}});
  reads = 0;
  EXPECT_EQ(repo.get_account(0), std::nullopt);
  EXPECT_EQ(repo.get_account(-1), std::nullopt);
  // Ids below 1 are turned away before the store is read.
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(repo.get_account(id + 1), std::nullopt);

  clock.advance_ms(5'000);
  // The status is trimmed and lower-cased and the error text is trimmed. The check time and
  // updated_at both take the clock, 5 s later.
  EXPECT_TRUE(repo.update_runtime_status(id, "  CONNECTED ", "  fine  "));
  const Json s = stored()[0];
  EXPECT_EQ(s["connection_status"], "connected");
  EXPECT_EQ(s["last_error"], "fine");
  EXPECT_EQ(s["last_checked_at"], kNowS + 5);
  EXPECT_EQ(s["updated_at"], kNowS + 5);
  EXPECT_FALSE(repo.update_runtime_status(id + 1, "error"));

  writes = 0;
  EXPECT_FALSE(repo.delete_account(id + 1));
  EXPECT_FALSE(repo.delete_account(0));
  // A delete that finds nothing must not write the list back.
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(repo.delete_account(id));
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(repo.list_accounts().empty());
}

TEST_F(AccountList, StoreFailuresAreReportedAndLoseNothing) {
  const auto id = *repo.upsert_account(Json{{"account_number", "42"}});
  const std::string before = state.at(STATE_KEY_LOCAL_META_ACCOUNTS_CACHE);

  // A list that could not be read is never replaced by one account.
  fail_reads = true;
  writes = 0;
  EXPECT_EQ(repo.upsert_account(Json{{"account_number", "43"}}), std::nullopt);
  EXPECT_FALSE(repo.delete_account(id));
  EXPECT_FALSE(repo.update_runtime_status(id, "connected"));
  // If a failed read were taken for an empty list, the upsert would overwrite the stored accounts
  // with just the new one. No write may follow a failed read.
  EXPECT_EQ(writes, 0);
  fail_reads = false;

  fail_writes = true;
  EXPECT_EQ(repo.upsert_account(Json{{"account_number", "43"}}), std::nullopt);
  EXPECT_FALSE(repo.delete_account(id));
  EXPECT_FALSE(repo.update_runtime_status(id, "connected"));
  // The text is the same after the failed reads and the failed writes.
  EXPECT_EQ(state.at(STATE_KEY_LOCAL_META_ACCOUNTS_CACHE), before);
}

TEST(AccountStore, TheStoreKeepsTheListInAppState) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("vantrel_cache.sqlite");
  qint64 id = 0;
  {
    // The block closes the first store before the second opens the same file, so the account found
    // later was read back from disk.
    CandleStore store(path);
    id = store.local_meta_accounts()
             .upsert_account(Json{{"account_number", "9"}, {"display_name", "حساب"}})
             .value();
    const auto text = store.get_state(STATE_KEY_LOCAL_META_ACCOUNTS_CACHE);
    EXPECT_NE(text.find("حساب"), std::string::npos);
  }
  CandleStore again(path);
  const auto view = again.local_meta_accounts().get_account(id);
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["display_name"], "حساب");
}

}  // namespace local_meta_storage_test
}  // namespace vantrel
