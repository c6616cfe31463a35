// The Darid-Izor broker catalog picker: ticking within the free slots, the
// filter, stale fetch results, and the window's opener reading the catalog
// from the simulated terminal and saving the picked symbols to the account.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/async.h"
#include "core/clock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"
#include "local_meta/storage.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor/symbol_catalog_dialog.h"
#include "ui/main_window.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/symbols/symbol_scopes.h"

namespace vantrel {
namespace local_meta_symbol_catalog_dialog_test {

// The currency fields are cut from the name by position: "EURUSD.m" gives base EUR and profit USD,
// and the suffix goes into neither. A name shorter than three characters would make substr throw.
Json forex(const std::string& name, const std::string& description = {}) {
  return Json{{"name", name},
              {"path", "Forex\\" + name},
              {"description", description},
              {"currency_base", name.substr(0, 3)},
              {"currency_profit", name.substr(3, 3)}};
}

// Rows are keyed by their own name, so two rows with the same name leave just the later one. A row
// without a string name throws here.
Json catalog_of(const std::vector<Json>& rows) {
  Json catalog = Json::object();
  for (const Json& row : rows) catalog[row["name"].get<std::string>()] = row;
  return catalog;
}

// numbered(3) gives SYM0, SYM1, SYM2. The tests use it to take up account slots with names that
// match none of the catalog rows under test. Zero gives an empty list.
std::vector<std::string> numbered(int n, const std::string& prefix = "SYM") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The model row of a symbol, through the table's filter.
QModelIndex tick_index(LocalMetaSymbolCatalogDialog& d, const std::string& symbol) {
  // Rows are looked up in the filter model, so a symbol hidden by the category or search counts as
  // not found. The index returned belongs to that model and must be used with it, not with
  // catalog_model().
  QAbstractItemModel* view = d.filter_model();
  for (int r = 0; r < view->rowCount(); ++r) {
    const QModelIndex cell = view->index(r, 1);
    // The name is read from column 1, but the cell handed back is column 0, which holds the tick
    // and the "Added" text.
    if (cell.data().toString().toStdString() == symbol) return view->index(r, 0);
  }
  // An invalid index means the symbol has no visible row; the stale fetch test relies on this to
  // prove that a symbol is absent.
  return {};
}

// Sets the check state through the model and returns its answer. False means either that there is
// no visible row or that the model refused the change, so a test that expects a refusal must know
// the row exists.
bool tick(LocalMetaSymbolCatalogDialog& d, const std::string& symbol, bool on = true) {
  const QModelIndex index = tick_index(d, symbol);
  return index.isValid() &&
         d.filter_model()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// Drives the dialog by itself, without a main window: the catalog comes from a lambda, and a test
// that needs to add symbols passes its own applier.
class CatalogDialogTest : public ::testing::Test {
 protected:
  // The existing symbols take up slots from the start. The catalog must have at least one row,
  // because the wait below ends only when a row appears; an empty one would run into the ten
  // second limit.
  void open(const std::vector<std::string>& existing, const Json& catalog) {
    dialog.set_prompts(&prompts);
    // The fetcher holds its own copy of the catalog, so it stays valid after this method returns
    // and can be run again by a later load.
    dialog.configure(
        existing,
        [catalog] {
          return LocalMetaCatalogFetch{true, catalog, ""};
        },
        nullptr);
    dialog.show();
    dialog.load_catalog();
    // load_catalog() only starts the fetch. Both conditions are needed before a test may tick: the
    // worker has ended and its rows have reached the model.
    ASSERT_TRUE(
        wait_until([&] { return !dialog.is_fetching() && dialog.catalog_model()->rowCount() > 0; }, 10000));
  }
  std::string counter() { return dialog.counter_label()->text().toStdString(); }

  // Declared before the dialog so that it is destroyed after it; the dialog is given a plain
  // pointer to these prompts.
  test::FakePrompts prompts;
  LocalMetaSymbolCatalogDialog dialog;
};

TEST_F(CatalogDialogTest, TicksStopAtTheFreeSlotsWithTheLimitMessage) {
  // 298 of 300 slots are taken, which leaves two. The first two ticks fit and the third, USDJPY,
  // must be refused.
  open(numbered(298), catalog_of({forex("EURUSD"), forex("GBPUSD"), forex("USDJPY")}));
  EXPECT_EQ(counter(), "Account symbols: 298 / 300");
  EXPECT_FALSE(dialog.add_button()->isEnabled());
  EXPECT_TRUE(tick(dialog, "EURUSD"));
  EXPECT_TRUE(tick(dialog, "GBPUSD"));
  // A repeated tick succeeds without using a slot; if it were counted, the total would pass 300.
  EXPECT_TRUE(tick(dialog, "GBPUSD")) << "ticking a ticked symbol again changes nothing";
  EXPECT_FALSE(tick(dialog, "USDJPY"));
  // Exactly one message shows that the refused tick alone raised it, and the accepted and repeated
  // ones stayed silent.
  ASSERT_EQ(prompts.count("information"), 1);
  EXPECT_EQ(prompts.asked[0].title, "Symbol limit");
  EXPECT_EQ(prompts.asked[0].text, "Each Darid-Izor account can contain at most 300 symbols.");
  EXPECT_EQ(counter(), "Account symbols: 300 / 300");
  EXPECT_TRUE(dialog.add_button()->isEnabled());
  EXPECT_EQ(dialog.catalog_model()->selected_symbols(), (std::vector<std::string>{"EURUSD", "GBPUSD"}));
  // Unticking frees the slot again.
  EXPECT_TRUE(tick(dialog, "EURUSD", false));
  // The untick brought the total down to 299, so the symbol refused before now fits as number 300.
  EXPECT_TRUE(tick(dialog, "USDJPY"));
}

TEST_F(CatalogDialogTest, AFullAccountRefusesTheFirstTick) {
  open(numbered(300), catalog_of({forex("EURUSD")}));
  // With no free slot even the first tick is refused, and the counter and the add button stay as
  // they were.
  EXPECT_FALSE(tick(dialog, "EURUSD"));
  EXPECT_EQ(prompts.count("information"), 1);
  EXPECT_EQ(counter(), "Account symbols: 300 / 300");
  EXPECT_FALSE(dialog.add_button()->isEnabled());
}

TEST_F(CatalogDialogTest, ACaseVariantOfAnExistingSymbolIsAddedAndLocked) {
  // The account has the lower case spelling and the broker the upper case one. They count as the
  // same symbol, so the row shows as already added instead of being offered a second time.
  open({"eurusd.m"}, catalog_of({forex("EURUSD.m"), forex("GBPUSD")}));
  const QModelIndex index = tick_index(dialog, "EURUSD.m");
  ASSERT_TRUE(index.isValid());
  EXPECT_EQ(index.data().toString(), "Added");
  EXPECT_EQ(index.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(index.flags() & Qt::ItemIsUserCheckable);
  // The missing checkable flag only stops the view. The model must also refuse a direct change, or
  // code that calls setData could untick a symbol the account already has.
  EXPECT_FALSE(tick(dialog, "EURUSD.m", false));
  EXPECT_TRUE(tick_index(dialog, "GBPUSD").flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(tick_index(dialog, "GBPUSD").data().toString(), "");
}

TEST_F(CatalogDialogTest, CategoryAndSearchFilterTogether) {
  Json gold = Json{{"name", "XAUUSD"}, {"path", "Metals\\Gold"}, {"description", "Gold vs Dollar"}};
  // Silver matches the search by its description alone, while platinum has "xau" in neither its
  // name nor its description.
  Json silver = Json{{"name", "XAGUSD"}, {"path", "Metals\\Silver"}, {"description", "Silver (not xau)"}};
  Json platinum = Json{{"name", "XPTUSD"}, {"path", "Metals\\Platinum"}, {"description", "Platinum"}};
  // The EURUSD row has "xau" in its description but lies under Forex, so it tells a combined
  // filter from one that looks at the search text alone.
  open({}, catalog_of({gold, silver, platinum, forex("EURUSD", "Euro vs xau dollar")}));
  dialog.category_box()->setCurrentText("Metals");
  // The spaces and mixed case check that the search text is trimmed and compared without regard to
  // case.
  dialog.search_field()->setText("  XaU ");
  std::vector<std::string> shown;
  for (int r = 0; r < dialog.filter_model()->rowCount(); ++r)
    shown.push_back(dialog.filter_model()->index(r, 1).data().toString().toStdString());
  // Sorted so that the check depends on which rows are shown and not on their order, which has its
  // own test.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"XAGUSD", "XAUUSD"}));
  dialog.category_box()->setCurrentText("All");
  // Lifting the category brings in EURUSD through its description, making three. Platinum stays
  // hidden because the search still applies.
  EXPECT_EQ(dialog.filter_model()->rowCount(), 3);
}

TEST_F(CatalogDialogTest, RowsAreSortedByCategoryPathAndSymbol) {
  Json gold = Json{{"name", "XAUUSD"}, {"path", "Metals\\Gold"}};
  // The rows go in with gold first and GBPUSD before EURUSD, so the expected order has to come
  // from sorting: Forex before Metals, then EURUSD before GBPUSD.
  open({}, catalog_of({gold, forex("GBPUSD"), forex("EURUSD")}));
  CatalogModel* model = dialog.catalog_model();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(0, 1).data().toString(), "EURUSD");
  EXPECT_EQ(model->index(1, 1).data().toString(), "GBPUSD");
  EXPECT_EQ(model->index(2, 2).data().toString(), "Metals");
  // The path column gives the full broker path as its tooltip, while the category beside it is
  // just the first part of that path.
  EXPECT_EQ(model->index(2, 3).data(Qt::ToolTipRole).toString(), "Metals\\Gold");
}

TEST_F(CatalogDialogTest, FetchFailuresShowTheErrorAndReloadComesBack) {
  struct Case {
    LocalMetaCatalogFetcher fetcher;
    const char* shown;
  };
  // Four ways to fail: an error with text, an error without text, a fetcher that throws, and a
  // reported success whose catalog is an array instead of an object. An empty reason falls back to
  // "unknown error".
  const Case cases[] = {
      {[] {
         return LocalMetaCatalogFetch{false, Json::object(), "terminal not running"};
       },
       "Could not read the MetaTrader catalog: terminal not running"},
      {[] {
         return LocalMetaCatalogFetch{false, Json::object(), ""};
       },
       "Could not read the MetaTrader catalog: unknown error"},
      {[]() -> LocalMetaCatalogFetch { throw std::runtime_error("pipe broke"); },
       "Could not read the MetaTrader catalog: "},
      {[] {
         return LocalMetaCatalogFetch{true, Json::array({1}), ""};
       },
       "Could not read the MetaTrader catalog: unknown error"},
  };
  dialog.show();
  for (const Case& c : cases) {
    // The same dialog is configured again for each case, so a failed fetch must leave it able to
    // start the next one.
    dialog.configure({}, c.fetcher, nullptr);
    dialog.load_catalog();
    // The button is off while a fetch runs and comes back on when it ends. That makes it the
    // signal to wait for here, since a failed fetch brings no rows.
    EXPECT_FALSE(dialog.reload_button()->isEnabled());
    ASSERT_TRUE(wait_until([&] { return dialog.reload_button()->isEnabled(); }, 10000));
    // Only the start of the text is compared, because the case that throws fixes nothing beyond
    // the common prefix.
    EXPECT_TRUE(dialog.info_label()->text().startsWith(QString::fromUtf8(c.shown))) << c.shown;
    EXPECT_EQ(dialog.catalog_model()->rowCount(), 0);
  }
}

TEST_F(CatalogDialogTest, AResultAfterCloseAndReopenIsNeverShown) {
  // The flag is shared by the test and the fetcher, so the fetch keeps a valid one for as long as
  // it polls. Until it is set, the fetch cannot end, which makes the overlap certain instead of a
  // matter of timing.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const Json first = catalog_of({forex("EURUSD")});
  dialog.configure(
      {},
      [release, first] {
        while (!release->load()) QThread::msleep(5);
        return LocalMetaCatalogFetch{true, first, ""};
      },
      nullptr);
  dialog.show();
  dialog.load_catalog();
  ASSERT_TRUE(dialog.is_fetching());
  // A QPointer turns null if the worker object is deleted, so the wait further down can test it
  // without touching freed memory.
  QPointer<QThread> slow = dialog.fetch_worker();
  dialog.close();
  const Json second = catalog_of({forex("GBPUSD"), forex("USDJPY")});
  dialog.configure(
      {},
      [second] {
        return LocalMetaCatalogFetch{true, second, ""};
      },
      nullptr);
  dialog.show();
  // At most one fetch per dialog: the new one waits for the old to end.
  dialog.load_catalog();
  // The same worker is still in place, so the second load_catalog() did not start another fetch
  // beside the running one.
  EXPECT_EQ(dialog.fetch_worker(), slow.data());
  release->store(true);
  // The worker may already be deleted or merely finished; either one means the old fetch is over.
  ASSERT_TRUE(wait_until([&] { return slow.isNull() || slow->isFinished(); }, 10000));
  // Results cross from the worker as queued events. Handling them first means a wrongly accepted
  // old catalog would already be in the model when the row count is checked.
  QApplication::processEvents();
  EXPECT_EQ(dialog.catalog_model()->rowCount(), 0);
  // With the old worker ended, this load runs the second fetcher, whose two rows also differ in
  // number from the single stale row.
  dialog.load_catalog();
  ASSERT_TRUE(wait_until([&] { return dialog.catalog_model()->rowCount() == 2; }, 10000));
  EXPECT_FALSE(tick_index(dialog, "EURUSD").isValid());
}

TEST_F(CatalogDialogTest, ApplyingReportsTheApplierAnswer) {
  std::vector<std::vector<std::string>> applied;
  // The applier reads this variable by reference, so one configured dialog can get a failure on
  // the first click and a success on the second. The empty failure text checks the dialog's own
  // fallback sentence.
  Result<std::string> answer = Failure{""};
  dialog.set_prompts(&prompts);
  const Json catalog = catalog_of({forex("GBPUSD"), forex("EURUSD")});
  dialog.configure(
      {},
      [catalog] {
        return LocalMetaCatalogFetch{true, catalog, ""};
      },
      [&](const std::vector<std::string>& symbols, const Json& seen) {
        // The applier gets the fetched catalog along with the picked names, so it can store their
        // details without another read of the terminal.
        EXPECT_EQ(seen.size(), 2u);
        applied.push_back(symbols);
        return answer;
      });
  dialog.show();
  dialog.load_catalog();
  ASSERT_TRUE(wait_until([&] { return dialog.catalog_model()->rowCount() == 2; }, 10000));
  ASSERT_TRUE(tick(dialog, "GBPUSD"));
  ASSERT_TRUE(tick(dialog, "EURUSD"));
  dialog.add_button()->click();
  ASSERT_EQ(prompts.count("warning"), 1);
  EXPECT_EQ(prompts.asked.back().text, "The selected symbols were not added.");
  // A failed add keeps the window open with its ticks, which is why the second click can apply
  // again without ticking anything.
  EXPECT_TRUE(dialog.isVisible());
  answer = Result<std::string>::success("done");
  dialog.add_button()->click();
  EXPECT_EQ(prompts.asked.back().title, "Symbols added");
  EXPECT_EQ(prompts.asked.back().text, "done");
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_EQ(applied.size(), 2u);
  // GBPUSD was ticked first, yet EURUSD comes first: the picked symbols are passed on in row
  // order, not in the order of the ticks.
  EXPECT_EQ(applied[0], (std::vector<std::string>{"EURUSD", "GBPUSD"}));
  EXPECT_EQ(dialog.catalog_model()->rowCount(), 0) << "closing forgets the catalog";
}

// ---- the window's opener on the simulated terminal

// The real symbol scopes of the window's store, with its stores counted
// through their signal.
struct RecordingAccounts {
  void install(MainWindow& window) {
    SymbolScopes* scopes = &window.symbol_scopes();
    // The window is the context object, so the connection ends with it. The lambda keeps a pointer
    // to this recorder, which must therefore outlive the window.
    QObject::connect(scopes, &SymbolScopes::account_symbols_stored, &window, [this] { ++stores; });
  }
  int stores = 0;
};

// Runs the real opener of a real main window on a temporary store, with only the terminal and the
// prompts simulated. Each test calls use_terminal() before it opens the dialog, as SetUp gives the
// window no terminal.
class PickerOpenerTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    path_ = test::make_terminal_file(dir_.path());
    test::detach_terminal_for_test();
    {
      // These caches belong to the process, not to the window or the store. Left filled, they
      // could hand one test the symbols of the test before it. They are cleared under their own
      // lock.
      std::lock_guard<std::recursive_mutex> caches(local_meta_process::symbol_cache_lock());
      local_meta_process::symbol_names_cache().clear();
      local_meta_process::symbol_metadata_cache().clear();
    }
    // The activity gate is process-wide as well, so an earlier test can leave it closed. It is
    // reopened only when it is not accepting.
    if (!local_meta_activity_accepting()) { ASSERT_GT(resume_local_meta_activity(), 0); }
    // The account is stored before the window is built. Its number, server and terminal path are
    // repeated in use_terminal(), and the two must agree.
    const auto id = store->local_meta_accounts().upsert_account(Json{
        {"id", 7}, {"account_number", "5001"}, {"server_name", "Broker-Live"}, {"terminal_path", path_}});
    ASSERT_TRUE(id.has_value());
    account_id_ = *id;
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    accounts->install(*window);
    window->set_prompts(prompts);
    select(account_id_);
  }
  void TearDown() override {
    // The window was built on a reference to the store, so it has to go before the base class
    // tears the store down.
    window.reset();
    TempStoreTest::TearDown();
  }
  // The id goes through the account key and its parser, as a real selection would. It need not
  // belong to a stored account, which the account change test makes use of.
  void select(long long id) {
    MainWindowTestAccess::set_selected_trade_account(
        *window, parse_selected_trade_account_state(make_local_meta_account_key(id)));
  }
  void use_terminal(const std::vector<Json>& symbols) {
    Json scenario = {{"terminal_path", path_},
                     {"accounts", Json::array({Json{{"login", 5001}, {"server", "Broker-Live"}}})},
                     {"symbols", symbols}};
    // Each call makes a new terminal and drops this fixture's hold on the previous one. A test
    // that still needs the old one must keep its own pointer.
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario, clock_);
    window->symbol_catalog().set_terminal_library(terminal_);
  }
  // Returns null only when the opener made no dialog. If the expected row count never comes, the
  // test is marked as failed with the dialog's info text, but the dialog is still returned.
  LocalMetaSymbolCatalogDialog* open_and_load(int rows) {
    window->symbol_catalog()._open_local_meta_broker_catalog_dialog();
    LocalMetaSymbolCatalogDialog* d = window->symbol_catalog().local_meta_catalog_dialog();
    if (!d) return nullptr;
    EXPECT_TRUE(wait_until([&] { return d->catalog_model()->rowCount() == rows; }, 20000))
        << d->info_label()->text().toStdString();
    return d;
  }
  std::string key() const { return make_local_meta_account_key(account_id_); }
  std::vector<std::string> cached() { return window->symbol_scopes().cached_symbols_for_account(key()); }
  // Writes the starting symbols straight to the store below the window's scopes. Tests call it
  // before opening the dialog, so that the dialog starts with those slots taken.
  void seed(const std::vector<std::string>& symbols) {
    ASSERT_TRUE(window->symbol_scopes().store_scopes().set_cached_symbols_for_account(account_id_,
                                                                                      Json(symbols), key()));
  }

  QTemporaryDir dir_;
  std::string path_;
  long long account_id_ = 0;
  ManualClock clock_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  std::shared_ptr<RecordingAccounts> accounts = std::make_shared<RecordingAccounts>();
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
  // Declared last and so destroyed first, even if TearDown did not run; the recorder and prompts
  // above it are still alive at that point.
  std::unique_ptr<MainWindow> window;
};

TEST_F(PickerOpenerTest, TwelveThousandSymbolsAreReportedWithSeparators) {
  std::vector<Json> symbols;
  // 12,345 rows are enough to need a thousands separator in the label, and an odd count cannot be
  // mistaken for a rounded one.
  for (int i = 0; i < 12345; ++i)
    symbols.push_back(Json{{"name", "S" + std::to_string(i)}, {"path", "Other"}});
  use_terminal(symbols);
  LocalMetaSymbolCatalogDialog* d = open_and_load(12345);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->info_label()->text(),
            "12,345 broker symbols loaded temporarily. Only symbols you add will be saved "
            "to this account.");
  EXPECT_EQ(d->objectName(), "localMetaBrokerCatalogDialog");
  EXPECT_EQ(d->windowTitle(), "Add Symbols from MetaTrader");
}

TEST_F(PickerOpenerTest, AddingTwoSymbolsToTenStoresTwelve) {
  std::vector<std::string> ten = numbered(10, "OLD");
  seed(ten);
  // The Symbol List is built before the add, so that the end of the test can see it being
  // refilled.
  window->symbol_catalog()._build_symbol_list_modal();
  const SymbolListModal& list = window->symbol_catalog().symbol_list_modal();
  std::vector<Json> symbols = {forex("EURUSD.m"), forex("GBPUSD.m"), forex("USDJPY.m")};
  // The terminal also lists the ten old symbols, so their rows are available to the merge. With
  // the three new ones that makes the 13 rows awaited below.
  for (const std::string& s : ten) symbols.push_back(Json{{"name", s}, {"path", "Other"}});
  use_terminal(symbols);
  LocalMetaSymbolCatalogDialog* d = open_and_load(13);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(tick(*d, "GBPUSD.m"));
  ASSERT_TRUE(tick(*d, "EURUSD.m"));
  d->add_button()->click();
  ASSERT_FALSE(prompts->asked.empty());
  EXPECT_EQ(prompts->asked.back().title, "Symbols added");
  EXPECT_EQ(prompts->asked.back().text, "2 symbol(s) added. This account now has 12 / 300 symbols.");
  std::vector<std::string> expected = ten;
  expected.push_back("EURUSD.m");
  expected.push_back("GBPUSD.m");
  // New symbols go after the old ones, which keep their order. The two new ones are in row order
  // although GBPUSD.m was ticked first.
  EXPECT_EQ(cached(), expected);
  const Json merged = window->symbol_scopes().store_scopes().symbol_metadata_for_scope(key());
  // The catalog had 13 rows; USDJPY.m was never ticked, so its row is dropped and twelve remain.
  EXPECT_EQ(merged.size(), 12u) << "only the account's symbols keep their rows";
  // Metadata is keyed by the upper case name, while broker_symbol keeps the broker's own spelling
  // with its small suffix.
  ASSERT_TRUE(merged.contains("EURUSD.M"));
  EXPECT_EQ(merged["EURUSD.M"]["broker_symbol"], "EURUSD.m");
  EXPECT_EQ(merged["EURUSD.M"]["category"], "Forex");
  // The open Symbol List was refilled with the account's twelve.
  EXPECT_EQ(list.all_symbols->count(), 12);
  EXPECT_EQ(list.hint->text(), "12 / 300 Darid-Izor account symbols.");
  EXPECT_FALSE(d->isVisible());
}

TEST_F(PickerOpenerTest, TheTerminalsCatalogFillsTheLastFreeSlotsOnly) {
  // 297 numbered names and one case variant make 298. The variant already holds a slot, so exactly
  // two of the other three catalog symbols fit.
  std::vector<std::string> existing = numbered(297);
  existing.push_back("eurusd.m");
  seed(existing);
  use_terminal({forex("EURUSD.m"), forex("GBPUSD.m"), forex("USDJPY.m"), forex("AUDUSD.m")});
  LocalMetaSymbolCatalogDialog* d = open_and_load(4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->counter_label()->text(), "Account symbols: 298 / 300");
  const QModelIndex variant = tick_index(*d, "EURUSD.m");
  EXPECT_EQ(variant.data().toString(), "Added");
  EXPECT_EQ(variant.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(variant.flags() & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(tick(*d, "GBPUSD.m"));
  EXPECT_TRUE(tick(*d, "USDJPY.m"));
  EXPECT_FALSE(tick(*d, "AUDUSD.m"));
  ASSERT_EQ(prompts->count("information"), 1);
  EXPECT_EQ(prompts->asked.back().title, "Symbol limit");
  EXPECT_EQ(d->counter_label()->text(), "Account symbols: 300 / 300");
  EXPECT_TRUE(d->add_button()->isEnabled());
  d->add_button()->click();
  EXPECT_EQ(prompts->asked.back().text, "2 symbol(s) added. This account now has 300 / 300 symbols.");
  // The stored list is filled to exactly the limit: 298 old symbols and the two accepted ones.
  EXPECT_EQ(cached().size(), 300u);
}

TEST_F(PickerOpenerTest, AddingAfterAnAccountChangeFailsAndStoresNothing) {
  use_terminal({forex("EURUSD.m")});
  LocalMetaSymbolCatalogDialog* d = open_and_load(1);
  ASSERT_NE(d, nullptr);
  // The selection moves on while the dialog is open. Ticking still works, since it concerns the
  // dialog alone; the change is noticed when the symbols are to be added.
  select(account_id_ + 1);
  ASSERT_TRUE(tick(*d, "EURUSD.m"));
  d->add_button()->click();
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().title, "Could not add symbols");
  EXPECT_EQ(prompts->asked.back().text,
            "The selected trade account changed. Reopen the catalog for the current account.");
  // The refusal comes before anything is written, and the dialog stays open with its pick.
  EXPECT_EQ(accounts->stores, 0);
  EXPECT_TRUE(d->isVisible());
}

TEST_F(PickerOpenerTest, AnEmptyCatalogAndAnIncompleteAccountAreReported) {
  use_terminal({});
  window->symbol_catalog()._open_local_meta_broker_catalog_dialog();
  LocalMetaSymbolCatalogDialog* d = window->symbol_catalog().local_meta_catalog_dialog();
  ASSERT_NE(d, nullptr);
  // Waiting for zero rows could pass before the fetch had even ended, so this waits for the error
  // text instead of using open_and_load().
  ASSERT_TRUE(wait_until([&] { return d->info_label()->text().startsWith("Could not"); }, 20000));
  EXPECT_EQ(d->info_label()->text(),
            "Could not read the MetaTrader catalog: MetaTrader returned an empty symbol catalog.");

  // This account has no server name and no terminal path, so the opener stops with a warning
  // before any catalog is read.
  ASSERT_TRUE(
      store->local_meta_accounts().upsert_account(Json{{"id", 9}, {"account_number", "77"}}).has_value());
  select(9);
  window->symbol_catalog()._open_local_meta_broker_catalog_dialog();
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().title, "Darid-Izor account");
  EXPECT_EQ(prompts->asked.back().text, "The selected Darid-Izor account configuration is incomplete.");
  EXPECT_EQ(window->symbol_catalog().local_meta_catalog_dialog(), d) << "no new dialog opens";
}

TEST_F(PickerOpenerTest, ReopeningShowsOnlyTheNewDialogsCatalog) {
  use_terminal({forex("EURUSD.m")});
  // Makes the terminal's symbols_get call block until it is released, which keeps the first fetch
  // running for as long as the test needs.
  terminal_->hold("symbols_get");
  window->symbol_catalog()._open_local_meta_broker_catalog_dialog();
  QPointer<LocalMetaSymbolCatalogDialog> first = window->symbol_catalog().local_meta_catalog_dialog();
  // Closing must wait until the worker is really inside the terminal call; otherwise the fetch
  // might not have started and nothing would overlap.
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("symbols_get") == 1; }, 20000));
  QPointer<QThread> first_worker = first->fetch_worker();
  first->close();

  // Reopened while the first fetch still waits on the terminal: the first
  // dialog stays until its worker has ended, and its catalog shows nowhere.
  std::shared_ptr<SimulatedMt5Terminal> held = terminal_;
  use_terminal({forex("GBPUSD.m"), forex("USDJPY.m")});
  window->symbol_catalog()._open_local_meta_broker_catalog_dialog();
  LocalMetaSymbolCatalogDialog* second = window->symbol_catalog().local_meta_catalog_dialog();
  ASSERT_NE(second, first.data());
  QApplication::processEvents();
  // The first dialog is closed but its worker is still blocked, so the object has to survive until
  // that worker ends.
  EXPECT_FALSE(first.isNull());
  held->release("symbols_get");
  ASSERT_TRUE(wait_until([&] { return first.isNull(); }, 20000))
      << "the old dialog goes once its worker ended";
  EXPECT_TRUE(first_worker.isNull() || first_worker->isFinished());
  // The second fetch is awaited by its end, so the old dialog's late result has had its chance to
  // show up before the rows are searched for EURUSD.m.
  ASSERT_TRUE(
      wait_until([&] { return !second->is_fetching() && second->reload_button()->isEnabled(); }, 20000));
  for (int r = 0; r < second->catalog_model()->rowCount(); ++r)
    EXPECT_NE(second->catalog_model()->index(r, 1).data().toString(), "EURUSD.m");
}

}  // namespace local_meta_symbol_catalog_dialog_test
}  // namespace vantrel
