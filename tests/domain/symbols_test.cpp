/*
 * Checks both directions of symbol text: cutting a full symbol down to its display form, and
 * building the full form with an exchange prefix. The last test runs the same work through the
 * shortcuts in utils.
 */
#include <gtest/gtest.h>

#include "core/utils.h"
#include "domain/symbols.h"

namespace vantrel {
namespace symbols_test {

// Only the first colon separates the exchange, so "A:B:C" keeps "B:C".
TEST(Symbols, DisplaySymbol) {
  struct Case {
    const char* in;
    const char* display;
  } cases[] = {
      {"xauusd", "XAUUSD"},
      {":EURUSD", "EURUSD"},
      {"EURUSD", "EURUSD"},
      {" fx : eurusd ", "EURUSD"},
      {"A:B:C", "B:C"},
      {"", ""},
      {":", ""},
      {"  gbpusd  ", "GBPUSD"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_symbol_from_full(c.in), c.display) << c.in;
  EXPECT_EQ(display_symbol_from_full(Json(nullptr)), "");
  EXPECT_EQ(display_symbol_from_full(Json("fx:btcusd")), "BTCUSD");
  EXPECT_EQ(display_symbol_from_full(Json(123)), "123");
}

// A given exchange replaces the one in the text. Without one, keep_empty decides whether the
// leading colon stays. The misspelt GPBUSD is corrected, and an empty symbol stays empty even with
// an exchange.
TEST(Symbols, FullSymbol) {
  struct Case {
    const char* in;
    const char* exchange;
    bool keep_empty;
    const char* full;
  } cases[] = {
      {"xauusd", "", true, ":XAUUSD"},
      {"FX:GPBUSD", "", true, ":GBPUSD"},
      {"FX:GPBUSD", "", false, "GBPUSD"},
      {"gpbusd", " oanda ", false, "OANDA:GBPUSD"},
      {"OANDA:eurusd", "fx", true, "FX:EURUSD"},
      {"A:b:c", "", true, ":B:C"},
      {"", "FX", true, ""},
      {" : ", "", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_symbol(c.in, c.exchange, c.keep_empty), c.full) << c.in;
}

TEST(Symbols, ShortcutsUseTheDefaultExchange) {
  EXPECT_EQ(utils::normalize_symbol("xauusd"), ":XAUUSD");
  EXPECT_EQ(utils::normalize_symbol("fx:gpbusd"), ":GBPUSD");
  EXPECT_EQ(utils::display_symbol_from_full(":XAUUSD"), "XAUUSD");
}

}  // namespace symbols_test
}  // namespace vantrel
