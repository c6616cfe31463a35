#include <gtest/gtest.h>

#include <set>

#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_query_plan_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

bool mentions(const std::string& sql, const char* table) {
  return sql.find(table) != std::string::npos;
}

// The plan's detail lines, with the statement's parameters left unbound.
std::vector<std::string> plan_of(sqlite::Database& db, const std::string& sql) {
  auto st = db.prepare("EXPLAIN QUERY PLAN " + sql);
  std::vector<std::string> lines;
  while (st.step()) lines.push_back(st.column_text(3));
  return lines;
}

using DemoQueryPlans = DemoFixture;

// The store may hold millions of bars; a live bar runs on the GUI thread.
// Every statement that reads `candles` goes through an index, never a scan
// and never a sort of the symbol's rows.
TEST_F(DemoQueryPlans, NoStatementScansOrSortsTheCandles) {
  // With the chart cache's indexes too, as the program's file has them.
  store_schema::apply_chart_cache(*main);
  add_default_catalog();
  add_metadata("EURUSD", 5, 0.00001, 1.0);
  for (int m = 0; m < 30; ++m) {
    add_flat_candle("EURUSD", "M1", at(10, m), 1.1);
    add_flat_candle("FX:EURUSD", "M5", at(10, m - m % 5), 1.1);
  }
  add_current("EURUSD", "M1", at(10, 30), 1.1, 1.1, 1.1001);
  add_flat_candle("XAUUSD", "M1", at(10, 0), 2000.0);

  // Everything the desk, the triggers and the quotes do.
  repo->record_statements(true);
  clock.set_wall_ms(ms_at(10, 30, 30));
  ok_data(repo->quote(kAccount, "XAUUSD"));
  warm("EURUSD", 1.1000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1, nullptr, 1.09, 1.11));
  ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 0.1, 1.09));
  const qint64 ticket = ok_data(repo->positions(kAccount))[0]["ticket"];
  ok_data(repo->position_modify(kAccount, ticket, "", 1.095));
  add_flat_candle("EURUSD", "M1", at(10, 31), 1.1);
  clock.set_wall_ms(ms_at(10, 32, 1));
  push("EURUSD", at(10, 32), 1.1);
  std::set<std::string> statements;
  for (const auto& sql : repo->prepared_sql()) statements.insert(sql);
  restart();
  repo->record_statements(true);
  ok_data(repo->account_info(kAccount));
  ok_data(repo->positions(kAccount));
  ok_data(repo->history_summary(kAccount, 0, nullptr));
  {
    auto guard = repo->lock();
    repo->_available_market_timeframes_locked("EURUSD");
    repo->_market_bars_from_db_locked("EURUSD", at(10, 0));
  }

  for (const auto& sql : repo->prepared_sql()) statements.insert(sql);

  std::size_t candle_statements = 0;
  for (const std::string& sql : statements) {
    if (!mentions(sql, "candles")) continue;
    ++candle_statements;
    for (const std::string& line : plan_of(*main, sql)) {
      SCOPED_TRACE(sql + "\n  " + line);
      if (line.find("candles") == std::string::npos) continue;
      EXPECT_EQ(line.rfind("SEARCH", 0), 0u);
    }
    for (const std::string& line : plan_of(*main, sql))
      EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql;
  }
  // The index walks, the newest rows, the latest completed bar and the bar
  // store's own reader.
  EXPECT_GE(candle_statements, 5u);

  // The demo tables that every live bar reads are searched too.
  for (const std::string& sql : statements) {
    if (!mentions(sql, "demo_positions") && !mentions(sql, "demo_pending_orders")) continue;
    if (sql.rfind("SELECT", 0) != 0) continue;
    for (const std::string& line : plan_of(*main, sql)) {
      SCOPED_TRACE(sql + "\n  " + line);
      EXPECT_EQ(line.find("SCAN demo_"), std::string::npos);
    }
  }
}

}  // namespace demo_query_plan_test
}  // namespace vantrel
