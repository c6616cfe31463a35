/*
 * Checks how a broker's clock offset is normalised, remembered and used to turn broker times into
 * chart times. A context is first completed or dropped, then stored under the key its scope
 * yields, and the time conversions, row enrichment and gate read it from there. The gate also asks
 * a relay for a missing context when forced: on a worker thread it waits for the reply, on the GUI
 * thread it answers at once and the reply is stored later. Tests share a manual clock set to one
 * moment, and a loopback relay stands in for the gateway where a request is expected.
 */
#include "application/trading_runtime/broker_time_context.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <regex>
#include <thread>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "core/async.h"
#include "core/clock.h"
#include "local_meta/time_sync.h"
#include "support/loopback_relay.h"

namespace vantrel {

using test::LoopbackRelay;
using test::LoopbackRelayReply;

namespace {

// This moment is 2023-11-14 22:13:20 UTC, which the expected texts further down are worked out
// from. With an offset of 10800 s it becomes 19:13:20.
constexpr long long kT = 1'700'000'000;
constexpr qint64 kNowMs = kT * 1000;

// The session carries two parts joined by "::". A request sends the first as the session and the
// second as the token. Port 0 leaves no relay to ask, so tests that expect a request pass the
// loopback relay's port.
BrokerTimeScope broker_scope(int port = 0) {
  BrokerTimeScope scope;
  scope.broker_account = true;
  scope.session = "broker-gateway:acc-7::tok-9";
  scope.host = "127.0.0.1";
  scope.port = port;
  scope.monitor_key = "trade-account:broker:7";
  scope.zone_id = "utc";
  return scope;
}

BrokerTimeScope local_meta_scope() {
  BrokerTimeScope scope;
  scope.local_meta_account = true;
  scope.monitor_key = "trade-account:darid-izor:3";
  scope.zone_id = "utc";
  return scope;
}

// The clock is declared before the contexts because members are built in that order and the
// contexts take the clock in their constructor. The last argument is the call that asks the relay.
// Tests that need no request build their own contexts with nullptr there.
struct BrokerTimeMemory : ::testing::Test {
  ManualClock clock{kNowMs};
  BrokerTimeContexts contexts{clock, nullptr, relay::broker_time};
};

}  // namespace

TEST(BrokerTimeNormalisation, FieldsAreCompletedAndUnusableContextsDropped) {
  struct Case {
    const char* name;
    Json given;
    const char* key;
    Json expected;  // null: the context is dropped
  };
  // Either unit of the offset yields the other: 180 minutes give 10800 s, and 19800 s give 330
  // minutes. 90 s are 1.5 minutes and round to 2. A lifetime of 10 s is raised to 60, while one
  // that is absent, 0 or unreadable becomes 1200.
  const Case cases[] = {
      {"minutes give seconds", {{"broker_offset_minutes", 180}}, "broker_utc_offset_sec", 10800},
      {"seconds give minutes", {{"broker_utc_offset_sec", 19800}}, "broker_offset_minutes", 330},
      {"half minute to even", {{"broker_utc_offset_sec", 90}}, "broker_offset_minutes", 2},
      {"short ttl raised", {{"broker_utc_offset_sec", 0}, {"ttl_sec", 10}}, "ttl_sec", 60},
      {"absent ttl", {{"broker_utc_offset_sec", 0}}, "ttl_sec", 1200},
      {"zero ttl", {{"broker_utc_offset_sec", 0}, {"ttl_sec", 0}}, "ttl_sec", 1200},
      {"unreadable ttl", {{"broker_utc_offset_sec", 0}, {"ttl_sec", "soon"}}, "ttl_sec", 1200},
      {"generated from utc time",
       {{"broker_utc_offset_sec", 0}, {"utc_time_msc", 5000}},
       "generated_at_utc_msc",
       5000},
      {"generated stamped now",
       {{"broker_utc_offset_sec", 0}, {"generated_at_utc_msc", -4}},
       "generated_at_utc_msc",
       kNowMs},
      {"nested under broker_time",
       {{"broker_time", {{"broker_offset_minutes", 60}}}},
       "broker_utc_offset_sec",
       3600},
      {"valid false", {{"broker_utc_offset_sec", 10800}, {"valid", false}}, "valid", nullptr},
      {"valid empty text", {{"broker_utc_offset_sec", 10800}, {"valid", ""}}, "valid", nullptr},
      {"no offset", {{"ttl_sec", 600}}, "valid", nullptr},
  };
  for (const Case& c : cases) {
    const Json out = coerce_broker_time_context(c.given, kNowMs);
    // A dropped context comes back as an empty object, so there is no field left to look at and
    // the remaining checks are skipped.
    if (c.expected.is_null()) {
      EXPECT_TRUE(out.empty()) << c.name;
      continue;
    }
    // Stops the test when the key is missing, since at() would throw on the next line.
    ASSERT_TRUE(out.contains(c.key)) << c.name;
    EXPECT_EQ(out.at(c.key), c.expected) << c.name;
    // Several cases have an offset of 0. That is a real offset and has to be told apart from none
    // at all.
    EXPECT_TRUE(broker_time_context_has_offset(out)) << c.name;
  }
  EXPECT_TRUE(coerce_broker_time_context(Json("text"), kNowMs).empty());
}

TEST(BrokerTimeNormalisation, FreshnessFollowsTheLifetime) {
  const Json context = coerce_broker_time_context({{"broker_utc_offset_sec", 0}, {"ttl_sec", 10}}, kNowMs);
  // The lifetime of 10 s was raised to 60 s, so the context is still fresh at exactly 60,000 ms
  // and stale one millisecond later.
  EXPECT_TRUE(broker_time_context_is_fresh(context, kNowMs + 60'000));
  EXPECT_FALSE(broker_time_context_is_fresh(context, kNowMs + 60'001));
  // A valid field of 0 counts as false, and such a context is not fresh even at the moment it was
  // made.
  Json invalid = context;
  invalid["valid"] = 0;
  EXPECT_FALSE(broker_time_context_is_fresh(invalid, kNowMs));
}

TEST(BrokerTimeScopeRules, KeysAndPredicates) {
  BrokerTimeScope none;
  // A key given by the caller is used with its outer blanks removed, even if the scope has none of
  // its own.
  EXPECT_EQ(broker_time_context_key(none, "  given  "), "given");
  EXPECT_EQ(broker_time_context_key(broker_scope()), "trade-account:broker:7");
  BrokerTimeScope selected;
  selected.selected_key = "broker:7";
  // A selected key alone is not used. It counts once the scope is marked as a broker account, as
  // the next two lines show.
  EXPECT_EQ(broker_time_context_key(selected), "");
  selected.broker_account = true;
  EXPECT_EQ(broker_time_context_key(selected), "broker:7");

  BrokerTimeScope gateway_only;
  gateway_only.session = "broker-gateway:x";
  EXPECT_TRUE(broker_time_context_is_broker(gateway_only));
  // The session prefix for a broker is compared with its case, so this spelling is not recognised.
  // The terminal's prefix below is accepted in capitals.
  gateway_only.session = "Broker-Gateway:x";
  EXPECT_FALSE(broker_time_context_is_broker(gateway_only));
  // The scope is empty here, so the key passed in decides alone, by the broker part within it.
  EXPECT_TRUE(broker_time_context_is_broker(none, "srv:broker:1"));
  // The key is trimmed and compared without regard to case.
  EXPECT_TRUE(broker_time_context_is_local_meta(none, " Trade-Account:DARID-izor:5 "));
  BrokerTimeScope terminal;
  terminal.session = "DARID-IZOR:1";
  EXPECT_TRUE(broker_time_context_uses_broker_time(terminal));
  // A remote account's times are not on a broker's clock, so nothing may be shifted for it.
  EXPECT_FALSE(broker_time_context_uses_broker_time(none, "remote:4"));
}

TEST_F(BrokerTimeMemory, RememberKeysLookupAndReplacement) {
  // This scope has no key at all, which leaves the context's own trading_account as the only name
  // to store it under.
  BrokerTimeScope data_only;
  // No key known: the context's own account, else nothing stored.
  EXPECT_FALSE(
      contexts.remember({{"broker_utc_offset_sec", 60}, {"trading_account", "acc-1"}}, data_only).empty());
  EXPECT_EQ(contexts.entry("acc-1").at("broker_utc_offset_sec"), 60);
  // Without any key the completed context is still returned to the caller, but it is not kept. The
  // empty key must not turn into an entry that unrelated scopes share.
  EXPECT_EQ(contexts.remember({{"broker_utc_offset_sec", 120}}, data_only).at("broker_utc_offset_sec"), 120);
  EXPECT_TRUE(contexts.entry("").empty());

  const BrokerTimeScope scope = broker_scope();
  // A context marked invalid is refused as a whole, although its offset is readable.
  EXPECT_TRUE(contexts.remember({{"broker_utc_offset_sec", 1}, {"valid", false}}, scope).empty());
  EXPECT_TRUE(contexts.current(scope).empty());
  // The context claims to be made 1 ms after the epoch, far beyond its lifetime at the test's
  // clock.
  contexts.remember({{"broker_utc_offset_sec", 7200}, {"generated_at_utc_msc", 1}}, scope);
  // Age is no test for the lookup; a newer context replaces the entry whole.
  EXPECT_EQ(contexts.current(scope).at("broker_utc_offset_sec"), 7200);
  // Given in minutes this time: 180 * 60 = 10800 s. The old 7200 must not survive beside it.
  contexts.remember({{"broker_offset_minutes", 180}}, scope);
  EXPECT_EQ(contexts.current(scope).at("broker_utc_offset_sec"), 10800);
  // A selected key and the same key behind the monitor prefix differ.
  EXPECT_TRUE(contexts.current(scope, "broker:7").empty());
}

TEST_F(BrokerTimeMemory, TimesTurnToChartTime) {
  const BrokerTimeScope scope = broker_scope();
  // Without an offset a broker position's time is unknown and reported as 0, while a history time
  // is passed through as it is. Code that reads a position time has to treat 0 as not known.
  EXPECT_EQ(contexts.position_time_for_chart(Json(kT), scope), 0);
  EXPECT_EQ(contexts.history_time_for_chart(Json(kT), scope), kT);
  contexts.remember({{"broker_utc_offset_sec", 10800}}, scope);
  EXPECT_EQ(contexts.position_time_for_chart(Json(kT), scope), kT - 10800);
  // A value in milliseconds is recognised by its size and brought to seconds, with the 123 ms cut
  // off.
  EXPECT_EQ(contexts.position_time_for_chart(Json(kT * 1000 + 123), scope), kT - 10800);
  // The millisecond form keeps the 123 and shifts only the whole seconds. The next line gives
  // seconds and gets them scaled up by 1000.
  EXPECT_EQ(contexts.position_time_msc_for_chart(Json(kT * 1000 + 123), scope), (kT - 10800) * 1000 + 123);
  EXPECT_EQ(contexts.position_time_msc_for_chart(Json(kT), scope), (kT - 10800) * 1000);
  // 5000 - 10800 would be negative, and such a time is reported as 0.
  EXPECT_EQ(contexts.position_time_for_chart(Json(5000), scope), 0);
  EXPECT_EQ(contexts.history_time_for_chart(Json(kT), scope), kT - 10800);
  EXPECT_EQ(contexts.history_time_for_chart(Json(0), scope), 0);

  // A remote scope needs no context: its times pass unshifted, and the gate is open even when
  // forced.
  BrokerTimeScope remote;
  remote.selected_key = "remote:1";
  EXPECT_EQ(contexts.position_time_for_chart(Json(kT), remote), kT);
  EXPECT_TRUE(contexts.ensure_required(remote, {}, true).ok);

  struct Case {
    const char* name;
    Json context;
    long long expected;
  };
  // For a terminal the history shift depends on the basis the context names. A utc basis leaves
  // the time alone, the deals basis goes before the general one, and an offset under a minute,
  // here 30 s, is taken as none.
  const Case history_cases[] = {
      {"no basis, three hours", {{"broker_utc_offset_sec", 10800}}, kT - 10800},
      {"utc basis", {{"broker_utc_offset_sec", 10800}, {"mt5_time_basis", "utc"}}, kT},
      {"broker deals basis wins",
       {{"broker_utc_offset_sec", 10800}, {"deals_time_basis", "Broker"}, {"mt5_time_basis", "utc"}},
       kT - 10800},
      {"under a minute", {{"broker_utc_offset_sec", 30}}, kT},
  };
  for (const Case& c : history_cases) {
    const BrokerTimeScope terminal = local_meta_scope();
    // A new memory for each case, so the basis fields of one context cannot reach the next.
    BrokerTimeContexts fresh(clock, nullptr, nullptr);
    fresh.remember(c.context, terminal);
    EXPECT_EQ(fresh.history_time_for_chart(Json(kT), terminal), c.expected) << c.name;
  }
}

TEST_F(BrokerTimeMemory, RowEnrichmentKeepsRawTimesAndIsIdempotent) {
  const BrokerTimeScope scope = broker_scope();
  contexts.remember({{"broker_utc_offset_sec", 10800}}, scope);
  const Json row{{"ticket", 1}, {"time", kT}, {"time_msc", kT * 1000 + 123}};
  const Json once = contexts.enrich_time_fields_for_row(row, scope);
  EXPECT_EQ(once.at("time"), kT - 10800);
  EXPECT_EQ(once.at("time_msc"), (kT - 10800) * 1000 + 123);
  // The broker's own value is kept next to the shifted one. Without it the original time would be
  // lost, as "time" itself is overwritten.
  EXPECT_EQ(once.at("time_broker_raw"), kT);
  EXPECT_EQ(once.at("time_msc_broker_raw"), kT * 1000 + 123);
  EXPECT_EQ(once.at("time_utc"), kT - 10800);
  EXPECT_EQ(once.at("time_user"), kT - 10800);
  // The user's zone in this scope is utc, so the user fields equal the utc ones: 22:13:20 less
  // three hours.
  EXPECT_EQ(once.at("time_user_text"), "2023-11-14 19:13:20");
  // Rows may pass through more than once. A second pass must not take off another three hours.
  EXPECT_EQ(contexts.enrich_time_fields_for_row(once, scope), once);
  // A row whose time is 0 comes back without any added fields.
  const Json empty_time{{"ticket", 2}, {"time", 0}};
  EXPECT_EQ(contexts.enrich_time_fields_for_row(empty_time, scope), empty_time);

  // A partial close's deal time moves with the trade's own times.
  const Json partial{{"deal_ticket", 7}, {"time", kT + 30}, {"time_msc", (kT + 30) * 1000 + 5}, {"volume", 0.1}};
  // The list holds a trade and a bare number, and so does the trade's partials list. The bare
  // number among the rows is dropped, while the one among the partials stays in its place.
  const Json history = Json::array(
      {Json{{"open_time", kT}, {"close_time", kT + 60}, {"partials", Json::array({partial, Json(4)})}}, Json(3)});
  const Json rows = contexts.enrich_trade_history_rows(history, scope);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("open_time"), kT - 10800);
  EXPECT_EQ(rows[0].at("partials")[0].at("time"), kT + 30 - 10800);
  EXPECT_EQ(rows[0].at("partials")[0].at("time_msc"), (kT + 30 - 10800) * 1000 + 5);
  EXPECT_EQ(rows[0].at("partials")[0].at("time_broker_raw"), kT + 30);
  EXPECT_EQ(rows[0].at("partials")[1], 4);
  // The broker text shows the unshifted close, kT + 60 s, and the user text the same moment three
  // hours earlier.
  EXPECT_EQ(rows[0].at("close_time_broker_text"), "2023-11-14 22:14:20");
  EXPECT_EQ(rows[0].at("close_time_user_text"), "2023-11-14 19:14:20");
  EXPECT_EQ(contexts.enrich_trade_history_rows(rows, scope), rows);
  // For an account that is on no broker clock the trade is left as it was, but the entry that is
  // no row is still dropped.
  BrokerTimeScope demo;
  EXPECT_EQ(contexts.enrich_trade_history_rows(history, demo), Json::array({history[0]}));
}

// The pass enricher reads the context once; what it writes must be what the
// per-row enrichment writes for every kind of account and context.
TEST_F(BrokerTimeMemory, PassEnricherMatchesTheRowEnrichment) {
  struct Case {
    const char* name;
    BrokerTimeScope scope;
    Json context;  // null: none remembered
  };
  // The context offered for this scope has a three-hour offset, and both ways of enriching must
  // agree on what to do with it.
  BrokerTimeScope remote;
  remote.selected_key = "remote:1";
  const Case cases[] = {
      {"broker, no context", broker_scope(), Json()},
      {"broker, three hours", broker_scope(), {{"broker_utc_offset_sec", 10800}}},
      {"terminal, no context", local_meta_scope(), Json()},
      {"terminal, broker clock", local_meta_scope(), build_time_context(10'800, kT * 1000)},
      {"terminal, near zero", local_meta_scope(), build_time_context(30, kT * 1000)},
      {"remote", remote, {{"broker_utc_offset_sec", 10800}}},
  };
  // The rows cover times around and well past the offset, an update time without its millisecond
  // twin, a time of 0 and a value that is no row at all.
  const Json rows[] = {
      {{"ticket", 1}, {"time", kT + 10'800}, {"time_msc", (kT + 10'800) * 1000 + 5}},
      {{"ticket", 2}, {"time", kT + 40'000}},
      {{"ticket", 3}, {"time", kT}, {"time_update", kT + 10'790}},
      {{"ticket", 4}, {"time", 0}},
      Json(7),
  };
  for (const Case& c : cases) {
    BrokerTimeContexts fresh(clock, nullptr, nullptr);
    if (!c.context.is_null()) fresh.remember(c.context, c.scope);
    // Made once per case and used for all its rows. It has to be made after remember(), because it
    // reads the context when it is created.
    const auto enrich = fresh.position_row_enricher(c.scope);
    for (const Json& row : rows)
      for (const char* prefix : {"time", "time_update"}) {
        // The enricher changes the row in place, so it works on a copy and leaves the source row
        // for the other function.
        Json enriched = row;
        enrich(enriched, prefix);
        EXPECT_EQ(enriched, fresh.enrich_time_fields_for_row(row, c.scope, {}, prefix))
            << c.name << " " << row.dump() << " " << prefix;
      }
  }
}

TEST_F(BrokerTimeMemory, GateWithoutAContextSaysWhy) {
  BrokerTimeScope scope = broker_scope();
  // Without force the gate sends nothing and only reports that a context is required.
  BrokerTimeGate gate = contexts.ensure_required(scope);
  EXPECT_FALSE(gate.ok);
  EXPECT_EQ(gate.error, BROKER_TIME_REQUIRED_ERROR);
  // Forced, but with port 0 there is no relay to turn to, so the error is the one for a gateway
  // that is not ready.
  scope.port = 0;
  gate = contexts.ensure_required(scope, {}, true);
  EXPECT_EQ(gate.error, BROKER_TIME_NOT_READY_ERROR);
  // An offset of 0 is enough to open the gate. Testing the number for truth instead of presence
  // would keep it shut for brokers on UTC.
  contexts.remember({{"broker_utc_offset_sec", 0}}, scope);
  gate = contexts.ensure_required(scope);
  EXPECT_TRUE(gate.ok);
  EXPECT_EQ(gate.context.at("broker_utc_offset_sec"), 0);
}

TEST_F(BrokerTimeMemory, ForcedGateOnAWorkerAsksTheRelayAndWaits) {
  LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  // The context lies one level down, under broker_time_context, and has to be unpacked before it
  // is stored. Other replies in these tests have the offset directly in data.
  relay.set_answer([](const Json&) {
    return LoopbackRelayReply::of(
        {{"ok", true},
         {"data", {{"broker_time_context", {{"broker_utc_offset_sec", 7200}, {"ttl_sec", 600}}}}}});
  });
  const BrokerTimeScope scope = broker_scope(relay.port());
  BrokerTimeGate gate;
  // Run on a thread of its own because the gate waits for the relay only off the GUI thread. The
  // join comes before gate is read, as the worker writes it without a lock.
  std::thread worker([&] { gate = contexts.ensure_required(scope, {}, true); });
  worker.join();
  ASSERT_TRUE(gate.ok) << gate.error;
  EXPECT_EQ(gate.context.at("broker_utc_offset_sec"), 7200);
  const auto log = relay.requests();
  ASSERT_EQ(log.size(), 1u);
  const Json& sent = log[0].json;
  EXPECT_EQ(sent.at("cmd"), "broker.time");
  // The request id is 32 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(sent.at("id").get<std::string>(), std::regex("[0-9a-f]{32}")));
  // The scope's session is split at "::": this is the part before it, and the token further down
  // is the part after it.
  EXPECT_EQ(sent.at("session"), "broker-gateway:acc-7");
  EXPECT_EQ(sent.at("force"), true);
  EXPECT_EQ(sent.at("token"), "tok-9");

  // Replies without a usable offset store nothing and say so.
  BrokerTimeContexts other(clock, nullptr, relay::broker_time);
  // Two replies are queued in the order they will be asked for: one whose context is marked
  // invalid, then one that fails with a message.
  relay.push_reply(
      LoopbackRelayReply::of({{"ok", true}, {"data", {{"broker_utc_offset_sec", 1}, {"valid", false}}}}));
  relay.push_reply(LoopbackRelayReply::of({{"ok", false}, {"error", {{"message", "gateway offline"}}}}));
  // The new memory holds no context, so neither reply can be hidden by an earlier success. The
  // first call gives the fixed error for an unusable context, the second hands on the relay's own
  // message.
  std::thread again([&] {
    EXPECT_EQ(other.ensure_required(scope, {}, true).error, BROKER_TIME_INVALID_ERROR);
    EXPECT_EQ(other.ensure_required(scope, {}, true).error, "gateway offline");
  });
  again.join();
}

TEST_F(BrokerTimeMemory, ForcedGateOnTheGuiThreadAnswersAtOnceAndRemembersTheReply) {
  LoopbackRelay relay;
  // The reply arrives in pieces, so it is still under way while the two calls below are made.
  relay.push_reply(
      LoopbackRelayReply::of({{"ok", true}, {"data", {{"broker_utc_offset_sec", 10800}}}}).in_chunks(2, 150));
  const BrokerTimeScope scope = broker_scope(relay.port());
  QElapsedTimer timer;
  timer.start();
  const BrokerTimeGate first = contexts.ensure_required(scope, {}, true);
  // A request for this key is already running, so the second call joins it and sends no other. The
  // count of one request further down proves it.
  const BrokerTimeGate second = contexts.ensure_required(scope, {}, true);
  EXPECT_LT(timer.elapsed(), 100);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.error, BROKER_TIME_REQUIRED_ERROR);
  EXPECT_EQ(second.error, BROKER_TIME_REQUIRED_ERROR);
  // Callers take it as the wait for the clock, not as a failure.
  EXPECT_TRUE(_broker_time_error_is_transient(Json(first.error)));
  // The reply can be taken in only once control returns to the event loop, hence the wait until
  // the request for this key has ended.
  ASSERT_TRUE(wait_until([&] { return !contexts.request_running("trade-account:broker:7"); }, 20000));
  EXPECT_EQ(relay.requests().size(), 1u);
  // Not forced: the gate opens from memory alone, which shows that the late reply was stored.
  const BrokerTimeGate next = contexts.ensure_required(scope);
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.context.at("broker_utc_offset_sec"), 10800);
}

TEST_F(BrokerTimeMemory, SilentRelayNeverStallsTheEventLoop) {
  LoopbackRelay relay;
  LoopbackRelayReply silent = LoopbackRelayReply::ok();
  // The relay takes the request and does not answer, the case in which a blocking gate would
  // freeze the window.
  silent.silent = true;
  relay.push_reply(silent);
  const BrokerTimeScope scope = broker_scope(relay.port());
  qint64 longest_gap = 0;
  QElapsedTimer gap;
  gap.start();
  QTimer ticker;
  // Calls the forced gate from inside the event loop on every tick and records the longest time
  // between ticks. Any wait within the gate would show up as a gap.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest_gap = std::max(longest_gap, gap.restart());
    (void)contexts.ensure_required(scope, {}, true);
  });
  ticker.start(5);
  (void)wait_until([&] { return relay.requests().size() >= 1; }, 5000);
  (void)wait_until([] { return false; }, 400);
  ticker.stop();
  // Dozens of forced calls were made while the first request hung, and still only one was sent.
  EXPECT_EQ(relay.requests().size(), 1u);
  EXPECT_LT(longest_gap, 50);
}

TEST_F(BrokerTimeMemory, WorkersAndTheGuiThreadShareTheMemory) {
  const BrokerTimeScope scope = broker_scope();
  std::atomic<bool> stop{false};
  // Despite its name the lambda writes as well: it stores its own offset and reads the entry back
  // while the other threads replace it. What it reads may come from another thread, so it checks
  // only that an offset is there.
  auto reader = [&](int offset) {
    while (!stop.load()) {
      contexts.remember({{"broker_utc_offset_sec", offset}}, scope, "shared");
      const Json seen = contexts.current(scope, "shared");
      EXPECT_TRUE(broker_time_context_has_offset(seen));
    }
  };
  std::thread a(reader, 3600);
  std::thread b(reader, 7200);
  for (int i = 0; i < 2000; ++i) contexts.remember({{"broker_utc_offset_sec", 0}}, scope, "shared");
  // The flag has to be set before the joins, because both threads loop until they see it.
  stop = true;
  a.join();
  b.join();
  // Which thread wrote last is not fixed, so any of the three offsets is right. Anything else
  // would be a mixed entry.
  const long long last = contexts.entry("shared").at("broker_utc_offset_sec").get<long long>();
  EXPECT_TRUE(last == 0 || last == 3600 || last == 7200);
}

}  // namespace vantrel
