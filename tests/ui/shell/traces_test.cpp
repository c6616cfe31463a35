/*
 * Switches the diagnostic traces on through environment variables, writes one record and reads it
 * back from disk to check what was kept. Trade command records lose their secret fields
 * altogether, while partial close records keep the keys and mask the values. With the switches
 * unset, none of the three trace calls may even create the log folder. The variables have to be
 * set before a trace call and stay set while it runs, so the scoped objects come first in each
 * test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/diagnostic_traces.h"
#include "core/json.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/common/traces.h"

namespace vantrel {
namespace traces_test {

using MainWindowTraces = test::TempStoreTest;

// The last line of a trace file as JSON.
Json last_record(const QString& path) {
  QFile file(path);
  // A file that was never written gives a null Json, which the callers catch with is_object()
  // before they read fields.
  if (!file.open(QIODevice::ReadOnly)) return Json();
  // Trimming drops the final newline, which would otherwise leave an empty last entry. split()
  // returns at least one entry, so back() is valid even for an empty file.
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  return parse_json(lines.back().toStdString()).value_or(Json());
}

TEST_F(MainWindowTraces, TradeCommandTraceLeavesSecretsOut) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv magic("VANTREL_MAGIC_TRADE_TRACE", "1");
  _magic_trace_log("order_sent", Json{{"symbol", "EURUSD"},
                                      {"password", "hunter2"},
                                      {"broker_password_blob", "x"},
                                      {"session", "relay-1::secret-token"}});
  const Json record = last_record(QDir(diagnostic_logs_dir()).filePath(MAGIC_COMMAND_TRACE_FILE));
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record.at("event"), "order_sent");
  EXPECT_EQ(record.at("symbol"), "EURUSD");
  EXPECT_FALSE(record.contains("password"));
  EXPECT_FALSE(record.contains("broker_password_blob"));
  // Searches the whole record, because the session field may stay as long as its secret part is
  // gone.
  EXPECT_EQ(dump_compact(record).find("secret-token"), std::string::npos);
}

// A nested reply, as a trade result's `data` carries it, loses its secrets too.
TEST_F(MainWindowTraces, TradeCommandTraceLeavesNestedSecretsOutAtEveryDepth) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  // A different switch from the test above, but the record is read from the same file.
  test::ScopedEnv magic("VANTREL_CLASSIC_LATENCY_TRACE", "1");
  _magic_trace_log(
      "classic_latency_setup_abort_no_ticket",
      Json{{"data",
            {{"token", "tok-SECRET"},
             {"request", {{"broker_password", "bp-SECRET"}, {"symbol", "EURUSD"}}},
             {"accounts", Json::array({Json{{"password", "pw-SECRET"}, {"login", 5}},
                                       Json::array({Json{{"broker_password_blob", "b-SECRET"}}})})},
             {"session", "relay-1::sess-SECRET"}}}});
  const Json record = last_record(QDir(diagnostic_logs_dir()).filePath(MAGIC_COMMAND_TRACE_FILE));
  ASSERT_TRUE(record.is_object());
  const std::string text = dump_compact(record);
  // The planted secrets share one marker word, so a single search covers them at any depth.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  const Json& data = record.at("data");
  EXPECT_FALSE(data.contains("token"));
  EXPECT_EQ(data.at("request"), (Json{{"symbol", "EURUSD"}}));
  EXPECT_EQ(data.at("accounts")[0], (Json{{"login", 5}}));
  // An object that held nothing but a secret stays as an empty object, so array positions don't
  // shift.
  EXPECT_EQ(data.at("accounts")[1][0], Json::object());
  // The session is cut at the "::", and the part before it is kept.
  EXPECT_EQ(data.at("session"), "relay-1");
}

TEST_F(MainWindowTraces, PartialCloseTraceMasksNestedSecretsInItsOwnFile) {
  // The test doesn't create these folders, so the trace has to make them before it can write.
  const QString path = QDir(home_path()).filePath("missing/dir/partial.jsonl");
  test::ScopedEnv on("VANTREL_BROKER_PARTIAL_TRACE", "1");
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv file(BROKER_PARTIAL_TRACE_FILE_ENV, path.toStdString());
  _broker_partial_trace("close_sent", Json{{"ticket", 7},
                                           {"request", {{"Authorization", "Bearer abc"}, {"volume", 0.5}}},
                                           {"items", Json::array({Json{{"api_key", "k"}}})}});
  const Json record = last_record(path);
  ASSERT_TRUE(record.is_object()) << path.toStdString();
  EXPECT_EQ(record.at("component"), "windows_app");
  EXPECT_EQ(record.at("stage"), "close_sent");
  // The key is matched despite its capital letter, and its neighbour volume keeps its value.
  EXPECT_EQ(record.at("request").at("Authorization"), "***");
  EXPECT_EQ(record.at("request").at("volume"), 0.5);
  EXPECT_EQ(record.at("items")[0].at("api_key"), "***");
  EXPECT_EQ(record.at("ticket"), 7);
}

TEST_F(MainWindowTraces, TracesOffTouchNothing) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, std::nullopt);
  test::ScopedEnv file(BROKER_PARTIAL_TRACE_FILE_ENV, std::nullopt);
  _magic_trace_log("order_sent", Json{{"symbol", "EURUSD"}});
  _append_symbol_catalog_sync_log("sync started");
  _broker_partial_trace("close_sent", Json{{"ticket", 7}});
  // Looks for the folder rather than a file, so an empty folder left by a disabled trace fails
  // too.
  EXPECT_FALSE(QFileInfo::exists(diagnostic_logs_dir()));
}

}  // namespace traces_test
}  // namespace vantrel
