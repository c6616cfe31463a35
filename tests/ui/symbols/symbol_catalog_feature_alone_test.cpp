// The symbol catalog built alone, as the window builds it but with no
// window: its real store, selection part and worker tracking, a plain parent
// widget, the data server and the account's symbols as the test gives them,
// and the real sync against the local peer.
#include "ui/symbols/symbol_catalog_feature.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "application/symbol_catalog/sync.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/accounts_alone.h"
#include "support/local_peer.h"
#include "support/manual_scheduler.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/common/api_base_source.h"
#include "ui/common/background_threads.h"
#include "ui/symbols/account_symbol_lists.h"

namespace vantrel {
namespace symbol_catalog_feature_alone_test {

constexpr const char* kToken = "VANTREL-symbol-catalog-alone";

test::LocalPeer::Options peer_options() {
  test::LocalPeer::Options o;
  o.token = kToken;
  o.slow_ms = 400;
  return o;
}

// The data server the test points the feature at.
struct TestServer : ApiBaseSource {
  std::string api_base_url() const override { return api_base; }
  std::string api_base;
};

// No account of its own: nothing listed, nothing stored.
struct NoAccountSymbols : AccountSymbolLists {
  std::vector<std::string> cached_symbols_for_account(const std::string&) const override { return {}; }
  bool set_cached_symbols_for_account(const std::string&, const std::vector<std::string>&) override {
    return false;
  }
  bool merge_symbol_metadata(const std::string&, const Json&) override { return false; }
};

class SymbolCatalogAlone : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
    server.api_base = peer.api_base();
    selection = std::make_unique<test::AloneSelection>(*store);
    threads = std::make_unique<BackgroundThreads>(BackgroundThreads::Dependencies{.owner = parent});
    feature = std::make_unique<SymbolCatalogFeature>(SymbolCatalogFeature::Dependencies{
        .store = *store,
        .server = server,
        .selection = selection->selection,
        .account_symbols = account_symbols,
        .threads = *threads,
        .parent = &parent,
        .scheduler = &scheduler,
    });
    feature->set_prompts(&prompts);
    QObject::connect(feature.get(), &SymbolCatalogFeature::catalog_stored, feature.get(),
                     [this](const std::string& base) { stored_bases.push_back(base); });
    QObject::connect(feature.get(), &SymbolCatalogFeature::symbols_changed, feature.get(),
                     [this] { ++symbols_changes; });
    QObject::connect(feature.get(), &SymbolCatalogFeature::symbol_list_refill_requested, feature.get(),
                     [this] { ++list_refills; });
    QObject::connect(feature.get(), &SymbolCatalogFeature::favorites_add_requested, feature.get(),
                     [this] { ++adds; });
    QObject::connect(feature.get(), &SymbolCatalogFeature::favorites_remove_requested, feature.get(),
                     [this] { ++removes; });
  }
  void TearDown() override {
    // The owner waits for every worker before it lets the feature go.
    threads->shutdown(30000);
    feature.reset();
    threads.reset();
    selection.reset();
    TempStoreTest::TearDown();
  }
  // The result is applied before the worker's end is seen.
  bool wait_idle() {
    return wait_until([&] { return !feature->sync_running(); }, 30000);
  }
  std::string state(const char* key) { return store->get_state(key, "<unset>"); }

  test::LocalPeer peer{peer_options()};
  TestServer server;
  QWidget parent;
  ManualClock clock;
  test::ManualScheduler scheduler{clock};
  test::FakePrompts prompts;
  NoAccountSymbols account_symbols;
  std::unique_ptr<test::AloneSelection> selection;
  std::unique_ptr<BackgroundThreads> threads;
  std::vector<std::string> stored_bases;
  int symbols_changes = 0, list_refills = 0, adds = 0, removes = 0;
  std::unique_ptr<SymbolCatalogFeature> feature;
};

TEST_F(SymbolCatalogAlone, ASyncStoresTheServersListsAndAnnouncesThem) {
  feature->_sync_symbols_from_server(true);
  ASSERT_TRUE(feature->sync_running());
  ASSERT_EQ(threads->tracked_count(), 1u);
  QThread* worker = threads->slot(SYMBOL_CATALOG_SYNC_WORKER);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->parent(), &parent);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(store->get_symbol_catalog().data.size(), 10u);
  EXPECT_EQ(store->list_chart_symbol_metadata().data.size(), 10u);
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "ok");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_api_base"), server.api_base);
  EXPECT_EQ(stored_bases, std::vector<std::string>{server.api_base});
  EXPECT_EQ(symbols_changes, 1);
  EXPECT_EQ(list_refills, 0) << "no Symbol List is open";
}

TEST_F(SymbolCatalogAlone, AResultForABaseTheOwnerLeftStoresAndAnnouncesNothing) {
  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  feature->_sync_symbols_from_server(true);
  ASSERT_TRUE(feature->sync_running());
  server.api_base = "http://127.0.0.1:1/backend/api";
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(store->get_symbol_catalog().data.empty());
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "<unset>");
  EXPECT_TRUE(stored_bases.empty());
  EXPECT_EQ(symbols_changes, 0);
}

TEST_F(SymbolCatalogAlone, TheSymbolListHandsItsRequestsToTheOwner) {
  feature->_build_symbol_list_modal();
  const SymbolListModal& m = feature->symbol_list_modal();
  m.all_symbols->addItem("EURUSD");
  m.favorites->addItem("XAUUSD");
  emit m.all_symbols->itemDoubleClicked(m.all_symbols->item(0));
  emit m.favorites->itemDoubleClicked(m.favorites->item(0));
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(removes, 1);

  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  QTest::mouseClick(m.refresh_button, Qt::LeftButton);
  EXPECT_TRUE(feature->sync_running());
  EXPECT_FALSE(m.refresh_button->isEnabled());
  scheduler.advance(SYMBOL_MODAL_REFILL_DELAY_MS);
  EXPECT_EQ(list_refills, 1);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(list_refills, 2) << "the stored result refills the open list again";
  EXPECT_EQ(symbols_changes, 1);
  EXPECT_TRUE(m.refresh_button->isEnabled());
}

}  // namespace symbol_catalog_feature_alone_test
}  // namespace vantrel
