/*
 * Checks how signed lock files written by another program are read, and when they keep an account
 * locked. A status comes from a bridge file with rows per account and from marker files per login.
 * Both are envelopes whose signature is an HMAC over the canonical text of the payload, so the
 * reader has to rebuild that text exactly. A file that fails this check counts as absent. Locks
 * found before a terminal starts are also remembered in the process, apart from the files, until
 * they are cleared. The fixture builds a data root with key, runtime and logs folders and points
 * the environment at it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <string>

#include "core/json.h"
#include "local_meta/ward_haven_bridge.h"
#include "support/scoped_env.h"

namespace vantrel {
namespace ward_haven_bridge_test {

const char* const kKey = "installation-key-7f3a";

// Signed with Qt's HMAC over the exact bytes given, so the reader's own
// canonical writer is checked rather than trusted.
std::string sign_text(const std::string& canonical_text, const std::string& key = kKey) {
  return QMessageAuthenticationCode::hash(QByteArray::fromStdString(canonical_text),
                                          QByteArray::fromStdString(key), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string envelope(const Json& payload, const std::string& key = kKey) {
  // Only the payload is signed. The file is written with other spacing than the signed text, so
  // comparing raw bytes would not verify it.
  return dump_spaced(Json{{"signature", sign_text(dump_canonical(payload), key)}, {"payload", payload}});
}

// locked is a Json value so that a test can pass something other than a boolean. The trades hold
// one object and a bare 5, which the reader has to drop.
Json lock_record(qint64 login, const char* server, Json locked, qint64 day, const char* marker = "") {
  return Json{{"account_login", login},
              {"account_server", server},
              {"locked", std::move(locked)},
              {"day_start_epoch", day},
              {"day_start_utc", "2026-12-15T00:00:00Z"},
              {"risk_count", 3},
              {"threshold", 2},
              {"marker_id", marker},
              {"trades", Json::array({Json{{"ticket", day}}, 5})}};
}

class WardHavenBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(QDir(root_.path()).mkpath("runtime"));
    ASSERT_TRUE(QDir(root_.path()).mkpath("logs"));
    // The blanks and the line break are not part of the key. The signatures use the bare key, so
    // nothing would verify if the reader did not trim the file.
    write(".guard.key", std::string("  ") + kKey + "\n");
    // Remembered locks outlive a test, so the logins used here are cleared first. Without a server
    // the call clears the login's locks for named servers too.
    for (const char* login : {"7", "70", "123"}) clear_ward_haven_runtime_lock(Json(login));
  }
  void write(const QString& relative, const std::string& bytes) {
    QFile file(QDir(root_.path()).filePath(relative));
    // A failed ASSERT leaves only this helper. The calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  void write_bridge(const Json& rows) {
    write("runtime/vantrel-review.json", envelope(Json{{"accounts", rows}}));
  }
  QString path(const QString& relative) const { return QDir(root_.path()).filePath(relative); }

  QTemporaryDir root_;
  // Declared after root_ because it reads the path from it. Members are destroyed in reverse
  // order, so the variable is put back before the folder goes.
  test::ScopedEnv env_{"OSKEL_DATA_ROOT", root_.path().toStdString()};
};

TEST(WardHavenCanonicalForm, SortsKeysKeepsTextAndWritesNumbersAsSigned) {
  struct Case {
    const char* file_text;
    const char* canonical;
  };
  const Case cases[] = {
      {R"({"b": 1, "a": {"d": [1, 2], "c": null}})", R"({"a":{"c":null,"d":[1,2]},"b":1})"},
      {R"({"v": 1e2})", R"({"v":100.0})"},
      {R"({"v": 100})", R"({"v":100})"},
      {R"({"v": 0.00001, "w": 1e16, "x": 1e15, "y": -2.50})",
       R"({"v":1e-05,"w":1e+16,"x":1000000000000000.0,"y":-2.5})"},
      {"{\"t\": \"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001 \\u007f \\u00e9\"}",
       "{\"t\":\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001 \x7f \xc3\xa9\"}"},
      {R"({"é": true, "z": false, "A": []})", "{\"A\":[],\"z\":false,\"\xc3\xa9\":true}"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json(c.file_text);
    ASSERT_TRUE(parsed) << c.file_text;
    EXPECT_EQ(ward_haven_canonical_signature(*parsed), c.canonical) << c.file_text;
  }
  // The parser has to keep whole and floating-point numbers apart. 100 and 100.0 are equal in
  // value but give different signatures.
  EXPECT_NE(sign_text(ward_haven_canonical_signature(Json{{"v", 100}})),
            sign_text(ward_haven_canonical_signature(Json{{"v", 100.0}})));
}

TEST(WardHavenUnprovisioned, WithoutDataRootNothingIsInstalled) {
  test::ScopedEnv unset("OSKEL_DATA_ROOT", std::nullopt);
  EXPECT_FALSE(ward_haven_service_available());
  const WardHavenAccountStatus status = read_ward_haven_account_status(Json(123));
  EXPECT_FALSE(status.installed);
  EXPECT_FALSE(status.locked);
  EXPECT_FALSE(ward_haven_status_before_initialize(Json("123")).has_value());
}

TEST_F(WardHavenBridgeTest, KeyOfWhiteSpaceOnlyLeavesTheInstallationUnprovisioned) {
  QTemporaryDir blank;
  QFile key(QDir(blank.path()).filePath(".guard.key"));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write(" \n\t ");
  key.close();
  // Takes the place of the fixture's data root for the rest of this test.
  test::ScopedEnv env("OSKEL_DATA_ROOT", blank.path().toStdString());
  EXPECT_FALSE(ward_haven_service_available());
  EXPECT_FALSE(read_ward_haven_account_status(Json(7)).installed);
}

// With a key but no lock files, the account is installed, verified and not locked. Missing files
// are a normal state and not an error.
TEST_F(WardHavenBridgeTest, NamedFolderWithoutConfigIsProvisionedAndReportsNoLock) {
  EXPECT_TRUE(ward_haven_service_available());
  EXPECT_EQ(ward_haven_runtime_directory(), path("runtime"));
  const WardHavenAccountStatus status = read_ward_haven_account_status(Json(7));
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.verified);
  EXPECT_FALSE(status.locked);
  EXPECT_TRUE(status.source_path.empty());
}

TEST_F(WardHavenBridgeTest, LoginThatIsNotAWholeNumberGivesTheDefaultStatus) {
  // A locked row for login 7 is in place, so a default status shows that the login was refused and
  // not that nothing was found.
  write_bridge(Json{{"a", lock_record(7, "Broker-Live", true, 10)}});
  // 7.0 is refused both as text and as a number. Only a whole number counts, though blanks around
  // it are allowed, as the last check shows.
  for (const Json& login : {Json("abc"), Json("7.0"), Json(7.0), Json(nullptr), Json("")}) {
    const WardHavenAccountStatus status = read_ward_haven_account_status(login);
    EXPECT_FALSE(status.installed || status.verified || status.locked) << login.dump();
    EXPECT_EQ(status.account_login, 0);
    EXPECT_TRUE(status.source_path.empty());
  }
  EXPECT_TRUE(read_ward_haven_account_status(Json(" 7 ")).locked);
}

TEST_F(WardHavenBridgeTest, ReserialisedBridgeVerifiesAndOneChangedCharacterDoesNot) {
  const Json payload{{"accounts", Json{{"row", lock_record(7, "Broker-Live", true, 10, "m-1")}}}};
  const std::string signature = sign_text(dump_canonical(payload));
  // Other white space and another member order than the signed bytes.
  Json reordered = Json::object();
  // Puts trades first. The loop below assigns it again but does not move it, so the members stand
  // in another order than in the signed payload.
  reordered["accounts"]["row"] = Json{{"trades", payload["accounts"]["row"]["trades"]}};
  for (const auto& [k, v] : payload["accounts"]["row"].items()) reordered["accounts"]["row"][k] = v;
  // A byte order mark and an indent of four are added as well. The signature must still match,
  // since it covers the canonical text and not the file.
  write("runtime/vantrel-review.json",
        "\xEF\xBB\xBF" + dump_pretty(Json{{"payload", reordered}, {"signature", signature}}, 4));
  WardHavenAccountStatus status = read_ward_haven_account_status(Json(7));
  EXPECT_TRUE(status.locked);
  EXPECT_EQ(status.source_path, path("runtime/vantrel-review.json").toStdString());
  EXPECT_EQ(status.marker_id, "m-1");
  EXPECT_EQ(status.risk_count, 3);
  EXPECT_EQ(status.threshold, 2);
  EXPECT_EQ(status.day_label, "2026-12-15T00:00:00Z");
  ASSERT_EQ(status.trades.size(), 1u);  // the non-object trade is dropped

  Json changed = payload;
  // One letter differs while the signature stays. The row is no longer used, but the status is the
  // same as without a file: installed and verified.
  changed["accounts"]["row"]["account_server"] = "Broker-Livf";
  write("runtime/vantrel-review.json", dump_spaced(Json{{"payload", changed}, {"signature", signature}}));
  status = read_ward_haven_account_status(Json(7));
  EXPECT_FALSE(status.locked);
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.verified);

  std::string upper = signature;
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write("runtime/vantrel-review.json", dump_spaced(Json{{"payload", payload}, {"signature", upper}}));
  // The signature must be in lower-case hex. The same digits in upper case are refused.
  EXPECT_FALSE(read_ward_haven_account_status(Json(7)).locked);
}

TEST_F(WardHavenBridgeTest, FileWritingOneEtwoVerifiesAgainstTheSignatureOfOneHundredPointZero) {
  // Typed by hand and signed as it stands, so the expected text does not depend on the program's
  // own writer.
  const std::string canonical =
      R"({"accounts":{"r":{"account_login":7,"day_start_epoch":5,"locked":true,"risk_count":1,"score":100.0}}})";
  const std::string file =
      R"({"payload": {"accounts": {"r": {"score": 1e2, "locked": true, "account_login": 7,)"
      R"( "day_start_epoch": 5, "risk_count": 1}}}, "signature": ")" +
      sign_text(canonical) + "\"}";
  write("runtime/vantrel-review.json", file);
  EXPECT_TRUE(read_ward_haven_account_status(Json(7)).locked);

  // The same file with 100 in place of 1e2 has the canonical text 100, while the signature was
  // made over 100.0.
  const std::string as_integer =
      R"({"payload": {"accounts": {"r": {"score": 100, "locked": true, "account_login": 7,)"
      R"( "day_start_epoch": 5, "risk_count": 1}}}, "signature": ")" +
      sign_text(canonical) + "\"}";
  write("runtime/vantrel-review.json", as_integer);
  EXPECT_FALSE(read_ward_haven_account_status(Json(7)).locked);
}

TEST_F(WardHavenBridgeTest, BadFilesCountAsAbsent) {
  const char* const bodies[] = {"",
                                "not json",
                                "[]",
                                R"({"payload": [], "signature": "00"})",
                                R"({"payload": {"accounts": {}}, "signature": 5})",
                                "\xff\xfe{}"};
  // The same body is used for the bridge and for a marker, so both readers meet each kind of
  // damage.
  for (const char* body : bodies) {
    write("runtime/vantrel-review.json", body);
    write("logs/account-7-x.lock.json", body);
    const WardHavenAccountStatus status = read_ward_haven_account_status(Json(7));
    EXPECT_FALSE(status.locked) << body;
    EXPECT_TRUE(status.verified) << body;
  }
  // This envelope is well formed and its record is locked. Only the key is wrong, which is enough
  // to ignore it.
  write("logs/account-7-x.lock.json", envelope(lock_record(7, "Broker-Live", true, 1), "another-key"));
  EXPECT_FALSE(read_ward_haven_account_status(Json(7)).locked);
}

TEST_F(WardHavenBridgeTest, LatestBridgeRowDecidesAndServersCompareCaseFolded) {
  // For login 7 the latest day is 20. Two rows share it and the locked one decides. The row with
  // day 30 belongs to login 8, and the entry that is no object is skipped.
  write_bridge(Json{{"old", lock_record(7, "Broker-Live", false, 10)},
                    {"new", lock_record(7, "Broker-Live", true, 20)},
                    {"tie", lock_record(7, "Broker-Live", false, 20)},
                    {"other", lock_record(8, "Broker-Live", false, 30)},
                    {"junk", 5}});
  struct Case {
    const char* server;
    bool locked;
  };
  for (const Case& c : {Case{"", true}, Case{"broker-live", true}, Case{"  BROKER-LIVE ", true},
                        Case{"Broker-Demo", false}}) {
    // The login is passed as text and still matches the number in the rows. The server is trimmed
    // and compared without regard to case.
    const WardHavenAccountStatus status = read_ward_haven_account_status(Json("7"), c.server);
    EXPECT_EQ(status.locked, c.locked) << c.server;
    if (c.locked) {
      EXPECT_EQ(status.day_start_epoch, 20);
    }
  }
}

TEST_F(WardHavenBridgeTest, LockedMarkerWinsOverAnUnlockedRowAndTakesTheRowsTradesAndLabel) {
  Json row = lock_record(7, "Broker-Live", false, 40);
  row["day_label"] = "Tuesday";
  row["trades"] = Json::array({Json{{"ticket", 901}}, Json{{"ticket", 902}}});
  write_bridge(Json{{"r", row}});
  // The marker is for day 40, like the row. The row is unlocked, yet the marker's lock holds, and
  // the status is completed with the row's label and both its trades.
  write("logs/account-7-20261215.lock.json", envelope(lock_record(7, "Broker-Live", "no", 40, "m-7")));
  WardHavenAccountStatus status = read_ward_haven_account_status(Json(7), "broker-live");
  ASSERT_TRUE(status.locked) << "a non-empty text counts as locked";
  EXPECT_EQ(status.source_path, path("logs/account-7-20261215.lock.json").toStdString());
  EXPECT_EQ(status.day_label, "Tuesday");
  ASSERT_EQ(status.trades.size(), 2u);
  EXPECT_EQ(status.trades[1]["ticket"], 902);
  // The snapshot has its own key names: marker_id becomes lock_marker_id, and the installed flag
  // is left out.
  EXPECT_EQ(status.as_snapshot()["lock_marker_id"], "m-7");
  EXPECT_FALSE(status.as_snapshot().contains("installed"));

  // A row of another day leaves the marker's own label and trades.
  row["day_start_epoch"] = 41;
  write_bridge(Json{{"r", row}});
  status = read_ward_haven_account_status(Json(7));
  EXPECT_EQ(status.day_label, "2026-12-15T00:00:00Z");
  EXPECT_EQ(status.trades.size(), 1u);
}

TEST_F(WardHavenBridgeTest, MarkersAreVisitedByDescendingNameAndLogin70IsNot7) {
  write("logs/account-7-a.lock.json", envelope(lock_record(7, "Broker-Live", true, 1, "marker-a")));
  write("logs/account-7-b.lock.json", envelope(lock_record(7, "Broker-Live", true, 2, "marker-b")));
  write("logs/account-7-c.lock.json", envelope(lock_record(7, "Broker-Live", false, 3, "marker-c")));
  write("logs/account-7-d.lock.json", envelope(lock_record(8, "Broker-Live", true, 4, "marker-d")));
  write("logs/account-70-z.lock.json", envelope(lock_record(70, "Broker-Live", true, 5, "marker-70")));
  // Names are visited from d down to a. File d holds a record for login 8 and c is not locked, so
  // b is the first that counts and a is never needed.
  EXPECT_EQ(read_ward_haven_account_status(Json(7)).marker_id, "marker-b");
  EXPECT_FALSE(read_ward_haven_account_status(Json(7), "Other-Server").locked);
  QFile::remove(path("logs/account-70-z.lock.json"));
  // The record inside is for login 7, but the file name says 70. Both have to match, so it does
  // not lock login 7.
  write("logs/account-70-z.lock.json", envelope(lock_record(7, "Broker-Live", true, 5, "misnamed")));
  QFile::remove(path("logs/account-7-a.lock.json"));
  QFile::remove(path("logs/account-7-b.lock.json"));
  EXPECT_FALSE(read_ward_haven_account_status(Json(7)).locked);
}

TEST_F(WardHavenBridgeTest, RememberedLockLastsUntilCleared) {
  write_bridge(Json{{"r", lock_record(7, "Broker-Live", true, 50)}});
  // Finds the lock in the bridge and also remembers it for this login and server.
  auto status = ward_haven_status_before_initialize(Json("7"), "Broker-Live");
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->locked);

  write_bridge(Json{{"r", lock_record(7, "Broker-Live", false, 51)}});
  // The plain read looks only at the files, which now hold an unlocked later day. The remembered
  // lock shows only in the check before initialization.
  EXPECT_FALSE(read_ward_haven_account_status(Json(7)).locked);
  status = ward_haven_status_before_initialize(Json(7), "broker-live");
  ASSERT_TRUE(status.has_value()) << "remembered lock keeps the terminal detached";
  // Day 50 is the remembered status, not the day 51 now in the file.
  EXPECT_EQ(status->day_start_epoch, 50);

  clear_ward_haven_runtime_lock(Json(7));
  EXPECT_FALSE(ward_haven_status_before_initialize(Json(7), "Broker-Live").has_value());
}

TEST_F(WardHavenBridgeTest, RememberAndClearFollowTheirKeys) {
  WardHavenAccountStatus status;
  status.locked = true;
  status.account_login = 123;
  status.account_server = "Broker-Live";
  remember_ward_haven_runtime_lock(status);
  WardHavenAccountStatus unlocked = status;
  unlocked.locked = false;
  unlocked.account_server = "";
  // An unlocked status neither adds an entry nor removes the one just remembered.
  remember_ward_haven_runtime_lock(unlocked);  // ignored
  remember_ward_haven_runtime_lock(std::nullopt);
  // The entry belongs to Broker-Live. A question without a server does not find it.
  EXPECT_FALSE(ward_haven_status_before_initialize(Json(123)).has_value()) << "no entry for the empty server";
  EXPECT_TRUE(ward_haven_status_before_initialize(Json(123), " BROKER-live").has_value());

  // Clearing for another server leaves the entry alone. The login may be text or a number, and
  // both reach the same entry.
  clear_ward_haven_runtime_lock(Json("123"), "Other");
  EXPECT_TRUE(ward_haven_status_before_initialize(Json(123), "Broker-Live").has_value());
  clear_ward_haven_runtime_lock(Json("123"), "broker-live");
  EXPECT_FALSE(ward_haven_status_before_initialize(Json(123), "Broker-Live").has_value());

  status.account_server = "";
  remember_ward_haven_runtime_lock(status);
  EXPECT_TRUE(ward_haven_status_before_initialize(Json(123), "Any-Server").has_value())
      << "a lock remembered for any server holds for each";
  // Clearing for one named server also removes a lock that was remembered without a server.
  // Otherwise the account would stay locked after the clear.
  clear_ward_haven_runtime_lock(Json(123), "Any-Server");
  EXPECT_FALSE(ward_haven_status_before_initialize(Json(123), "Any-Server").has_value());
}

}  // namespace ward_haven_bridge_test
}  // namespace vantrel
