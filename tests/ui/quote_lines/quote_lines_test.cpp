// Broker quotes on the charts of the quoted symbol: prices under any
// spelling, precision from the quote, the symbol's trade math or the
// prices themselves, spread and price texts, symbol matching, the five
// settings and the Real Server Settings dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>

#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "domain/bar_json.h"
#include "platform/plot/infinite_line.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_dialogs.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/positions/positions_monitor.h"
#include "ui/quote_lines/quote_lines.h"

namespace vantrel {

namespace quote_lines_test {

MainWindow::Options quiet() {
  return MainWindowTestAccess::quiet();
}

// Only key, family and kind are set here. The local account id keeps its default, so a test that
// needs symbol mappings must set one itself.
SelectedTradeAccount broker_account() {
  SelectedTradeAccount account;
  account.key = "broker:7";
  account.family = "broker";
  account.kind = "local";
  return account;
}

// The reader tries the given names in order, matches keys in any case and passes over values that
// are no price. The digits helper counts the decimals the prices need.
TEST(QuoteRules, PricesUnderEverySpellingAndTheirAliases) {
  // "bid" is absent, so the second name answers, and its text is read as a number.
  EXPECT_EQ(_real_server_quote_float(Json{{"]", "1.25"}}, {"bid", "]"}), 1.25);
  EXPECT_EQ(_real_server_quote_float(Json{{"BID", 1.5}}, {"bid", "]"}), 1.5);
  // Zero is no price: the search goes on past "Bid" and returns 2.0 from the second name.
  EXPECT_EQ(_real_server_quote_float(Json{{"Bid", 0}, {"]", 2.0}}, {"bid", "]"}), 2.0);
  // With a negative number under one name and an empty text under the other, the names run out and
  // the result is empty rather than 0.
  EXPECT_FALSE(_real_server_quote_float(Json{{"bid", -1}, {"]", ""}}, {"bid", "]"}));
  // A text that a number parser may well accept must still not pass as a price, or it would spread
  // into the spread and the line positions.
  EXPECT_FALSE(_real_server_quote_float(Json{{"bid", "nan"}}, {"bid", "]"}));
  // 1.10012 needs five decimals. The next two lines show that a missing price is ignored and that
  // a price of 0.0 asks for none.
  EXPECT_EQ(_real_server_infer_digits({1.10012}), 5);
  EXPECT_EQ(_real_server_infer_digits({2000.1, std::nullopt}), 1);
  EXPECT_EQ(_real_server_infer_digits({0.0, std::nullopt}), 0);
}

// Whatever stands before the colon is dropped and case is ignored, but a suffix counts: "EURUSD.A"
// is another symbol than "EURUSD". Two empty names are equal as texts and still do not match, so a
// quote without a symbol cannot land on a chart without one.
TEST(QuoteRules, SymbolsMatchOnTheirPartAfterTheColon) {
  struct Case {
    const char* left;
    const char* right;
    bool match;
  };
  const Case cases[] = {{":EURUSD", "EURUSD", true},    {"FX:EURUSD", "EURUSD", true},
                        {"fx:eurusd", ":EURUSD", true}, {"EURUSD.A", "EURUSD", false},
                        {"GBPUSD", "EURUSD", false},    {"", "", false}};
  for (const Case& k : cases)
    EXPECT_EQ(_real_server_symbols_match(k.left, k.right), k.match) << k.left << " " << k.right;
}

// Named colours and upper-case hex both come back as lower-case hex, so results can be compared as
// plain text. The second argument is returned when the first is no colour.
TEST(QuoteRules, ColoursReadAsLowerCaseHex) {
  EXPECT_EQ(real_server_color_text("red", "#a855f7"), "#ff0000");
  EXPECT_EQ(real_server_color_text("#ABCDEF", "#a855f7"), "#abcdef");
  EXPECT_EQ(real_server_color_text("not a colour", "#a855f7"), "#a855f7");
}

// Each test gets a whole main window over a temporary store. The helpers put it in the state where
// quotes are drawn and read back what a chart shows.
class QuoteLinesTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // The window is built on the store, which has to exist first; hence the base set-up runs
    // before this line.
    window = std::make_unique<MainWindow>(*store, quiet());
    prompts = std::make_shared<test::FakePrompts>();
    // The settings dialog runs through these prompts, so a test can answer it without a user.
    window->set_prompts(prompts);
  }
  void TearDown() override {
    // The window goes before the base class tears down, because it was built on that class's
    // store.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  QuoteLines& quotes() { return window->quote_lines(); }
  // Drawing needs the session text as well as the account: a test below keeps this account,
  // changes only the session to "relay:1", and the quotes are cleared.
  void connect_broker() {
    MainWindowTestAccess::set_selected_trade_account(*window, broker_account());
    window->trade_accounts().set_session(Json("broker-gateway:abc"), {}, 0, 0);
  }
  // Five M1 bars, 60 seconds apart, all close at the given price. Until a quote arrives, the
  // chart's last price comes from these bars.
  ChartPanel* panel_on(const QString& symbol, double price) {
    ChartPanel* panel = MainWindowTestAccess::add_panel(*window);
    panel->set_symbols({symbol});
    panel->set_selection(symbol, "M1");
    Json bars = Json::array();
    for (int i = 0; i < 5; ++i)
      bars.push_back(Json{{"time", 1'700'000'000 + 60 * i},
                          {"open", price},
                          {"high", price + 1},
                          {"low", price - 1},
                          {"close", price}});
    panel->set_bars(bars_from_json(bars));
    return panel;
  }
  // A chart may have no ask line object yet. That counts as not shown, so the pointer is tested
  // before its visibility.
  static bool ask_line_shown(ChartPanel* panel) {
    return panel->view()->price_lines().ask_price_line() &&
           panel->view()->price_lines().ask_price_line()->isVisible();
  }
  // With the bid option on, the bid takes the place of the last price, so this text is where the
  // tests read the bid line.
  static QString last_price_text(ChartPanel* panel) {
    return panel->view()->price_lines().last_price_overlay()->price_text();
  }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(QuoteLinesTest, TextsFromAQuoteWithoutDigits) {
  const Json quote = {{"bid", 2000.10}, {"ask", 2000.35}};
  // The quote brings neither digits nor a point. Two digits suit both prices, since 2000.35 needs
  // two decimals, and the matching point is 0.01.
  const auto [digits, point] = quotes()._real_server_quote_precision("XAUUSD", quote);
  EXPECT_EQ(digits, 2);
  EXPECT_DOUBLE_EQ(point, 0.01);
  // The spread is counted in points: (2000.35 - 2000.10) / 0.01 = 25.
  EXPECT_EQ(quotes()._format_real_server_spread_text("XAUUSD", quote), "25");
  // The price is padded to the quote's precision, so the trailing zero stays.
  EXPECT_EQ(quotes()._format_real_server_price_text("XAUUSD", quote, 2000.10), "2000.10");

  struct Case {
    Json quote;
    const char* spread;
  };
  // Ask minus bid is divided by the point, with at most one decimal shown: 0.0001234 / 0.00001 =
  // 12.34 reads "12.3", and a whole number carries no ".0". Equal prices give "0", while a bid of
  // 0 is no price and gives an empty text.
  const Case cases[] = {
      {Json{{"bid", 1.10000}, {"ask", 1.10012}, {"digits", 5}}, "12"},
      {Json{{"bid", 1.10000}, {"ask", 1.1001234}, {"digits", 5}}, "12.3"},
      {Json{{"bid", 1.10000}, {"ask", 1.100015}, {"point", 0.00001}}, "1.5"},
      {Json{{"bid", 1.1}, {"ask", 1.1}}, "0"},
      {Json{{"bid", 0}, {"ask", 1.1}}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.quote.dump());
    EXPECT_EQ(quotes()._format_real_server_spread_text("EURUSD", k.quote), k.spread);
  }
  // The symbol's trade math fills what the quote lacks.
  ASSERT_TRUE(store
                  ->replace_chart_symbol_metadata(
                      {Json{{"symbol", "US30"}, {"digits", 1}, {"point", 0.5}, {"point_value_usd", 0.5}}})
                  .ok);
  // Both values come from the stored metadata. The point is 0.5 and not the 0.1 that one digit
  // would suggest, so a stored point wins over one derived from the digits.
  EXPECT_EQ(quotes()._real_server_quote_precision("US30", Json{{"bid", 35000}}), std::make_pair(1, 0.5));
  // The key is found in any case and "3.7" is cut to 3, not rounded to 4. The point then follows
  // from the digits: 0.001.
  EXPECT_EQ(quotes()._real_server_quote_precision("X", Json{{"bid", 0.5}, {"Digits", "3.7"}}),
            std::make_pair(3, 0.001));
  // With an empty quote the price itself decides, and 2000.0 needs no decimals.
  EXPECT_EQ(quotes()._format_real_server_price_text("X", Json::object(), 2000.0), "2000");
}

// Nothing is stored at first, so the opening checks read the defaults; the later ones read what
// was put into the store.
TEST_F(QuoteLinesTest, SettingsReadTheirDefaultsAndLenientTexts) {
  EXPECT_TRUE(quotes()._real_server_show_ask_line_enabled());
  EXPECT_TRUE(quotes()._real_server_show_bid_line_instead_of_price_line_enabled());
  EXPECT_FALSE(quotes()._real_server_apply_bid_line_color_enabled());
  EXPECT_EQ(quotes()._real_server_ask_line_color(), "#a855f7");
  EXPECT_EQ(quotes()._real_server_bid_line_color(), "#ef5350");
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_ASK_LINE_COLOR, "red"));
  // "maybe" is neither yes nor no, so each option falls back to its own default. The two options
  // have opposite defaults, which shows that the fallback is not one fixed value.
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_SHOW_ASK_LINE, "maybe"));
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_APPLY_BID_LINE_COLOR, "maybe"));
  EXPECT_EQ(quotes()._real_server_ask_line_color(), "#ff0000");
  EXPECT_TRUE(quotes()._real_server_show_ask_line_enabled());
  EXPECT_FALSE(quotes()._real_server_apply_bid_line_color_enabled());
  // Spaces and case are ignored, so this reads as a clear no and overrides the default of true.
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_SHOW_ASK_LINE, " Off "));
  EXPECT_FALSE(quotes()._real_server_show_ask_line_enabled());
}

TEST_F(QuoteLinesTest, AQuoteReachesOnlyThePanelsOfItsSymbol) {
  // The chart's symbol has a leading colon and the quotes below have none, so they reach it only
  // through the symbol matching.
  ChartPanel* eur = panel_on(":EURUSD", 1.1);
  ChartPanel* gbp = panel_on("GBPUSD", 1.3);
  // Without a broker-gateway session nothing is drawn and everything clears.
  quotes()._apply_real_server_quote_to_panels("EURUSD", Json{{"bid", 1.1}, {"ask", 1.10012}, {"digits", 5}});
  EXPECT_TRUE(quotes().real_server_last_quote().empty());
  EXPECT_FALSE(ask_line_shown(eur));

  connect_broker();
  // The prices come under their alias keys: "]" is read as the bid and "{" as the ask, giving
  // 0.00012 / 0.00001 = 12 points.
  quotes()._apply_real_server_quote_to_panels("EURUSD", Json{{"]", 1.1}, {"{", 1.10012}, {"digits", 5}});
  // The quote passed in had no symbol field; the kept copy carries the symbol it was applied for.
  EXPECT_EQ(quotes().real_server_last_quote().at("symbol"), "EURUSD");
  EXPECT_EQ(eur->real_server_spread_text(), "12");
  EXPECT_TRUE(ask_line_shown(eur));
  EXPECT_EQ(last_price_text(eur), "1.10000");
  EXPECT_FALSE(ask_line_shown(gbp));
  EXPECT_TRUE(gbp->real_server_spread_text().isEmpty());

  // A quote with no valid bid keeps the bid line where it was.
  quotes()._apply_real_server_quote_to_panels("EURUSD", Json{{"bid", 0}, {"ask", 1.10020}, {"digits", 5}});
  // The ask of 1.10020 is valid, but a bid of 0 is not, so the text must neither drop to zero nor
  // follow the ask.
  EXPECT_EQ(last_price_text(eur), "1.10000");

  // The account gone: the next quote clears every panel.
  window->trade_accounts().set_session(Json("relay:1"), {}, 0, 0);
  // The selected account is still the broker's. The changed session text alone makes this
  // otherwise valid quote clear the charts.
  quotes()._apply_real_server_quote_to_panels("EURUSD", Json{{"bid", 1.1}, {"ask", 1.10012}});
  EXPECT_FALSE(ask_line_shown(eur));
  EXPECT_TRUE(eur->real_server_spread_text().isEmpty());
  EXPECT_TRUE(quotes().real_server_last_quote().empty());
}

// The positions monitor's poll of an account that needs no relay clears the
// real-server quotes through the window's connection.
TEST_F(QuoteLinesTest, APollOfAnAccountWithoutARelayClearsTheQuotesShown) {
  ChartPanel* eur = panel_on("EURUSD", 1.1);
  connect_broker();
  quotes()._apply_real_server_quote_to_panels("EURUSD", Json{{"bid", 1.1}, {"ask", 1.10012}, {"digits", 5}});
  // These two checks make sure there is something to clear; otherwise the final expectations would
  // hold without the poll doing anything.
  ASSERT_TRUE(ask_line_shown(eur));
  ASSERT_EQ(eur->real_server_spread_text(), "12");

  SelectedTradeAccount demo;
  demo.key = "demo:1001";
  demo.family = "demo";
  demo.kind = "demo";
  // Only the selected account changes. The broker session set earlier stays in place, so the
  // clearing comes from the poll of the new account.
  MainWindowTestAccess::set_selected_trade_account(*window, demo);
  ASSERT_NE(window->positions_monitor(), nullptr);
  window->positions_monitor()->schedule_live_trades_poll(true);
  EXPECT_FALSE(ask_line_shown(eur));
  EXPECT_TRUE(eur->real_server_spread_text().isEmpty());
}

TEST_F(QuoteLinesTest, ABrokerSymbolDrawsOnItsMappedSystemSymbolsChart) {
  ChartPanel* gold = panel_on("XAUUSD", 2000.0);
  ChartPanel* suffixed = panel_on("XAUUSD.M", 2000.0);
  SelectedTradeAccount account = broker_account();
  // Symbol mappings are kept per local account id, so the id must be the one the mapping is stored
  // under below.
  account.local_account_id = 7;
  MainWindowTestAccess::set_selected_trade_account(*window, account);
  window->trade_accounts().set_session(Json("broker-gateway:abc"), {}, 0, 0);
  // The broker's name is normalised to upper case when stored, and the stored form is returned.
  ASSERT_EQ(window->trade_accounts()._set_account_broker_symbol_mapping(7, "XAUUSD", "xauusd.m"),
            "XAUUSD.M");

  struct Case {
    const char* symbol;
    const char* system;
  };
  // Lookup ignores case and outer spaces. A symbol without a mapping passes through unchanged.
  const Case cases[] = {{"xauusd.m", "XAUUSD"}, {" XAUUSD.M ", "XAUUSD"}, {"EURUSD", "EURUSD"}};
  for (const Case& k : cases)
    EXPECT_EQ(quotes()._real_server_quote_system_symbol(k.symbol, Json::object()), k.system) << k.symbol;

  // The quote's own symbol, mapped back: the system symbol's chart shows it.
  quotes()._apply_real_server_quote_to_panels("", Json{{"symbol", "XAUUSD.m"}, {"bid", 2000.10}, {"ask", 2000.35}});
  EXPECT_EQ(quotes().real_server_last_quote().at("symbol"), "XAUUSD");
  EXPECT_TRUE(ask_line_shown(gold));
  EXPECT_EQ(gold->real_server_spread_text(), "25");
  // This chart bears the broker's own name for the symbol and still shows nothing, because the
  // name is mapped to XAUUSD before charts are matched.
  EXPECT_FALSE(ask_line_shown(suffixed));

  // Another account keeps its own names.
  account.local_account_id = 8;
  MainWindowTestAccess::set_selected_trade_account(*window, account);
  // Account 8 has no mapping, so the same name that meant XAUUSD for account 7 is left as it is.
  EXPECT_EQ(quotes()._real_server_quote_system_symbol("XAUUSD.M", Json::object()), "XAUUSD.M");
}

TEST_F(QuoteLinesTest, SwitchingTheBidOptionOffClearsTheBidLinesAtOnce) {
  ChartPanel* gold = panel_on("XAUUSD", 2000.0);
  connect_broker();
  quotes()._apply_real_server_quote_to_panels("XAUUSD", Json{{"bid", 2000.10}, {"ask", 2000.35}});
  // The bid line has to be showing first, or its disappearance at the end would prove nothing.
  ASSERT_EQ(last_price_text(gold), "2000.10");
  prompts->picked = QColor("#00ff00");
  // This script plays the user inside the dialog and returns the dialog's result. It finds the
  // controls by their captions, so a changed caption leaves the setting untouched and the checks
  // below fail.
  prompts->on_exec = [](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Real Server Settings");
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
      if (box->text() == "Show bid line instead of price line") box->setChecked(false);
    }
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      // A colour button's caption is its current colour. Nothing is stored yet, so this is the ask
      // line's default; the bid line's default is "#ef5350", and its button is not clicked.
      if (button->text() == "#a855f7") button->click();
    }
    return int(QDialog::Accepted);
  };
  window->menus().action(CommandId::RealServerSettings)->trigger();
  // The empty fallback separates a stored value from a default, which would come back as "". The
  // untouched colour option two lines down is "0" as well, so accepting the dialog also stores
  // options the user left alone.
  EXPECT_EQ(store->get_state(KEY_REAL_SERVER_SHOW_BID_LINE, ""), "0");
  EXPECT_EQ(store->get_state(KEY_REAL_SERVER_ASK_LINE_COLOR, ""), "#00ff00");
  EXPECT_EQ(store->get_state(KEY_REAL_SERVER_APPLY_BID_LINE_COLOR, ""), "0");
  // No new quote has arrived since the dialog closed, so the old bid text must go by the settings
  // change itself.
  EXPECT_NE(last_price_text(gold), "2000.10");

  // Cancel stores nothing.
  prompts->on_exec = [](QDialog&) { return int(QDialog::Rejected); };
  ASSERT_TRUE(store->set_state(KEY_REAL_SERVER_SHOW_BID_LINE, "1"));
  window->menus().action(CommandId::RealServerSettings)->trigger();
  EXPECT_EQ(store->get_state(KEY_REAL_SERVER_SHOW_BID_LINE, ""), "1");
}

}  // namespace quote_lines_test
}  // namespace vantrel
