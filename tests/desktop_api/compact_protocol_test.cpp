/*
 * Pins the wire format of the compact JSON codec by running payloads through compact_payload and
 * expand_payload and comparing both directions with literals. Two hand-written tables feed the
 * alias tests: one for member names, one for the texts that may stand under "type". Expected
 * envelopes come from one helper, so a compacted value and its expectation differ only in the
 * payload. The later tests cover what the tables cannot: names without an alias, member order,
 * envelope recognition and malformed input. The tests share no mutable state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_api/compact_protocol.h"

namespace vantrel {
namespace compact_protocol_test {

// Both pointers refer to string literals, so the rows own nothing and can be copied freely.
struct Row {
  const char* name;
  const char* alias;
};

// Written out again here, so a slip in the codec's table shows as a row.
const std::vector<Row> kKeyRows = {
    {"type", "a"},
    {"ok", "b"},
    {"id", "c"},
    {"seq", "d"},
    {"session_id", "e"},
    {"trading_account", "f"},
    {"broker_slug", "g"},
    {"manager_server", "h"},
    {"connection_type", "i"},
    {"symbol", "j"},
    {"state", "k"},
    {"positions", "l"},
    {"position", "m"},
    {"orders", "n"},
    {"history", "o"},
    {"quote", "p"},
    {"errors", "q"},
    {"error", "r"},
    {"source", "s"},
    {"command_id", "t"},
    {"command_type", "u"},
    {"server_time_ms", "v"},
    {"reason", "w"},
    {"deferred", "x"},
    {"account", "y"},
    {"data", "z"},
    {"timing", "A"},
    {"client_sent_at_ms", "B"},
    {"message", "C"},
    {"code", "D"},
    {"details", "E"},
    {"request", "F"},
    {"result", "G"},
    {"latencies", "H"},
    {"clock_skew_diagnostics", "I"},
    {"cache_updated_at_ms", "J"},
    {"backend_elapsed_ms", "K"},
    {"stream_source", "L"},
    {"stream_cached", "M"},
    {"cache_age_ms", "N"},
    {"received_at_ms", "O"},
    {"tick", "P"},
    {"items", "Q"},
    {"ticket", "R"},
    {"position_id", "S"},
    {"positionId", "T"},
    {"individualPositionId", "U"},
    {"order", "V"},
    {"orderId", "W"},
    {"side", "X"},
    {"positionSide", "Y"},
    {"position_side", "Z"},
    {"type_name", "0"},
    {"action", "1"},
    {"qty", "2"},
    {"volume", "3"},
    {"volume_current", "4"},
    {"volume_ext", "5"},
    {"volume_raw", "6"},
    {"price_open", "7"},
    {"price_current", "8"},
    {"price", "9"},
    {"sl", "~"},
    {"tp", "!"},
    {"stopLoss", "@"},
    {"takeProfit", "#"},
    {"swap", "%"},
    {"profit", "^"},
    {"commission", "&"},
    {"time", "*"},
    {"time_msc", "("},
    {"time_update", ")"},
    {"time_update_msc", "-"},
    {"login", "="},
    {"magic", "+"},
    {"comment", "["},
    {"bid", "]"},
    {"ask", "{"},
    {"last", "}"},
    {"retcode", ";"},
    {"deal", ":"},
    {"closed_volume", ","},
    {"position_closed", "."},
    {"remaining_position", "<"},
    {"remaining_volume", ">"},
    {"post_trade_lookup_skipped", "?"},
    {"position_lookup_skipped", "/"},
    {"fast", "|"},
    {"fastExecute", "`"},
    {"compact", "'"},
    {"state_epoch", "aa"},
    {"state_seq", "ab"},
    {"state_machine", "ac"},
    {"positions_count", "ad"},
    {"orders_count", "ae"},
    {"tarvosk_account", "af"},
    {"read_at_ms", "ag"},
    {"previous_position", "ah"},
    {"previous_order", "ai"},
    {"event_buffered_at_ms", "aj"},
    {"buffer_flushed_at_ms", "ak"},
    {"buffer_reason", "al"},
    {"batch_count", "am"},
    {"account_type", "an"},
    {"subscription_key", "ao"},
    {"common_state", "ap"},
    {"quote_seq", "aq"},
    {"producer_started_at_ms", "ar"},
    {"producer_finished_at_ms", "as"},
    {"producer_elapsed_ms", "at"},
    {"broker_time_context", "au"},
    {"broker_time", "av"},
    {"broker_utc_offset_sec", "aw"},
    {"broker_offset_minutes", "ax"},
    {"generated_at_utc_msc", "ay"},
    {"utc_time_msc", "az"},
    {"ttl_sec", "a0"},
    {"valid", "a1"},
    {"utc_time", "a2"},
    {"broker_time_msc", "a3"},
};

// These aliases are a separate space from the key aliases above, and the same letter may occur in
// both. For example "a" as a key means "type", while "a" as the value of that key means
// "account.state".
const std::vector<Row> kEventRows = {
    {"connected", "c"},
    {"detached", "B"},
    {"subscribed", "s"},
    {"snapshot", "S"},
    {"snapshot.full", "F"},
    {"refresh", "r"},
    {"heartbeat", "h"},
    {"ping", "i"},
    {"pong", "o"},
    {"quote.tick", "q"},
    {"state.pulse", "V"},
    {"account.state", "a"},
    {"positions.snapshot", "p"},
    {"position.upsert", "u"},
    {"position.closed", "x"},
    {"position.partial_closed", "P"},
    {"position.close.confirmed", "C"},
    {"orders.snapshot", "O"},
    {"order.upsert", "U"},
    {"order.deleted", "X"},
    {"history.snapshot", "H"},
    {"history.deal", "G"},
    {"broker.time", "T"},
    {"command.accepted", "A"},
    {"command.result", "R"},
    {"command.rejected", "J"},
    {"command.failed", "E"},
    {"command.applied", "D"},
    {"error", "e"},
    {"order.market", "m"},
};

// The marker is the integer 1. The recognition test shows that "1" and true in its place are
// refused, so the type matters as much as the value.
Json envelope_of(Json payload) {
  Json envelope = Json::object();
  envelope["$"] = 1;
  envelope["_"] = std::move(payload);
  return envelope;
}

TEST(CompactProtocol, EveryKeyAliasRoundTrips) {
  // An ASSERT, so the test stops here when a row is added or dropped without changing this number.
  // A key added to the codec alone would not be noticed by the loop, which walks just this table.
  ASSERT_EQ(kKeyRows.size(), 120u);
  for (const Row& row : kKeyRows) {
    SCOPED_TRACE(row.name);
    const Json plain = {{row.name, 7}};
    const Json wire = compact_payload(plain);
    // The value is a number so that the row for "type" passes through the same check as the
    // others: 7 is no event text and is left alone, giving {"a":7} inside the envelope.
    EXPECT_EQ(wire, envelope_of(Json{{row.alias, 7}}));
    EXPECT_EQ(expand_payload(wire), plain);
  }
}

TEST(CompactProtocol, EveryEventAliasRoundTripsUnderTypeOnly) {
  ASSERT_EQ(kEventRows.size(), 30u);
  for (const Row& row : kEventRows) {
    SCOPED_TRACE(row.name);
    const Json plain = {{"type", row.name}};
    const Json wire = compact_payload(plain);
    // Key and value are both shortened here: {"type":"ping"} travels as {"a":"i"}. Expanding has
    // to undo both steps to give the plain object back.
    EXPECT_EQ(wire, envelope_of(Json{{"a", row.alias}}));
    EXPECT_EQ(expand_payload(wire), plain);
    // Other members never alias their values.
    const Json other = {{"command_type", row.name}};
    EXPECT_EQ(compact_payload(other)["_"]["u"], row.name);
  }
}

TEST(CompactProtocol, WorkedExamples) {
  Json subscribe = Json::object();
  subscribe["type"] = "subscribe";
  subscribe["symbol"] = "EURUSD";
  subscribe["compact"] = true;
  // Comparing text rather than values also pins the member order, which follows insertion: "a",
  // "j", "'". The value "subscribe" stays whole because the event table has just "subscribed", and
  // a near match is not an alias.
  EXPECT_EQ(compact_json(subscribe), R"({"$":1,"_":{"a":"subscribe","j":"EURUSD","'":true}})");

  // The input is written by hand instead of being produced by compact_payload, so an error made
  // alike in both directions still shows. The "u" here is a value under "a" and becomes
  // "position.upsert"; as a key it would be "command_type". The members inside "m" are expanded
  // too.
  const Json received =
      Json::parse(R"({"$":1,"_":{"a":"u","m":{"R":123,"j":"EURUSD","3":0.1,"~":1.08},"O":1}})");
  const Json expanded = expand_payload(received);
  EXPECT_EQ(dump_compact(expanded), R"({"type":"position.upsert","position":{"ticket":123,"symbol":"EURUSD",)"
                                    R"("volume":0.1,"sl":1.08},"received_at_ms":1})");

  Json command = Json::object();
  command["id"] = "c-1";
  command["cmd"] = "order.create";
  command["symbol"] = "EURUSD";
  command["order_type"] = "buy";
  command["volume"] = 0.1;
  // "cmd" and "order_type" have no alias, so they leave their places and are gathered as [name,
  // value] pairs under the key "\"". That list comes after the aliased members, although "cmd" was
  // the second member of the source.
  EXPECT_EQ(compact_json(command), R"({"$":1,"_":{"c":"c-1","j":"EURUSD","3":0.1,)"
                                   R"("\"":[["cmd","order.create"],["order_type","buy"]]}})");
}

TEST(CompactProtocol, NamesThatAreNotAliasesRoundTrip) {
  struct Case {
    const char* name;
    const char* wire_key;  // empty: travels in the extension list
  };
  // A name that could be mistaken for wire syntax must not travel as it stands. One-character
  // ASCII names get a backslash in front, so "a" becomes "\a" and is not read back as "type". The
  // quote is the exception, since it is the key of the extension list itself. Longer names go into
  // that list, among them "ab" and "a0", which are aliases of other keys, and "é", which is more
  // than one byte in UTF-8.
  const std::vector<Case> cases = {
      {"a", "\\a"}, {"Z", "\\Z"}, {"7", "\\7"}, {"~", "\\~"}, {"$", "\\$"}, {"_", "\\_"}, {"\\", "\\\\"},
      {"\"", ""},   {"é", ""},    {"\\a", ""},  {"ab", ""},   {"a0", ""},   {"cmd", ""},  {"risk_amount", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json plain = {{c.name, "v"}};
    const Json compacted = compact_payload(plain)["_"];
    // Tests the first character of the literal, so an empty wire_key selects the branch for the
    // extension list.
    if (*c.wire_key) {
      EXPECT_EQ(compacted, (Json{{c.wire_key, "v"}}));
    } else {
      EXPECT_EQ(compacted, (Json{{"\"", Json::array({Json::array({c.name, "v"})})}}));
    }
    EXPECT_EQ(expand_payload(compact_payload(plain)), plain);
  }
}

TEST(CompactProtocol, NestedValuesAndOrder) {
  // The source puts the unaliased "cmd" first and hides another unaliased name, "zz", two levels
  // down, so the split into aliased and extension members is exercised at several depths.
  const Json plain =
      Json::parse(R"({"cmd":"x","type":["ping","pong","custom"],"ok":true,)"
                  R"("data":{"deviation":5,"items":[{"ticket":1,"zz":null}],"empty":{}},"seq":3})");
  // Order is not preserved by a round trip with mixed names, so this compares against a literal
  // and not against plain. Inside "data", "items" moves ahead of "deviation" for the same reason
  // that "cmd" ends up last.
  const Json back = expand_payload(compact_payload(plain));
  // Aliased members first in source order, then the extension members.
  EXPECT_EQ(dump_compact(back),
            R"({"type":["ping","pong","custom"],"ok":true,)"
            R"("data":{"items":[{"ticket":1,"zz":null}],"deviation":5,"empty":{}},"seq":3,)"
            R"("cmd":"x"})");
  // An array under "type" is aliased element by element: "ping" gives "i", "pong" gives "o", and
  // "custom", which has no alias, is kept.
  EXPECT_EQ(compact_payload(plain)["_"]["a"], Json::array({"i", "o", "custom"}));
}

TEST(CompactProtocol, TypeTextThatIsAnAliasComesBackFull) {
  // Values have no escape as names do. A type text that equals an alias is sent unchanged and read
  // as that alias, so this one case does not give back its input.
  const Json back = expand_payload(compact_payload(Json{{"type", "q"}}));
  EXPECT_EQ(back, (Json{{"type", "quote.tick"}}));
}

TEST(CompactProtocol, BareValuesAndEmptyObject) {
  EXPECT_EQ(compact_payload(Json::object()), envelope_of(Json::object()));
  EXPECT_EQ(compact_payload(Json(5)), envelope_of(Json(5)));
  // The string "a" is an array element and not a member name, so it is neither escaped nor
  // aliased.
  EXPECT_EQ(compact_payload(Json::array({1, "a"})), envelope_of(Json::array({1, "a"})));
  // With false as the second argument the payload comes back without the "$" and "_" envelope,
  // while its keys are still shortened.
  EXPECT_EQ(compact_payload(Json{{"ok", 1}}, false), (Json{{"b", 1}}));
  EXPECT_EQ(expand_payload(envelope_of(Json("x"))), Json("x"));
}

TEST(CompactProtocol, RecognisesOnlyVersionOneEnvelopes) {
  // Covers values that are no object, an object without "_", a different version number, and a
  // version of the wrong type.
  const std::vector<Json> refused = {
      Json::array({1}),
      Json("text"),
      Json::parse(R"({"$":1})"),
      Json::parse(R"({"$":2,"_":{}})"),
      Json::parse(R"({"$":"1","_":{}})"),
      Json::parse(R"({"$":true,"_":{}})"),
  };
  for (const Json& value : refused) {
    SCOPED_TRACE(dump_compact(value));
    EXPECT_FALSE(is_compact_payload(value));
    // A value that is not recognised is handed back unchanged rather than reported as an error, so
    // a caller may pass uncompacted messages through the same function.
    EXPECT_EQ(expand_payload(value), value);
  }
  // Being recognised depends on the two members alone: a null payload is accepted, and so is an
  // unrelated extra member.
  EXPECT_TRUE(is_compact_payload(Json::parse(R"({"$":1,"_":null,"x":2})")));
}

TEST(CompactProtocol, MalformedExtensionElementsAreSkipped) {
  // Of the four elements, "lone" is not a pair and the second has three entries, so both are
  // dropped. ["good",1] is taken, and [5,"n"] too, its numeric name turned into the text "5". The
  // aliased member beside the list is unaffected by the bad elements.
  const Json wire = Json::parse(R"({"$":1,"_":{"b":true,"\"":["lone",["a","b","c"],["good",1],[5,"n"]]}})");
  EXPECT_EQ(expand_payload(wire), Json::parse(R"({"ok":true,"good":1,"5":"n"})"));
  // An extension member that is not a list is an ordinary member.
  EXPECT_EQ(expand_payload(Json::parse(R"({"$":1,"_":{"\"":"plain"}})")), Json::parse(R"({"\"":"plain"})"));
  // The later of two members with one name wins.
  EXPECT_EQ(expand_payload(Json::parse(R"({"$":1,"_":{"b":1,"\"":[["ok",2]]}})")),
            Json::parse(R"({"ok":2})"));
}

TEST(CompactProtocol, NonAsciiWrittenAsItself) {
  EXPECT_EQ(compact_json(Json{{"comment", "héllo"}}), "{\"$\":1,\"_\":{\"[\":\"héllo\"}}");
}

}  // namespace compact_protocol_test
}  // namespace vantrel
