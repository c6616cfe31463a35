/*
 * Checks the chart reload trace and the bar summary by calling them and parsing what they produce.
 * The trace tests set both environment variables for their own scope, write events and read the
 * trace file back line by line.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "application/chart_loading/diagnostics.h"
#include "core/config.h"
#include "core/json.h"
#include "support/bar_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel::chart_loading {
namespace diagnostics_test {

class ReloadTrace : public test::TempStoreTest {
 protected:
  QString trace_path() const { return QDir(config::diag_dir()).filePath(CHART_RELOAD_TRACE_FILE); }
};

TEST_F(ReloadTrace, OffWritesNothing) {
  test::ScopedEnv global("VANTREL_ENABLE_DIAGNOSTIC_TRACES", std::nullopt);
  // The group variable alone is not enough: with the global one unset, nothing is written and no
  // file appears.
  test::ScopedEnv group(CHART_RELOAD_TRACE_ENV, "1");
  EXPECT_FALSE(trace_enabled());
  trace("request_load_start", Json{{"pair", Json::array({":EURUSD", "M1"})}});
  EXPECT_FALSE(QFile::exists(trace_path()));
}

TEST_F(ReloadTrace, BothVariablesSetStartsWithHeader) {
  test::ScopedEnv global("VANTREL_ENABLE_DIAGNOSTIC_TRACES", "1");
  test::ScopedEnv group(CHART_RELOAD_TRACE_ENV, "yes");
  ASSERT_TRUE(trace_enabled());
  // The note holds the two UTF-8 bytes of é, to test escaping further down.
  trace("request_load_start", Json{{"pair", Json::array({":EURUSD", "M1"})}, {"note", "\xc3\xa9"}});
  // The payload may also be a callable that returns it.
  trace("pump_bootstrap_start", [] { return Json{{"position", 1}}; });
  QFile file(trace_path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // The header and two events; a final line break adds an empty fourth piece, hence at least
  // three.
  ASSERT_GE(lines.size(), 3);
  const Json header = parse_json_object(lines[0].toStdString());
  EXPECT_EQ(header.value("event", ""), "diagnostic_header");
  EXPECT_EQ(header.value("component", ""), "chart_reload");
  const Json first = parse_json_object(lines[1].toStdString());
  // Field order matters: the timestamp leads the line.
  EXPECT_EQ(first.begin().key(), "ts");
  EXPECT_TRUE(first["ts"].is_number());
  EXPECT_EQ(first["event"], "request_load_start");
  EXPECT_EQ(first["pair"], Json::array({":EURUSD", "M1"}));
  EXPECT_NE(lines[1].indexOf("\\u00e9"), -1);  // non-ASCII escaped
  EXPECT_EQ(parse_json_object(lines[2].toStdString())["position"], 1);
}

TEST(SummarizeBars, CountsAndEnds) {
  EXPECT_EQ(summarize_bars({}), Json({{"count", 0}}));
  auto bars = test::bar_run(1000, 3);
  // Only the last bar's broker time changes, so 5000 can come from no other bar or field.
  bars[2].broker_open_ts = 5000;
  const Json s = summarize_bars(bars);
  EXPECT_EQ(s["count"], 3);
  EXPECT_EQ(s["first_time"], 1000);
  EXPECT_EQ(s["last_broker"], 5000);
}

}  // namespace diagnostics_test
}  // namespace vantrel::chart_loading
