/*
 * Tests how the store normalises, orders and replaces symbol lists, catalog rows, chart metadata
 * and per-account symbol mappings. Input goes in through the store's replace and set calls, and is
 * read back through its getters or by direct SQL counts. Replacing a list swaps the whole table,
 * while a mapping is written or removed one pair at a time. Raw SQL inserts are used where a test
 * needs rows that the setters would not write.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.h"

namespace vantrel {
namespace symbols_test {

class Symbols : public test::StoreFixture {
 protected:
  std::vector<std::string> symbols() {
    auto listed = store->get_symbols();
    EXPECT_TRUE(listed.ok) << listed.error;
    return listed.data;
  }
  std::vector<std::pair<std::string, qint64>> catalog() {
    std::vector<std::pair<std::string, qint64>> out;
    // The loop binds to the data member of the returned result, which keeps that temporary alive
    // until the loop ends.
    for (const auto& row : store->get_symbol_catalog().data)
      out.emplace_back(row["name"].get<std::string>(), row["priority"].get<qint64>());
    return out;
  }
};

TEST_F(Symbols, BareListFirstOccurrenceWinsThenRenumbers) {
  // Names are trimmed and upper-cased before duplicates are looked for. EURUSD keeps its first
  // priority, 2, the second entry is dropped along with the blank name, and XAUUSD with 1
  // therefore sorts ahead.
  ASSERT_TRUE(store->replace_symbols({{"eurusd", 2}, {"EURUSD", 1}, {"xauusd", 1}, {" ", 0}}).ok);
  EXPECT_EQ(symbols(), (std::vector<std::string>{"XAUUSD", "EURUSD"}));
  EXPECT_EQ(count("SELECT priority FROM symbols WHERE name = 'EURUSD'"), 2);
  EXPECT_EQ(count("SELECT priority FROM symbols WHERE name = 'XAUUSD'"), 1);

  // An unreadable priority takes the count before it plus 1.
  ASSERT_TRUE(store->replace_symbols({{"A", 5}, {"B", "soon"}, {"C", 1}}).ok);
  // B comes after one entry and so gets 1 + 1 = 2, which places it between C with 1 and A with 5.
  EXPECT_EQ(symbols(), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(Symbols, CatalogRowsAndTheirReplacement) {
  // A row without "name" can take it from display_symbol or provider_symbol. Elements that are not
  // objects, repeat a name or yield no name are skipped, yet still advance the position used as
  // the fallback priority. BTCUSD's 0 counts as no priority, so it gets position 6. GOLD and
  // EURUSD tie at 1 and EURUSD is listed first, so input order does not settle ties.
  ASSERT_TRUE(store
                  ->replace_symbol_catalog({
                      Json{{"provider_symbol", " gold "}, {"provider_code", " p1 "}},
                      Json{{"display_symbol", "eurusd"},
                           {"canonical_symbol", "eur/usd"},
                           {"broker_name", " Ruvo "},
                           {"priority", 1}},
                      Json("skipped"),
                      Json{{"name", "GOLD"}},  // taken already
                      Json{{"priority", 3}},   // no name
                      Json{{"name", "btcusd"}, {"priority", 0}},
                  })
                  .ok);
  // Positions count every element: gold 1, btcusd 6; EURUSD gave 1.
  EXPECT_EQ(catalog(),
            (std::vector<std::pair<std::string, qint64>>{{"EURUSD", 1}, {"GOLD", 2}, {"BTCUSD", 3}}));
  auto rows = store->get_symbol_catalog().data;
  // Fields that were not given become empty strings, except display_name, which here equals the
  // symbol name. Symbols are upper-cased, while broker_name is only trimmed and keeps its case.
  EXPECT_EQ(rows[0], (Json{{"name", "EURUSD"},
                           {"priority", 1},
                           {"provider_code", ""},
                           {"broker_name", "Ruvo"},
                           {"broker_server_name", ""},
                           {"account_type", ""},
                           {"provider_symbol", ""},
                           {"canonical_symbol", "EUR/USD"},
                           {"display_name", "EURUSD"}}));
  EXPECT_EQ(rows[1]["display_name"], "GOLD");
  EXPECT_EQ(rows[1]["provider_symbol"], "GOLD");
  EXPECT_EQ(rows[1]["provider_code"], "p1");

  // A bare list afterwards leaves the catalog columns empty.
  ASSERT_TRUE(store->replace_symbols({{"GOLD", 1}}).ok);
  // GOLD had provider_code p1 a moment ago. The replacement writes new rows and carries nothing
  // over, even for a name that stays.
  EXPECT_EQ(store->get_symbol_catalog().data[0]["provider_code"], "");
  // A list with no usable row is not an error: it succeeds and empties the table.
  ASSERT_TRUE(store->replace_symbol_catalog({Json{{"priority", 1}}, Json::object()}).ok);
  EXPECT_TRUE(symbols().empty());
}

TEST_F(Symbols, MetadataNeedsDigitsPointAndAPointValue) {
  // An entry is dropped when digits or point is zero or when point_value_usd is absent, though a
  // point value of 0 is accepted. Numbers may arrive as strings, such as "0.01" and "2". A dropped
  // entry does not claim its symbol, so the second XAUUSD is stored, whereas the second BTCUSD
  // loses to the valid one before it.
  ASSERT_TRUE(store
                  ->replace_chart_symbol_metadata({
                      Json{{"symbol", "xauusd"}, {"digits", 0}, {"point", 0.01}, {"point_value_usd", 1}},
                      Json{{"symbol", "XAUUSD"}, {"digits", 2}, {"point", "0.01"}, {"point_value_usd", 1}},
                      Json{{"symbol", "EURUSD"}, {"digits", 5}, {"point", 0.00001}},
                      Json{{"symbol", "GBPUSD"}, {"digits", 5}, {"point", 0}, {"point_value_usd", 1}},
                      Json{{"symbol", " btcusd "}, {"digits", "2"}, {"point", 0.01}, {"point_value_usd", 0}},
                      Json{{"symbol", "BTCUSD"}, {"digits", 3}, {"point", 0.001}, {"point_value_usd", 9}},
                  })
                  .ok);
  auto all = store->list_chart_symbol_metadata();
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.data, (std::vector<Json>{
                          {{"symbol", "BTCUSD"}, {"digits", 2}, {"point", 0.01}, {"point_value_usd", 0.0}},
                          {{"symbol", "XAUUSD"}, {"digits", 2}, {"point", 0.01}, {"point_value_usd", 1.0}},
                      }));
  // Lookups trim and upper-case their argument just as storing does.
  auto one = store->get_chart_symbol_metadata(" xauusd ");
  ASSERT_TRUE(one.ok && one.data);
  EXPECT_EQ((*one.data)["digits"], 2);
  EXPECT_FALSE(store->get_chart_symbol_metadata("").data);
  // EURUSD was in the input but lacked a point value, so it is absent here.
  EXPECT_FALSE(store->get_chart_symbol_metadata("EURUSD").data);
}

TEST_F(Symbols, AFailedReplaceKeepsThePreviousRowsAndReportsIt) {
  ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"XAUUSD", 2}}).ok);
  refuse_writes("symbols");
  auto failed = store->replace_symbol_catalog({Json{{"name", "BTCUSD"}}});
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("refused"), std::string::npos);
  // Replacing must be all or nothing. If the old rows were removed outside the failed transaction,
  // this list would be empty.
  EXPECT_EQ(symbols(), (std::vector<std::string>{"EURUSD", "XAUUSD"}));
  store->close();
  // After close(), calls report failure through the result instead of throwing.
  EXPECT_FALSE(store->get_symbols().ok);
}

class SymbolMappings : public test::StoreFixture {};

TEST_F(SymbolMappings, BrokerAndRemoteFamiliesUpperCase) {
  // Both symbols are trimmed and upper-cased, and the returned data is the broker symbol as
  // stored.
  auto set = store->set_broker_account_symbol_mapping(7, " xauusd ", " gold ");
  ASSERT_TRUE(set.ok);
  EXPECT_EQ(set.data, "GOLD");
  EXPECT_EQ(count("SELECT COUNT(*) FROM broker_account_symbol_mappings WHERE account_id = 7 AND "
                  "system_symbol = 'XAUUSD' AND broker_symbol = 'GOLD'"),
            1);
  EXPECT_EQ(store->get_broker_account_symbol_mapping(7, "XAUUSD").data, "GOLD");
  // The other families are other tables.
  EXPECT_EQ(store->get_remote_account_symbol_mapping(7, "XAUUSD").data, "");

  // Mapping a symbol to itself means no mapping, so the existing row is deleted and an empty
  // string comes back.
  EXPECT_EQ(store->set_broker_account_symbol_mapping(7, "XAUUSD", "xauusd").data, "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM broker_account_symbol_mappings"), 0);

  (void)store->set_remote_account_symbol_mapping(3, "eurusd", "eurusd.m");
  (void)store->set_remote_account_symbol_mapping(3, "BTCUSD", "btc");
  (void)store->set_remote_account_symbol_mapping(3, "BTCUSD", "btcusd.m");
  store->set_remote_account_symbol_mapping(4, "EURUSD", "EU");
  // The second BTCUSD call replaced "btc" instead of adding a row, and account 4's mapping stays
  // out of account 3's list.
  EXPECT_EQ(store->list_remote_account_symbol_mappings(3).data,
            (std::map<std::string, std::string>{{"BTCUSD", "BTCUSD.M"}, {"EURUSD", "EURUSD.M"}}));
  // A blank broker symbol also removes the mapping, leaving only BTCUSD.
  EXPECT_EQ(store->set_remote_account_symbol_mapping(3, "EURUSD", "  ").data, "");
  EXPECT_EQ(store->list_remote_account_symbol_mappings(3).data.size(), 1u);
}

TEST_F(SymbolMappings, DaridIzorBrokerSymbolsKeepTheirCase) {
  EXPECT_EQ(store->set_local_meta_account_symbol_mapping(2, "xauusd", " XAUUSDm ").data, "XAUUSDm");
  // Here only the system symbol is upper-cased. XAUUSD and xauusd differ by case, so this is a
  // real mapping, while the same call in the broker family removes the row.
  EXPECT_EQ(store->set_local_meta_account_symbol_mapping(2, "XAUUSD", "xauusd").data, "xauusd");
  EXPECT_EQ(store->get_local_meta_account_symbol_mapping(2, "xauusd").data, "xauusd");
  EXPECT_EQ(store->list_local_meta_account_symbol_mappings(2).data,
            (std::map<std::string, std::string>{{"XAUUSD", "xauusd"}}));
}

TEST_F(SymbolMappings, StoredRowsThatMeanNoMappingAreAbsent) {
  // Written past the setters, which would not store the first two rows. The getters must therefore
  // apply the same rule when reading: eurusd equals its own system symbol once upper-cased and the
  // GBPUSD entry is blank, so only USDJPY remains.
  exec(
      "INSERT INTO remote_account_symbol_mappings(account_id, system_symbol, broker_symbol) "
      "VALUES(5, 'EURUSD', 'eurusd'), (5, 'GBPUSD', ''), (5, 'USDJPY', 'JPY')");
  EXPECT_EQ(store->list_remote_account_symbol_mappings(5).data,
            (std::map<std::string, std::string>{{"USDJPY", "JPY"}}));
  EXPECT_EQ(store->get_remote_account_symbol_mapping(5, "EURUSD").data, "");
  EXPECT_EQ(store->get_remote_account_symbol_mapping(5, "GBPUSD").data, "");
}

TEST_F(SymbolMappings, AccountZeroReadsAndWritesNothing) {
  // Account ids must be positive. For 0 and -1 reads come back empty and writes are ignored
  // without raising an error.
  for (const long long account : {0LL, -1LL}) {
    EXPECT_TRUE(store->list_broker_account_symbol_mappings(account).data.empty());
    EXPECT_EQ(store->get_broker_account_symbol_mapping(account, "XAUUSD").data, "");
    EXPECT_EQ(store->set_broker_account_symbol_mapping(account, "XAUUSD", "GOLD").data, "");
    EXPECT_EQ(store->set_local_meta_account_symbol_mapping(account, "XAUUSD", "GOLD").data, "");
  }
  EXPECT_EQ(store->set_broker_account_symbol_mapping(1, " ", "GOLD").data, "");
  // An empty return value alone could also mean a removed mapping, so the tables are counted to
  // show that nothing was written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM broker_account_symbol_mappings"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_meta_account_symbol_mappings"), 0);
}

}  // namespace symbols_test
}  // namespace vantrel
