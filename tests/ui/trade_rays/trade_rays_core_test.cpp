// The trade rays' pure rules: uids and slugs, levels, amount texts, labels,
// badges, the money at a level and the drag-to-modify checks, as tables of
// cases.
#include <gtest/gtest.h>

#include <clocale>

#include <QCryptographicHash>

#include <cmath>
#include <limits>

#include "application/trading_runtime/trade_rays_core.h"
#include "domain/symbols.h"

namespace vantrel::trade_rays {
namespace trade_rays_core_test {

// Gives the first 12 hex digits of the SHA-1, computed here with Qt so that the expected slugs
// don't come from the code under test.
std::string sha1_12(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
      .toHex()
      .left(12)
      .toStdString();
}

TEST(TradeRaysCore, UidsAndSlugs) {
  EXPECT_EQ(make_uid("trade-account:broker:local:3", 123456), "trade-account:broker:local:3:123456");
  // An empty or blank account key is replaced by "ticket", so a uid never begins with a colon.
  EXPECT_EQ(make_uid("", 77), "ticket:77");
  EXPECT_EQ(make_uid("  ", "77"), "ticket:77");
  // The key is trimmed, and a ticket that cannot be read as a number counts as 0.
  EXPECT_EQ(make_uid(" acct ", "no ticket"), "acct:0");
  EXPECT_EQ(make_uid("acct", nullptr), "acct:0");

  struct Case {
    std::string uid, slug;
  } cases[] = {
      {"trade-account:broker:local:3:123456", "trade-account-broker-local-3-123456"},
      {":::", "trade"},
      {"", "trade"},
      {" - ", "trade"},
      {"a::b", "a--b"},  // runs stay
      {"--x--", "x"},
      {"حساب:12", "حساب-12"},  // letters of any script
  };
  for (const Case& c : cases) EXPECT_EQ(uid_slug(c.uid), c.slug) << c.uid;

  // 96 characters is the longest slug kept whole; one more and it is cut.
  const std::string exact(96, 'a');
  EXPECT_EQ(uid_slug(exact), exact);
  const std::string long_uid(97, 'a');
  const std::string slug = uid_slug(long_uid);
  // A long slug is 83 characters, a dash and 12 hex digits of the hash: 83 + 1 + 12 = 96, the
  // limit again.
  EXPECT_EQ(slug, std::string(83, 'a') + "-" + sha1_12(long_uid));
  EXPECT_EQ(slug.size(), 96u);
  // The 83 kept characters end in "-": the trailing dashes go.
  const std::string dashed = std::string(82, 'a') + ":" + std::string(14, 'b');
  // The uid has 82 + 1 + 14 = 97 characters, so it is cut to 83, the last of them the dash made
  // from the colon. With that dash trimmed the slug is 82 + 1 + 12 = 95 long. The hash is taken
  // over the uid as given, with its colon.
  EXPECT_EQ(uid_slug(dashed), std::string(82, 'a') + "-" + sha1_12(dashed));
  // Two long uids that differ only after the cut keep different slugs.
  EXPECT_NE(uid_slug(std::string(100, 'a') + "1"), uid_slug(std::string(100, 'a') + "2"));
}

TEST(TradeRaysCore, ShapeReferences) {
  // The ticket is text and the role has blanks and capitals, so the reference has to convert one
  // and normalise the other.
  const Json line = {
      {"type", "hline"}, {"p", 1.1}, {"style", {{"tag", "trade_sltp"}, {"ticket", "42"}, {"role", " SL "}}}};
  const ShapeRef ref = shape_ref(line, " acct ");
  EXPECT_EQ(ref.uid, "acct:42");
  EXPECT_EQ(ref.ticket, 42);
  EXPECT_EQ(ref.account_key, "acct");
  EXPECT_EQ(ref.role, "sl");
  // A uid and an account key in the shape's own style win over those derived from the account
  // passed in.
  Json own = line;
  own["style"]["uid"] = "x:42";
  own["style"]["account_key"] = "x";
  EXPECT_EQ(shape_ref(own, "acct").uid, "x:42");
  EXPECT_EQ(shape_ref(own, "acct").account_key, "x");
  Json no_ticket = line;
  no_ticket["style"]["ticket"] = 0;
  Json other_tag = line;
  other_tag["style"]["tag"] = "trade_pending_order";
  // A zero ticket, another tag, a shape without a style and a value that is no object all give a
  // wholly empty reference, never a partly filled one or an exception.
  for (const Json& shape : {no_ticket, other_tag, Json{{"type", "rr"}}, Json("text")}) {
    const ShapeRef none = shape_ref(shape, "acct");
    EXPECT_TRUE(none.uid.empty() && none.ticket == 0 && none.account_key.empty() && none.role.empty())
        << shape.dump();
  }
}

TEST(TradeRaysCore, Levels) {
  // A level must be a positive number. The boolean is in the list because true must not be read as
  // 1.
  for (const Json& v : {Json(0), Json(-1), Json("text"), Json(nullptr), Json(true)})
    EXPECT_FALSE(normalize_level(v)) << v.dump();
  EXPECT_EQ(normalize_level(1.25), 1.25);
  EXPECT_EQ(normalize_level("1.5"), 1.5);
  // The difference of 1e-13 is taken as floating-point noise, while 1e-9 is a real change, so the
  // threshold lies between the two.
  EXPECT_FALSE(levels_changed(Json(1.1), Json(1.1 + 1e-13)));
  EXPECT_TRUE(levels_changed(Json(1.1), Json(1.1 + 1e-9)));
  EXPECT_TRUE(levels_changed(Json(), Json(1.1)));
  // Zero means no level, so going from 1.1 to 0 removes the level and counts as a change.
  EXPECT_TRUE(levels_changed(Json(1.1), Json(0)));
  EXPECT_FALSE(levels_changed(Json(), Json()));
  // Neither 0 nor "none" is a level, so nothing changed although the raw values differ.
  EXPECT_FALSE(levels_changed(Json(0), Json("none")));
}

TEST(TradeRaysCore, AmountTexts) {
  struct Case {
    double value;
    // Left empty, the amount's size decides: from 1 up it gets two decimals, and below 1 its
    // trailing zeros are dropped, so 0.5 stays "0.5" and 0.000001 becomes "0". A given number is
    // used exactly, so -0.0 with 2 gives "0.00".
    std::optional<int> decimals;
    // The sign is never part of the text. Exact ties go to the even digit: 0.125 gives "0.12".
    // 2.675 gives "2.67" because its double lies just below the tie. 999.995 gives "1000.00"
    // without a comma, since grouping goes by the value before rounding, which is under 1000.
    const char* text;
  } cases[] = {
      {12, {}, "12.00"},        {1234.5, {}, "1,234.50"}, {0.5, {}, "0.5"},
      {0.0049, {}, "0.0049"},   {0.000001, {}, "0"},      {0.125, 2, "0.12"},
      {999.995, {}, "1000.00"}, {-12.5, {}, "12.50"},     {1234567.891, 2, "1,234,567.89"},
      {1234.4, 0, "1,234"},     {0.05, {}, "0.05"},       {std::nan(""), {}, "0.00"},
      {3.14159, 4, "3.1416"},   {1000, {}, "1,000.00"},   {-0.0, {}, "0"},
      {-1234.5, 2, "1,234.50"}, {2.675, 2, "2.67"},       {1234567.125, 2, "1,234,567.12"},
      {1e15, 2, "1,000,000,000,000,000.00"},              {-0.0, 2, "0.00"},
  };
  // Appended after a text, and the same under a locale that writes numbers otherwise.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    // Copied into a string at once, because the pointer setlocale returns may be overwritten by
    // the next call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // A locale that isn't installed is skipped. The failed call leaves the current locale as it
    // was, so there is nothing to restore.
    if (!std::setlocale(LC_ALL, locale)) continue;
    for (const Case& c : cases) {
      EXPECT_EQ(format_amount(c.value, c.decimals), c.text) << c.value << " " << locale;
      // Starts with a text already in place, to show that the amount is added after it and the
      // text is kept.
      std::string out = "P/L +";
      append_amount(out, c.value, c.decimals);
      EXPECT_EQ(out, std::string("P/L +") + c.text) << c.value << " " << locale;
    }
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, before.c_str());
  }
  // No setting leaves the choice to the formatter. A negative number is raised to 0, and a value
  // that is not an integer, such as "3" or 2.5, falls back to 2.
  EXPECT_EQ(decimals_setting(nullptr), std::nullopt);
  EXPECT_EQ(decimals_setting(3), 3);
  EXPECT_EQ(decimals_setting(-1), 0);
  EXPECT_EQ(decimals_setting("3"), 2);
  EXPECT_EQ(decimals_setting(2.5), 2);

  EXPECT_EQ(format_signed_amount(1234.5, 2), "+1,234.50");
  EXPECT_EQ(format_signed_amount(-12.5, 2), "-12.50");
  EXPECT_EQ(format_signed_amount(0.0, 2), "0.00");
  EXPECT_EQ(format_signed_amount(0.0), "0");
  // An amount this small counts as zero and gets no plus sign.
  EXPECT_EQ(format_signed_amount(5e-10), "0");
  EXPECT_EQ(format_signed_amount(0.125), "+0.125");
  EXPECT_EQ(format_signed_amount(std::nan("")), "0");
}

TEST(TradeRaysCore, BadgesAndLabels) {
  // The colours follow the sign: green for a gain, red for a loss and grey for zero. The 5e-10
  // case counts as zero, so its text has no sign and its colours are grey.
  struct Case {
    double amount;
    const char *text, *fill, *stroke, *color;
  } cases[] = {
      {1234.5, "P/L +1,234.50", "rgba(52,199,89,0.14)", "#34C759", "#6DFF98"},
      {-12.5, "P/L -12.50", "rgba(255,69,58,0.14)", "#FF453A", "#FF6A62"},
      {0.0, "P/L 0.00", "rgba(154,164,178,0.14)", "#9AA4B2", "#D0D7E2"},
      {0.0000000005, "P/L 0.00", "rgba(154,164,178,0.14)", "#9AA4B2", "#D0D7E2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(amount_badge(c.amount), (Badge{c.text, c.fill, c.stroke, c.color})) << c.amount;
  // 2.5 lies exactly between 2 and 3 and goes to the even digit.
  EXPECT_EQ(amount_badge(2.5, 0)->text, "P/L +2");
  // Written over a longer text and a shorter one.
  std::string held = "P/L +1,234,567,890.12";
  for (const Case& c : cases) {
    // The same string is reused from case to case, so the assignment must replace all of it; a
    // remainder of the longer text would show at the end.
    amount_badge_parts(c.amount)->assign_text(held);
    EXPECT_EQ(held, c.text) << c.amount;
  }
  // A missing or infinite amount gives no badge at all, unlike zero, which gets a grey one.
  EXPECT_FALSE(amount_badge(std::nullopt));
  EXPECT_FALSE(amount_badge(std::numeric_limits<double>::infinity()));

  EXPECT_EQ(level_label_text("sl", -12.5, false), "sl-12.50");
  // With the flag off, an amount below 1 keeps the decimals it needs; with it on, as in the 0.125
  // case below, it always gets two.
  EXPECT_EQ(level_label_text("tp", 0.125, false), "tp+0.125");
  EXPECT_EQ(level_label_text("tp", 30.0, true), "tp+30.00");
  EXPECT_EQ(level_label_text("tp", 0.125, true), "tp+0.12");
  // Without an amount only the role is left, in upper case; with one the role stays in lower case
  // and the signed amount follows directly.
  EXPECT_EQ(level_label_text("sl", std::nullopt, false), "SL");
  EXPECT_EQ(level_label_text("TP", std::nullopt, true), "TP");

  EXPECT_EQ(human_order_kind(" buy_limit "), "BUY LIMIT");
  // An empty kind reads as "ORDER", which is why the label for an empty pending kind repeats the
  // word.
  EXPECT_EQ(human_order_kind(""), "ORDER");
  EXPECT_EQ(pending_order_label("sell_stop_limit"), "ORDER: SELL STOP LIMIT");
  EXPECT_EQ(pending_draft_label(""), "SET: ORDER");
  EXPECT_EQ(pending_order_label(""), "ORDER: ORDER");
  EXPECT_EQ(pending_level_label_text("sl", amount_badge(-12.5)), "SL  P/L -12.50");
  EXPECT_EQ(pending_level_label_text("tp", std::nullopt), "TP");

  // The volume is written without trailing zeros, so 1.0 reads "1", and it is left out when
  // missing. A record without a side is labelled as a buy.
  EXPECT_EQ(entry_label({{"side", "sell"}, {"volume", 0.25}}), "SELL 0.25");
  EXPECT_EQ(entry_label({{"side", "BUY"}, {"volume", 1.0}}), "BUY 1");
  EXPECT_EQ(entry_label({{"side", "sell"}}), "SELL");
  EXPECT_EQ(entry_label({{"volume", 2.0}}), "BUY");
  // A profit of zero still gets a badge. What suppresses it is the flag being off or a profit that
  // is not a number.
  EXPECT_EQ(entry_profit_badge({{"profit", 0.0}}, true)->text, "P/L 0.00");
  EXPECT_FALSE(entry_profit_badge({{"profit", 5.0}}, false));
  EXPECT_FALSE(entry_profit_badge({{"profit", "n/a"}}, true));
}

TEST(TradeRaysCore, SpotPairsAndBrokerKeys) {
  // Blanks around the symbol and its case are ignored.
  for (const char* s : {"EURNOK", " eurusd ", "USDCHF", "CNHJPY", "TRYZAR"})
    EXPECT_TRUE(is_probable_spot_fx_symbol(s)) << s;
  // Both halves must be known currency codes and the length exactly six: "EURXYZ" fails on its
  // second half, and XAUUSD and BTCUSD on their first.
  for (const char* s : {"XAUUSD", "BTCUSD", "EURUS", "EURUSDX", "EUR1SD", "", "EURXYZ"})
    EXPECT_FALSE(is_probable_spot_fx_symbol(s)) << s;
  for (const char* k : {"broker:local:3", "trade-account:broker:local:3", " BROKER:LOCAL:1"})
    EXPECT_TRUE(is_broker_account_key(k)) << k;
  // "brokerx" shows that the first part must match as a whole, not just begin the same way.
  for (const char* k : {"remote:5", "trade-account:demo:1", "", "brokerx:local:1"})
    EXPECT_FALSE(is_broker_account_key(k)) << k;
}

TEST(TradeRaysCore, MoneyAtALevel) {
  // Finds no demo contract for any symbol, so in the table only the record and the spot-pair rule
  // can supply the money.
  const SpecLookup none = [](std::string_view) { return std::optional<DemoSymbolSpec>(); };
  struct Case {
    const char* name;
    // The sources are tried in order: point value, tick value, contract size, demo contract, spot
    // pair. In the first case the move is 100 points, so 100 x 1.0 x 2 lots = 200; the tick value
    // would have given 1000. A zero counts as missing, so the last case falls through to the
    // contract size: 0.5 x 2 = 1.
    Json record;
    // The level that is valued against the entry. For a sell the difference is turned round: from
    // 1.2 to 1.19 is 100 points gained, at 10 each 1000. A record without a volume counts as one
    // lot.
    double price;
    // Empty where no amount can be worked out, which must stay distinct from an amount of zero.
    std::optional<double> amount;
  } cases[] = {
      {"point beats tick data",
       {{"side", "buy"},
        {"entry", 1.1},
        {"volume", 2.0},
        {"point", 0.00001},
        {"point_value_usd", 1.0},
        {"trade_tick_size", 0.00001},
        {"trade_tick_value", 5.0}},
       1.1010,
       200.0},
      {"tick data",
       {{"side", "buy"}, {"entry", 100.0}, {"trade_tick_size", 0.5}, {"trade_tick_value", 2.0}},
       99.0,
       -4.0},
      {"contract size", {{"side", "buy"}, {"entry", 2000.0}, {"trade_contract_size", 100.0}}, 2001.0, 100.0},
      {"a sell below its entry gains",
       {{"side", "sell"}, {"entry", 1.2}, {"point", 0.0001}, {"point_value_usd", 10.0}},
       1.19,
       1000.0},
      {"EURNOK at 100,000 a lot",
       {{"side", "buy"}, {"entry", 11.0}, {"symbol", "EURNOK"}, {"volume", 0.5}},
       11.01,
       500.0},
      {"USDCHF over the level's price",
       {{"side", "buy"}, {"entry", 0.9}, {"symbol", "USDCHF"}},
       0.91,
       0.01 * 100000.0 / 0.91},
      {"the order's price as entry",
       {{"side", "sell"}, {"price", 1.5}, {"trade_contract_size", 10.0}},
       1.4,
       1.0},
      {"no side", {{"entry", 1.1}, {"point", 0.0001}, {"point_value_usd", 10.0}}, 1.2, std::nullopt},
      {"no entry", {{"side", "buy"}, {"point", 0.0001}, {"point_value_usd", 10.0}}, 1.2, std::nullopt},
      {"nothing known", {{"side", "buy"}, {"entry", 1.0}, {"symbol", "XAUUSD"}}, 1.2, std::nullopt},
      {"a zero point falls through",
       {{"side", "buy"},
        {"entry", 1.0},
        {"point", 0.0},
        {"point_value_usd", 1.0},
        {"trade_contract_size", 2.0}},
       1.5,
       1.0},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = calc_amount_to_price(c.record, c.price, none);
    // Stops the test when only one side has a value, so the expected amount is never read while
    // empty.
    ASSERT_EQ(got.has_value(), c.amount.has_value()) << c.name;
    if (got) { EXPECT_NEAR(*got, *c.amount, 1e-6) << c.name; }
  }
  EXPECT_FALSE(
      calc_amount_to_price({{"side", "buy"}, {"entry", 1.0}, {"trade_contract_size", 1.0}}, "x", none));

  // The demo contract's pip value, before the spot-pair rule.
  const SpecLookup demo = [](std::string_view symbol) { return builtin_demo_spec(symbol); };
  const auto eurusd =
      calc_amount_to_price({{"side", "buy"}, {"entry", 1.1}, {"symbol", "EURUSD"}}, 1.1010, demo);
  ASSERT_TRUE(eurusd);
  // The expected value comes from the contract itself: the move of 0.001 in pips, times the value
  // of one pip, for one lot.
  EXPECT_NEAR(*eurusd,
              0.001 / builtin_demo_spec("EURUSD")->pip_size() * builtin_demo_spec("EURUSD")->pip_value, 1e-6);

  // An order's take profit gains and its stop loss loses, whichever side of the entry.
  const Json order = {{"side", "buy"}, {"price", 1.1}, {"symbol", "EURNOK"}, {"trade_contract_size", 1000.0}};
  // For a buy from 1.1, a level at 1.2 would be a gain of 0.1 x 1000 = 100. As a stop loss it is
  // still shown as -100, because the role sets the sign and the distance only the size.
  EXPECT_EQ(pending_level_badge(order, "sl", 1.2, none)->text, "P/L -100.00");
  EXPECT_EQ(pending_level_badge(order, "tp", 1.0, none)->text, "P/L +100.00");
  EXPECT_FALSE(pending_level_badge(Json::object(), "tp", 1.0, none));
}

TEST(TradeRaysCore, FillRuleNeverOverwritesWhatIsKnown) {
  // Only the point of 0.001 counts as known here. Zero, an empty text and a text where a number
  // belongs all count as unknown and may be filled.
  Json meta = {
      {"point", 0.001}, {"digits", 0}, {"tick_size", 0.0}, {"currency_profit", ""}, {"tick_value", "x"}};
  const Json source = {{"point", 0.1},
                       {"digits", 5},
                       {"tick_size", 0.5},
                       {"tick_value", 2.0},
                       {"currency_profit", "USD"},
                       {"trade_tick_size", 0.0},
                       {"point_value_usd", nullptr},
                       {"unrelated", 1}};
  // The result tells whether anything was filled, so a caller can see if the metadata changed.
  EXPECT_TRUE(fill_meta_math(meta, source));
  EXPECT_EQ(meta["point"], 0.001);
  EXPECT_EQ(meta["digits"], 5);
  EXPECT_EQ(meta["tick_size"], 0.5);
  EXPECT_EQ(meta["tick_value"], 2.0);
  EXPECT_EQ(meta["currency_profit"], "USD");
  // A zero or null in the source is no better than a missing value, so its key isn't created. Keys
  // outside the money fields are ignored as well.
  EXPECT_FALSE(meta.contains("trade_tick_size"));
  EXPECT_FALSE(meta.contains("point_value_usd"));
  EXPECT_FALSE(meta.contains("unrelated"));
  // The three keys offered are all known by now, so nothing is filled and the result is false.
  EXPECT_FALSE(fill_meta_math(meta, {{"currency_profit", "EUR"}, {"digits", 3}, {"point", 5.0}}));

  EXPECT_TRUE(meta_has_money_math(meta)) << "tick size and value";
  EXPECT_TRUE(meta_has_money_math({{"trade_contract_size", 1.0}}));
  EXPECT_TRUE(meta_has_money_math({{"point", 0.01}, {"point_value_usd", 1.0}}));
  // A point without its value isn't enough: money needs a complete pair, or a contract size above
  // zero.
  EXPECT_FALSE(meta_has_money_math({{"point", 0.01}}));
  EXPECT_FALSE(meta_has_money_math({{"trade_contract_size", 0.0}, {"tick_size", 1.0}}));
}

TEST(TradeRaysCore, ToleranceAndTheImmediateTriggerTest) {
  // The tolerance is a quarter of a point, 0.00001 / 4, and never less than 1e-9.
  EXPECT_DOUBLE_EQ(price_tolerance(1.1, 0.00001), 0.0000025);
  EXPECT_DOUBLE_EQ(price_tolerance(1.1, 1e-12), 1e-9);
  // Without a point the tolerance is a billionth of the price, here 0.000015. At a price of 0.5
  // that would fall below 1e-9, so the minimum holds.
  EXPECT_DOUBLE_EQ(price_tolerance(15000.0, std::nullopt), 15000.0 * 1e-9);
  EXPECT_DOUBLE_EQ(price_tolerance(0.5, std::nullopt), 1e-9);
  // A price that is not a number and a zero point are of no use, and the minimum is left.
  EXPECT_DOUBLE_EQ(price_tolerance(std::numeric_limits<double>::quiet_NaN(), 0.0), 1e-9);

  struct Case {
    std::string side;
    std::optional<double> price;
    // The stop loss comes first and the take profit second; an empty one cannot fire.
    TradeLevels levels;
    // The two checks are separate, so that dragging one level isn't refused because of the other.
    // With check_sl off, a buy's stop at 1.1005 above the price of 1.1 is passed over.
    bool check_sl, check_tp, fires;
  };
  const std::optional<double> none;
  // With a point of 0.00001 the tolerance is 0.0000025. A buy's stop fires from 1.0999975 upwards,
  // so 1.099998 does and 1.099997 doesn't; its take profit fires up to 1.1000025. A sell is the
  // mirror image.
  const std::vector<Case> cases = {
      {"buy", 1.1, {1.099998, none}, true, true, true},   // within a quarter point under the price
      {"buy", 1.1, {1.099997, none}, true, true, false},  // just outside it
      {"buy", 1.1, {1.1005, none}, true, true, true},     // a stop above the price
      {"buy", 1.1, {none, 1.100002}, true, true, true},
      {"buy", 1.1, {none, 1.100003}, true, true, false},
      {"sell", 1.1, {1.100002, none}, true, true, true},
      {"sell", 1.1, {1.100003, none}, true, true, false},
      {"sell", 1.1, {none, 1.099998}, true, true, true},
      {"sell", 1.1, {none, 1.0995}, true, true, false},
      {"buy", 1.1, {1.1005, 1.102}, false, true, false},  // only the take profit was dragged
      {"buy", 1.1, {1.1005, none}, true, false, true},
      {"", 1.1, {1.1005, none}, true, true, false},      // no side
      {"buy", none, {1.1005, none}, true, true, false},  // no price
      {"buy", 0.0, {1.1005, none}, true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(levels_would_trigger_immediately(c.side, c.price, c.levels, 0.00001, c.check_sl, c.check_tp),
              c.fires)
        << c.side << " sl=" << c.levels.sl.value_or(0) << " tp=" << c.levels.tp.value_or(0);
}

TEST(TradeRaysCore, AFirstLevelAboveThePriceTakesTheRoleThatBelongsThere) {
  const std::optional<double> none;
  struct Case {
    const char* what;
    // What the user dragged and what the trade had before; the levels in sent are those expected
    // to go out.
    DraggedLevels drag;
    TradeLevels sent;
  };
  // Fills in what the cases share, an entry of 1.09 and a point of 0.00001, so each row states
  // only what matters to it.
  const auto drag = [](std::string side, TradeLevels desired, TradeLevels previous, bool sl_changed,
                       bool tp_changed, std::optional<double> price) {
    DraggedLevels d;
    d.side = std::move(side);
    d.entry = 1.09;
    d.point = 0.00001;
    d.desired = desired;
    // Left empty in most rows, because only a first level may change its role. A trade that
    // already had a stop keeps the dragged one as a stop.
    d.previous = previous;
    d.sl_changed = sl_changed;
    d.tp_changed = tp_changed;
    d.current_price = price;
    return d;
  };
  // The role changes only when a single level was dragged. A buy's stop at 1.105 over a price of
  // 1.1 is sent as a take profit. 1.099999 counts as at the price, being within 0.0000025 of it.
  // Without a price the entry of 1.09 is the reference, so 1.095 lies above it and changes role,
  // though against 1.1 it stays a stop.
  const std::vector<Case> cases = {
      {"a buy's first stop above the price", drag("buy", {1.105, none}, {}, true, false, 1.1), {none, 1.105}},
      {"at the price, within the tolerance",
       drag("buy", {1.0999990, none}, {}, true, false, 1.1),
       {none, 1.099999}},
      {"a buy's first stop below the price", drag("buy", {1.095, none}, {}, true, false, 1.1), {1.095, none}},
      {"a sell's first take profit above", drag("sell", {none, 1.105}, {}, false, true, 1.1), {1.105, none}},
      {"a sell's first take profit below", drag("sell", {none, 1.095}, {}, false, true, 1.1), {none, 1.095}},
      {"a buy's first take profit below stays",
       drag("buy", {none, 1.095}, {}, false, true, 1.1),
       {none, 1.095}},
      {"a sell's first stop below stays", drag("sell", {1.095, none}, {}, true, false, 1.1), {1.095, none}},
      {"a buy that had a stop", drag("buy", {1.105, none}, {1.09, none}, true, false, 1.1), {1.105, none}},
      {"both roles changed", drag("buy", {1.105, 1.11}, {}, true, true, 1.1), {1.105, 1.11}},
      {"no side", drag("", {1.105, none}, {}, true, false, 1.1), {1.105, none}},
      {"the entry stands in for the price", drag("buy", {1.095, none}, {}, true, false, none), {none, 1.095}},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalize_trade_levels_for_side(c.drag), c.sent) << c.what;
  DraggedLevels nothing = drag("buy", {1.095, none}, {}, true, false, none);
  // With neither a price nor an entry there is nothing to compare the level with, so it is sent in
  // the role it was dragged in.
  nothing.entry.reset();
  EXPECT_EQ(canonicalize_trade_levels_for_side(nothing), (TradeLevels{1.095, none})) << "no reference price";
}

}  // namespace trade_rays_core_test
}  // namespace vantrel::trade_rays
