/*
 * Pins the text form of the selected trading account: how it is read, how it is built, and how
 * demo sessions are named. Tables of inputs go through parse_selected_trade_account_state and are
 * compared field by field, then by derived properties. Keys from the builders are fed back into
 * the parser, so both sides must agree on one canonical spelling. An account that cannot be
 * identified ends as the data-only key, which cannot trade; demo sessions give an empty string
 * instead.
 */
#include <gtest/gtest.h>

#include "core/value_rules.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"

namespace vantrel {
namespace account_selection_test {

// One input and the fields expected from it. key is the canonical spelling, while raw keeps the
// input with only its outer blanks removed: " 42.7 " gives raw "42.7" and key "vantrel:remote:42".
struct KeyCase {
  const char* input;
  const char* key;
  const char* family;
  const char* kind;
  // Stays 0 for kinds without a numeric id. That includes demo accounts, even when the number is
  // all digits as in 5001; they use account_no.
  long long id;
  // Text, because demo numbers may hold letters. Their case survives: Ab12 stays Ab12 while the
  // words before it are lowered.
  const char* account_no;
  const char* raw;
  // True for bare numbers, a lone family name and input that had to fall back. Upper case, leading
  // zeros or blanks in a known form do not set it, and neither does empty input.
  bool legacy;
};

TEST(SelectedAccountKey, ParsesEveryCanonicalAndLegacyForm) {
  const KeyCase cases[] = {
      // data only
      {"", "vantrel:data-only", "vantrel", "data", 0, "", "", false},
      {"   ", "vantrel:data-only", "vantrel", "data", 0, "", "", false},
      {"vantrel:data-only", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:data-only", false},
      {"VANTREL:DATA-ONLY", "vantrel:data-only", "vantrel", "data", 0, "", "VANTREL:DATA-ONLY", false},
      {"  VanTrel ", "vantrel:data-only", "vantrel", "data", 0, "", "VanTrel", true},
      // remote
      {"vantrel:remote:7", "vantrel:remote:7", "vantrel", "remote", 7, "", "vantrel:remote:7", false},
      {"Vantrel:REMOTE:0012", "vantrel:remote:12", "vantrel", "remote", 12, "", "Vantrel:REMOTE:0012", false},
      {"vantrel:remote:12.9", "vantrel:remote:12", "vantrel", "remote", 12, "", "vantrel:remote:12.9", false},
      {"vantrel:remote: 3 ", "vantrel:remote:3", "vantrel", "remote", 3, "", "vantrel:remote: 3", false},
      {"vantrel:remote:0", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:remote:0", true},
      {"vantrel:remote:-4", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:remote:-4", true},
      {"vantrel:remote:abc", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:remote:abc", true},
      {"vantrel:remote:inf", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:remote:inf", true},
      // demo
      {"vantrel:demo: Ab12 ", "vantrel:demo:Ab12", "vantrel", "demo", 0, "Ab12", "vantrel:demo: Ab12", false},
      {"VANTREL:DEMO:5001", "vantrel:demo:5001", "vantrel", "demo", 0, "5001", "VANTREL:DEMO:5001", false},
      // A demo key without a number selects data only.
      {"vantrel:demo:", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:demo:", true},
      {"vantrel:demo:   ", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:demo:", true},
      // broker
      {"broker:local:5", "broker:local:5", "broker", "local", 5, "", "broker:local:5", false},
      {"BROKER:Local:005", "broker:local:5", "broker", "local", 5, "", "BROKER:Local:005", false},
      {"broker:local:0", "vantrel:data-only", "vantrel", "data", 0, "", "broker:local:0", true},
      {"broker:local:-4", "vantrel:data-only", "vantrel", "data", 0, "", "broker:local:-4", true},
      {"broker:local:x", "vantrel:data-only", "vantrel", "data", 0, "", "broker:local:x", true},
      // Darid-Izor
      {"darid-izor:local:9", "darid-izor:local:9", "darid-izor", "local", 9, "", "darid-izor:local:9", false},
      {"Darid-Izor:LOCAL:9.5", "darid-izor:local:9", "darid-izor", "local", 9, "", "Darid-Izor:LOCAL:9.5",
       false},
      {"darid-izor:local:0", "vantrel:data-only", "vantrel", "data", 0, "", "darid-izor:local:0", true},
      {"darid-izor:local:-4", "vantrel:data-only", "vantrel", "data", 0, "", "darid-izor:local:-4", true},
      {"darid-izor:local:abc", "vantrel:data-only", "vantrel", "data", 0, "", "darid-izor:local:abc", true},
      // Ruvo placeholder
      {"ruvo:not-implemented", "ruvo:not-implemented", "ruvo", "placeholder", 0, "", "ruvo:not-implemented",
       false},
      {"RUVO:NOT-IMPLEMENTED", "ruvo:not-implemented", "ruvo", "placeholder", 0, "", "RUVO:NOT-IMPLEMENTED",
       false},
      {"Ruvo:anything", "ruvo:not-implemented", "ruvo", "placeholder", 0, "", "Ruvo:anything", true},
      // bare numbers: the older remote form
      {"42", "vantrel:remote:42", "vantrel", "remote", 42, "", "42", true},
      {" 42.7 ", "vantrel:remote:42", "vantrel", "remote", 42, "", "42.7", true},
      {"0", "vantrel:data-only", "vantrel", "data", 0, "", "0", true},
      {"abc", "vantrel:data-only", "vantrel", "data", 0, "", "abc", true},
      {"vantrel:other", "vantrel:data-only", "vantrel", "data", 0, "", "vantrel:other", true},
  };
  for (const KeyCase& c : cases) {
    const SelectedTradeAccount s = parse_selected_trade_account_state(c.input);
    SCOPED_TRACE(std::string("input '") + c.input + "'");
    EXPECT_EQ(s.key, c.key);
    EXPECT_EQ(s.family, c.family);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.local_account_id, c.id);
    EXPECT_EQ(s.account_no, c.account_no);
    EXPECT_EQ(s.raw, c.raw);
    EXPECT_EQ(s.legacy, c.legacy);
  }
}

TEST(SelectedAccountKey, DerivedProperties) {
  struct Case {
    const char* key;
    // can_trade and requires_proxy are separate answers: remote, broker and darid-izor accounts
    // have both, demo trades without a proxy, data only and ruvo have neither.
    bool data_only, remote, demo, broker, local_meta, ruvo, can_trade, requires_proxy;
  } cases[] = {
      {"vantrel:data-only", true, false, false, false, false, false, false, false},
      {"vantrel:remote:1", false, true, false, false, false, false, true, true},
      {"vantrel:demo:77", false, false, true, false, false, false, true, false},
      {"broker:local:1", false, false, false, true, false, false, true, true},
      {"darid-izor:local:1", false, false, false, false, true, false, true, true},
      {"ruvo:not-implemented", false, false, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    const SelectedTradeAccount s = parse_selected_trade_account_state(c.key);
    SCOPED_TRACE(c.key);
    EXPECT_EQ(s.is_vantrel_data_only(), c.data_only);
    EXPECT_EQ(s.is_remote(), c.remote);
    EXPECT_EQ(s.is_demo(), c.demo);
    // Broker and darid-izor keys share the kind "local", so this property and the next can be told
    // apart only by family.
    EXPECT_EQ(s.is_broker(), c.broker);
    EXPECT_EQ(s.is_local_meta(), c.local_meta);
    EXPECT_EQ(s.is_ruvo(), c.ruvo);
    EXPECT_EQ(s.can_trade(), c.can_trade);
    EXPECT_EQ(s.requires_proxy(), c.requires_proxy);
  }
}

TEST(SelectedAccountKey, BuildersMakeCanonicalKeysThatParseBack) {
  EXPECT_EQ(make_vantrel_data_only_key(), "vantrel:data-only");
  EXPECT_EQ(make_ruvo_placeholder_key(), "ruvo:not-implemented");
  EXPECT_EQ(make_vantrel_remote_key(12), "vantrel:remote:12");
  // Ids from records and the wire are read by their callers (to_whole_int) before they reach a builder.
  EXPECT_EQ(make_vantrel_remote_key(to_whole_int(12.9).value_or(0)), "vantrel:remote:12");
  // Blanks and leading zeros are accepted in text. A fraction is cut off only when it arrives as a
  // number: 12.9 gives 12, but the text "12.5" in the list below gives no id.
  EXPECT_EQ(make_vantrel_remote_key(to_whole_int(" 12 ").value_or(0)), "vantrel:remote:12");
  EXPECT_EQ(make_broker_account_key(to_whole_int("0012").value_or(0)), "broker:local:12");
  EXPECT_EQ(make_local_meta_account_key(3), "darid-izor:local:3");
  // Demo numbers reach the builder as they are, text or number, since one like Ab12 has no whole
  // value to read.
  EXPECT_EQ(make_vantrel_demo_key(" Ab12 "), "vantrel:demo:Ab12");
  EXPECT_EQ(make_vantrel_demo_key(5001), "vantrel:demo:5001");

  // Every id builder falls back to data only for ids that are not positive whole numbers.
  for (const Json& bad : {Json(0), Json(-3), Json("abc"), Json("12.5"), Json(nullptr), Json(0.4)}) {
    SCOPED_TRACE(bad.dump());
    // A value that cannot be read becomes 0 and joins the real 0 and -3, so all these rows must
    // end at the same key.
    const long long id = to_whole_int(bad).value_or(0);
    EXPECT_EQ(make_vantrel_remote_key(id), "vantrel:data-only");
    EXPECT_EQ(make_broker_account_key(id), "vantrel:data-only");
    EXPECT_EQ(make_local_meta_account_key(id), "vantrel:data-only");
  }
  // A demo number of 0 counts as missing, like blank text or null.
  for (const Json& empty : {Json(""), Json("   "), Json(nullptr), Json(0)}) {
    EXPECT_EQ(make_vantrel_demo_key(empty), "vantrel:data-only") << empty.dump();
  }

  // One key of each kind makes the round trip. legacy must stay false, or a freshly built key
  // would be taken for an old form.
  for (const std::string& key :
       {make_vantrel_data_only_key(), make_vantrel_remote_key(8), make_vantrel_demo_key("x9"),
        make_broker_account_key(8), make_local_meta_account_key(8), make_ruvo_placeholder_key()}) {
    const SelectedTradeAccount s = parse_selected_trade_account_state(key);
    EXPECT_EQ(s.key, key);
    EXPECT_FALSE(s.legacy) << key;
  }
}

// The text is read as a decimal number and then cut to a whole one, so 12.9 gives 12 and 1e3 gives
// 1000. It must still be positive after the cut: 0.5 becomes 0 and is refused. Each refused row
// expects value 0.
TEST(SelectedAccountKey, LegacyNumberReader) {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  } cases[] = {{"12", true, 12},    {" +7 ", true, 7}, {"0012", true, 12}, {"12.9", true, 12},
               {"1e3", true, 1000}, {"0", false, 0},   {"-4", false, 0},   {"0.5", false, 0},
               {"", false, 0},      {"abc", false, 0}, {"nan", false, 0},  {"inf", false, 0},
               {"0x10", false, 0}};
  for (const Case& c : cases) {
    const ParsedLegacyNumber n = _parse_legacy_numeric(c.text);
    EXPECT_EQ(n.ok, c.ok) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }
}

TEST(DemoSession, MakeTestAndParse) {
  EXPECT_EQ(make_demo_session(" 5001 "), "demo:5001");
  EXPECT_EQ(make_demo_session(5001), "demo:5001");
  // Without a usable number the session is empty, unlike make_vantrel_demo_key, which answers the
  // same input with the data-only key.
  EXPECT_EQ(make_demo_session(0), "");
  EXPECT_EQ(make_demo_session("  "), "");
  EXPECT_EQ(make_demo_session(nullptr), "");

  EXPECT_TRUE(is_demo_session("  DEMO:12"));
  // The prefix alone decides, so a session without a number passes too. A caller that needs the
  // number has to check what parse_demo_account_no returns.
  EXPECT_TRUE(is_demo_session("demo:"));
  EXPECT_FALSE(is_demo_session(""));
  EXPECT_FALSE(is_demo_session("broker-gateway:demo:1"));

  // Blanks are dropped at both ends and after the colon. The prefix matches in any case, while the
  // account number keeps its own.
  EXPECT_EQ(parse_demo_account_no(" DeMo:  Ab12  "), "Ab12");
  EXPECT_EQ(parse_demo_account_no("darid-izor:1"), "");
  EXPECT_EQ(DEMO_LOCAL_HOST, "demo-local");
  EXPECT_EQ(DEMO_LOCAL_PORT, 1);
}

}  // namespace account_selection_test
}  // namespace vantrel
