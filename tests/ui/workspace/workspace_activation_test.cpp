// Workspace activation, the loading overlay and the splitter layouts of an
// offscreen window on a real store in a temporary HOME.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

#include "application/workspace/splitter_layouts.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/panel_jobs.h"
#include "ui/workspace/workspace_activation.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

// Drives workspace switches through a window's own objects and checks what reaches the screen and
// the store. MainWindowWorkspaceAccess forwards to the window's activation, panel job, lifecycle
// and overlay objects, and the fixture writes plans and reads back charts and splitter layouts.
// Activating through it builds the panels before the call returns, while a pick in the plan
// chooser of a shown window builds them over later event loop turns. A switch replaces panels and
// splitters, so pointers taken before it must be looked up again.
class MainWindowWorkspaceAccess {
 public:
  explicit MainWindowWorkspaceAccess(MainWindow& window) : w(window) {}
  void activate_single(const std::string& symbol, const std::string& tf) {
    w.workspace_activation().activate_single(symbol, tf);
  }
  void activate_plan(qint64 id) { w.workspace_activation().activate_plan(id); }
  QWidget* container() const { return w.workspace_activation().container(); }
  QString placeholder_text() const { return w.workspace_activation().placeholder()->text(); }
  bool placeholder_visible() const { return !w.workspace_activation().placeholder()->isHidden(); }
  const std::string& mode() const { return w.workspace().active_mode(); }
  qint64 generation() const { return w.panel_jobs().generation(); }
  Json job_for(int slot) { return w.panel_jobs().job_for(slot); }
  bool job_matches(const Json& job, int slot) const { return w.panel_jobs().job_matches_panel(job, slot); }
  void queue_body_attach(int slot) { w.chart_lifecycle().queue_panel_body_attach(slot, true, true, "load"); }
  void show_loading(const std::string& owner, const std::string& message) {
    w.workspace().show_loading(owner, message);
  }
  void hide_loading(const std::string& owner) { w.workspace().hide_loading(owner); }
  QWidget* overlay() const { return w.workspace().loading_overlay(); }
  // The label can be null, which reads as an empty text.
  QString overlay_text() const {
    return w.workspace().loading_label() ? w.workspace().loading_label()->text() : QString();
  }
  bool save_pending() const { return w.workspace().splitter_save_pending(); }
  void reset_sizes() { w.workspace()._reset_current_workspace_splitter_state(); }

  // Only a reference, so the window has to outlive this object; the tests declare it right after
  // the window.
  MainWindow& w;
};

namespace workspace_activation_test {

MainWindow::Options quiet() {
  MainWindow::Options options;
  options.start_collaborators = false;
  return options;
}

class MainWindowWorkspaceTest : public test::TempStoreTest {
 protected:
  // The keys of charts are slots counted from 0, and each chart is stored on H1, which tells a
  // saved chart from the M1 default. A failure is reported with EXPECT_, since ASSERT_ cannot be
  // used in a function that returns a value.
  qint64 plan(const char* name, const char* layout, const std::map<int, std::string>& charts = {}) {
    const auto id = store->create_plan(name, layout);
    EXPECT_TRUE(id.ok) << id.error;
    for (const auto& [slot, symbol] : charts) EXPECT_TRUE(store->set_plan_chart(id.data, slot, symbol, "H1"));
    return id.data;
  }
  // Reads the row itself rather than the panel, so it shows what was stored. Chart ids count from
  // 1: slot 0 is chart 1 and slot 2 is chart 3. A chart without a row gives an empty string.
  std::string chart_symbol(int chart_id) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      const auto value = db.query_value("SELECT symbol FROM charts WHERE chart_id = ?", {chart_id});
      return value ? value->to_text() : std::string();
    });
  }
  // Parses the stored text anew at each call, so a test sees the last write and not an earlier
  // copy.
  Json layouts() { return parse_splitter_layouts(store->get_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS)); }
};

// Searches the whole widget tree by object name and gives null when there is no match, which the
// tests use to show that a splitter is gone.
QSplitter* splitter(MainWindow& window, const char* name) {
  return window.findChild<QSplitter*>(QString::fromUtf8(name));
}

TEST_F(MainWindowWorkspaceTest, LayoutCodesGiveTheirSplitters) {
  // Created first, so this is the plan the window opens by itself. Slot 5 lies outside the three
  // slots of HC3 and must not add a panel.
  const qint64 hc3 = plan("Three across", "HC3", {{0, "EURUSD"}, {5, "GBPUSD"}});
  const qint64 vc3 = plan("Three down", "VC3");
  const qint64 grid = plan("Grid", "GRID3X2");
  // A code that names no known layout; the table expects it to open as a single panel in a
  // horizontal splitter.
  const qint64 odd = plan("Odd", "XYZ");
  MainWindow window(*store, quiet());
  MainWindowWorkspaceAccess access(window);
  // The first stored plan opens at start.
  EXPECT_EQ(access.mode(), "plan");
  EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(hc3));

  struct Case {
    qint64 id;
    const char* splitter;
    Qt::Orientation orientation;
    int count;
    std::size_t panels;
  };
  const Case cases[] = {
      {hc3, "vantrelWorkspaceSplitterRoot", Qt::Horizontal, 3, 3},
      {vc3, "vantrelWorkspaceSplitterRoot", Qt::Vertical, 3, 3},
      {grid, "vantrelWorkspaceSplitterRow0", Qt::Horizontal, 3, 6},
      {grid, "vantrelWorkspaceSplitterRow1", Qt::Horizontal, 3, 6},
      {odd, "vantrelWorkspaceSplitterRoot", Qt::Horizontal, 1, 1},
  };
  for (const Case& c : cases) {
    access.activate_plan(c.id);
    // Objects released with deleteLater() are destroyed only when this event is delivered. Without
    // it the search by name could still find the previous plan's splitter, as several layouts
    // share the root's name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.chart_panels().size(), c.panels) << c.id;
    QSplitter* found = splitter(window, c.splitter);
    ASSERT_TRUE(found) << c.splitter;
    EXPECT_EQ(found->orientation(), c.orientation) << c.splitter;
    EXPECT_EQ(found->count(), c.count) << c.splitter;
    EXPECT_EQ(store->get_state("mode"), "plan");
    EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(c.id));
    for (ChartPanel* panel : window.chart_panels()) EXPECT_FALSE(panel->has_chart_body()) << "deferred";
  }
  // The last case in the table is the one-panel plan, so the grid has been replaced by now.
  EXPECT_FALSE(splitter(window, "vantrelWorkspaceSplitterRow0")) << "the grid's splitters went with it";

  // The saved chart of slot 5 lies beyond HC3; empty slots open the first symbol on M1.
  access.activate_plan(hc3);
  ASSERT_EQ(window.chart_panels().size(), 3u);
  EXPECT_EQ(window.chart_panels()[0]->symbol(), "EURUSD");
  EXPECT_EQ(window.chart_panels()[0]->timeframe(), "H1");
  EXPECT_EQ(window.chart_panels()[1]->symbol(), "XAUUSD");
  EXPECT_EQ(window.chart_panels()[1]->timeframe(), "M1");
  EXPECT_EQ(chart_symbol(1), "EURUSD");
  // The default chosen for the empty slot 2 is written to the store as well, not just shown.
  EXPECT_EQ(chart_symbol(3), "XAUUSD");
  EXPECT_EQ(window.chart_panels()[2]->chart_id(), 3);
}

TEST_F(MainWindowWorkspaceTest, SingleWorkspaceAndUnknownPlans) {
  MainWindow::Options options = quiet();
  std::vector<std::string> seen_at_creation;
  CandleStore* s = store.get();
  // Runs as a panel is about to be created and keeps the state stored at that moment, so the
  // comparison shows the order of the writes and not just their final values.
  options.before_workspace_panel = [&, s](int) {
    seen_at_creation = {s->get_state("mode"), s->get_state("single_symbol"), s->get_state("single_tf")};
  };
  MainWindow window(*store, options);
  MainWindowWorkspaceAccess access(window);
  // No plans stored: the single workspace on the first symbol.
  EXPECT_EQ(access.mode(), "single");
  EXPECT_EQ((seen_at_creation), (std::vector<std::string>{"single", "XAUUSD", "M1"}));

  // Lower case on purpose: both the stored state and the panel must carry the upper-case form.
  access.activate_single("eurusd", "h4");
  EXPECT_EQ((seen_at_creation), (std::vector<std::string>{"single", "EURUSD", "H4"}))
      << "written before the panel";
  ASSERT_EQ(window.chart_panels().size(), 1u);
  ChartPanel* panel = window.chart_panels()[0];
  EXPECT_EQ(panel->symbol(), "EURUSD");
  EXPECT_FALSE(splitter(window, "vantrelWorkspaceSplitterRoot")) << "no splitter in the single workspace";

  // No plan has this id. The placeholder gets its text, but the mode and the very same panel
  // object stay, so nothing was rebuilt.
  access.activate_plan(999);
  EXPECT_EQ(access.placeholder_text(), "No plans.");
  EXPECT_TRUE(access.placeholder_visible());
  EXPECT_EQ(access.mode(), "single");
  ASSERT_EQ(window.chart_panels().size(), 1u);
  EXPECT_EQ(window.chart_panels()[0], panel) << "the workspace stays";
  EXPECT_FALSE(access.overlay() && access.overlay()->isVisible());

  // A restart restores the single workspace as stored.
  MainWindow again(*store, quiet());
  ASSERT_EQ(again.chart_panels().size(), 1u);
  EXPECT_EQ(again.chart_panels()[0]->symbol(), "EURUSD");
  EXPECT_EQ(again.chart_panels()[0]->timeframe(), "H4");
}

TEST_F(MainWindowWorkspaceTest, DelayedJobsKeepToTheirOwnPanel) {
  MainWindow window(*store, quiet());
  MainWindowWorkspaceAccess access(window);
  const Json old_job = access.job_for(0);
  // Zero stands for no recorded identity, and such a job matches in the table below, so the
  // refusals there need a real id.
  EXPECT_NE(old_job.at("panel_id"), 0);
  EXPECT_TRUE(access.job_matches(old_job, 0));
  access.queue_body_attach(0);  // fires after the rebuild below
  access.activate_single("GBPUSD", "M5");
  ChartPanel* fresh = window.chart_panels().at(0);
  // Runs the event loop long enough for the queued attach to fire against the rebuilt workspace.
  QTest::qWait(20);
  EXPECT_FALSE(fresh->has_chart_body()) << "the old job left the new slot-0 panel alone";

  // Keeps the old panel's id but takes the current generation, so only the check of the panel's
  // identity can refuse it.
  Json same_generation = old_job;
  same_generation["workspace_generation"] = access.generation();
  struct Case {
    const char* name;
    Json job;
    int slot;
    bool matches;
  };
  const Case cases[] = {
      {"older generation", old_job, 0, false},
      {"another panel object", same_generation, 0, false},
      {"its own panel", access.job_for(0), 0, true},
      {"no identity recorded", {{"workspace_generation", 0}, {"panel_id", 0}}, 0, true},
      {"no panel at the slot", access.job_for(0), 3, false},
      {"not a mapping", Json::array(), 0, false},
      {"unreadable", {{"workspace_generation", "x"}}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(access.job_matches(c.job, c.slot), c.matches) << c.name;

  // A job of the current workspace attaches its panel's chart body once
  // the window is up.
  window.chart_lifecycle().arm_startup_chart_init();
  access.queue_body_attach(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fresh->has_chart_body(); }, 2000));
}

TEST_F(MainWindowWorkspaceTest, TheOverlayStaysWhileAnotherOwnerHoldsIt) {
  const qint64 hc2 = plan("Two", "HC2");
  MainWindow::Options options = quiet();
  bool fail = false;
  // Captures the flag by reference, so setting it later reaches the hook the window already holds.
  // Slot 0 is let through, so the failure comes in the middle of a build.
  options.before_workspace_panel = [&](int slot) {
    if (fail && slot == 1) throw std::runtime_error("panel refused");
  };
  MainWindow window(*store, options);
  MainWindowWorkspaceAccess access(window);
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(access.overlay());
  EXPECT_FALSE(access.overlay()->isVisible());
  EXPECT_EQ(access.overlay()->objectName(), "kelmPlanLoadingOverlay");

  // Taken before the plan switch, so two owners hold the overlay during the switch. The plan's
  // release must leave the account's message up, and only the account's own release hides it.
  access.show_loading("trade_account:demo", "Connecting account ...");
  access.activate_plan(hc2);
  EXPECT_TRUE(access.overlay()->isVisible()) << "released kelm_plan, the account still holds it";
  EXPECT_EQ(access.overlay_text(), "Connecting account ...");
  access.hide_loading("trade_account:demo");
  EXPECT_FALSE(access.overlay()->isVisible());

  fail = true;
  // The exception must not leave this call, as that would end the test as failed before the
  // overlay is checked.
  access.activate_plan(hc2);
  EXPECT_FALSE(access.overlay()->isVisible()) << "a failing panel creation leaves no overlay";
}

TEST_F(MainWindowWorkspaceTest, ChartSizesPerPlanLayout) {
  const qint64 hc3 = plan("Three", "HC3");
  MainWindow window(*store, quiet());
  MainWindowWorkspaceAccess access(window);
  window.resize(1260, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QToolButton* reset = window.menus().workspace_layout_reset_btn();
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->objectName(), "workspaceLayoutResetBtn");
  EXPECT_TRUE(reset->isEnabled());
  QTest::qWait(200);  // both restore passes ran

  QSplitter* root = splitter(window, "vantrelWorkspaceSplitterRoot");
  ASSERT_TRUE(root);
  const QList<int> equal = root->sizes();
  const int total = equal[0] + equal[1] + equal[2];
  // The last size takes the rounding remainder, so the three add up to the total: 1001 gives 500,
  // 250 and 251. The splitter then has nothing to redistribute and the sizes can be compared
  // exactly.
  const QList<int> dragged = {total / 2, total / 4, total - total / 2 - total / 4};
  root->setSizes(dragged);
  // setSizes() does not emit this signal, so the test sends it as a drag of the first handle
  // would; it is what makes the save pending.
  emit root->splitterMoved(dragged[0], 1);
  EXPECT_TRUE(access.save_pending());
  // Switching within 450 ms still stores the sizes.
  access.activate_single("XAUUSD", "M1");
  const std::string key = "plan:" + std::to_string(hc3);
  // Kept in a variable because item below refers into it.
  Json stored = layouts();
  ASSERT_TRUE(stored.contains(key)) << stored.dump();
  const Json& item = stored.at(key).at("items").at(0);
  EXPECT_EQ(item.at("id"), "vantrelWorkspaceSplitterRoot");
  EXPECT_EQ(item.at("orientation"), "h");
  EXPECT_EQ(item.at("count"), 3);
  EXPECT_EQ(item.at("sizes"), (Json{dragged[0], dragged[1], dragged[2]}));

  // The single workspace stores nothing and cannot reset.
  EXPECT_FALSE(reset->isEnabled());
  // Even a direct request to save must write no entry in single mode.
  window.workspace().save_current_workspace_splitter_state();
  EXPECT_FALSE(layouts().contains("single"));

  // Restored next time, and the restore schedules no save.
  access.activate_plan(hc3);
  root = splitter(window, "vantrelWorkspaceSplitterRoot");
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->sizes() == dragged; }, 2000)) << root->sizes().size();
  // Shorter than the 450 ms save delay, so a save started by a late restore pass would still show
  // as pending.
  QTest::qWait(200);
  EXPECT_FALSE(access.save_pending());

  // Reset: equal sizes, the entry dropped, the notice, no save.
  access.reset_sizes();
  const QList<int> after_reset = root->sizes();
  // A width that does not divide evenly leaves the panes a pixel apart.
  EXPECT_LE(std::abs(after_reset[0] - after_reset[2]), 1);
  EXPECT_FALSE(layouts().contains(key));
  EXPECT_EQ(window.statusBar()->currentMessage(), "Current plan chart sizes reset.");
  EXPECT_FALSE(access.save_pending());

  // Stored for HC3, then the plan becomes HC2: the item no longer fits.
  root->setSizes(dragged);
  window.workspace().save_current_workspace_splitter_state();
  ASSERT_TRUE(layouts().contains(key));
  // The plan keeps its id and so its layout key, which leaves an entry for three panes to meet a
  // splitter of two.
  ASSERT_TRUE(store->update_plan(hc3, "Three", "HC2"));
  access.activate_plan(hc3);
  root = splitter(window, "vantrelWorkspaceSplitterRoot");
  QTest::qWait(200);
  ASSERT_EQ(root->count(), 2);
  EXPECT_LE(std::abs(root->sizes()[0] - root->sizes()[1]), 1) << "the HC3 sizes are ignored";
  window.close();
}

// A user's pick on a shown window: the old workspace goes at once, the new
// one's slots are laid out at once and its panels come a turn each.
TEST_F(MainWindowWorkspaceTest, APickOnAShownWindowBuildsThePanelsInTurns) {
  // Stored first, so the window starts on it with a root splitter, whose disappearance is checked
  // after the pick.
  const qint64 two = plan("Two", "HC2");
  const qint64 grid = plan("Eight", "GRID4X2", {{5, "EURUSD"}});
  MainWindow window(*store, quiet());
  MainWindowWorkspaceAccess access(window);
  window.resize(1400, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QComboBox* chooser = window.menus().plan_combo();
  const int eight = chooser->findText(QStringLiteral("Eight"));
  const int pair = chooser->findText(QStringLiteral("Two"));
  ASSERT_GE(eight, 0);
  ASSERT_GE(pair, 0);
  const auto built = [&](std::size_t count) {
    return QTest::qWaitFor([&] { return window.chart_panels().size() == count; }, 3000);
  };
  // Looks the rows up at each call, since every rebuild makes new ones; both are null while a plan
  // without a grid is open.
  const auto rows = [&] {
    return std::vector<QSplitter*>{splitter(window, "vantrelWorkspaceSplitterRow0"),
                                   splitter(window, "vantrelWorkspaceSplitterRow1")};
  };

  // Changing the index stands for the user's pick. No event loop runs between here and the count
  // of panels below, so that count shows what the pick did at once.
  chooser->setCurrentIndex(eight);
  EXPECT_EQ(access.mode(), "plan");
  EXPECT_FALSE(splitter(window, "vantrelWorkspaceSplitterRoot")) << "the old workspace went at once";
  for (QSplitter* row : rows()) {
    ASSERT_TRUE(row);
    EXPECT_EQ(row->count(), 4) << "every slot has its place at once";
  }
  EXPECT_LT(window.chart_panels().size(), 8u) << "the panels come later";
  ASSERT_TRUE(built(8));
  for (int r = 0; r < 2; ++r) {
    // Panels are numbered row by row: row 1, column 1 is 1 * 4 + 1 = 5, the slot saved with
    // EURUSD. Each place must hold the panel itself.
    QSplitter* row = rows()[static_cast<std::size_t>(r)];
    ASSERT_EQ(row->count(), 4) << "no slot is left to its placeholder";
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(row->widget(c), window.chart_panels()[static_cast<std::size_t>(r * 4 + c)]) << r << "," << c;
  }
  EXPECT_EQ(window.chart_panels()[5]->symbol(), "EURUSD");
  EXPECT_EQ(window.chart_panels()[5]->timeframe(), "H1");

  // Sizes dragged and stored come back once the last panel is in.
  QTest::qWait(200);
  QSplitter* row0 = rows()[0];
  const QList<int> equal = row0->sizes();
  const int total = equal[0] + equal[1] + equal[2] + equal[3];
  // The remainder goes to the last pane: 1000 gives 500, 166, 166 and 168, which add up again.
  const QList<int> dragged = {total / 2, total / 6, total / 6, total - total / 2 - 2 * (total / 6)};
  row0->setSizes(dragged);
  window.workspace().save_current_workspace_splitter_state();
  chooser->setCurrentIndex(pair);
  ASSERT_TRUE(built(2));
  chooser->setCurrentIndex(eight);
  ASSERT_TRUE(built(8));
  row0 = rows()[0];
  ASSERT_TRUE(QTest::qWaitFor([&] { return row0->sizes() == dragged; }, 2000)) << row0->sizes().size();

  // A pick while a build is under way: the rest of that build is dropped.
  chooser->setCurrentIndex(pair);
  chooser->setCurrentIndex(eight);
  // The three picks follow each other without a turn of the event loop, so the build of eight is
  // still unfinished when the last pick replaces it.
  chooser->setCurrentIndex(pair);
  ASSERT_TRUE(built(2));
  // Leaves time for a leftover step of the dropped build to run; the count must still be 2
  // afterwards.
  QTest::qWait(100);
  EXPECT_EQ(window.chart_panels().size(), 2u);
  EXPECT_FALSE(rows()[0]);
  ASSERT_TRUE(splitter(window, "vantrelWorkspaceSplitterRoot"));
  EXPECT_EQ(splitter(window, "vantrelWorkspaceSplitterRoot")->count(), 2);
  EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(two));
  (void)grid;
  window.close();
}

}  // namespace workspace_activation_test
}  // namespace vantrel
