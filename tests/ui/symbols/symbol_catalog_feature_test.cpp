// The symbol catalog sync against the local peer (stored lists, the ten
// app-state keys, the queued forced sync, stale results), and the Symbol
// List and Symbol Catalog modals offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "application/symbol_catalog/repository.h"
#include "application/symbol_catalog/sync.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "local_meta/storage.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor/symbol_catalog_dialog.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/symbol_modals.h"
#include "ui/common/command_table.h"
#include "ui/common/traces.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/servers/data_servers.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/symbols/symbol_scopes.h"

namespace vantrel {

class SymbolCatalogFeatureTestAccess {
 public:
  static int syncs_started(const SymbolCatalogFeature& c) { return c.syncs_started_; }
  static bool pending(const SymbolCatalogFeature& c) { return c.pending_; }
  static void refuse_worker_start(SymbolCatalogFeature& c) { c.refuse_worker_start_ = true; }
};

namespace symbol_catalog_feature_test {

using Access = SymbolCatalogFeatureTestAccess;
constexpr const char* kToken = "VANTREL-symbol-catalog";

// The real sync and scopes, with what they did counted through their signals:
// the Symbol List's refills the catalog asked for, the active symbols
// applied, and the favourites' add and remove the modal asked for.
struct RecordingAccounts {
  void install(MainWindow& window) {
    SymbolScopes* scopes = &window.symbol_scopes();
    QObject::connect(scopes, &SymbolScopes::active_symbols_applied, &window, [this] { ++active_refreshes; });
    SymbolCatalogFeature* catalog = &window.symbol_catalog();
    QObject::connect(catalog, &SymbolCatalogFeature::symbol_list_refill_requested, &window,
                     [this] { ++list_refreshes; });
    QObject::connect(catalog, &SymbolCatalogFeature::favorites_add_requested, &window, [this] { ++adds; });
    QObject::connect(catalog, &SymbolCatalogFeature::favorites_remove_requested, &window, [this] { ++removes; });
  }
  int list_refreshes = 0, active_refreshes = 0, adds = 0, removes = 0;
};

test::LocalPeer::Options peer_options(int slow_ms = 3000) {
  test::LocalPeer::Options o;
  o.token = kToken;
  o.slow_ms = slow_ms;
  return o;
}

class SymbolCatalogTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    accounts->install(*window);
    window->set_prompts(prompts);
  }
  void TearDown() override {
    window.reset();
    TempStoreTest::TearDown();
  }
  SymbolCatalogFeature& catalog() { return window->symbol_catalog(); }
  // Points the window at a data server, which starts a forced sync.
  void select(const test::LocalPeer& server) {
    window->data_servers()._on_server_selected(server.base_url(), "test");
  }
  bool wait_idle(int timeout_ms = 30000) {
    return wait_until([&] { return !catalog().sync_running() && !Access::pending(catalog()); }, timeout_ms);
  }
  std::string state(const char* key) { return store->get_state(key, "<unset>"); }

  test::LocalPeer peer{peer_options(400)};
  test::ScopedEnv site_env{config::SITE_BASE_OVERRIDE_ENV, peer.base_url()};
  ManualClock clock;
  test::ManualScheduler scheduler{clock};
  std::shared_ptr<RecordingAccounts> accounts = std::make_shared<RecordingAccounts>();
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
  std::unique_ptr<MainWindow> window;
};

TEST_F(SymbolCatalogTest, ASyncStoresBothListsAndWritesTheTenKeys) {
  // The Symbols dock's catalog map, read before any catalog is stored.
  ASSERT_TRUE(window->symbol_dock()._symbol_catalog_map().empty());
  select(peer);
  ASSERT_TRUE(catalog().sync_running());
  ASSERT_TRUE(wait_idle());
  const std::string api = peer.api_base();
  ASSERT_TRUE(store->get_symbol_catalog().ok);
  EXPECT_EQ(store->get_symbol_catalog().data.size(), 10u);
  EXPECT_EQ(store->list_chart_symbol_metadata().data.size(), 10u);
  EXPECT_EQ(state("symbol_catalog_sync_last_api_base"), api);
  EXPECT_NE(state("symbol_catalog_sync_last_url").find(peer.base_url()), std::string::npos);
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "ok");
  EXPECT_EQ(state("symbol_catalog_sync_last_count"), "10");
  EXPECT_EQ(state("symbol_catalog_sync_last_error"), "");
  EXPECT_NE(state("chart_symbol_metadata_sync_last_url").find(peer.base_url()), std::string::npos);
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_api_base"), api);
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_status"), "ok");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_count"), "10");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_error"), "");
  EXPECT_EQ(window->data_servers().last_symbol_catalog_sync_base(), api);
  // The stored catalog made the dock forget its map: it reads the new one.
  EXPECT_EQ(window->symbol_dock()._symbol_catalog_map(),
            symbol_catalog_map(store->get_symbol_catalog().data));
  EXPECT_FALSE(window->symbol_dock()._symbol_catalog_map().empty());
  EXPECT_EQ(accounts->active_refreshes, 1);
  EXPECT_EQ(accounts->list_refreshes, 0) << "the Symbol List modal was never built";
}

TEST_F(SymbolCatalogTest, FailingMetadataKeepsItsRowsAndItsBase) {
  ASSERT_TRUE(store
                  ->replace_chart_symbol_metadata(
                      {Json{{"symbol", "OLD1"}, {"digits", 5}, {"point", 0.00001}, {"point_value_usd", 1.0}},
                       Json{{"symbol", "OLD2"}, {"digits", 3}, {"point", 0.001}, {"point_value_usd", 1.0}}})
                  .ok);
  ASSERT_TRUE(store->set_state("chart_symbol_metadata_sync_last_api_base", "http://old.example/backend/api"));
  // The catalog answers only on its own address; every metadata address fails.
  for (const char* path :
       {"/api/proxy/catalog/", "/backend/api/chart/symbol-metadata", "/backend/api/catalog/"})
    peer.server().set_handler(
        path, [](const test::LoopbackRequest&) { return test::LoopbackReply(500, "server error"); });
  select(peer);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "ok");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_status"), "fallback:error");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_count"), "2");
  EXPECT_FALSE(state("chart_symbol_metadata_sync_last_error").empty());
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_api_base"), "http://old.example/backend/api");
  EXPECT_EQ(store->list_chart_symbol_metadata().data.size(), 2u);
}

TEST_F(SymbolCatalogTest, ForcedRequestsDuringARunQueueExactlyOneMoreSync) {
  window->symbol_catalog()._build_symbol_catalog_modal();
  const SymbolCatalogModal& modal = catalog().symbol_catalog_modal();
  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  select(peer);
  ASSERT_TRUE(catalog().sync_running());
  EXPECT_EQ(modal.info->text(), "Refreshing symbols from server...");
  EXPECT_FALSE(modal.fetch_button->isEnabled());
  SymbolCatalogFeature& c = catalog();
  c._sync_symbols_from_server(false);
  EXPECT_FALSE(Access::pending(c)) << "a request that is not forced is dropped";
  for (int i = 0; i < 3; ++i) c._sync_symbols_from_server(true);
  EXPECT_EQ(modal.info->text(), "Symbol refresh queued...");
  EXPECT_TRUE(Access::pending(c));
  ASSERT_TRUE(wait_until([&] { return Access::syncs_started(c) == 2; }, 30000));
  peer.set_fault(test::PeerFault::None, test::PeerSurface::Catalog);
  ASSERT_TRUE(wait_idle());
  EXPECT_FALSE(wait_until([&] { return Access::syncs_started(c) > 2; }, 200));
  EXPECT_TRUE(modal.fetch_button->isEnabled());
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "ok");
}

TEST_F(SymbolCatalogTest, AResultForAServerNoLongerSelectedWritesNothing) {
  test::LocalPeer other{peer_options(800)};
  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  other.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  select(peer);
  ASSERT_TRUE(catalog().sync_running());
  select(other);
  EXPECT_TRUE(Access::pending(catalog()));
  // The second sync starts only after the first result came back.
  ASSERT_TRUE(wait_until([&] { return Access::syncs_started(catalog()) == 2; }, 30000));
  EXPECT_EQ(state("symbol_catalog_sync_last_api_base"), other.api_base());
  EXPECT_EQ(state("symbol_catalog_sync_last_url"), "<unset>");
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "<unset>");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_url"), "<unset>");
  EXPECT_TRUE(store->get_symbol_catalog().data.empty());
  other.set_fault(test::PeerFault::None, test::PeerSurface::Catalog);
  ASSERT_TRUE(wait_idle());
  EXPECT_NE(state("symbol_catalog_sync_last_url").find(other.base_url()), std::string::npos);
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_api_base"), other.api_base());
}

TEST_F(SymbolCatalogTest, FallbackStatusesKeepTheListsAndCutTheError) {
  ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"GBPUSD", 2}, {"USDJPY", 3}}).ok);
  struct Case {
    std::string error;
    const char* status;
  };
  const Case cases[] = {{"no_api_base", "fallback:no_api_base"},
                        {"empty", "fallback:empty"},
                        {"invalid_payload", "fallback:error"},
                        {std::string(2500, 'x') + "tail", "fallback:error"}};
  for (const Case& c : cases) {
    SymbolCatalogSyncResult result;
    result.api_base = window->api_base_url() + "/";
    result.catalog.error = c.error;
    result.catalog.url = "http://catalog.example/";
    result.metadata.error = c.error;
    catalog().apply_sync_result(result);
    EXPECT_EQ(state("symbol_catalog_sync_last_status"), c.status) << c.error.substr(0, 20);
    EXPECT_EQ(state("chart_symbol_metadata_sync_last_status"), c.status);
    EXPECT_EQ(state("symbol_catalog_sync_last_count"), "3");
    EXPECT_EQ(state("chart_symbol_metadata_sync_last_count"), "0");
    EXPECT_EQ(state("symbol_catalog_sync_last_url"), "http://catalog.example/");
    EXPECT_EQ(state("symbol_catalog_sync_last_error"), c.error.substr(0, 2000));
    EXPECT_EQ(state("chart_symbol_metadata_sync_last_error"), c.error.substr(0, 2000));
  }
  EXPECT_EQ(store->get_symbols().data.size(), 3u);
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_api_base"), "<unset>");
}

TEST_F(SymbolCatalogTest, TheSyncLogCutsErrorsAndQuotesBases) {
  test::ScopedEnv traces(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv live("VANTREL_LIVE_FEED_TRACE", "1");
  const std::string current = window->api_base_url();
  SymbolCatalogSyncResult stale;
  stale.api_base = "http://elsewhere.example/backend/api";
  catalog().apply_sync_result(stale);
  EXPECT_EQ(state("symbol_catalog_sync_last_url"), "<unset>");
  SymbolCatalogSyncResult failed = failed_symbol_catalog_sync(current, std::string(500, 'y') + "z");
  catalog().apply_sync_result(failed);

  QFile file(QDir(diagnostic_logs_dir()).filePath(SYMBOL_CATALOG_SYNC_LOG_FILE));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string log = file.readAll().toStdString();
  EXPECT_NE(log.find("ignore stale catalog result api_base='http://elsewhere.example/backend/api' current='" +
                     current + "'"),
            std::string::npos);
  const std::string tail = " err=" + std::string(300, 'y') + "\n";
  EXPECT_NE(log.find("fallback:error keep_existing=0 url= err="), std::string::npos);
  EXPECT_NE(log.find(tail), std::string::npos);
  EXPECT_EQ(log.find(std::string(301, 'y')), std::string::npos);
  EXPECT_NE(log.find("fallback:error keep_existing_metadata=0 url= err="), std::string::npos);
}

TEST_F(SymbolCatalogTest, AWorkerThatCannotStartEndsTheSyncAtOnce) {
  window->symbol_catalog()._build_symbol_catalog_modal();
  Access::refuse_worker_start(catalog());
  select(peer);
  EXPECT_FALSE(catalog().sync_running());
  EXPECT_EQ(state("symbol_catalog_sync_last_status"), "fallback:error");
  EXPECT_EQ(state("chart_symbol_metadata_sync_last_status"), "fallback:error");
  EXPECT_EQ(state("symbol_catalog_sync_last_url"), "");
  EXPECT_TRUE(catalog().symbol_catalog_modal().fetch_button->isEnabled());
}

// ---- the modals

TEST_F(SymbolCatalogTest, CatalogModalShowsShortestNumbersAndTheSyncState) {
  SymbolCatalogFeature& c = catalog();
  c._open_symbol_catalog_dialog();
  const SymbolCatalogModal& modal = c.symbol_catalog_modal();
  ASSERT_NE(modal.dialog, nullptr);
  EXPECT_EQ(modal.dialog->objectName(), "symbolCatalogModal");
  EXPECT_TRUE(modal.dialog->isVisible());
  EXPECT_EQ(modal.table->rowCount(), 0);
  EXPECT_EQ(modal.info->text(), "0 symbols in local chart catalog. Sync status: unknown.");

  ASSERT_TRUE(store
                  ->replace_chart_symbol_metadata(
                      {Json{{"symbol", "eurusd"}, {"digits", 5}, {"point", 0.00001}, {"point_value_usd", 10}},
                       Json{{"symbol", "XAUUSD"}, {"digits", 2}, {"point", 0.01}, {"point_value_usd", 0.5}}})
                  .ok);
  store->set_state("chart_symbol_metadata_sync_last_status", "fallback:error");
  store->set_state("chart_symbol_metadata_sync_last_url", "http://peer/x");
  store->set_state("chart_symbol_metadata_sync_last_api_base", "http://peer/api");
  store->set_state("chart_symbol_metadata_sync_last_error", std::string(1000, 'e'));
  c._refresh_symbol_catalog_dialog();
  ASSERT_EQ(modal.table->rowCount(), 2);
  EXPECT_EQ(modal.table->item(0, 0)->text(), "EURUSD");
  EXPECT_EQ(modal.table->item(0, 1)->text(), "5");
  EXPECT_EQ(modal.table->item(0, 2)->text(), "1e-05");
  EXPECT_EQ(modal.table->item(0, 3)->text(), "10.0");
  EXPECT_EQ(modal.table->item(1, 2)->text(), "0.01");
  EXPECT_EQ(
      modal.info->text().toStdString(),
      "2 symbols in local chart catalog. Sync status: fallback:error. Source URL: http://peer/x Source: "
      "http://peer/api\nLast error: " +
          std::string(300, 'e'));
}

TEST_F(SymbolCatalogTest, FetchRefillsTheCatalogModalAfterTheDelay) {
  SymbolCatalogFeature& c = catalog();
  c._open_symbol_catalog_dialog();
  const SymbolCatalogModal& modal = c.symbol_catalog_modal();
  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  select(peer);
  ASSERT_TRUE(wait_idle());
  store->set_state("chart_symbol_metadata_sync_last_status", "marker");
  modal.fetch_button->setEnabled(true);
  QTest::mouseClick(modal.fetch_button, Qt::LeftButton);
  EXPECT_TRUE(c.sync_running());
  EXPECT_EQ(modal.info->text(), "Refreshing symbols from server...");
  scheduler.advance(SYMBOL_MODAL_REFILL_DELAY_MS - 1);
  EXPECT_EQ(modal.info->text(), "Refreshing symbols from server...");
  scheduler.advance(1);
  EXPECT_TRUE(modal.info->text().contains("Sync status: marker.")) << modal.info->text().toStdString();
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(modal.info->text().contains("Sync status: ok."));
}

TEST_F(SymbolCatalogTest, SymbolListSelectionSearchAndDoubleClicks) {
  SymbolCatalogFeature& c = catalog();
  QDialog* dialog = window->symbol_catalog()._build_symbol_list_modal();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog, c._build_symbol_list_modal()) << "built once";
  const SymbolListModal& m = c.symbol_list_modal();
  EXPECT_EQ(m.hint->text(), "Loading symbols...");
  for (const char* label : {"EURUSD", "GBPUSD", "Euro Stoxx", "XAUUSD"}) m.all_symbols->addItem(label);
  for (const char* label : {"EURJPY", "USDCAD"}) m.favorites->addItem(label);
  EXPECT_FALSE(m.add_button->isEnabled());
  EXPECT_FALSE(m.remove_button->isEnabled());
  m.all_symbols->item(0)->setSelected(true);
  m.all_symbols->item(1)->setSelected(true);
  EXPECT_TRUE(m.add_button->isEnabled());
  m.all_symbols->clearSelection();
  EXPECT_FALSE(m.add_button->isEnabled());
  m.favorites->item(1)->setSelected(true);
  EXPECT_TRUE(m.remove_button->isEnabled());

  m.search->setText(" eur ");
  std::vector<std::string> visible;
  for (int i = 0; i < m.all_symbols->count(); ++i)
    if (!m.all_symbols->item(i)->isHidden()) visible.push_back(m.all_symbols->item(i)->text().toStdString());
  EXPECT_EQ(visible, (std::vector<std::string>{"EURUSD", "Euro Stoxx"}));
  for (int i = 0; i < m.favorites->count(); ++i) EXPECT_FALSE(m.favorites->item(i)->isHidden());

  emit m.favorites->itemDoubleClicked(m.favorites->item(0));
  EXPECT_EQ(accounts->removes, 1);
  QTest::mouseClick(m.remove_button, Qt::LeftButton);
  EXPECT_EQ(accounts->removes, 2);
  emit m.all_symbols->itemDoubleClicked(m.all_symbols->item(0));
  EXPECT_EQ(accounts->adds, 1);

  EXPECT_EQ(c.symbol_catalog_modal().dialog, nullptr);
  QTest::mouseClick(m.catalog_link, Qt::LeftButton);
  ASSERT_NE(c.symbol_catalog_modal().dialog, nullptr);
  EXPECT_TRUE(c.symbol_catalog_modal().dialog->isVisible());
}

TEST_F(SymbolCatalogTest, RefreshForADaridIzorAccountOpensThePickerAndStartsNoSync) {
  const auto id = store->local_meta_accounts().upsert_account(
      Json{{"id", 7}, {"account_number", "5001"}, {"terminal_path", "C:/MT5/terminal64.exe"}});
  ASSERT_TRUE(id.has_value());
  MainWindowTestAccess::set_selected_trade_account(
      *window, parse_selected_trade_account_state(make_local_meta_account_key(*id)));
  SymbolCatalogFeature& c = catalog();
  c._build_symbol_list_modal();
  QTest::mouseClick(c.symbol_list_modal().refresh_button, Qt::LeftButton);
  EXPECT_EQ(c.symbol_list_modal().hint->text(), "Refreshing symbols from MetaTrader...");
  ASSERT_NE(c.local_meta_catalog_dialog(), nullptr);
  EXPECT_TRUE(c.local_meta_catalog_dialog()->isVisible());
  EXPECT_EQ(Access::syncs_started(c), 0);
  EXPECT_FALSE(c.sync_running());
}

TEST_F(SymbolCatalogTest, RefreshFromServerSyncsAndRefillsTheListAfterTheDelay) {
  SymbolCatalogFeature& c = catalog();
  c._build_symbol_list_modal();
  select(peer);
  ASSERT_TRUE(wait_idle());
  const int refreshes = accounts->list_refreshes;
  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Catalog);
  QTest::mouseClick(c.symbol_list_modal().refresh_button, Qt::LeftButton);
  EXPECT_TRUE(c.sync_running());
  EXPECT_FALSE(c.symbol_list_modal().refresh_button->isEnabled());
  EXPECT_EQ(c.symbol_list_modal().hint->text(), "Refreshing symbols from server...");
  scheduler.advance(SYMBOL_MODAL_REFILL_DELAY_MS);
  EXPECT_EQ(accounts->list_refreshes, refreshes + 1);
  // The scopes refilled the open list: its hint counts the symbols again.
  EXPECT_TRUE(c.symbol_list_modal().hint->text().contains(QStringLiteral("Vantrel symbols loaded.")))
      << c.symbol_list_modal().hint->text().toStdString();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(accounts->list_refreshes, refreshes + 2) << "the applied result refills it again";
  EXPECT_TRUE(c.symbol_list_modal().refresh_button->isEnabled());
}

// The Symbol List opened from its menu entry, "Refresh from server" pressed
// while the data server's catalog cannot be read: the hint says the refresh
// failed and why, under the list it kept; a refresh that works says so no more.
TEST_F(SymbolCatalogTest, ARefreshThatFailsSaysWhyUnderTheListItKept) {
  select(peer);
  ASSERT_TRUE(wait_idle());
  window->menus().action(CommandId::SymbolList)->trigger();
  const SymbolListModal& modal = catalog().symbol_list_modal();
  ASSERT_NE(modal.dialog, nullptr);
  ASSERT_TRUE(modal.dialog->isVisible());
  const QString loaded = QStringLiteral("10 Vantrel symbols loaded.");
  ASSERT_TRUE(modal.hint->text().startsWith(loaded)) << modal.hint->text().toStdString();
  EXPECT_FALSE(modal.hint->text().contains(QStringLiteral("failed")));
  const struct {
    test::PeerFault fault;
    const char* why;
  } cases[] = {
      {test::PeerFault::Garbage, "malformed JSON answer from "},
      {test::PeerFault::Truncating, "malformed JSON answer from "},
      {test::PeerFault::ServerError, "HTTP Error 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    peer.set_fault(c.fault, test::PeerSurface::Catalog);
    QTest::mouseClick(modal.refresh_button, Qt::LeftButton);
    EXPECT_EQ(modal.hint->text(), "Refreshing symbols from server...");
    ASSERT_TRUE(wait_idle());
    const QStringList lines = modal.hint->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << modal.hint->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith(loaded)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Refresh from server failed: ") + c.why))
        << lines[1].toStdString();
    EXPECT_EQ(modal.all_symbols->count(), 10);
  }
  peer.set_fault(test::PeerFault::None);
  QTest::mouseClick(modal.refresh_button, Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(modal.hint->text().startsWith(loaded));
  EXPECT_FALSE(modal.hint->text().contains(QStringLiteral("failed"))) << modal.hint->text().toStdString();
}

// The hint's words for the sync's own error codes.
TEST_F(SymbolCatalogTest, TheHintNamesAFailedRefreshInWords) {
  catalog()._build_symbol_list_modal();
  const struct {
    std::string error;
    std::string line;
  } cases[] = {
      {"no_api_base", "Refresh from server failed: no data server is selected"},
      {"empty", "Refresh from server failed: the server listed no symbols"},
      {std::string(400, 'x'), "Refresh from server failed: " + std::string(300, 'x')},
  };
  for (const auto& c : cases) {
    SymbolCatalogSyncResult result;
    result.api_base = window->api_base_url();
    result.catalog.error = c.error;
    result.metadata.error = c.error;
    catalog().apply_sync_result(result);
    EXPECT_TRUE(catalog().symbol_list_modal().hint->text().endsWith(QString::fromStdString("\n" + c.line)))
        << catalog().symbol_list_modal().hint->text().toStdString();
  }
}

}  // namespace symbol_catalog_feature_test
}  // namespace vantrel
