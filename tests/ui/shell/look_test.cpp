// The window's look: display scaling of its own widgets and the display
// dialog flow, theme application, and the performance tuning record with
// the adaptive governor.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

#include <QMainWindow>
#include "application/workspace/controller.h"
#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "core/display_settings.h"
#include "core/general_settings.h"
#include "core/performance_governor.h"
#include "core/settings.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/display_settings_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/docks.h"
#include "ui/shell/perf.h"
#include "ui/shell/scaling.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/theme.h"

namespace vantrel {

namespace look_test {

// Builds window options with the collaborators switched off. An omitted profile stays a null Json,
// which the tuning tests use as the "no profile" case. The governor is not held back by this flag:
// a window built this way still starts it from the event loop shortly after construction.
MainWindow::Options quiet(Json profile = Json()) {
  MainWindow::Options options;
  options.start_collaborators = false;
  options.runtime_profile = std::move(profile);
  return options;
}

// The corner row, the bandwidth label and a menu, as the menu family builds them.
struct Corner {
  // None of these pointers owns its widget. The widgets are parented to the window or to its
  // corner row, so a Corner may only be used while the window it was built for is alive.
  QWidget* corner;
  QLabel* label;
  QToolButton* reply;
  QToolButton* manage;
  QToolButton* live_trades;
  QToolButton* symbol_list;
  QComboBox* plan;
  QComboBox* symbol;
  QLabel* pipe;
  QLabel* speed;
};

// The parent must already have a layout, because it is dereferenced without a check; build_corner
// therefore creates the QHBoxLayout before the first call. The layout position given here is only
// provisional.
QToolButton* button_in(QWidget* parent) {
  auto* button = new QToolButton(parent);
  parent->layout()->addWidget(button);
  return button;
}

// Builds the row by hand and registers it with the window's ShellWidgets, which is how scaling and
// theming reach these widgets. Registration itself changes no size or icon, so a test must call
// set_scales or apply a theme before checking them. Call it once per window, after construction.
Corner build_corner(MainWindow& window) {
  ShellWidgets& w = window.shell_widgets();
  // Guarantees at least one top-level menu, so that a loop over _iter_top_menus has a stylesheet
  // to check.
  window.menuBar()->addMenu(QStringLiteral("Setting"))->addAction(QStringLiteral("Display Settings"));
  Corner c{};
  c.corner = new QWidget(&window);
  new QHBoxLayout(c.corner);
  c.label = new QLabel(QStringLiteral("reply plan"), c.corner);
  c.reply = button_in(c.corner);
  c.manage = button_in(c.corner);
  c.live_trades = button_in(c.corner);
  c.symbol_list = button_in(c.corner);
  c.plan = new QComboBox(c.corner);
  c.symbol = new QComboBox(c.corner);
  c.symbol->setEditable(true);
  c.pipe = new QLabel(QStringLiteral("|"), c.corner);
  // The four tool buttons are already in the layout from button_in. Qt moves a widget that is
  // added to its layout again, so this list alone decides the left-to-right order and nothing
  // appears twice.
  for (QWidget* widget : std::initializer_list<QWidget*>{c.label, c.reply, c.pipe, c.plan, c.manage, c.symbol,
                                                         c.live_trades, c.symbol_list})
    c.corner->layout()->addWidget(widget);
  window.menuBar()->setCornerWidget(c.corner);
  c.speed = new QLabel(QStringLiteral("-/-"), &window);
  // The bandwidth label is a child of the window and sits in the status bar, not in the corner
  // row, and it follows bandwidthLabelScale rather than topBarScale.
  c.speed->setObjectName(QStringLiteral("statusBandwidthLabel"));
  window.statusBar()->addPermanentWidget(c.speed);
  w.corner = c.corner;
  w.reply_plan_label = c.label;
  w.reply_btn = c.reply;
  w.manage_btn = c.manage;
  w.live_trades_btn = c.live_trades;
  w.symbol_list_btn = c.symbol_list;
  w.plan_combo = c.plan;
  w.single_symbol_combo = c.symbol;
  w.reply_pipe = c.pipe;
  w.status_speed = c.speed;
  return c;
}

// Saves first and applies second, as a confirmed dialog would. The settings object is a whole
// record and not a change to the previous one: a scale left out goes back to its default, so a
// test that wants two scales must pass both in one call.
void set_scales(MainWindow& window, const Json& scales) {
  window.display_scaling()._save_display_settings(scales);
  window.display_scaling().apply_five_steps();
}

using LookTest = test::TempStoreTest;

TEST_F(LookTest, HeaderSizesFollowTheTopBarScale) {
  struct Case {
    double scale;
    int row, button, pad_v, pad_h, left, plan_min, plan_max, symbol_min, symbol_max, icon, live_icon;
  };
  // At 1.25 the row is 26 * 1.25 = 32.5, which gives 32, while the left margin is 6 * 1.25 = 7.5,
  // which gives 8, because halves go to the even neighbour. At 0.3 the lower bounds decide: 7.8
  // for the row becomes 21. At 1.4 the live-trades icon would be 24 * 1.4 = 33.6 and stops at its
  // upper bound of 32.
  const Case cases[] = {
      {1.0, 26, 34, 4, 10, 6, 210, 290, 77, 110, 20, 24},
      {1.25, 32, 42, 5, 12, 8, 262, 362, 96, 138, 25, 30},
      {0.3, 21, 28, 2, 7, 3, 157, 217, 57, 82, 12, 12},
      {1.4, 36, 48, 6, 14, 8, 294, 406, 108, 154, 28, 32},
  };
  MainWindow window(*store, quiet());
  const Corner c = build_corner(window);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scale);
    set_scales(window, Json{{"topBarScale", k.scale}});
    EXPECT_EQ(c.manage->size(), QSize(k.button, k.row));
    EXPECT_EQ(c.live_trades->iconSize(), QSize(k.live_icon, k.live_icon));
    EXPECT_EQ(c.symbol_list->iconSize(), QSize(k.icon, k.icon));
    EXPECT_EQ(c.reply->height(), k.row);
    const QString padding = QStringLiteral("padding: %1px %2px;").arg(k.pad_v).arg(k.pad_h);
    EXPECT_TRUE(window.menuBar()->styleSheet().contains(padding))
        << window.menuBar()->styleSheet().toStdString();
    for (QMenu* menu : window.display_scaling()._iter_top_menus())
      EXPECT_TRUE(menu->styleSheet().contains(padding));
    EXPECT_EQ(c.corner->layout()->contentsMargins().left(), k.left);
    EXPECT_EQ(c.plan->minimumWidth(), k.plan_min);
    EXPECT_EQ(c.plan->maximumWidth(), k.plan_max);
    EXPECT_EQ(c.symbol->minimumWidth(), k.symbol_min);
    EXPECT_EQ(c.symbol->maximumWidth(), k.symbol_max);
    EXPECT_EQ(c.plan->height(), k.row);
    // The bar keeps two pixels more than the row, unless its own scaled height is larger. In these
    // cases the row decides: at 1.0 it is max(28, 24) = 28, and at 0.3 it is max(23, 20) = 23.
    EXPECT_EQ(window.menuBar()->minimumHeight(),
              std::max(k.row + 2, window.display_scaling()._scaled_header_px(24, 20, 42)));
  }
}

// The corner row at three top-bar scales in both themes; with
// VANTREL_SCREENSHOT_DIR set the grabs are kept there as PNG files.
TEST_F(LookTest, CornerRowGrabsAtThreeScalesInBothThemes) {
  MainWindow window(*store, quiet());
  const Corner c = build_corner(window);
  c.plan->addItem(QStringLiteral("Plan 1: four charts"));
  c.symbol->addItem(QStringLiteral("XAUUSD"));
  window.resize(1280, 720);
  window.show();
  const QString dir = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  // Light first: the window came up dark before the corner was registered.
  for (const char* mode : {"light", "dark"}) {
    window.theme_family().apply_theme(mode);
    // Reset for each theme, because the heights must grow strictly from 0.3 to 1.4 within one
    // theme and then start again from the smallest.
    int previous_height = 0;
    for (double scale : {0.3, 1.0, 1.4}) {
      set_scales(window, Json{{"topBarScale", scale}});
      // Lets pending layout and polish events run before the grab, so the image shows the new
      // scale instead of the geometry of the previous one.
      QCoreApplication::processEvents();
      const QImage grab = window.grab(QRect(0, 0, 1280, 80)).toImage();
      ASSERT_FALSE(grab.isNull());
      EXPECT_GT(window.menuBar()->minimumHeight(), previous_height) << mode << " " << scale;
      previous_height = window.menuBar()->minimumHeight();
      // The folder has to exist already, since saving an image does not create one. The scale is
      // printed in its short form, so 1.0 in the light theme gives corner_light_1.png and 0.3
      // gives corner_light_0.3.png.
      if (!dir.isEmpty())
        grab.save(QStringLiteral("%1/corner_%2_%3.png").arg(dir, QString::fromUtf8(mode)).arg(scale));
    }
  }
}

TEST_F(LookTest, PixelRuleRoundsHalvesToEvenAndClamps) {
  struct Case {
    double scale, base;
    int lo, hi, expected;
  };
  // The order is multiply, round, then clamp. 1.25 * 10 = 12.5 goes down to 12 and 1.25 * 6 = 7.5
  // goes up to 8, both to the even side, where ordinary half-up rounding would give 13 for the
  // first. 0.3 * 26 = 7.8 is lifted to the lower bound 21. A scale that is not a number leaves the
  // base of 26 unchanged.
  const Case cases[] = {{1.25, 10, 7, 16, 12},
                        {1.25, 6, 3, 10, 8},
                        {1.25, 2, 0, 8, 2},
                        {1.5, 2, 0, 8, 3},
                        {0.3, 26, 21, 38, 21},
                        {1.4, 170, 120, 260, 238},
                        {std::nan(""), 26, 21, 38, 26}};
  for (const Case& k : cases)
    EXPECT_EQ(WindowScaling::_scaled_for_scale(k.scale, k.base, k.lo, k.hi), k.expected)
        << k.scale << " " << k.base;
}

// Counts the panel's tool buttons whose maximum size is exactly side by side pixels. The maximum
// size is set directly and does not wait for a layout pass, so the count also works on a panel
// that was never shown. Each comparison adds 0 or 1.
int header_buttons_of_side(ChartPanel* panel, int side) {
  int n = 0;
  for (QToolButton* b : panel->findChildren<QToolButton*>()) n += b->maximumSize() == QSize(side, side);
  return n;
}

TEST_F(LookTest, ChartPanelsFollowTheChartScalesThroughOtherChanges) {
  MainWindow window(*store, quiet());
  ChartPanel* panel = window.chart_panels().at(0);
  ASSERT_GT(header_buttons_of_side(panel, 28), 0);
  // The header button side is 28 * 1.5 = 42 at the raised scale. Step two changes another scale
  // and must keep 42. Step three leaves chartHeaderScale out, which means the default, so the
  // buttons return to 28. Step four checks that a further top-bar change does not bring 42 back.
  const Json steps[] = {Json{{"chartHeaderScale", 1.5}},
                        Json{{"chartHeaderScale", 1.5}, {"topBarScale", 0.5}}, Json{{"topBarScale", 0.5}},
                        Json{{"topBarScale", 1.2}}};
  const int expected_side[] = {42, 42, 28, 28};
  for (int i = 0; i < 4; ++i) {
    window.display_scaling().preview_display_settings(steps[i]);
    EXPECT_GT(header_buttons_of_side(panel, expected_side[i]), 0) << i;
    if (expected_side[i] == 28) { EXPECT_EQ(header_buttons_of_side(panel, 42), 0) << i; }
  }
}

struct Docked {
  QDockWidget* dock;
  QLabel* label;
  QTableWidget* table;
  QListWidget* list;
  QTreeWidget* tree;
  QToolButton* icon_button;
};

// Builds a bottom dock holding one widget of each kind that content scaling treats in its own way.
// The base values are fixed here where the platform could differ: a 9 point font and a 16 pixel
// icon, so the expected sizes do not depend on the desktop's default font.
Docked build_dock(MainWindow& window) {
  Docked d{};
  d.dock = new QDockWidget(QStringLiteral("Live Trades"), &window);
  auto* content = new QWidget(d.dock);
  auto* layout = new QHBoxLayout(content);
  d.label = new QLabel(QStringLiteral("Profit"), content);
  QFont font = d.label->font();
  font.setPointSizeF(9.0);
  d.label->setFont(font);
  d.table = new QTableWidget(3, 2, content);
  d.list = new QListWidget(content);
  d.list->addItems({"a", "b"});
  d.tree = new QTreeWidget(content);
  // The row under test is a child of a top-level item, so scaling has to walk down the tree and
  // not only over its top level.
  auto* top = new QTreeWidgetItem(d.tree, QStringList{"top"});
  new QTreeWidgetItem(top, QStringList{"child"});
  d.icon_button = new QToolButton(content);
  d.icon_button->setIcon(QIcon(QPixmap(16, 16)));
  d.icon_button->setIconSize(QSize(16, 16));
  for (QWidget* w : std::initializer_list<QWidget*>{d.label, d.table, d.list, d.tree, d.icon_button})
    layout->addWidget(w);
  d.dock->setWidget(content);
  window.addDockWidget(Qt::BottomDockWidgetArea, d.dock);
  return d;
}

TEST_F(LookTest, DockContentScalesFromTheRecordedBase) {
  MainWindow window(*store, quiet());
  const Docked d = build_dock(window);
  // A hidden dialog of the window counts as a content root.
  auto* dialog = new QDialog(&window);
  auto* dialog_label = new QLabel(QStringLiteral("x"), dialog);
  QFont font = dialog_label->font();
  font.setPointSizeF(9.0);
  dialog_label->setFont(font);

  struct Case {
    double scale, point_size;
    int row, spacing, min_section, default_section, indent, icon;
  };
  // The order matters: sizes must come from the recorded base and not from the current ones. After
  // 0.5 the font stands at its lower bound of 7 points; scaling that by 1.5 would give 10.5, while
  // the base gives 9 * 1.5 = 13.5. The last case, 1.0, proves the original values come back.
  // Halves go to even here too: 82 * 1.25 = 102.5 gives 102.
  const Case cases[] = {{0.5, 7.0, 18, 1, 20, 52, 12, 10},
                        {1.5, 13.5, 36, 3, 42, 123, 27, 24},
                        {1.25, 11.25, 30, 2, 35, 102, 22, 20},
                        {1.0, 9.0, 24, 2, 28, 82, 18, 16}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scale);
    set_scales(window, Json{{"dockContentScale", k.scale}});
    EXPECT_DOUBLE_EQ(d.label->font().pointSizeF(), k.point_size);
    EXPECT_DOUBLE_EQ(dialog_label->font().pointSizeF(), k.point_size);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(d.table->rowHeight(r), k.row);
    EXPECT_EQ(d.table->verticalHeader()->defaultSectionSize(), k.row);
    EXPECT_EQ(d.table->horizontalHeader()->minimumSectionSize(), k.min_section);
    EXPECT_EQ(d.table->horizontalHeader()->defaultSectionSize(), k.default_section);
    EXPECT_EQ(d.list->spacing(), k.spacing);
    EXPECT_EQ(d.list->item(1)->sizeHint(), QSize(1, k.row));
    EXPECT_EQ(d.tree->indentation(), k.indent);
    // A tree row is never lower than its text needs, which the smallest scale's row may be.
    if (k.scale >= 1.0) {
      EXPECT_EQ(d.tree->topLevelItem(0)->child(0)->sizeHint(0), QSize(1, k.row));
    } else {
      EXPECT_GE(d.tree->topLevelItem(0)->child(0)->sizeHint(0).height(), k.row);
    }
    EXPECT_EQ(d.icon_button->iconSize(), QSize(k.icon, k.icon));
  }
}

// Configuring a dock does not scale its content at once but leaves that to the event loop. The 9
// points checked straight after the call and the 13.5 reached while waiting pin down both halves
// of that. Code that needs final sizes must let events run first.
TEST_F(LookTest, ADockConfiguredLaterTakesTheContentScaleOnTheNextTurn) {
  MainWindow window(*store, quiet());
  set_scales(window, Json{{"dockContentScale", 1.5}});
  auto* dock = new QDockWidget(QStringLiteral("Pendings"), &window);
  auto* label = new QLabel(QStringLiteral("Price"), dock);
  QFont font = label->font();
  font.setPointSizeF(9.0);
  label->setFont(font);
  dock->setWidget(label);
  window.docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
  EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 9.0);
  // Comparing doubles with == is exact here, because 9 * 1.5 = 13.5 has no rounding error in
  // binary. The wait runs the event loop, without which the deferred scaling could not happen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->font().pointSizeF() == 13.5; }, 2000));
}

TEST_F(LookTest, BandwidthLabelAndStatusBarFollowTheirScale) {
  MainWindow window(*store, quiet());
  const Corner c = build_corner(window);
  struct Case {
    double scale;
    int padding, width, height, bar;
  };
  // At 1.5 the bases 4, 44, 16 and 18 give 6, 66, 24 and 27. At 0.3 the lower bounds decide
  // instead: 44 * 0.3 = 13.2 becomes 34, and the bar's 5.4 becomes 16. The status bar is checked
  // for actual and minimum height, as both have to follow.
  for (const Case& k : {Case{1.5, 6, 66, 24, 27}, Case{1.0, 4, 44, 16, 18}, Case{0.3, 2, 34, 14, 16}}) {
    SCOPED_TRACE(k.scale);
    set_scales(window, Json{{"bandwidthLabelScale", k.scale}});
    EXPECT_TRUE(c.speed->styleSheet().contains(QStringLiteral("padding: 0px %1px;").arg(k.padding)));
    EXPECT_EQ(c.speed->minimumWidth(), k.width);
    EXPECT_EQ(c.speed->minimumHeight(), k.height);
    EXPECT_EQ(window.statusBar()->height(), k.bar);
    EXPECT_EQ(window.statusBar()->minimumHeight(), k.bar);
  }
}

// A display dialog that runs a script instead of waiting for the user.
class ScriptedDisplayDialog : public DisplaySettingsDialog {
 public:
  // The base class receives only the parent. The settings and UI scale are kept in this class, and
  // the overridden getters hand them back, so the caller reads whatever the script left there. The
  // arguments are copied because the script uses their callbacks later, from exec.
  ScriptedDisplayDialog(const DisplaySettingsDialogArgs& args,
                        std::function<int(ScriptedDisplayDialog&)> script)
      : DisplaySettingsDialog(args.parent),
        args(args),
        settings(args.settings),
        ui_scale(args.ui_scale_factor),
        script_(std::move(script)) {
    // A label with a known 9 point font, by which a test can tell whether a preview has wrongly
    // reached into the dialog that triggered it.
    auto* label = new QLabel(QStringLiteral("own"), this);
    QFont font = label->font();
    font.setPointSizeF(9.0);
    label->setFont(font);
    own_label = label;
  }
  // Runs the script synchronously and returns its result as the dialog code. No event loop is
  // entered, so a test that triggers the menu action continues only after the whole dialog flow
  // has finished.
  int exec() override { return script_(*this); }
  Json get_settings() const override { return settings; }
  double get_ui_scale_factor() const override { return ui_scale; }
  // Normalises before storing, so that get_settings and the preview callback see the same complete
  // record even when the script passes a single scale.
  void preview(const Json& s) {
    settings = display_settings::normalize_display_settings(s);
    args.preview(settings);
  }

  DisplaySettingsDialogArgs args;
  Json settings;
  double ui_scale;
  QLabel* own_label = nullptr;

 private:
  std::function<int(ScriptedDisplayDialog&)> script_;
};

// Cancelling has to undo the live previews without touching the stored settings, while presets
// changed during the dialog are kept, because they are saved at the moment they change and not on
// acceptance.
TEST_F(LookTest, CancelAfterPreviewsRestoresEveryWidgetAndKeepsSavedPresets) {
  MainWindow window(*store, quiet());
  const Corner c = build_corner(window);
  const Docked d = build_dock(window);
  set_scales(window, Json{{"topBarScale", 1.0}});
  const Json before = window.display_scaling().display_settings();
  const std::string stored_before = store->get_state(display_settings::STATE_KEY_DISPLAY_SETTINGS, "");
  int asked = 0;
  // The comma operator counts the question and then answers no. After a rejected dialog the count
  // must still be zero.
  window.display_scaling().set_restart_question([&] { return ++asked, false; });
  ScriptedDisplayDialog* seen = nullptr;
  window.display_scaling().set_dialog_factory([&](const DisplaySettingsDialogArgs& args) {
    auto* dialog = new ScriptedDisplayDialog(args, [&](ScriptedDisplayDialog& self) {
      self.preview(Json{{"topBarScale", 0.3}, {"dockContentScale", 1.5}});
      EXPECT_EQ(c.manage->size(), QSize(28, 21));
      EXPECT_DOUBLE_EQ(d.label->font().pointSizeF(), 13.5);
      // The dialog itself is never rescaled.
      EXPECT_DOUBLE_EQ(self.own_label->font().pointSizeF(), 9.0);
      // A second, different preview makes sure the cancel returns to the state before the dialog
      // opened, not to the preview before the last one. It also changes the bandwidth label, which
      // the first preview left at its default.
      self.preview(Json{{"topBarScale", 1.4}, {"dockContentScale", 0.5}, {"bandwidthLabelScale", 1.5}});
      self.args.presets_changed(Json::array({Json{{"name", "Big"}, {"settings", self.settings}}}));
      return static_cast<int>(QDialog::Rejected);
    });
    seen = dialog;
    return dialog;
  });
  window.menus().action(CommandId::DisplaySettings)->trigger();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(window.display_scaling().display_settings(), before);
  // These are the sizes at scale 1.0: 34 by 26 for the button, 9 points, a 24 pixel row and a 44
  // pixel label. They show that the widgets were rescaled back, and not only the settings record.
  EXPECT_EQ(c.manage->size(), QSize(34, 26));
  EXPECT_DOUBLE_EQ(d.label->font().pointSizeF(), 9.0);
  EXPECT_EQ(d.table->rowHeight(0), 24);
  EXPECT_EQ(c.speed->minimumWidth(), 44);
  EXPECT_EQ(store->get_state(display_settings::STATE_KEY_DISPLAY_SETTINGS, ""), stored_before);
  const Json presets = display_settings::load_display_custom_presets(*store);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0]["name"], "Big");
  EXPECT_EQ(window.display_scaling().display_custom_presets(), presets);
  EXPECT_EQ(asked, 0);
}

TEST_F(LookTest, SavingAsksToRestartOnlyWhenTheUiScaleChanged) {
  struct Case {
    double ui_scale;
    bool answer;
    int asked, restarts;
  };
  // From a stored factor of 1.0, a change of 0.01 asks and one of 0.004 does not. In the last case
  // the user declines: the question is counted but no restart follows. The other display settings
  // are saved and applied in all four cases.
  for (const Case& k :
       {Case{1.01, true, 1, 1}, Case{1.0, true, 0, 0}, Case{1.004, true, 0, 0}, Case{1.2, false, 1, 0}}) {
    SCOPED_TRACE(k.ui_scale);
    // Set again on each pass, so that every case is compared with 1.0 whatever the pass before it
    // stored.
    settings::set_ui_scale_factor(Json(1.0));
    MainWindow window(*store, quiet());
    const Corner c = build_corner(window);
    int asked = 0;
    int restarts = 0;
    // The window's own restart, its launch and quit taken out.
    window.settings().set_launcher([&](const QString&, const QStringList&) { return ++restarts, true; });
    window.settings().set_quit([] {});
    window.display_scaling().set_restart_question([&] { return ++asked, k.answer; });
    window.display_scaling().set_dialog_factory([&](const DisplaySettingsDialogArgs& args) {
      return new ScriptedDisplayDialog(args, [&](ScriptedDisplayDialog& self) {
        self.preview(Json{{"topBarScale", 1.4}});
        self.ui_scale = k.ui_scale;
        return static_cast<int>(QDialog::Accepted);
      });
    });
    window.menus().action(CommandId::DisplaySettings)->trigger();
    EXPECT_EQ(asked, k.asked);
    EXPECT_EQ(restarts, k.restarts);
    EXPECT_DOUBLE_EQ(display_settings::load_display_settings(*store)["topBarScale"].get<double>(), 1.4);
    EXPECT_EQ(c.manage->size(), QSize(48, 36));
  }
}

// ---- theme

void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

const QByteArray RED_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>";

TEST_F(LookTest, ThemeModeTextIsNormalised) {
  MainWindow window(*store, quiet());
  // Surrounding spaces and letter case are ignored, and whatever is not "light" after that counts
  // as dark, including empty text and unknown names.
  const std::pair<const char*, const char*> cases[] = {
      {"Light ", "light"}, {"", "dark"}, {"blue", "dark"}, {" LIGHT", "light"}, {"dark", "dark"}};
  for (const auto& [text, mode] : cases) {
    window.theme_family().apply_theme(text);
    EXPECT_EQ(window.theme_family().last_main_theme_applied().value_or(""), mode) << text;
    EXPECT_EQ(theming::application_theme_is_light(), std::string(mode) == "light") << text;
  }
}

TEST_F(LookTest, TogglesStoreTheModeAndApplyInFull) {
  MainWindow window(*store, quiet());
  ASSERT_EQ(window.theme_family().mode(), "dark");
  const int first = window.theme_family().full_applications();
  const char* expected[] = {"light", "dark", "light"};
  // The toggle's checked state means dark. The window starts dark, so the first pass flips this to
  // false and expects light.
  bool checked = true;
  for (int i = 0; i < 3; ++i) {
    checked = !checked;
    window.theme_family()._on_theme_toggled(checked);
    EXPECT_EQ(settings::load_settings()["theme"], expected[i]);
    // One toggle must cost exactly one full application; a second one caused by a side effect of
    // storing the mode would show up here.
    EXPECT_EQ(window.theme_family().full_applications(), first + i + 1);
  }
  EXPECT_EQ(settings::get_theme_mode(), "light");
}

// The edge tabs are restyled by a theme toggle and by the dock-tabs scale.
TEST_F(LookTest, EdgeTabsFollowTheToggleAndTheDockTabsScale) {
  MainWindow window(*store, quiet());
  QTabBar* left = window.docks().left_edge_tabbar();
  QTabBar* bottom = window.docks().bottom_edge_tabbar();
  ASSERT_NE(left, nullptr);
  ASSERT_NE(bottom, nullptr);
  window.theme_family()._on_theme_toggled(false);
  EXPECT_EQ(left->styleSheet(), edge_tab_stylesheet(edge_tab_metrics(1.0), "light", true));
  EXPECT_EQ(bottom->styleSheet(), edge_tab_stylesheet(edge_tab_metrics(1.0), "light", false));
  // Rescaling must keep the light theme, and the toggle after it must keep the 1.5 scale: the
  // stylesheet is built from both values, so either path could lose the other's. The last argument
  // is true for the left bar and false for the bottom one.
  set_scales(window, Json{{"dockTabsScale", 1.5}});
  EXPECT_EQ(left->styleSheet(), edge_tab_stylesheet(edge_tab_metrics(1.5), "light", true));
  window.theme_family()._on_theme_toggled(true);
  EXPECT_EQ(bottom->styleSheet(), edge_tab_stylesheet(edge_tab_metrics(1.5), "dark", false));
  // Guards the comparisons above: if the stylesheet did not depend on the theme, they would pass
  // without any restyling.
  EXPECT_NE(edge_tab_stylesheet(edge_tab_metrics(1.5), "dark", false),
            edge_tab_stylesheet(edge_tab_metrics(1.5), "light", false));
}

// Applying the mode already in force is a cheap catch-up and not a full application. Panels carry
// the theme they were given as a property, and only those without the current one are themed, in
// the order they were added. Repeating the call then finds nothing to do.
TEST_F(LookTest, ARepeatedModeThemesOnlyTheNewPanels) {
  MainWindow window(*store, quiet());
  ASSERT_EQ(window.chart_panels().size(), 1u);
  const int full = window.theme_family().full_applications();
  ChartPanel* second = MainWindowTestAccess::add_panel(window);
  ChartPanel* third = MainWindowTestAccess::add_panel(window);
  // An invalid property means the panel has not been themed yet, which is what the catch-up looks
  // for.
  EXPECT_FALSE(second->property(PANEL_APPLIED_THEME_PROPERTY).isValid());
  window.theme_family().apply_theme(window.theme_family().mode());
  EXPECT_EQ(window.theme_family().last_caught_up_panels(), (std::vector<ChartPanel*>{second, third}));
  EXPECT_EQ(window.theme_family().full_applications(), full);
  for (ChartPanel* panel : window.chart_panels())
    EXPECT_EQ(panel->property(PANEL_APPLIED_THEME_PROPERTY).toString(), "dark");
  EXPECT_EQ(second->view()->look().theme(), "dark");
  window.theme_family().apply_theme("dark");
  EXPECT_TRUE(window.theme_family().last_caught_up_panels().empty());
}

// Samples the middle of a 16 pixel rendering. The test icon is a plain red square, so one pixel is
// enough to recognise it.
QColor centre_of(const QIcon& icon) {
  return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

TEST_F(LookTest, CornerIconsComeFromTheDataFolderFirst) {
  const QString icons = config::data_dir() + "/icons/";
  write_file(icons + "kelm_gold.svg", RED_SVG);
  // Empty on purpose: the shortcut icons are chosen by existence alone, so this file wins over the
  // PNG name that follows it in the list and leaves the button with a null pixmap.
  write_file(icons + "live_trades.svg", QByteArray());
  MainWindow window(*store, quiet());
  const Corner c = build_corner(window);
  window.theme_family().apply_theme("light");
  EXPECT_EQ(centre_of(c.manage->icon()), QColor(Qt::red));
  // Existence is enough for the shortcut icons: the empty file is taken.
  EXPECT_EQ(WindowTheme::find_existing_icon({"live_trades.svg", "live_trades.png"}).value_or(""),
            icons + "live_trades.svg");
  EXPECT_TRUE(c.live_trades->icon().pixmap(24, 24).isNull());
  EXPECT_EQ(c.reply->text(), "backtest");
  EXPECT_FALSE(c.reply->icon().isNull());
  // An empty kelm.svg is skipped by the asset look-up, in either mode.
  write_file(icons + "kelm.svg", QByteArray());
  // Goes through dark first, because applying light again straight away would be a repeated mode
  // and would not reload the icons.
  window.theme_family().apply_theme("dark");
  window.theme_family().apply_theme("light");
  EXPECT_EQ(centre_of(c.manage->icon()), QColor(Qt::red));
  EXPECT_EQ(c.manage->iconSize(), QSize(18, 18));
}

// ---- performance tuning

Json profile(const char* name, int update, int feed, int fps, double save, int overlay, bool weak) {
  return Json{{"name", name},
              {"update_flush_ms", update},
              {"feed_flush_ms", feed},
              {"crosshair_sync_fps", fps},
              {"viewstate_save_interval_s", save},
              {"overlay_redraw_fps", overlay},
              {"weak_cpu", weak}};
}

const std::map<std::string, Json>& profiles() {
  static const std::map<std::string, Json> table = {
      {"ultra_low_cpu", profile("ultra_low_cpu", 650, 66, 18, 25.0, 24, true)},
      {"gpu_assisted_weak_cpu", profile("gpu_assisted_weak_cpu", 320, 50, 24, 14.0, 40, true)},
      {"compatibility_cpu", profile("compatibility_cpu", 500, 50, 24, 20.0, 36, true)},
      {"balanced", profile("balanced", 500, 33, 20, 10.0, 45, false)},
      {"performance", profile("performance", 300, 25, 30, 6.0, 60, false)},
  };
  return table;
}

void expect_tuning(const Json& t, int update, int feed, int fps, double save, int overlay) {
  EXPECT_EQ(t["update_flush_ms"].get<int>(), update);
  EXPECT_EQ(t["feed_flush_ms"].get<int>(), feed);
  EXPECT_EQ(t["crosshair_sync_fps"].get<int>(), fps);
  EXPECT_DOUBLE_EQ(t["viewstate_save_interval_s"].get<double>(), save);
  EXPECT_EQ(t["overlay_redraw_fps"].get<int>(), overlay);
}

TEST_F(LookTest, TuningByProfileWithStoredDefaults) {
  struct Case {
    std::string profile;
    int update, feed, fps;
    double save;
    int overlay;
  };
  // The last row, with no profile, shows the stored defaults. For update and save intervals the
  // larger of default and profile wins: 500 against 320 gives 500, and 10 against 14 gives 14. For
  // the crosshair rate the smaller wins: 20 against 30 gives 20. Feed interval and overlay rate
  // come straight from the profile, as with 25 and 60 for "performance".
  const Case cases[] = {
      {"ultra_low_cpu", 650, 66, 18, 25.0, 24},     {"gpu_assisted_weak_cpu", 500, 50, 20, 14.0, 40},
      {"compatibility_cpu", 500, 50, 20, 20.0, 36}, {"balanced", 500, 33, 20, 10.0, 45},
      {"performance", 500, 25, 20, 10.0, 60},       {"", 500, 50, 20, 10.0, 45}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.profile);
    MainWindow window(*store, quiet(k.profile.empty() ? Json() : profiles().at(k.profile)));
    const Json t = window.perf_tuning()._current_perf_tuning();
    expect_tuning(t, k.update, k.feed, k.fps, k.save, k.overlay);
    EXPECT_EQ(t["chart_default_zoom"], 200);
    EXPECT_EQ(t["time_zone"], "system");
    EXPECT_EQ(t["magnet_mode"], "soft");
    EXPECT_EQ(t["performance_pressure_level"], 0);
  }
}

TEST_F(LookTest, UserSettingsMeetTheProfileAndThePressure) {
  {
    MainWindow window(*store, quiet(profiles().at("balanced")));
    EventLoopPressurePolicy level2;
    level2.level = 2;
    window.perf_tuning()._on_adaptive_performance_tuning(level2.constraints());
    const Json t = window.perf_tuning()._current_perf_tuning();
    // Pressure level 2 only slows things down from the balanced profile: the intervals rise from
    // 500 to 700, 33 to 75 and 10 to 24, and the rates drop from 20 to 18 and 45 to 30.
    expect_tuning(t, 700, 75, 18, 24.0, 30);
    EXPECT_EQ(t["performance_pressure_level"], 2);
  }
  (void)general_settings::set_crosshair_sync_fps(*store, Json(120));
  {
    MainWindow window(*store, quiet(profiles().at("performance")));
    // The user asks for 120 but the profile allows 30, and the lower rate wins. The store is
    // shared by the blocks, so this setting is still there in the next one.
    EXPECT_EQ(window.perf_tuning()._current_perf_tuning()["crosshair_sync_fps"], 30);
  }
  (void)general_settings::set_update_flush_ms(*store, Json(1000));
  {
    MainWindow window(*store, quiet(profiles().at("balanced")));
    const Json t = window.perf_tuning()._current_perf_tuning();
    // A user interval slower than the profile's 500 is kept. The feed interval is back at 33,
    // since pressure belongs to a window's tuning and this is a new window.
    EXPECT_EQ(t["update_flush_ms"], 1000);
    EXPECT_EQ(t["feed_flush_ms"], 33);
  }
}

TEST_F(LookTest, TheRecordReachesEveryPanelView) {
  (void)general_settings::set_viewstate_save_interval_s(*store, Json(0.2));
  (void)general_settings::set_pan_speed_x(*store, Json(3.0));
  (void)general_settings::set_time_zone(*store, "utc");
  // No profile: nothing raises the stored save interval.
  MainWindow window(*store, quiet());
  MainWindowTestAccess::add_panel(window);
  window.perf_tuning()._apply_perf_tuning_to_all();
  ASSERT_EQ(window.chart_panels().size(), 2u);
  for (ChartPanel* panel : window.chart_panels()) {
    ASSERT_NE(panel->view(), nullptr);
    // The session time context was refreshed with the tuning's zone.
    EXPECT_EQ(panel->sessions_config().value("display_tz", Json("")), "utc");
    // The record holds seconds and the view takes milliseconds, so 0.2 arrives as 200.
    EXPECT_EQ(panel->view()->tuning().view_state_persist_ms, 200);
    EXPECT_DOUBLE_EQ(panel->view()->tuning().pan_speed_x, 3.0);
    EXPECT_EQ(panel->view()->tuning().update_flush_ms, 500);
    EXPECT_EQ(panel->view()->tuning().overlay_redraw_fps, 45);
    EXPECT_EQ(panel->view()->look().time_zone_id().toLower(), "utc");
  }
}

// A report is compared with the one in force before anything is applied. Level 0 and an empty
// report both mean no pressure, which is the starting state, so neither counts; level 1 counts
// once and its repetition does not. This keeps periodic reports from reconfiguring the panels
// again and again.
TEST_F(LookTest, GovernorReportsReapplyOnlyWhenTheyChange) {
  MainWindow window(*store, quiet(profiles().at("balanced")));
  MainWindowTestAccess::attach_bodies(window);
  ChartPerfTuning& perf = window.perf_tuning();
  const int start = perf.applications();
  perf._on_adaptive_performance_tuning(Json{{"pressure_level", 0}});
  perf._on_adaptive_performance_tuning(Json::object());
  EXPECT_EQ(perf.applications(), start);
  EventLoopPressurePolicy level1;
  level1.level = 1;
  perf._on_adaptive_performance_tuning(level1.constraints());
  EXPECT_EQ(perf.applications(), start + 1);
  perf._on_adaptive_performance_tuning(level1.constraints());
  EXPECT_EQ(perf.applications(), start + 1);
  EXPECT_EQ(window.chart_panels()[0]->view()->tuning().update_flush_ms, 500);
}

TEST_F(LookTest, GovernorStartsOnceUnlessTheProfileSwitchesItOff) {
  // The off switch accepts a boolean or text, and text is read without regard to case or
  // surrounding spaces. Even an explicit start must then create no governor.
  for (const Json& off : {Json("Off"), Json(" no "), Json(false), Json("0"), Json("FALSE")}) {
    Json p = profiles().at("balanced");
    p["adaptive_governor"] = off;
    MainWindow window(*store, quiet(p));
    window.perf_tuning()._start_adaptive_performance_governor();
    EXPECT_EQ(window.perf_tuning().adaptive_perf_governor(), nullptr) << off.dump();
  }
  Json p = profiles().at("ultra_low_cpu");
  // Below the permitted minimum: the governor is expected to run at 250 ms instead.
  p["adaptive_governor_interval_ms"] = 100;
  MainWindow window(*store, quiet(p));
  // Construction starts it by itself, a little later.
  EXPECT_EQ(window.perf_tuning().adaptive_perf_governor(), nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(window.perf_tuning().adaptive_perf_governor() != nullptr, 10000);
  AdaptivePerformanceGovernor* governor = window.perf_tuning().adaptive_perf_governor();
  EXPECT_TRUE(governor->is_running());
  EXPECT_EQ(governor->interval_ms(), 250);
  // Starting again must keep the running governor. The pointer is compared, so a replacement with
  // the same settings would fail as well.
  window.perf_tuning()._start_adaptive_performance_governor();
  EXPECT_EQ(window.perf_tuning().adaptive_perf_governor(), governor);
}

// The theme and scaling alone on a plain frame: what they ask of the other
// features goes out in the window's order, once per full application, and
// the sidebars' listener already reads the mode just applied.
class ThemeAlone : public test::TempStoreTest {};

TEST_F(ThemeAlone, HooksRunInOrderOncePerModeAndTheSidebarsSeeTheAppliedMode) {
  QMainWindow frame;
  ShellWidgets widgets;
  std::vector<ChartPanel*> panels;
  std::vector<std::string> steps;
  std::unique_ptr<WindowTheme> theme;
  // Theme and scaling need each other. The theme takes the scaling in its constructor, so the
  // scaling is built first and receives the theme through set_theme, which has to happen before a
  // mode is applied.
  WindowScaling scaling(
      WindowScaling::Dependencies{.window = frame, .store = *store, .widgets = widgets, .panels = panels});
  theme = std::make_unique<WindowTheme>(
      WindowTheme::Dependencies{.window = frame, .widgets = widgets, .scaling = scaling, .panels = panels});
  scaling.set_theme(*theme);
  // The name is captured by value because the parameter is gone by the time the signal fires; the
  // list is captured by reference so that all the listeners write into the same record.
  const auto step = [&](const char* name) { return [&steps, name] { steps.push_back(name); }; };
  QObject::connect(&scaling, &WindowScaling::header_rescaled, step("plan combo"));
  QObject::connect(&scaling, &WindowScaling::dock_tabs_rescaled, step("dock tabs"));
  QObject::connect(&scaling, &WindowScaling::sidebar_rows_rescaled, step("sidebar rows"));
  QObject::connect(&scaling, &WindowScaling::trade_tables_rescaled, step("trade tables"));
  QObject::connect(theme.get(), &WindowTheme::docks_restyle_requested, step("docks"));
  QObject::connect(theme.get(), &WindowTheme::chart_panel_settings_requested, step("chart panel settings"));
  // Reads the mode when the signal arrives, not when it is connected. The entry "sidebars light"
  // therefore proves that the new mode was in place before the listeners were told.
  QObject::connect(theme.get(), &WindowTheme::sidebars_refresh_requested,
                   [&] { steps.push_back("sidebars " + sidebar_theme_mode(*theme).toStdString()); });
  theme->apply_theme("light");
  EXPECT_EQ(frame.property("_theme").toString(), "light");
  // The theme's own requests come first, then the four rescaling signals, and the sidebars last,
  // so that they refresh on top of finished styles and sizes.
  EXPECT_EQ(steps, (std::vector<std::string>{"docks", "chart panel settings", "plan combo", "dock tabs",
                                             "sidebar rows", "trade tables", "sidebars light"}));
  steps.clear();
  // Differs from the applied mode only in case and a trailing space, so it must count as a
  // repetition and send out nothing.
  theme->apply_theme("Light ");
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(theme->full_applications(), 1);
  theme->_on_theme_toggled(true);
  EXPECT_EQ(steps.back(), "sidebars dark");
  EXPECT_EQ(theme->full_applications(), 2);
  EXPECT_EQ(settings::get_theme_mode(), "dark");
}

}  // namespace look_test
}  // namespace vantrel
