#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/features.h"
#include "local_meta/forensics.h"
#include "support/scoped_env.h"
#include "support/zip_reader.h"

namespace vantrel {
namespace forensics_test {

std::string read_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

std::vector<Json> timeline_rows(const QString& session) {
  std::vector<Json> rows;
  const std::string text = read_text(QDir(session).filePath("timeline.jsonl"));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) rows.push_back(parse_json_object(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

int count_rows(const std::vector<Json>& rows, const std::string& event) {
  int n = 0;
  for (const auto& row : rows) n += row.value("event", std::string()) == event ? 1 : 0;
  return n;
}

int count_text(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ForensicsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.isValid()); }
  LocalMetaForensicsOptions options(bool on = true) {
    LocalMetaForensicsOptions o;
    o.root_dir = root_.path();
    o.clock = &clock_;
    o.watchdog_thread = false;
    o.switched_on = on;
    return o;
  }
  QString dumps(const QString& session) const { return QDir(session).filePath("thread_dumps.log"); }
  // The watchdog ticks once a second; here the test moves the clock instead.
  void tick_seconds(LocalMetaForensics& recorder, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock_.advance_ms(1000);
      recorder.watchdog_tick();
    }
  }

  QTemporaryDir root_;
  ManualClock clock_;
};

TEST(ForensicsSwitch, TheEnvironmentDecidesBeforeTheBuild) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString profile = QDir(dir.path()).filePath("build_profile.json");
  struct Case {
    const char* profile_text;
    std::optional<std::string> env;
    bool on;
  };
  const Case cases[] = {
      {R"({"edition": "internal", "features": {"local_meta_forensics": true}})", "off", false},
      {R"({"edition": "internal", "features": {"local_meta_forensics": true}})", " FALSE ", false},
      {R"({"edition": "internal", "features": {"local_meta_forensics": true}})", std::nullopt, true},
      {R"({"edition": "internal", "features": {"local_meta_forensics": true}})", "maybe", true},
      {R"({"edition": "public"})", "1", true},
      {R"({"edition": "public"})", std::nullopt, false},
      {R"({"edition": "internal"})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.profile_text);
    file.close();
    features::set_build_profile_path(profile);
    test::ScopedEnv env(LOCAL_META_FORENSICS_ENV, c.env);
    EXPECT_EQ(local_meta_forensics_switched_on(), c.on) << c.profile_text << " " << c.env.value_or("<unset>");
  }
  features::set_build_profile_path("");
}

TEST_F(ForensicsTest, OffWritesNothingAndAnswersAtOnce) {
  LocalMetaForensics recorder(options(false));
  EXPECT_EQ(recorder.start(), std::nullopt);
  EXPECT_FALSE(recorder.enabled());
  EXPECT_EQ(recorder.call_enter("account_info"), "");
  recorder.trace("anything");
  recorder.heartbeat();
  recorder.stop();
  EXPECT_EQ(recorder.session_dir(), std::nullopt);
  EXPECT_TRUE(QDir(root_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ForensicsTest, StartWritesTheSessionFilesAndStopPacksThem) {
  LocalMetaForensics recorder(options());
  const auto session = recorder.start();
  ASSERT_TRUE(session);
  EXPECT_EQ(recorder.start(), session);
  EXPECT_EQ(read_text(QDir(root_.path()).filePath("LATEST.txt")), session->toStdString());
  const Json info = parse_json_object(read_text(QDir(*session).filePath("system_info.json")));
  EXPECT_EQ(info.value("session_id", std::string()), QFileInfo(*session).fileName().toStdString());
  EXPECT_TRUE(info.contains("argv"));
  EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}_pid-\\d+_[0-9a-f]{6}$")
                  .match(QFileInfo(*session).fileName())
                  .hasMatch())
      << session->toStdString();
  const std::string id = recorder.call_enter("account_info", Json{{"account_number", "12345678"}});
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(QString::fromStdString(id)).hasMatch()) << id;
  recorder.call_exit(id);
  recorder.catalog_snapshot(Json{{"eurusd", Json{{"name", "EURUSD"}, {"digits", 5}, {"bid", 1.1}}}}, 7);

  for (int i = 0; i < 10; ++i) recorder.trace("queued_row", Json{{"n", i}});
  recorder.stop();
  const auto rows = timeline_rows(*session);
  EXPECT_EQ(count_rows(rows, "forensics_started"), 1);
  EXPECT_EQ(count_rows(rows, "queued_row"), 10);
  EXPECT_EQ(count_rows(rows, "forensics_stopping"), 1);
  const Json& first = rows.front();
  for (const char* key :
       {"ts_utc", "epoch_ms", "monotonic_ms", "session_id", "pid", "thread_id", "thread", "event"})
    EXPECT_TRUE(first.contains(key)) << key;

  const Json catalog = parse_json_object(read_text(QDir(*session).filePath("catalog_snapshot.json")));
  EXPECT_EQ(catalog["symbols"]["EURUSD"], Json({{"name", "EURUSD"}, {"digits", 5}}));

  const std::string folder = QFileInfo(*session).fileName().toStdString();
  std::vector<std::string> members;
  for (const auto& m : test::read_zip(recorder.bundle_path())) members.push_back(m.name);
  EXPECT_EQ(members, (std::vector<std::string>{folder + "/catalog_snapshot.json",
                                               folder + "/system_info.json", folder + "/timeline.jsonl"}));
  EXPECT_FALSE(QFile::exists(recorder.bundle_path() + ".tmp"));

  // The stop is final: nothing more is written, and start gives the same folder.
  recorder.trace("after_stop");
  EXPECT_EQ(recorder.start(), session);
  EXPECT_EQ(count_rows(timeline_rows(*session), "after_stop"), 0);
}

TEST(ForensicsMask, CredentialsLoginsAndSizesAreBounded) {
  struct Case {
    const char* key;
    Json value;
    Json masked;
  };
  Json numbers = Json::array();
  Json kept = Json::array();
  for (int i = 0; i < 150; ++i) {
    numbers.push_back(i);
    if (i < 100) kept.push_back(i);
  }
  kept.push_back("...[50 more]");
  const Case cases[] = {
      {"account_number", 12345678, "****5678"},
      {"broker_password", "hunter2", "[REDACTED]"},
      {"login_token", "abc", "[REDACTED]"},
      {" Session_Cookie ", "abc", "[REDACTED]"},
      {"mt5_login", "987", "987"},
      {"login", "", ""},
      {"login", Json{{"a", 1}}, Json{{"a", 1}}},
      {"server", "Broker-Live", "Broker-Live"},
      {"numbers", numbers, kept},
      {"text", std::string(1005, 'x'), std::string(1000, 'x') + "...[truncated]"},
      {"deep", Json{{"a", Json{{"b", Json{{"c", Json{{"d", 1}}}}}}}},
       Json{{"a", Json{{"b", Json{{"c", Json{{"d", "[TRUNCATED]"}}}}}}}}},
      {"nested", Json{{"password", "p"}, {"account", 1234567}},
       Json{{"password", "[REDACTED]"}, {"account", "***4567"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(forensic_mask(c.key, c.value), c.masked) << c.key;
}

TEST_F(ForensicsTest, AStalledGuiThreadIsDumpedAtEachThreshold) {
  LocalMetaForensics recorder(options());
  const auto session = recorder.start();
  ASSERT_TRUE(session);
  recorder.heartbeat("qt_event_loop");
  tick_seconds(recorder, 9);
  std::string text = read_text(dumps(*session));
  EXPECT_EQ(count_text(text, "heartbeat_gap_ms="), 2);
  EXPECT_EQ(count_text(text, "threshold_s=3"), 1);
  EXPECT_EQ(count_text(text, "threshold_s=8"), 1);
  EXPECT_EQ(count_text(text, "stage=qt_event_loop"), 2);
  EXPECT_NE(text.find(std::string(90, '=')), std::string::npos);
  EXPECT_NE(text.find("--- thread_id="), std::string::npos);
  EXPECT_NE(text.find("--- Windows process snapshot ---\nnot-windows"), std::string::npos);
  // The bundle is rebuilt after each dump, so a killed process still leaves one.
  EXPECT_FALSE(test::zip_member(recorder.bundle_path(),
                                QFileInfo(*session).fileName().toStdString() + "/thread_dumps.log")
                   .empty());

  recorder.heartbeat("workspace_ready");
  tick_seconds(recorder, 4);
  text = read_text(dumps(*session));
  EXPECT_EQ(count_text(text, "heartbeat_gap_ms="), 3);
  EXPECT_EQ(count_text(text, "stage=workspace_ready threshold_s=3"), 1);
  recorder.stop();
  EXPECT_EQ(count_rows(timeline_rows(*session), "ui_stall_detected"), 3);
}

TEST_F(ForensicsTest, ALongTerminalCallIsDumpedUntilItReturns) {
  LocalMetaForensics recorder(options());
  const auto session = recorder.start();
  ASSERT_TRUE(session);
  const std::string id = recorder.call_enter("positions_get", Json{{"account_id", 7}});
  for (int i = 0; i < 21; ++i) {
    recorder.heartbeat();  // the GUI thread stays alive meanwhile
    tick_seconds(recorder, 1);
  }
  std::string text = read_text(dumps(*session));
  EXPECT_EQ(count_text(text, "stage=mt5:positions_get"), 3);
  for (const char* threshold : {"threshold_s=3", "threshold_s=8", "threshold_s=20"})
    EXPECT_EQ(count_text(text, threshold), 1) << threshold;
  recorder.call_exit(id);
  recorder.heartbeat();
  tick_seconds(recorder, 1);
  recorder.heartbeat();
  tick_seconds(recorder, 1);
  EXPECT_EQ(count_text(read_text(dumps(*session)), "stage=mt5:"), 3);
  recorder.stop();
  EXPECT_EQ(count_rows(timeline_rows(*session), "mt5_call_stall_detected"), 3);
}

TEST_F(ForensicsTest, RoutineSuccessesOfHotCallsAreSampled) {
  LocalMetaForensics recorder(options());
  const auto session = recorder.start();
  ASSERT_TRUE(session);
  for (int elapsed = 0; elapsed < 10'000; elapsed += 30) {
    recorder.trace("mt5_call_completed", Json{{"operation", "symbols_ticks"}, {"ok", true}});
    clock_.advance_ms(30);
  }
  recorder.trace("mt5_call_completed",
                 Json{{"operation", "symbols_ticks"}, {"ok", false}, {"error", "gone"}});
  recorder.trace("mt5_call_completed", Json{{"operation", "order_send"}, {"ok", true}});
  recorder.trace("span_exit", Json{{"span", "mt5.native.account_info"}, {"stage", "REUSE"}});
  recorder.trace("span_exit", Json{{"span", "mt5.native.account_info"}, {"stage", "reuse"}});
  recorder.stop();
  int routine = 0;
  int failed = 0;
  int reuse = 0;
  for (const auto& row : timeline_rows(*session)) {
    if (row.value("operation", std::string()) == "symbols_ticks")
      (row.value("ok", false) ? routine : failed) += 1;
    if (row.value("span", std::string()) == "mt5.native.account_info") ++reuse;
  }
  EXPECT_GE(routine, 2);
  EXPECT_LE(routine, 3);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(reuse, 1);
  EXPECT_EQ(count_rows(timeline_rows(*session), "mt5_call_completed"), routine + failed + 1);
}

TEST_F(ForensicsTest, TheCatalogFileKeepsTheLargestCatalog) {
  LocalMetaForensics recorder(options());
  const auto session = recorder.start();
  ASSERT_TRUE(session);
  const auto catalog = [](int n) {
    Json symbols = Json::object();
    for (int i = 0; i < n; ++i) symbols["S" + std::to_string(i)] = Json{{"name", "S" + std::to_string(i)}};
    symbols[""] = Json{{"name", ""}};
    symbols["BAD"] = 5;
    return symbols;
  };
  recorder.catalog_snapshot(catalog(1500), 7);
  recorder.catalog_snapshot(catalog(1200), 7);
  const Json kept = parse_json_object(read_text(QDir(*session).filePath("catalog_snapshot.json")));
  EXPECT_EQ(kept.value("count", 0), 1500);
  EXPECT_EQ(kept.value("account_id", 0), 7);
  recorder.stop();
}

TEST_F(ForensicsTest, SpansTraceTheirEndAndLetFailuresGoOn) {
  LocalMetaForensics recorder(options());
  const auto session = recorder.start();
  ASSERT_TRUE(session);
  {
    ForensicSpan span("mt5.native.initialize", Json{{"account_id", 7}}, recorder);
    EXPECT_EQ(span.id().size(), 12u);
    clock_.advance_ms(40);
  }
  const auto failing = [&recorder] {
    ForensicSpan span("mt5.native.login", Json::object(), recorder);
    const std::runtime_error error("terminal gone");
    span.fail(error);
    throw error;
  };
  EXPECT_THROW(failing(), std::runtime_error);
  recorder.stop();
  const auto rows = timeline_rows(*session);
  ASSERT_EQ(count_rows(rows, "span_enter"), 2);
  for (const auto& row : rows) {
    if (row["event"] == "span_exit") {
      EXPECT_EQ(row["elapsed_ms"], 40);
      EXPECT_EQ(row["account_id"], 7);
    }
    if (row["event"] == "span_error") {
      EXPECT_EQ(row["error"], "terminal gone");
    }
  }
  EXPECT_EQ(count_rows(rows, "span_exit"), 1);
  EXPECT_EQ(count_rows(rows, "span_error"), 1);
}

TEST(ForensicsSummary, ResultsAreSummarisedForTraces) {
  const Json data = {
      {"account", Json{{"login", 12345678}, {"server", "B"}, {"trade_allowed", true}, {"balance", 5}}},
      {"positions", Json::array({Json{{"ticket", 1}, {"symbol", "EURUSD"}, {"side", "BUY"}, {"x", 1}}})},
      {"rates", Json::array({Json{{"time", 10}}, Json{{"time", 20}}, Json{{"time", 30}}})},
      {"errors", Json{{"XAUUSD", "not found"}}},
      {"count", 3},
      {"retcode", 10009}};
  const Json summary = forensic_result_summary(true, data, "");
  EXPECT_EQ(summary["data_keys"],
            Json::array({"account", "count", "errors", "positions", "rates", "retcode"}));
  EXPECT_EQ(summary["positions_count"], 1);
  EXPECT_EQ(summary["rates_count"], 3);
  EXPECT_EQ(summary["count"], 3);
  EXPECT_EQ(summary["rates_time_range"], Json::array({10, 30}));
  EXPECT_EQ(summary["symbol_error_count"], 1);
  EXPECT_EQ(summary["position_refs"],
            Json::array({Json{{"ticket", 1}, {"symbol", "EURUSD"}, {"side", "BUY"}}}));
  EXPECT_EQ(summary["account_context"],
            Json({{"login", 12345678}, {"server", "B"}, {"trade_allowed", true}}));
  EXPECT_EQ(summary["retcode"], 10009);
  // Traced under its field name, the login is masked like any other.
  EXPECT_EQ(forensic_mask("summary", summary)["account_context"]["login"], "****5678");

  const Json rows = forensic_result_summary(false, Json::array({Json{{"ticket", 4}, {"symbol", "X"}}}), "e");
  EXPECT_EQ(rows["row_count"], 1);
  EXPECT_EQ(rows["row_refs"], Json::array({Json{{"ticket", 4}, {"symbol", "X"}}}));
  EXPECT_EQ(forensic_result_summary(true, Json("text"), "")["data_type"], "string");
  EXPECT_FALSE(forensic_result_summary(true, Json(), "").contains("data_type"));
}

}  // namespace forensics_test
}  // namespace vantrel
