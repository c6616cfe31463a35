// The window's drawings glue on a real store in a temporary HOME: three
// offscreen panels (EURUSD, EURUSD, GBPUSD) share, own, delete and hide
// shapes; the writer coalesces and the close loses nothing.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

#include <algorithm>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "platform/plot/infinite_line.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"
#include "support/main_window_test_access.h"
#include "support/plan_window_fixture.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/drawings/shadow_drawings.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace drawings_glue_test {

// Two demo accounts; the monitor's key is "trade-account:" and the selection.
constexpr const char* kSelectionA = "vantrel:demo:1";
constexpr const char* kSelectionB = "vantrel:demo:2";
// Written out by hand as "trade-account:" followed by kSelectionA, so the two must change
// together. If they differ, shapes stamped with this key count as another account's and are hidden
// while A is selected.
constexpr const char* kAccountA = "trade-account:vantrel:demo:1";

// The window's selected account, whose key the positions monitor answers;
// data only trades on none.
void select_account(MainWindow& window, const char* selection) {
  (void)window.trade_accounts()._set_selected_trade_account_state(selection, false);
}

// A shape without src stands for one freshly drawn, which the reporting panel comes to own. With
// src it belongs to the panel slot of that number, whichever panel reports it: hline("a1", 1.1, 0)
// reported by panel 1 stays in slot 0's list.
Json hline(const std::string& id, double price, std::optional<int> src = std::nullopt) {
  Json shape{{"id", id}, {"type", "hline"}, {"p", price}};
  if (src) shape["src"] = *src;
  return shape;
}

// The account goes into style.account_key beside the tag. The tests select different accounts
// against this key to decide whether the shape is shown.
Json auto_rr(const std::string& id, const std::string& account, int src) {
  return Json{{"id", id},   {"type", "rr"},
              {"src", src}, {"t1", 1700000000},
              {"p1", 1.1},  {"t2", 1700003600},
              {"p2", 1.2},  {"style", {{"tag", "auto_rr_snapshot"}, {"account_key", account}}}};
}

// Gives the string form that a view hands to the glue. The shapes array must stay under "shapes",
// the same key that shown() and owned() read back.
std::string report(const Json& shapes) {
  return dump_compact(Json{{"v", 2}, {"engine", "native"}, {"shapes", shapes}});
}

// The accessors go through window, so they may not be called between window.reset() and the
// creation of a new window. row() and row_owner() read the store directly and still work after a
// close.
class DrawingsGlueTest : public test::PlanWindowTest {
 protected:
  void SetUp() override {
    test::PlanWindowTest::SetUp();
    // Slots 0 and 1 share a symbol so that syncing between them can be seen, while slot 2 is the
    // control that must stay untouched by EURUSD reports.
    open_plan("VC3", {{"EURUSD", "M1"}, {"EURUSD", "M1"}, {"GBPUSD", "M1"}});
    ASSERT_EQ(window->chart_panels().size(), 3u);
    // The loop index is the slot number that goes with each view's signals. The tests that emit on
    // chart_bridge() rely on this wiring to reach the glue with the right slot.
    for (int i = 0; i < 3; ++i)
      window->chart_lifecycle().wire_panel_view_signals(window->chart_panels()[i], i);
  }
  void close() { close_window(); }
  DrawingsGlue& glue() { return window->drawings_glue(); }
  ShadowDrawings& writer() { return window->shadow_drawings(); }
  charting::NativeChartView& view(int i) { return *panel(i).view(); }
  // Reads what the editor holds, not what is painted. The ids are sorted, so expectations list
  // them alphabetically and say nothing about drawing order. A view without a payload counts as
  // showing nothing.
  std::vector<std::string> shown(int i) {
    std::vector<std::string> ids;
    const Json& payload = view(i).drawing_editor().drawings_payload();
    if (!payload.is_object() || !payload.contains("shapes")) return ids;
    for (const Json& shape : payload["shapes"]) ids.push_back(shape.value("id", std::string()));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Looks in the glue's cache in memory, not in the table, so no wait for the writer is needed.
  // The key holds the normalised symbol: ask for "EURUSD" even when the report said "eurusd ".
  std::vector<std::string> owned(int slot, const std::string& symbol) {
    std::vector<std::string> ids;
    const auto& cache = glue().owned_drawings_by_panel_symbol();
    const auto it = cache.find({slot, symbol});
    // A slot without an entry and a slot with an empty list both come back as no ids. A test that
    // must tell them apart has to look at the cache itself.
    if (it == cache.end()) return ids;
    const Json payload = parse_json(it->second).value_or(Json::object());
    for (const Json& shape : payload.value("shapes", Json::array()))
      ids.push_back(shape.value("id", std::string()));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  void wait_written() {
    // qWaitFor keeps processing events while it polls, so a hand-over that depends on the event
    // loop can still happen during the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer().idle(); }, 5000));
  }
  // "active", "deleted" or "" when the table has no such row.
  std::string row(const std::string& id) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      // The expression yields 1 for a live row and 0 for a soft-deleted one, while a missing row
      // yields no value at all. That is how the three answers are told apart.
      const auto value = db.query_value("SELECT deleted_at IS NULL FROM drawings WHERE drawing_id = ?", {id});
      if (!value) return std::string();
      return value->to_int64() ? std::string("active") : std::string("deleted");
    });
  }
  // Answers the stored chart id, which is one above the panel slot: a shape owned by slot 0 has
  // owner 1. A missing row gives -1, which matches no slot.
  long long row_owner(const std::string& id) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      const auto value = db.query_value("SELECT owner_chart_id FROM drawings WHERE drawing_id = ?", {id});
      return value ? static_cast<long long>(value->to_int64()) : -1LL;
    });
  }
};

using Ids = std::vector<std::string>;

// One continuous scenario: each step starts from the shapes and owners the previous one left, so
// steps cannot be reordered or removed on their own.
TEST_F(DrawingsGlueTest, SyncedPanelsShareOwnDeleteAndMirror) {
  // Drawn on 0: shown on the other EURUSD panel, not on GBPUSD.
  glue().on_panel_drawings(0, "eurusd ", "M1", report(Json::array({hline("a1", 1.1)})));
  EXPECT_EQ(shown(0), Ids{"a1"});
  EXPECT_EQ(shown(1), Ids{"a1"});
  EXPECT_EQ(shown(2), Ids{});
  EXPECT_EQ(owned(0, "EURUSD"), Ids{"a1"});
  EXPECT_EQ(owned(1, "EURUSD"), Ids{}) << "a sync-on peer owning nothing ends with an empty list";
  wait_written();
  EXPECT_EQ(row("a1"), "active");
  EXPECT_EQ(row_owner("a1"), 1);

  // Panel 1 adds its own shape, through the view's signal.
  Q_EMIT view(1).chart_bridge()->drawings_changed(
      QStringLiteral("EURUSD"), QStringLiteral("M1"),
      QString::fromStdString(report(Json::array({hline("a1", 1.1, 0), hline("b1", 1.2)}))));
  // Panel 1 reported both shapes, but a1 carried src 0 and stays with slot 0. Only b1, which had
  // no src, becomes panel 1's.
  EXPECT_EQ(owned(1, "EURUSD"), Ids{"b1"});
  EXPECT_EQ(shown(0), (Ids{"a1", "b1"}));
  EXPECT_EQ(glue().last_interacted_panel_idx(), 1);
  wait_written();

  // Deleted on 1: gone from its owner's list and soft-deleted before the writer runs.
  glue().on_panel_drawings(1, "EURUSD", "M1", report(Json::array({hline("b1", 1.2, 1)})));
  EXPECT_EQ(row("a1"), "deleted");
  EXPECT_EQ(owned(0, "EURUSD"), Ids{});
  EXPECT_EQ(shown(0), Ids{"b1"});

  // Sync Tools off on 1: it keeps its own shapes, which leave panel 0.
  panel(1).set_sync_tools_enabled(false, true);
  // This key ends in the panel slot, counted from 0, unlike the chart ids in the tables, which
  // start at 1.
  EXPECT_EQ(store->get_state("sync_tools_enabled:1"), "0");
  EXPECT_EQ(shown(1), Ids{"b1"});
  EXPECT_EQ(shown(0), Ids{});
  // A report of a sync-off panel stays its own; it is built on what its view shows.
  Json own = parse_json(view(1).drawing_editor().export_drawings_state().toStdString()).value();
  // The new shape is added to the exported state so that b1 stays in the report. A report listing
  // b2 alone would read as a deletion of b1.
  own["shapes"].push_back(hline("b2", 1.3));
  glue().on_panel_drawings(1, "EURUSD", "M1", dump_compact(own));
  EXPECT_EQ(owned(1, "EURUSD"), (Ids{"b1", "b2"}));
  EXPECT_EQ(shown(0), Ids{});
  // And back on: its shapes join the union again.
  panel(1).set_sync_tools_enabled(true, true);
  EXPECT_EQ(shown(0), (Ids{"b1", "b2"}));

  // A crosshair on 0 mirrors on 1 and is hidden on GBPUSD.
  view(2).crosshair().set_external(1700000000, 1.3, true);
  // Panel 2 was given a visible external crosshair just before, so the check that it is hidden
  // proves that this call hides it, not merely that it was never shown.
  glue().on_panel_crosshair(0, "EURUSD", "M1", 1700000000, 1.1, true);
  EXPECT_TRUE(view(1).crosshair().external_vertical()->isVisible());
  EXPECT_FALSE(view(2).crosshair().external_vertical()->isVisible());
  EXPECT_EQ(glue().crosshair_state().at(0).price, 1.1);
  // The last drawings report came from panel 1, so this shows that a crosshair move also changes
  // the last interacted panel.
  EXPECT_EQ(glue().last_interacted_panel_idx(), 0);
}

// Shapes a report removes are pushed for the deleted-drawing undo, newest
// in front, and a new deletion empties the symbol's redo stack.
TEST_F(DrawingsGlueTest, RemovedShapesAreRecordedForUndo) {
  glue().on_panel_drawings(2, "GBPUSD", "M1",
                           report(Json::array({hline("u1", 1.1), hline("u2", 1.2), hline("u3", 1.3)})));
  EXPECT_TRUE(glue().undo_deleted_by_symbol().empty()) << "drawing deletes nothing";
  wait_written();
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("u2", 1.2, 2)})));
  // The report left out u1 and u3. They are pushed in drawing order, each to the front: first u1,
  // then u3 before it, giving u3, u1. The next report drops u2, which goes in front of both.
  EXPECT_EQ(glue().undo_deleted_by_symbol().at("GBPUSD"), (Ids{"u3", "u1"}));
  // at() throws for an absent symbol, so this also proves that the deletion left an entry for
  // GBPUSD, with an empty list.
  EXPECT_EQ(glue().redo_deleted_by_symbol().at("GBPUSD"), Ids{});
  EXPECT_EQ(row("u1"), "deleted");
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array()));
  EXPECT_EQ(glue().undo_deleted_by_symbol().at("GBPUSD"), (Ids{"u2", "u3", "u1"}));
  EXPECT_EQ(glue().undo_deleted_by_symbol().count("EURUSD"), 0u);
}

// While the table is only a copy beside the key-value store, each write of
// an owner removes what its previous write left and no other row of it.
class ShadowDrawingsGlueTest : public DrawingsGlueTest {
 protected:
  void SetUp() override {
    // The base set-up creates the window, so it has to run before the engine of that window can be
    // switched.
    DrawingsGlueTest::SetUp();
    MainWindowTestAccess::use_drawings_engine(*window, "shadow");
  }
};

TEST_F(ShadowDrawingsGlueTest, AWriteRemovesOnlyWhatThePreviousWriteOfItsOwnerLeft) {
  // The premise of the test: the table is written but is not the primary store. With db_primary
  // on, the checks below would describe a different mode.
  ASSERT_TRUE(writer().flags().shadow_enabled);
  ASSERT_FALSE(writer().flags().db_primary);
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("s1", 1.1)})));
  wait_written();
  ASSERT_EQ(row("s1"), "active");
  // A row of the owner that no write of this window made.
  store->upsert_drawings_batch({DrawingRecord{"other", "GBPUSD", "hline", 3, "[]", "{}", std::nullopt}});
  // The row was put in directly through the store, so no wait is needed. The 3 in its record is
  // the chart id of slot 2, which makes it a row of the same owner that the glue's own writes do
  // not know about.
  ASSERT_EQ(row("other"), "active");

  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("s1", 1.1, 2), hline("s2", 1.2)})));
  wait_written();
  EXPECT_EQ(row("s2"), "active");
  EXPECT_EQ(row("other"), "active");
  // The previous write left s1 and s2 and this one carries s2, so the difference is s1. The row
  // "other" was in neither write and has to survive, although it has the same owner and symbol.
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("s2", 1.2, 2)})));
  wait_written();
  EXPECT_EQ(row("s1"), "deleted");
  EXPECT_EQ(row("s2"), "active");
  EXPECT_EQ(row("other"), "active");
}

TEST_F(DrawingsGlueTest, ReportsOutsideThePanelsOrWithoutSymbolChangeNothing) {
  // Three panels make slots 0 to 2 valid, so 3 is the first one outside. The next report has a
  // valid slot, but its symbol is empty once trimmed.
  glue().on_panel_drawings(3, "EURUSD", "M1", report(Json::array({hline("x1", 1.1)})));
  glue().on_panel_drawings(0, "  ", "M1", report(Json::array({hline("x2", 1.1)})));
  // The whole cache is checked, so not even an empty entry may be created for a rejected report.
  EXPECT_TRUE(glue().owned_drawings_by_panel_symbol().empty());
  EXPECT_EQ(shown(0), Ids{});
}

TEST_F(DrawingsGlueTest, AnotherAccountsAutomaticRiskRewardIsHiddenButKept) {
  select_account(*window, kSelectionA);
  glue().on_panel_drawings(0, "EURUSD", "M1",
                           report(Json::array({auto_rr("rr1", kAccountA, 0), hline("h1", 1.0)})));
  EXPECT_EQ(shown(1), (Ids{"h1", "rr1"}));
  wait_written();
  select_account(*window, kSelectionB);
  glue().apply_drawings_to_panel(0);
  EXPECT_EQ(shown(0), Ids{"h1"});
  // Only panel 0 was named in the call above, yet the panel sharing its symbol must have dropped
  // rr1 as well.
  EXPECT_EQ(shown(1), Ids{"h1"});
  // The panel under B reports without it: that is no deletion.
  glue().on_panel_drawings(0, "EURUSD", "M1", report(Json::array({hline("h1", 1.0, 0)})));
  // rr1 is missing from the report because it was hidden, not because it was removed. The owned
  // list has to keep it, or switching accounts would delete the other account's shapes.
  EXPECT_EQ(owned(0, "EURUSD"), (Ids{"h1", "rr1"}));
  wait_written();
  EXPECT_EQ(row("rr1"), "active");
  select_account(*window, "vantrel:data-only");
  glue().apply_drawings_to_panel(0);
  EXPECT_EQ(shown(0), Ids{"h1"}) << "no active account shows no automatic shape";
}

TEST_F(DrawingsGlueTest, ThirtyQuickReportsWriteOnceTheLastOne) {
  // Writes left over from the set-up must be finished before the count is taken, or they would be
  // added to the single write expected below.
  wait_written();
  const std::size_t before = writer().written();
  QElapsedTimer timer;
  timer.start();
  // Each report holds one shape with a new id and so replaces the one before: g0 gives way to g1,
  // and so on up to g29.
  for (int i = 0; i < 30; ++i)
    glue().on_panel_drawings(2, "GBPUSD", "M1",
                             report(Json::array({hline("g" + std::to_string(i), 1.0 + i)})));
  // This guards the test's own premise. On a machine too slow for it, a hand-over could fall
  // between two reports and the count of one write would no longer hold.
  ASSERT_LT(timer.elapsed(), DRAWINGS_SHADOW_FLUSH_MS) << "the reports must fall inside one hand-over";
  EXPECT_EQ(writer().written(), before) << "nothing is written before the hand-over";
  wait_written();
  EXPECT_EQ(writer().written(), before + 1);
  EXPECT_EQ(row("g29"), "active");
  // An empty answer, not "deleted": g0 was replaced before any write took place, so it never had a
  // row.
  EXPECT_EQ(row("g0"), "");
}

TEST_F(DrawingsGlueTest, TheOldUnionOfASymbolMigratesOnce) {
  // The old form keeps the shapes of several slots in one value per symbol, and src is what tells
  // them apart: m0 goes to slot 0 and m1 to slot 1.
  store->set_kv("drawings:USDJPY", report(Json::array({hline("m0", 150.0, 0), hline("m1", 151.0, 1)})));
  EXPECT_EQ(glue().load_owned_drawings(0, "USDJPY").find("m0") != std::string::npos, true);
  // Only slot 0 was loaded, but the whole union is split at once, so slot 1 already has its share.
  EXPECT_EQ(owned(1, "USDJPY"), Ids{"m1"});
  // The fallback "?" separates a missing key from an emptied one: the old value is blanked, not
  // removed.
  EXPECT_EQ(store->get_kv("drawings:USDJPY").value_or("?"), "");
  EXPECT_EQ(store->get_kv("drawings_migrated:USDJPY").value_or(""), "1");
}

TEST_F(DrawingsGlueTest, ClosingDuringASlowWriteStoresEverySnapshot) {
  // Atomic because the writer's thread sets it while the test's thread reads it. The queued write
  // captures it by reference, so that write must end before this test returns.
  std::atomic<bool> slow_done = false;
  // A write that takes longer than the close's wait holds the writer.
  writer().queue_snapshot("slow", [&](CandleStore&) {
    QThread::msleep(4500);
    slow_done = true;
  });
  writer()._shadow_flush_drawings_pending();
  // Nothing pending means that the writer has taken the slow write and is busy with it. The two
  // reports below therefore have to queue behind it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer().pending_count() == 0; }, 1000));
  glue().on_panel_drawings(0, "EURUSD", "M1", report(Json::array({hline("c0", 1.0)})));
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("c2", 1.5)})));
  QElapsedTimer timer;
  timer.start();
  close();
  EXPECT_TRUE(slow_done) << "the close waited for the write in hand";
  // The write sleeps for 4500 ms but started slightly before the timer, so the bound leaves 500 ms
  // for that head start.
  EXPECT_GE(timer.elapsed(), 4000);
  EXPECT_EQ(writer().thread(), nullptr);
  // Read without wait_written(), since the close itself must have stored both snapshots by the
  // time it returns.
  EXPECT_EQ(row("c0"), "active");
  EXPECT_EQ(row("c2"), "active");
  window.reset();
}

TEST_F(DrawingsGlueTest, TheNextStartShowsWhatTheTableHolds) {
  glue().on_panel_drawings(0, "EURUSD", "M1", report(Json::array({hline("r0", 1.0)})));
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("r2", 1.5)})));
  close();
  window.reset();
  // The new window shares nothing with the old one but the store, so what is shown below was read
  // back from there. The helpers of the fixture now address this window.
  window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
  MainWindowTestAccess::attach_bodies(*window);
  for (int i = 0; i < 3; ++i) glue().apply_drawings_to_panel(i);
  EXPECT_EQ(shown(0), Ids{"r0"});
  EXPECT_EQ(shown(1), Ids{"r0"});
  EXPECT_EQ(shown(2), Ids{"r2"});
  EXPECT_EQ(owned(0, "EURUSD"), Ids{"r0"});
  EXPECT_EQ(owned(1, "EURUSD"), Ids{}) << "a slot showing the owner's symbol does not adopt its rows";
}

TEST_F(DrawingsGlueTest, ASlotBeyondThePanelsIsWrittenAsM1WithSyncOn) {
  // Slot 5 has no panel to ask for a timeframe or a sync setting, so defaults are stored. Its
  // chart id is 6, and the symbol is put into upper case.
  glue().persist_owned_drawings(5, "audusd", Json::array({hline("far", 0.7)}));
  wait_written();
  EXPECT_EQ(row("far"), "active");
  const std::string chart = CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
    // Joining the columns checks them in one comparison: "M1/1/AUDUSD" is timeframe, sync on and
    // symbol. In SQLite a NULL in one column would make the whole result NULL.
    const auto tf = db.query_value(
        "SELECT tf || '/' || sync_tools_enabled || '/' || symbol FROM charts WHERE chart_id = 6");
    return tf ? tf->to_text() : std::string();
  });
  EXPECT_EQ(chart, "M1/1/AUDUSD");
}

// Horizontal lines the chart's scene shows.
int visible_items(charting::NativeChartView& view) {
  int visible = 0;
  for (QGraphicsView* graphics : view.findChildren<QGraphicsView*>()) {
    // A graphics view may have no scene, and asking it for items would then dereference null.
    if (!graphics->scene()) continue;
    for (const QGraphicsItem* item : graphics->scene()->items())
      visible += dynamic_cast<const charting::GuideLineItem*>(item) && item->isVisible() ? 1 : 0;
  }
  return visible;
}

TEST_F(DrawingsGlueTest, ADraggedShapeHidesOnTheOtherChartsOfItsSymbolUntilTheMoveEnds) {
  Json bars = Json::array();
  for (int i = 0; i < 60; ++i)
    bars.push_back(
        {{"time", 1700000000 + 60 * i}, {"open", 1.2}, {"high", 1.4}, {"low", 1.0}, {"close", 1.2}});
  // The bars run from 1.0 to 1.4, so the lines at 1.1 and 1.3 lie within the price range of the
  // candles.
  for (int i = 0; i < 3; ++i) view(i).set_candles(charting::parse_candle_payloads(bars));
  glue().on_panel_drawings(0, "EURUSD", "M1", report(Json::array({hline("a1", 1.1)})));
  // Another symbol's chart with a shape of the same id is not touched.
  glue().on_panel_drawings(2, "GBPUSD", "M1", report(Json::array({hline("a1", 1.3)})));
  QTest::qWait(150);  // the drawings' layout passes after the render
  // Taken as a baseline because the count covers guide lines in general, not just a1. For panel 1
  // it must be exactly 1, or the later 0 would prove nothing.
  const int before[3] = {visible_items(view(0)), visible_items(view(1)), visible_items(view(2))};
  ASSERT_EQ(shown(1), Ids{"a1"});
  ASSERT_EQ(before[1], 1);

  Q_EMIT view(0).chart_bridge()->drawing_move_state_changed(QStringLiteral("EURUSD"), QStringLiteral("M1"),
                                                            QStringLiteral("a1"), true);
  EXPECT_EQ(visible_items(view(0)), before[0]) << "the dragging chart keeps its shape";
  EXPECT_EQ(visible_items(view(1)), 0);
  // This chart also has a shape called a1, so matching by id alone would hide it. The symbol has
  // to match too.
  EXPECT_EQ(visible_items(view(2)), before[2]);

  Q_EMIT view(0).chart_bridge()->drawing_move_state_changed(QStringLiteral("EURUSD"), QStringLiteral("M1"),
                                                            QStringLiteral("a1"), false);
  EXPECT_EQ(visible_items(view(1)), before[1]) << "the end of the move shows it again";
  EXPECT_EQ(visible_items(view(2)), before[2]);
}

// Stands in for the real rays manager and keeps a copy of each call in order, so a test can check
// both the arguments and how many calls got through.
class RecordingRays final : public TradeRaysManager {
 public:
  struct Call {
    int chart_id;
    std::string symbol, timeframe, payload;
  };
  std::vector<Call> drawings, positions;
  void handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                               const std::string& payload) override {
    drawings.push_back({chart_id, symbol, timeframe, payload});
  }
  void handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                      const std::string& payload) override {
    // Position changes come without a timeframe, so that field stays empty in these records.
    positions.push_back({chart_id, symbol, "", payload});
  }
};

TEST_F(DrawingsGlueTest, TradeLinesReachTheTradeRaysButNoOwnedList) {
  // Shared with the glue, so the test can still read the recorded calls after handing the object
  // over.
  auto rays = std::make_shared<RecordingRays>();
  glue().set_trade_rays(rays);
  Json trade_line = hline("t1", 1.15);
  trade_line["style"] = {{"tag", "trade_sltp"}, {"ticket", 7}, {"role", "sl"}};
  glue().on_panel_drawings(1, " eurusd", "", report(Json::array({hline("a1", 1.1), trade_line})));
  ASSERT_EQ(rays->drawings.size(), 1u);
  // The rays are addressed by chart id, not by the slot number passed to the glue.
  EXPECT_EQ(rays->drawings[0].chart_id, panel(1).chart_id());
  EXPECT_EQ(rays->drawings[0].symbol, "EURUSD");
  // The report gave an empty timeframe, and it arrives filled in as M1, the one panel 1 was opened
  // with.
  EXPECT_EQ(rays->drawings[0].timeframe, "M1");
  const Json sent = parse_json(rays->drawings[0].payload).value_or(Json());
  // Must be fatal: sent is const, and reading an absent key of a const object with [] is not
  // allowed.
  ASSERT_TRUE(sent.contains("shapes"));
  EXPECT_EQ(sent["shapes"].size(), 2u) << "the trade line goes with the report";
  EXPECT_EQ(owned(1, "EURUSD"), Ids{"a1"}) << "but is never owned";

  Q_EMIT view(2).chart_bridge()->trade_positions_changed(QStringLiteral("gbpusd"),
                                                         QStringLiteral(R"({"shapes":[]})"));
  glue().on_panel_trade_positions(7, "GBPUSD", "{}");  // no such panel
  glue().on_panel_trade_positions(0, " ", "{}");       // no symbol
  // Three position changes were sent and one arrived: the slot outside the panels and the blank
  // symbol were dropped before reaching the rays.
  ASSERT_EQ(rays->positions.size(), 1u);
  EXPECT_EQ(rays->positions[0].chart_id, panel(2).chart_id());
  EXPECT_EQ(rays->positions[0].symbol, "GBPUSD");
  EXPECT_EQ(rays->positions[0].payload, R"({"shapes":[]})");
}

}  // namespace drawings_glue_test
}  // namespace vantrel
