// The window's Darid-Izor trade context on the real store, the real consent
// dialog and the window's own chart feed: the first-trade consent flow and
// its refusals, the session and feed context, the asynchronous order watch,
// terminal order texts and position times.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/value_rules.h"
#include "desktop_api/local_meta_consent.h"
#include "local_meta/async_orders.h"
#include "local_meta/chart_feed.h"
#include "local_meta/consent.h"
#include "local_meta/engine.h"
#include "local_meta/time_sync.h"
#include "storage/sqlite_store.h"
#include "support/consent_answerer.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/message_box_answerer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "trading/ports/local_meta_bridge.h"
#include "ui/accounts/darid_izor/consent_dialog.h"
#include "ui/main_window.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {
namespace darid_izor_context_test {

// Exercises a quiet MainWindow's Darid-Izor context by calling its methods directly, over a
// temporary store and a local peer that plays the site. A typical test writes an account record
// with store_account, puts it in force with select, calls the context, and then reads the outcome
// from the returned value, the status bar, the store or the consent outbox. Dialogs open inside
// the call under test, so an answerer has to be set up before that call. The window's time comes
// from one manual clock shared with a manual scheduler, so timed re-checks run without real
// waiting, while work on other threads is awaited for up to WAIT_MS.
constexpr int WAIT_MS = 15000;
// The selection key carries "local:", but the session text of the same account is "darid-izor:7"
// without it. The two forms are not interchangeable; select() derives the second from the first.
constexpr const char* KEY7 = "darid-izor:local:7";

using test::accept_statement;
using test::ConsentAnswerer;

// Member order matters here: peer_ must exist before site_env_ reads its base URL, and clock_
// before scheduler_ is built on it.
class DaridIzorContextTest : public test::TempStoreTest {
 protected:
  // Static because the initialiser of peer_ calls it while the fixture is still being constructed.
  static test::LocalPeer::Options peer_options() {
    test::LocalPeer::Options o;
    o.token = "VANTREL-consent";
    return o;
  }
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(terminal_dir_.isValid());
    terminal_path_ = test::make_terminal_file(terminal_dir_.path());
    // Saved before the window is built, so the window never runs on a store without the peer's
    // token.
    ASSERT_TRUE(general_settings::set_desktop_token(*store, peer_.token()).ok);
    // Decisions stay queued: the site refuses their upload.
    peer_.set_fault(test::PeerFault::BadGateway, test::PeerSurface::Site);
    // The window and the scheduler share clock_, so advancing the scheduler is enough to reach the
    // order watch's next check.
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock_;
    options.scheduler = &scheduler_;
    window_ = std::make_unique<MainWindow>(*store, options);
  }
  void TearDown() override {
    // The window was built on a reference to *store, so it has to go before the base class takes
    // the store down.
    window_.reset();
    TempStoreTest::TearDown();
  }

  // Fields in extra are applied last and replace the defaults, and a second call with the same id
  // updates the record already there. A failed assertion leaves only this helper, not the calling
  // test.
  void store_account(long long id, Json extra = Json::object()) {
    Json record{{"id", id},
                {"terminal_path", terminal_path_},
                {"account_number", "51234567"},
                {"server_name", "Broker-Live"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) record[it.key()] = it.value();
    ASSERT_EQ(store->upsert_local_meta_account_cache(record), std::optional<qint64>(id));
  }
  // The account in force as its selection installs it, with or without its session.
  void select(const std::string& key, bool with_session = true) {
    TradeAccounts& accounts = window_->trade_accounts();
    (void)accounts._set_selected_trade_account_state(key, false);
    // For "darid-izor:local:7" the parsed id is 7, which gives the session "darid-izor:7" on host
    // "darid-izor" and port 1.
    const SelectedTradeAccount selection = parse_selected_trade_account_state(key);
    if (with_session && selection.is_local_meta()) {
      accounts.set_session(Json("darid-izor:" + std::to_string(selection.local_account_id)), "darid-izor", 1,
                           selection.local_account_id);
    } else {
      // Also taken for the data-only key. Clearing matters because a test may select several
      // times, and a session from the earlier selection would otherwise stay installed.
      accounts.set_session(Json(), {}, 0, 0);
    }
  }
  DaridIzorContext& context() { return window_->darid_izor_context(); }
  std::string status_text() { return window_->statusBar()->currentMessage().toStdString(); }
  // Takes both a stored record and a receipt that is still current by the fixture's clock; a
  // missing record counts as no consent.
  bool consented(long long id) {
    const std::optional<Json> record = store->get_local_meta_account_cache(id);
    return record && has_current_local_meta_consent(*record, clock_);
  }
  // Holds only while the window's feed is a LocalMetaChartFeed, since the result of the cast is
  // dereferenced directly.
  LocalMetaChartFeed& feed() { return *dynamic_cast<LocalMetaChartFeed*>(window_->feed()); }

  test::LocalPeer peer_{peer_options()};
  test::ScopedEnv site_env_{config::SITE_BASE_OVERRIDE_ENV, peer_.base_url()};
  QTemporaryDir terminal_dir_;
  std::string terminal_path_;
  // Starts at the real time and then stands still until a test moves it, so times computed from it
  // within one test agree exactly.
  ManualClock clock_{QDateTime::currentMSecsSinceEpoch()};
  test::ManualScheduler scheduler_{clock_};
  std::unique_ptr<MainWindow> window_;
};

// ---- first-trade consent

TEST_F(DaridIzorContextTest, AcceptingStoresTheReceiptButSendsNothingAndTheNextCheckPasses) {
  store_account(7);
  select(KEY7);
  ConsentAnswerer answerer(accept_statement);
  // False although the statement was accepted: the receipt is stored, but the order that raised
  // the question has to be placed again. Without an argument the check applies to the selected
  // account, here 7.
  EXPECT_FALSE(context()._ensure_local_meta_trade_consent());
  EXPECT_EQ(answerer.runs, 1);
  EXPECT_EQ(status_text(),
            "تأییدیه ثبت شد. برای ایمنی، این درخواست ارسال نشد؛ لطفاً معامله را دوباره ثبت کنید.");
  EXPECT_TRUE(consented(7));
  EXPECT_FALSE(context().consent_dialog_active());

  // The same call now passes because it finds the receipt that the first call stored.
  EXPECT_TRUE(context()._ensure_local_meta_trade_consent());
  EXPECT_EQ(answerer.runs, 1) << "a current consent opens no dialog";
}

TEST_F(DaridIzorContextTest, DecliningSendsNothingAndQueuesTheDecision) {
  store_account(7);
  select(KEY7);
  ConsentAnswerer answerer([](LocalMetaConsentDialog& d) { d.reject_button()->click(); });
  EXPECT_FALSE(context()._ensure_local_meta_trade_consent(7));
  EXPECT_EQ(answerer.runs, 1);
  EXPECT_EQ(status_text(), "معامله ارسال نشد؛ پذیرش بیانیه ریسک برای Darid-Izor الزامی است.");
  EXPECT_FALSE(consented(7));
  // The peer's BadGateway fault keeps the upload from succeeding, so the decision stays in the
  // outbox and can be inspected there. Without the fault the entry could be gone before it is
  // read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return _load_outbox(*store).size() == 1; }, WAIT_MS));
  EXPECT_EQ(_load_outbox(*store)[0]["event"]["decision"], "rejected");
  EXPECT_EQ(_load_outbox(*store)[0]["event"]["source"], "first_trade");
}

TEST_F(DaridIzorContextTest, ATerminalPathChangedWhileTheStatementIsOpenStoresNothing) {
  store_account(7);
  select(KEY7);
  // The record changes after the dialog has opened and before it is accepted, so what the user saw
  // no longer matches what is stored at the moment of acceptance.
  ConsentAnswerer answerer([&](LocalMetaConsentDialog& d) {
    store_account(7, Json{{"terminal_path", terminal_path_ + ".moved"}});
    accept_statement(d);
  });
  test::BoxAnswerer boxes;
  EXPECT_FALSE(context()._ensure_local_meta_trade_consent());
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].title, "Darid-Izor");
  EXPECT_EQ(boxes.seen[0].text.toStdString(),
            "مشخصات حساب در زمان نمایش تأییدیه تغییر کرده است؛ لطفاً دوباره تلاش کنید.");
  const std::optional<Json> record = store->get_local_meta_account_cache(7);
  ASSERT_TRUE(record.has_value());
  // An acceptance given for the old terminal path must not be attached to the changed record, so
  // the record carries no receipt at all.
  EXPECT_FALSE(record->contains(LOCAL_META_CONSENT_STORAGE_KEY)) << record->dump();
}

TEST_F(DaridIzorContextTest, ASecondCheckWhileTheStatementIsOpenIsRefused) {
  store_account(7);
  select(KEY7);
  // Starts as true, so the later false proves that the inner check really ran and refused.
  bool second = true;
  std::string second_status;
  ConsentAnswerer answerer([&](LocalMetaConsentDialog& d) {
    // Re-enters the check from inside the open dialog. Its status text is copied at once, because
    // the outer call writes its own message after the decline.
    second = context()._ensure_local_meta_trade_consent();
    second_status = status_text();
    d.reject_button()->click();
  });
  EXPECT_FALSE(context()._ensure_local_meta_trade_consent());
  EXPECT_EQ(answerer.runs, 1);
  EXPECT_FALSE(second);
  EXPECT_EQ(second_status, "فرم تأیید ریسک در حال نمایش است؛ درخواست دیگری ارسال نشد.");
}

TEST_F(DaridIzorContextTest, TheCheckNamesWhyItCannotAskAndPassesOtherSessions) {
  // Ready to accept any dialog, so zero runs at the end shows that none of these checks opened
  // one.
  ConsentAnswerer answerer(accept_statement);
  // Data only, with a relay session installed: no consent is needed.
  select(std::string(VANTREL_DATA_ONLY_KEY));
  // The session text given here decides, not the selection: "relay-session" is no Darid-Izor
  // session and passes without a look at an account.
  EXPECT_TRUE(context()._ensure_local_meta_trade_consent(0, std::string("relay-session")));
  // A Darid-Izor session without an account to read.
  EXPECT_FALSE(context()._ensure_local_meta_trade_consent(0, std::string("darid-izor:")));
  EXPECT_EQ(status_text(), "حساب متاتریدر محلی معتبر در دسترس نیست.");
  // Account 9 was never stored. The session names a valid id, so the refusal speaks of missing
  // account data rather than of an invalid account.
  EXPECT_FALSE(context()._ensure_local_meta_trade_consent(9, std::string("darid-izor:9")));
  EXPECT_EQ(status_text(), "اطلاعات حساب متاتریدر محلی یافت نشد.");
  EXPECT_EQ(answerer.runs, 0);
}

// ---- session, engine and feed context

TEST_F(DaridIzorContextTest, ASessionInCapitalsIsDaridIzorAndNamesTheAccount) {
  store_account(7);
  select(std::string(VANTREL_DATA_ONLY_KEY));
  // The session is matched without regard to case or surrounding spaces. Without an argument the
  // data-only selection has no session, so the next check is false.
  EXPECT_TRUE(context()._is_local_meta_trade_context(std::string(" DARID-IZOR:7 ")));
  EXPECT_FALSE(context()._is_local_meta_trade_context());
  const TradeConnectionContext given = context()._local_meta_trade_context(std::string("DARID-IZOR:7"));
  EXPECT_EQ(given.account_id, 7);
  EXPECT_EQ(given.host, "darid-izor");
  EXPECT_EQ(given.port, 1);
  // The id is parsed out of the session, but the text itself is passed on exactly as given,
  // capitals included.
  EXPECT_EQ(given.session, "DARID-IZOR:7");
  // Without a session the selected account gives the id and the session text.
  select(KEY7, false);
  const TradeConnectionContext built = context()._local_meta_trade_context();
  EXPECT_EQ(built.account_id, 7);
  EXPECT_EQ(built.session, "darid-izor:7");

  install_local_meta_trade_bridge(*store);
  const auto first = context()._local_meta_trade_engine();
  const auto second = context()._local_meta_trade_engine();
  // Taken out again before the fatal assertion below, which would otherwise leave the test with
  // the bridge still installed for whatever runs next.
  install_local_meta_bridge(nullptr);
  ASSERT_NE(dynamic_cast<const LocalMetaTradeEngine*>(first.get()), nullptr);
  EXPECT_NE(first, second) << "every call builds a new engine";
}

TEST_F(DaridIzorContextTest, TheFeedContextFollowsTheSelectedAccountAndItsStoredSymbols) {
  // With nothing selected the context is exactly this one field, and the feed gets no snapshot
  // rather than an empty one.
  EXPECT_EQ(context()._local_meta_chart_feed_context().dump(), R"({"active":false})");
  EXPECT_FALSE(feed()._local_context_snapshot().has_value());

  store_account(7);
  Json symbols = Json::array();
  // Writes S1000 to S1349. The context keeps the first 300, so the last one, at index 299, is
  // S1299.
  for (int i = 0; i < 350; ++i) symbols.push_back("S" + std::to_string(1000 + i));
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, dump_spaced(Json{{KEY7, symbols}})));
  // Selected but not connected yet: the cached account already makes it active.
  select(KEY7, false);
  const Json active = context()._local_meta_chart_feed_context();
  EXPECT_EQ(active["active"], true);
  EXPECT_EQ(active["account_id"], 7);
  EXPECT_EQ(active["account_key"], KEY7);
  EXPECT_EQ(active["terminal_path"], terminal_path_);
  EXPECT_EQ(active["account_number"], "51234567");
  EXPECT_EQ(active["login"], "51234567");
  EXPECT_EQ(active["server_name"], "Broker-Live");
  ASSERT_EQ(active["selected_symbols"].size(), 300u);
  EXPECT_EQ(active["selected_symbols"][299], "S1299");

  const std::optional<LocalMetaChartContext> snapshot = feed()._local_context_snapshot();
  ASSERT_TRUE(snapshot.has_value()) << "the feed asks the window's provider";
  EXPECT_EQ(snapshot->account_id, 7);
  EXPECT_EQ(snapshot->terminal_path, terminal_path_);
  ASSERT_TRUE(snapshot->resolve_symbol);
  // Spaces and the "darid:" prefix are dropped and the name is put in capitals.
  EXPECT_EQ(snapshot->resolve_symbol(" darid:eurusd "), "EURUSD");
  // The signature the symbol scopes record is the feed's context.
  EXPECT_FALSE(local_meta_symbol_cache_signature_of(dynamic_cast<LocalMetaChartFeed*>(window_->feed())).empty());

  // An account without a number is no Darid-Izor context.
  store_account(7, Json{{"account_number", ""}, {"login", ""}});
  select(KEY7, false);
  EXPECT_EQ(context()._local_meta_chart_feed_context().dump(), R"({"active":false})");
  // Data only with the Darid-Izor session still installed keeps it active.
  store_account(7);
  select(KEY7);
  (void)window_->trade_accounts()._set_selected_trade_account_state(VANTREL_DATA_ONLY_KEY, false);
  EXPECT_EQ(context()._local_meta_chart_feed_context()["account_id"], 7);
}

// The feed's workers and the symbol readers ask for the context while the
// GUI thread switches accounts; meant to be run under ThreadSanitizer too.
TEST_F(DaridIzorContextTest, WorkersReadTheContextWhileTheGuiThreadSwitchesAccounts) {
  store_account(7);
  store_account(8, Json{{"account_number", "7654321"}});
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> foreign{0};
  // Both pointers are fetched on the GUI thread before the workers start, and the workers capture
  // them by value.
  LocalMetaChartFeed* chart_feed = &feed();
  MainWindow* window = window_.get();
  std::vector<std::thread> workers;
  for (int n = 0; n < 3; ++n) {
    workers.emplace_back([&, chart_feed, window] {
      while (!stop) {
        const std::optional<LocalMetaChartContext> snapshot = chart_feed->_local_context_snapshot();
        if (snapshot) {
          const long long id = to_int_or(snapshot->account_id, 0);
          // Only accounts 7 and 8 exist, so any other id would come from a context read halfway
          // through a switch.
          if (id != 7 && id != 8) ++foreign;
          if (snapshot->resolve_symbol) (void)snapshot->resolve_symbol("EURUSD");
        }
        (void)window->symbol_scopes().store_scopes().cached_symbols_for_account(7, KEY7);
        ++reads;
      }
    });
  }
  // Cycles through data only, account 7 and account 8 for i = 0, 1, 2 and so on, so the workers
  // meet both active and inactive contexts.
  for (int i = 0; i < 200; ++i) {
    select(i % 3 == 0 ? std::string(VANTREL_DATA_ONLY_KEY) : (i % 3 == 1 ? KEY7 : "darid-izor:local:8"));
    QCoreApplication::processEvents();
  }
  // An EXPECT, not an ASSERT: returning here would skip the joins, and destroying a joinable
  // std::thread ends the process.
  EXPECT_TRUE(QTest::qWaitFor([&] { return reads.load() > 50; }, WAIT_MS));
  stop = true;
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(foreign.load(), 0);
}

// ---- orders and positions

std::string submit_order(std::function<LocalMetaResult()> call) {
  // The call runs apart from the caller, so this returns while an order may still be held on a
  // flag. The returned id is the handle for the status lookup and the watch.
  const Json ack = submit_local_meta_async_order(std::move(call),
                                                 LocalMetaAsyncOrder{Json(7), "EURUSD", "buy", Json(0.1)});
  return ack.value("clientRequestId", std::string());
}

bool wait_state(const std::string& id, const std::string& state) {
  // Keeps the event loop turning while it waits; false means the state was not reached within
  // WAIT_MS.
  return QTest::qWaitFor(
      [&] { return get_local_meta_async_order_status(id).value("state", std::string()) == state; }, WAIT_MS);
}

TEST_F(DaridIzorContextTest, AFailedOrderIsToldOnceThoughWatchedTwice) {
  (void)MainWindowTestAccess::add_panel(*window_);
  const std::string id =
      submit_order([] { return LocalMetaResult(Failure{"AutoTrading disabled by client"}); });
  ASSERT_FALSE(id.empty());
  // The order has to be finished before it is watched, so the first check already finds the
  // failure and the messages can be counted straight after the two calls.
  ASSERT_TRUE(wait_state(id, "failed"));
  QSignalSpy told(window_->statusBar(), &QStatusBar::messageChanged);
  context()._watch_local_meta_async_order_result(id, {"eurusd", "BUY", 0.1, "classic"});
  context()._watch_local_meta_async_order_result(id, {"eurusd", "BUY", 0.1, "classic"});
  const QString message = QString::fromUtf8(LOCAL_META_ALGO_TRADING_ORDER_MESSAGE);
  int times = 0;
  // Only this text is counted, so unrelated status messages do not disturb the result.
  for (const QList<QVariant>& args : told) times += args.at(0).toString() == message ? 1 : 0;
  EXPECT_EQ(times, 1);
  int toasts = 0;
  // QStatusBar paints its message itself instead of using a QLabel, so a label with this text is
  // the toast on the panel added above.
  for (const QLabel* label : window_->findChildren<QLabel*>()) toasts += label->text() == message ? 1 : 0;
  EXPECT_EQ(toasts, 1) << "the chart toast";

  // A successful order shows nothing.
  const std::string done = submit_order([] { return LocalMetaResult::success(Json{{"retcode", 10009}}); });
  ASSERT_TRUE(wait_state(done, "done"));
  // The spy already holds the failure's messages, so the count is compared with its value just
  // before this watch.
  const int before = told.count();
  context()._watch_local_meta_async_order_result(done);
  EXPECT_EQ(told.count(), before);
}

TEST_F(DaridIzorContextTest, AnOrderThatNeverFinishesIsGivenUpAfterEightyChecks) {
  std::atomic<bool> release{false};
  const std::string id = submit_order([&] {
    while (!release) QThread::msleep(5);
    return LocalMetaResult(Failure{"late"});
  });
  ASSERT_FALSE(id.empty());
  QSignalSpy told(window_->statusBar(), &QStatusBar::messageChanged);
  context()._watch_local_meta_async_order_result(id);
  // Each check leaves exactly one timer for the next, so one is pending before every advance. The
  // 80th check schedules nothing more and reports nothing, although the order is still running.
  for (int check = 1; check <= 80; ++check) {
    ASSERT_EQ(scheduler_.pending_count(), 1u) << "re-check " << check;
    scheduler_.advance(LOCAL_META_ASYNC_ORDER_CHECK_MS);
  }
  EXPECT_EQ(scheduler_.pending_count(), 0u);
  EXPECT_EQ(told.count(), 0);
  // The order's lambda holds release by reference, so it must finish before this function returns.
  release = true;
  ASSERT_TRUE(wait_state(id, "failed"));
}

TEST(DaridIzorOrderText, TerminalRefusalsReadAsUserMessages) {
  const std::string algo = LOCAL_META_ALGO_TRADING_ORDER_MESSAGE;
  struct Case {
    Json error;
    Json data;
    std::string expected;
  };
  // The cases fix the order of choice: retcode 10027 or a text about algo trading gives the algo
  // message, then any other error text wins, then the retcode is named, and a general text is
  // last. "Invalid stops" with 10016 therefore stays "Invalid stops".
  const std::vector<Case> cases = {
      {Json(""), Json{{"retcode", 10027}}, algo},
      {Json("Algo trading is off"), Json(), algo},
      {Json("AUTOTRADING DISABLED by client"), Json::object(), algo},
      {Json(""), Json{{"retcode", 10019}}, "MetaTrader retcode 10019"},
      {Json(), Json(), "Darid-Izor order was rejected."},
      {Json("Invalid stops"), Json{{"retcode", 10016}}, "Invalid stops"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaridIzorContext::_local_meta_order_user_error_message(c.error, c.data), c.expected)
        << c.error.dump() << " " << c.data.dump();
  }
}

TEST_F(DaridIzorContextTest, PositionTimesReadMillisecondsAndTheAccountsCachedOffset) {
  // The value is in milliseconds and comes back in seconds: 1,700,000,000,000 becomes
  // 1,700,000,000.
  const Json ms = context()._local_meta_position_time_for_chart(Json(1'700'000'000'000LL), KEY7);
  EXPECT_EQ(ms["raw_time"], 1'700'000'000LL);
  // Zero, negative, text and null input all give the same neutral record instead of an error.
  for (const Json& none : {Json(0), Json(-5), Json("soon"), Json()}) {
    EXPECT_EQ(context()._local_meta_position_time_for_chart(none, KEY7).dump(),
              R"({"chart_time":0,"raw_time":0,"offset_sec":0,"basis":"unknown","converted":false})");
  }

  // The offset cached for the account becomes the one known for its key.
  store_account(7);
  const Json cached = build_time_context(7200, clock_.wall_ms());
  context()._save_local_meta_time_context(7, cached);
  EXPECT_TRUE(context()._remember_cached_local_meta_time_context(9).empty()) << "nothing cached for 9";
  const Json remembered = context()._remember_cached_local_meta_time_context(7);
  EXPECT_EQ(remembered.value("broker_utc_offset_sec", 0), 7200);
  EXPECT_EQ(context().last_broker_offset_sec(), std::optional<qint64>(7200));
  // The terminal's clock runs two hours ahead, so its present moment in seconds is the real one
  // plus 7200.
  const qint64 broker_now = clock_.wall_ms() / 1000 + 7200;
  const Json placed =
      context()._local_meta_position_time_for_chart(Json(broker_now), "trade-account:" + std::string(KEY7));
  EXPECT_EQ(placed["offset_sec"], 7200);
  // The feed's context carries it once the account is selected.
  select(KEY7);
  EXPECT_EQ(context()._local_meta_chart_feed_context()["time_context"].value("broker_utc_offset_sec", 0),
            7200);
}

}  // namespace darid_izor_context_test
}  // namespace vantrel
