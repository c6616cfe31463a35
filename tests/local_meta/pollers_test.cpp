/*
 * Runs the positions and quotes pollers against a simulated MT5 terminal to check when they emit,
 * then tests plain functions on position diffs, row normalisation, signatures, symbols and chart
 * ids. PollerTest builds the terminal from a JSON scenario and passes it to the pollers through
 * options_, together with a clock that moves only when a test advances it. A Recorder, attached
 * before start(), collects the signals on the poller's thread while the test thread waits on its
 * counts or on the terminal's call log. A started poller is ended with finish() before the test
 * returns, because poller and recorder are locals of the test. The remaining tests call their
 * functions directly and start no thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <mutex>

#include "core/async.h"
#include "core/clock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/pollers.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/terminal_fixture.h"

namespace vantrel {
namespace pollers_test {

constexpr qint64 kNowMs = 1'700'000'000'000;

// Matches the whole operation name, so "symbol_info" does not count the "symbol_info_tick" calls.
int count_calls(const SimulatedMt5Terminal& terminal, const std::string& operation) {
  int n = 0;
  for (const auto& call : terminal.call_log()) n += call.operation == operation ? 1 : 0;
  return n;
}

// What a poller emitted, from its own thread.
struct Recorder {
  // Guards both vectors: the slots write them on the poller's thread while the test thread reads
  // them.
  std::mutex mu;
  std::vector<Json> snapshots;
  std::vector<Json> failures;
  // Call this before start(), or the first snapshot can be missed. A direct connection runs the
  // slots on the emitting thread. The default type would queue them for the thread that created
  // the poller, and they would then wait for its event loop. The slots capture this recorder, so
  // it has to live as long as the poller can still emit.
  void attach(LocalMetaPollerThread& poller) {
    QObject::connect(
        &poller, &LocalMetaPollerThread::snapshotReady, &poller,
        [this](const Json& payload) {
          std::lock_guard lock(mu);
          snapshots.push_back(payload);
        },
        Qt::DirectConnection);
    QObject::connect(
        &poller, &LocalMetaPollerThread::failed, &poller,
        [this](const Json& payload) {
          std::lock_guard lock(mu);
          failures.push_back(payload);
        },
        Qt::DirectConnection);
  }
  // Takes the lock itself, so it must not be called while recorder.mu is held: std::mutex is not
  // recursive. The tests close their lock_guard blocks before they count again.
  std::size_t snapshot_count() {
    std::lock_guard lock(mu);
    return snapshots.size();
  }
  std::size_t failure_count() {
    std::lock_guard lock(mu);
    return failures.size();
  }
};

class PollerTest : public test::TerminalFileTest {
 protected:
  // Each test starts by closing the activity gate and opening it again, so it does not depend on
  // the state the previous test left. The resume has to return a positive value, otherwise the
  // test stops here.
  void SetUp() override {
    test::TerminalFileTest::SetUp();
    (void)quiesce_local_meta_activity();
    ASSERT_GT(resume_local_meta_activity(), 0);
    // The scenario holds one account, one symbol and one position. Its numbers carry the later
    // checks: ask minus bid is 0.0002, which at a point of 0.00001 makes a spread of 20 points,
    // and the offset of 7'200 seconds puts broker time two hours ahead of UTC.
    Json scenario = {{"terminal_path", path_},
                     {"broker_utc_offset_seconds", 7'200},
                     {"accounts", Json::array({Json{{"login", 12345},
                                                    {"server", "Broker-Live"},
                                                    {"currency", "USD"},
                                                    {"balance", 1000.0},
                                                    {"equity", 1000.0}}})},
                     {"symbols", Json::array({Json{{"name", "EURUSD"}, {"point", 0.00001}, {"digits", 5}}})},
                     {"ticks", Json{{"EURUSD", Json{{"bid", 1.1}, {"ask", 1.1002}, {"time_msc", kNowMs}}}}},
                     {"positions", Json::array({Json{{"ticket", 9001},
                                                     {"symbol", "EURUSD"},
                                                     {"type", 0},
                                                     {"volume", 0.1},
                                                     {"price_open", 1.1},
                                                     {"profit", 1.0}}})}};
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario, clock_);
    options_.mt5_module = terminal_;
    options_.clock = &clock_;
  }
  void TearDown() override { (void)quiesce_local_meta_activity(); }

  // An interruption is only a request, so the wait is what proves that run() has returned. Without
  // it the test could destroy a QThread that is still running, which Qt treats as fatal.
  static void finish(QThread& thread) {
    thread.requestInterruption();
    ASSERT_TRUE(thread.wait(5000));
  }

  // Declared first and so destroyed last: terminal_ is built on this clock and options_ holds its
  // address.
  ManualClock clock_{kNowMs};
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  LocalMetaPollerOptions options_;
};

// Values below the floor are raised, not rejected: 10 ms becomes 50 for positions and 30 for
// quotes, and a refresh of 1'000 ms becomes 5'000. No thread is started, as the getters answer
// right after construction.
TEST_F(PollerTest, IntervalsHaveFloors) {
  LocalMetaPositionsPollerThread positions(path_, "12345", 7, 10);
  LocalMetaQuotesPollerThread quotes(path_, "12345", 7, {"EURUSD"}, 10, 1'000);
  EXPECT_EQ(positions.interval_ms(), 50);
  EXPECT_EQ(quotes.interval_ms(), 30);
  EXPECT_EQ(quotes.info_refresh_ms(), 5'000);
  EXPECT_EQ(positions.objectName(), "darid-izor-positions-poller");
  EXPECT_EQ(quotes.objectName(), "darid-izor-quotes-poller");
  LocalMetaQuotesPollerThread defaults(path_, "12345", 7, {});
  EXPECT_EQ(defaults.info_refresh_ms(), 60'000);
}

// Blank names count as no symbols, so {" ", ""} leaves the poller running with nothing to ask. It
// must still pick up symbols given to it later, without a restart.
TEST_F(PollerTest, AnEmptySymbolListAsksTheTerminalNothing) {
  LocalMetaQuotesPollerThread quotes(path_, "12345", 7, {" ", ""}, 30, 60'000, "Broker-Live", nullptr,
                                     options_);
  Recorder recorder;
  recorder.attach(quotes);
  quotes.start();
  // Here the timeout is the expected result. 200 ms covers about six intervals of 30 ms, enough
  // for a wrong call to show up in the log.
  EXPECT_FALSE(wait_until([&] { return !terminal_->call_log().empty(); }, 200));
  quotes.update_symbols({"EURUSD"});
  EXPECT_TRUE(wait_until([&] { return recorder.snapshot_count() == 1; }, 5000));
  finish(quotes);
}

// The scenario tick keeps its time while the clock moves on, so the difference between the two
// shrinks. A snapshot is due only when the offset worked out from it changes, not with each
// passing second.
TEST_F(PollerTest, QuotesEmitOnANewOffsetButNotOnAMovedClock) {
  LocalMetaQuotesPollerThread quotes(path_, "12345", 7, {"EURUSD", "eurusd"}, 30, 60'000, "Broker-Live",
                                     nullptr, options_);
  Recorder recorder;
  recorder.attach(quotes);
  quotes.start();
  ASSERT_TRUE(wait_until([&] { return recorder.snapshot_count() == 1; }, 5000));
  Json first;
  {
    std::lock_guard lock(recorder.mu);
    first = recorder.snapshots[0];
  }
  // "EURUSD" and "eurusd" are one symbol, reported once in upper case.
  EXPECT_EQ(first["symbols"], Json::array({"EURUSD"}));
  EXPECT_EQ(first["quotes"]["EURUSD"]["digits"], 5);
  EXPECT_NEAR(first["quotes"]["EURUSD"]["spread_points"].get<double>(), 20.0, 1e-6);
  EXPECT_EQ(first["broker_time_context"]["broker_utc_offset_sec"], 7'200);
  EXPECT_EQ(first["broker_time_context"]["poller_interval_ms"], 30);
  // Information is asked once, then only after the refresh interval.
  EXPECT_EQ(count_calls(*terminal_, "symbol_info"), 1);

  // After 10 seconds the tick is 7'190 seconds ahead of the clock, which must still count as an
  // offset of 7'200. The step also stays below the 60'000 ms refresh interval.
  clock_.advance_ms(10'000);
  const int ticks = count_calls(*terminal_, "symbol_info_tick");
  // Three more tick reads prove that the poller went on polling. Without them an unchanged
  // snapshot count could just mean that it had not run yet.
  ASSERT_TRUE(wait_until([&] { return count_calls(*terminal_, "symbol_info_tick") >= ticks + 3; }, 5000));
  EXPECT_EQ(recorder.snapshot_count(), 1u);

  // The same tick an hour later on our clock: the broker is an hour nearer UTC.
  clock_.advance_ms(3'600'000);
  // The clock has now moved 3'610 seconds in all, so the tick is 3'590 seconds ahead and the
  // reported offset is 3'600.
  ASSERT_TRUE(wait_until([&] { return recorder.snapshot_count() == 2; }, 5000));
  {
    std::lock_guard lock(recorder.mu);
    EXPECT_EQ(recorder.snapshots[1]["broker_time_context"]["broker_utc_offset_sec"], 3'600);
    // Equal quotes show that the new offset alone caused the second snapshot.
    EXPECT_EQ(recorder.snapshots[1]["quotes"], first["quotes"]);
  }
  finish(quotes);
}

// The failure is armed before start(), so it hits the first read. The first snapshot can then only
// come from a later read, and by that time the failure has been recorded, which makes failures[0]
// valid below.
TEST_F(PollerTest, PositionsReportAFailureOnceAndRecover) {
  terminal_->fail_next("positions_get", 5, "positions unreadable");
  LocalMetaPositionsPollerThread positions(path_, "12345", 7, 50, "Broker-Live", nullptr, options_);
  Recorder recorder;
  recorder.attach(positions);
  positions.start();
  ASSERT_TRUE(wait_until([&] { return recorder.snapshot_count() == 1; }, 8000));
  EXPECT_EQ(recorder.failure_count(), 1u);
  {
    std::lock_guard lock(recorder.mu);
    EXPECT_EQ(recorder.failures[0]["account_id"], 7);
    // Looks for the terminal's text inside the message, which leaves the wording around it free.
    EXPECT_NE(recorder.failures[0]["error"].get<std::string>().find("positions unreadable"),
              std::string::npos);
    EXPECT_EQ(recorder.snapshots[0]["positions"][0]["ticket"], 9001);
    EXPECT_EQ(recorder.snapshots[0]["account_info"]["currency"], "USD");
  }
  // Unchanged positions emit nothing more.
  const int reads = count_calls(*terminal_, "positions_get");
  // Waits for real reads before counting, so that the missing second snapshot means "unchanged"
  // and not "not polled yet".
  ASSERT_TRUE(wait_until([&] { return count_calls(*terminal_, "positions_get") >= reads + 3; }, 5000));
  EXPECT_EQ(recorder.snapshot_count(), 1u);
  finish(positions);
}

// A failed read between two equal snapshots: the poller reports the same
// positions again, so the window can clear the error it shows.
TEST_F(PollerTest, PositionsAfterAFailedReadAreReportedAgainUnchanged) {
  LocalMetaPositionsPollerThread positions(path_, "12345", 7, 50, "Broker-Live", nullptr, options_);
  Recorder recorder;
  recorder.attach(positions);
  positions.start();
  ASSERT_TRUE(wait_until([&] { return recorder.snapshot_count() == 1; }, 8000));
  terminal_->fail_next("positions_get", 5, "positions unreadable");
  // Both counts belong in one wait: the failure comes first and the repeated snapshot only with
  // the next read that works.
  ASSERT_TRUE(wait_until([&] { return recorder.failure_count() == 1 && recorder.snapshot_count() == 2; }, 8000));
  {
    std::lock_guard lock(recorder.mu);
    // The equal signatures rule out a change in the positions as the reason for the second
    // snapshot. In the test above equal reads emit nothing, so it is the failure in between that
    // makes the poller report again.
    EXPECT_EQ(recorder.snapshots[1]["signature"], recorder.snapshots[0]["signature"]);
  }
  finish(positions);
}

// Opens the failure memory of a poller without a thread.
class FailureProbe : public LocalMetaPollerThread {
 public:
  FailureProbe() : LocalMetaPollerThread("t", "1", 7, "", 50, {}, nullptr) {}
  using LocalMetaPollerThread::report_failure;
  using LocalMetaPollerThread::report_success;
  // The thread is never started. The test calls the report methods itself, so the direct slots run
  // inside those calls and the counts can be checked at once, without waiting.
  void run() override {}
};

// Only the last error text is compared: "boom" twice emits once, and "other" emits because it
// differs. A success clears the memory, so the same "other" is emitted again after it.
TEST(PollerFailures, TheSameErrorTwiceEmitsOnceAndWaitsGrow) {
  FailureProbe probe;
  Recorder recorder;
  recorder.attach(probe);
  probe.report_failure("boom");
  probe.report_failure("boom");
  EXPECT_EQ(recorder.failure_count(), 1u);
  probe.report_failure("other");
  EXPECT_EQ(recorder.failure_count(), 2u);
  probe.report_success();
  probe.report_failure("other");
  EXPECT_EQ(recorder.failure_count(), 3u);
  std::vector<int> waits;
  int wait = 0;
  // Each wait is fed back in as the previous one. It starts at 1000 for 0 and doubles, and the
  // 8000 that would follow 4000 is cut to 5000, where it stays.
  for (int i = 0; i < 5; ++i) waits.push_back(wait = next_poller_failure_wait_ms(wait));
  EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000, 5000, 5000}));
}

TEST(PositionDiff, ChangesTable) {
  const Json base = Json{{"ticket", 1},       {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.1},
                         {"price_open", 1.1}, {"profit", 1.0},      {"sl", 1.0}};
  // Of the three keys only "1" is a usable ticket. "0" and "x" have to be skipped, which is why
  // prev_by_ticket holds one entry for each case.
  const Json previous = {{"1", base}, {"0", base}, {"x", base}};
  struct Case {
    const char* what;
    const char* key;
    Json value;
    bool structural;
    bool variable;
  };
  // Volume counts as structural, profit and stop-loss as variable. The text "1.0" equals the
  // number 1.0 in the base row, so that case must report no change at all.
  const std::vector<Case> cases = {
      {"profit", "profit", 2.5, false, true},
      {"stop-loss", "sl", 1.05, false, true},
      {"volume", "volume", 0.05, true, false},
      {"profit as text", "profit", "1.0", false, false},
  };
  for (const auto& c : cases) {
    Json row = base;
    row[c.key] = c.value;
    const LocalMetaPositionChanges changes = diff_positions(previous, Json::array({row}));
    EXPECT_EQ(changes.structural_updated.count(1) == 1, c.structural) << c.what;
    EXPECT_EQ(changes.variable_updated.count(1) == 1, c.variable) << c.what;
    EXPECT_EQ(changes.variables_only_changed(), c.variable && !c.structural) << c.what;
    EXPECT_EQ(changes.prev_by_ticket.size(), 1u);
  }
  // Passing true as the third argument discards the previous rows: ticket 1 is reported as added
  // although it was there before, and nothing is reported as removed. The row with ticket 0 and
  // the text entry are dropped, leaving two new rows.
  const Json fresh = Json::array({base, Json{{"ticket", 2}}, Json{{"ticket", 0}}, "junk"});
  const LocalMetaPositionChanges switched = diff_positions(previous, fresh, true);
  EXPECT_TRUE(switched.prev_by_ticket.empty());
  EXPECT_EQ(switched.added_tickets, (std::set<qint64>{1, 2}));
  EXPECT_TRUE(switched.removed_tickets.empty());
  EXPECT_TRUE(switched.structure_changed());
  EXPECT_EQ(switched.new_rows.size(), 2u);
  // The row came with a ticket only; its position is filled in from it.
  EXPECT_EQ(switched.new_rows[1]["position"], 2);
  // A closed position shows up in removed_tickets but not in visual_tickets(), so a caller that
  // looks only at the latter would miss it. changed() covers both.
  const LocalMetaPositionChanges gone = diff_positions(previous, Json::array());
  EXPECT_EQ(gone.removed_tickets, (std::set<qint64>{1}));
  EXPECT_EQ(gone.visual_tickets(), std::set<qint64>{});
  EXPECT_TRUE(gone.changed());
}

// The diff must class each common ticket as the row signatures over the
// structural and the variable keys do, whatever the order of the rows' keys
// and whichever keys only one side has.
TEST(PositionDiff, ClassesRowsAsTheirSignaturesDo) {
  // The null take-profit is there on purpose: it lets the cases compare a key that is null with
  // one that is absent.
  const Json polled = {{"ticket", 4},       {"symbol", "EURUSD"}, {"type", 0},       {"volume", 0.1},
                       {"price_open", 1.1}, {"sl", 1.0},          {"tp", nullptr},   {"profit", 1.0},
                       {"comment", "x"},    {"magic", 7},         {"time_msc", 100}, {"position", 4}};
  struct Case {
    const char* what;
    std::function<void(Json& previous, Json& row)> change;
  };
  // Inserts the same fields in reverse, so that only the order of the keys differs and the values
  // stay equal.
  const auto reorder = [](const Json& row) {
    std::vector<std::pair<std::string, Json>> fields;
    for (const auto& [key, value] : row.items()) fields.emplace_back(key, value);
    std::reverse(fields.begin(), fields.end());
    Json out = Json::object();
    for (auto& [key, value] : fields) out[key] = std::move(value);
    return out;
  };
  // The table holds no expected results. They are worked out below from row_signature, so a new
  // case needs only a name and an edit. Each edit may touch either side, the previous row or the
  // new one.
  const std::vector<Case> cases = {
      {"unchanged", [](Json&, Json&) {}},
      {"profit", [](Json&, Json& row) { row["profit"] = 2.0; }},
      {"volume", [](Json&, Json& row) { row["volume"] = 0.05; }},
      {"volume and profit", [](Json&, Json& row) { row["volume"] = 0.05, row["profit"] = 3.0; }},
      {"number as text", [](Json&, Json& row) { row["price_open"] = " 1.10 "; }},
      {"rounding below 8 decimals", [](Json&, Json& row) { row["sl"] = 1.000000001; }},
      {"null take-profit dropped", [](Json&, Json& row) { row.erase("tp"); }},
      {"take-profit set", [](Json&, Json& row) { row["tp"] = 1.3; }},
      {"stop-loss dropped", [](Json&, Json& row) { row.erase("sl"); }},
      {"comment dropped", [](Json&, Json& row) { row.erase("comment"); }},
      {"a new variable key at the end", [](Json&, Json& row) { row["swap"] = -0.5; }},
      {"a new structural key at the end", [](Json&, Json& row) { row["side"] = "buy"; }},
      {"a null key only before", [](Json& previous, Json&) { previous["swap"] = nullptr; }},
      {"an unknown key changed", [](Json&, Json& row) { row["reason"] = 3; }},
      {"integer against float", [](Json&, Json& row) { row["magic"] = 7.0; }},
      {"keys reordered", [&](Json&, Json& row) { row = reorder(row); }},
      {"keys reordered, profit", [&](Json&, Json& row) { row = reorder(row), row["profit"] = 5.0; }},
      {"keys reordered, symbol",
       [&](Json& previous, Json& row) { previous = reorder(previous), row["symbol"] = "GBPUSD"; }},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case, as the edits change them in place.
    Json previous = polled;
    Json row = polled;
    c.change(previous, row);
    // A structural difference takes precedence. For "volume and profit" both signatures differ,
    // yet the ticket must appear under structural_updated only.
    const bool structural =
        row_signature(previous, STRUCTURAL_POSITION_KEYS) != row_signature(row, STRUCTURAL_POSITION_KEYS);
    const bool variable = !structural && row_signature(previous, VARIABLE_POSITION_KEYS) !=
                                             row_signature(row, VARIABLE_POSITION_KEYS);
    const LocalMetaPositionChanges changes = diff_positions(Json{{"4", previous}}, Json::array({row}));
    EXPECT_EQ(changes.structural_updated.count(4) == 1, structural) << c.what;
    EXPECT_EQ(changes.variable_updated.count(4) == 1, variable) << c.what;
    // Ticket 4 is on both sides in each case, so it may be neither added nor removed.
    EXPECT_TRUE(changes.added_tickets.empty() && changes.removed_tickets.empty()) << c.what;
  }
}

// A missing ticket is taken from position or identifier and appended at the end, while keys
// already there keep their place. A ticket that is present but 0 is not replaced: the row with
// position 8 is dropped.
TEST(PositionDiff, NormalisedRowsKeepTheirKeysAndCarryTheTicketTwice) {
  const Json rows = Json::array(
      {Json{{"ticket", "5"}, {"symbol", "EURUSD"}, {"profit", 1.0}},
       Json{{"symbol", "GBPUSD"}, {"position", 6}, {"sl", 1.2}}, Json{{"identifier", 7}, {"comment", "x"}},
       Json{{"ticket", 0}, {"position", 8}}, Json{{"position", 5}, {"ticket", 5}, {"profit", 2.0}}, "junk"});
  // by_ticket holds indexes into the returned list, not into the input. The last row of ticket 5
  // is at 4 in the input but at 3 in the list, because the row before it was dropped. The list
  // itself keeps both rows of ticket 5.
  const auto [list, by_ticket] = normalize_position_rows(rows);
  const Json expected =
      Json::array({Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"profit", 1.0}, {"position", 5}},
                   Json{{"symbol", "GBPUSD"}, {"position", 6}, {"sl", 1.2}, {"ticket", 6}},
                   Json{{"identifier", 7}, {"comment", "x"}, {"ticket", 7}, {"position", 7}},
                   Json{{"position", 5}, {"ticket", 5}, {"profit", 2.0}}});
  // Comparing the dumped text makes the order of the keys count as well.
  EXPECT_EQ(dump_compact(list), dump_compact(expected));
  // The later row of ticket 5 wins in the map; a row with ticket 0 is dropped.
  EXPECT_EQ(by_ticket, (std::map<qint64, std::size_t>{{5, 3}, {6, 1}, {7, 2}}));
}

TEST(PollerRules, SignaturesAndTests) {
  const Json a = Json::array({Json{{"ticket", 2}, {"symbol", " eurusd "}, {"profit", 1.000000001}},
                              Json{{"position", 1}, {"type", "x"}}});
  // Rows are sorted by ticket, so the second input row, whose ticket 1 comes from its position,
  // moves to the front. Its unreadable type becomes -1. In the other row the symbol is trimmed and
  // upper-cased, and a profit of 1.000000001 is rounded to 1.0.
  const Json sig = local_meta_positions_signature(a);
  EXPECT_EQ(sig[0][0], 1);
  EXPECT_EQ(sig[0][2], -1);
  EXPECT_EQ(sig[1][1], "EURUSD");
  EXPECT_EQ(sig[1][8], 1.0);
  EXPECT_EQ(local_meta_account_signature("x"), Json::array());
  EXPECT_EQ(quote_signature(Json::object(), std::nullopt), Json::array({Json::array(), nullptr}));
  // The offset is part of the signature, so equal quotes with another offset count as new.
  EXPECT_NE(quote_signature(Json::object(), 3600), quote_signature(Json::object(), 7200));
  EXPECT_EQ(normalize_quote_symbols({" EURUSD", "eurusd", "", "XAUUSD"}),
            (std::vector<std::string>{"EURUSD", "XAUUSD"}));
  EXPECT_TRUE(is_local_meta_account_key(" Darid-Izor:7"));
  EXPECT_TRUE(is_local_meta_account_key("trade-account:darid-izor:7"));
  EXPECT_FALSE(is_local_meta_account_key("demo:7"));
  EXPECT_TRUE(is_local_meta_context(nullptr, "DARID-IZOR:s1", nullptr));
  EXPECT_TRUE(is_local_meta_context(nullptr, nullptr, " Darid-Izor "));
  // The third argument has to match as a whole, apart from case and outer spaces; a longer name
  // that starts the same way is not enough.
  EXPECT_FALSE(is_local_meta_context(nullptr, nullptr, "darid-izor.example"));
  EXPECT_EQ(position_ticket(Json{{"identifier", "12"}}), 12);
  // Zero stands for "no ticket": a bare text is not a row, even if it reads as a number.
  EXPECT_EQ(position_ticket("12"), 0);
  // One pair for each requested key, in the order asked for. Numeric text becomes a number, other
  // text such as "none" stays as it is, and a missing key gives null.
  EXPECT_EQ(
      row_signature(Json{{"sl", " 1.5 "}, {"tp", "none"}}, {"sl", "tp", "x"}),
      Json::array({Json::array({"sl", 1.5}), Json::array({"tp", "none"}), Json::array({"x", nullptr})}));
}

TEST(PollerRules, ChartIdsAndSpacing) {
  // Arrays are flattened and duplicates dropped at their second appearance, so 3, [3, 5] and 7
  // give 3, 5, 7. The cases below drop null, unreadable, zero and negative ids, and read the text
  // "4" as 4.
  EXPECT_EQ(merge_chart_ids({Json(3), Json::array({3, 5})}, 7), (std::vector<qint64>{3, 5, 7}));
  EXPECT_EQ(merge_chart_ids({Json::array({"x", 0, -2})}), std::vector<qint64>{});
  EXPECT_EQ(merge_chart_ids({Json(), Json("4")}, Json::array({4, 1})), (std::vector<qint64>{4, 1}));
  // The default spacing is 250 ms and its end is included: 249 ms after the last update is too
  // early, 250 is due. A last time of 0 or one that cannot be read means due at once, and a
  // negative spacing does not hold an update back.
  EXPECT_FALSE(variable_ui_update_due(1'000, 1'249));
  EXPECT_TRUE(variable_ui_update_due(1'000, 1'250));
  EXPECT_TRUE(variable_ui_update_due(0, 5));
  EXPECT_TRUE(variable_ui_update_due("x", 5));
  EXPECT_TRUE(variable_ui_update_due(1'000, 1'001, -5));
}

}  // namespace pollers_test
}  // namespace vantrel
