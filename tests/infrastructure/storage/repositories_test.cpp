#include <gtest/gtest.h>

#include <stdexcept>

#include "infrastructure/storage/plan_repository.h"
#include "infrastructure/storage/symbol_mapping_repository.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace repositories_test {

class Repositories : public test::StoreFixture {};

TEST_F(Repositories, OnlyTheThreeMappingTablesAreAccepted) {
  CandleStoreInternals::with_connection(*store, [](sqlite::Database& db) {
    for (const char* table : {"remote_account_symbol_mappings", "broker_account_symbol_mappings",
                              "local_meta_account_symbol_mappings"})
      EXPECT_EQ(SymbolMappingRepository(db, table).table(), table);
    try {
      SymbolMappingRepository(db, "symbols; DROP TABLE plans");
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "unsupported symbol mapping table: symbols; DROP TABLE plans");
    }
  });
}

TEST_F(Repositories, WritesWithoutCommitJoinTheCallersTransaction) {
  CandleStoreInternals::with_connection(*store, [](sqlite::Database& db) {
    PlanRepository plans(db);
    {
      sqlite::Transaction tx(db);
      const qint64 id = plans.create_plan("Kept?", "HC2", false);
      plans.set_plan_chart(id, 0, "EURUSD", "M1", false);
      // Dropped uncommitted.
    }
    EXPECT_TRUE(plans.get_plans().empty());
    {
      sqlite::Transaction tx(db);
      plans.create_plan("Outer", "HC2", false);
      // A committing write inside is a savepoint of the outer transaction.
      plans.create_plan("Inner", "HC3");
      tx.commit();
    }
    EXPECT_EQ(plans.get_plans().size(), 2u);
  });
}

}  // namespace repositories_test
}  // namespace vantrel
