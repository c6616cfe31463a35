// The window's replay: the "Replay" button arms every chart through the
// coordinator, whose checks show the window's checking dialog and whose
// failures and change questions run the replay dialogs on the window; while
// the coordinator declines, a chart's own replay drives every other chart to
// its time, and stopping it puts them all back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "application/chart_loading/ports.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_controls.h"
#include "core/general_settings.h"
#include "platform/plot/plot_widget.h"
#include "support/bar_fixtures.h"
#include "support/contrast_meter.h"
#include "support/main_window_test_access.h"
#include "support/modal_answerer.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_widgets.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/replay/chart_replay_coordinator.h"
#include "ui/replay/replay_dialogs.h"
#include "ui/replay/replay_feature.h"
#include "ui/shell/theme.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace replay_feature_test {

constexpr qint64 kStart = 1'700'000'040;  // 2023-11-14 22:14:00 UTC
constexpr const char* kStartText = "2023-11-14 22:14:00";

Json minute_bars(int count, qint64 step) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i)
    out.push_back(
        {{"time", kStart + step * i}, {"open", 1.1}, {"high", 1.1005}, {"low", 1.0995}, {"close", 1.1002}});
  return out;
}

class ReplayWindowTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.on_chart_reload = [this](int slot, bool, bool, const std::string& reason) {
      reloads.emplace_back(slot, reason);
    };
    window = std::make_unique<MainWindow>(*store, options);
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    window->resize(1400, 900);
    // Time texts in UTC, whatever the machine's zone.
    (void)general_settings::set_time_zone(*store, "utc");
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  // Panels in slot order with the given timeframes, each with bars of its own length.
  void open_panels(const std::vector<std::pair<const char*, qint64>>& frames) {
    MainWindowTestAccess::attach_bodies(*window);
    std::size_t slot = 0;
    for (const auto& [tf, step] : frames) {
      // The restored workspace's panels come first.
      ChartPanel* panel = slot < window->chart_panels().size() ? window->chart_panels()[slot]
                                                               : MainWindowTestAccess::add_panel(*window);
      ++slot;
      panel->set_selection("XAUUSD", tf);
      panel->view()->set_context("XAUUSD", tf);
      panel->view()->set_candles(charting::parse_candle_payloads(minute_bars(200, step)));
      (void)window->chart_lifecycle().wire_panel_view_signals(panel, static_cast<int>(slot - 1));
    }
    window->show();
    // The window reloads its open charts once after it is shown; that is
    // over before a test starts a replay, or it would ask about it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return std::count_if(reloads.begin(), reloads.end(),
                               [](const auto& r) { return r.second == "reload"; }) >= static_cast<long>(slot);
        },
        10'000));
  }
  ReplayFeature& replay() { return window->replay(); }
  charting::NativeChartView* view(int i) {
    return window->chart_panels()[static_cast<std::size_t>(i)]->view();
  }
  QString status() { return window->statusBar()->currentMessage(); }
  ChartPanel* panel(int i) { return window->chart_panels()[static_cast<std::size_t>(i)]; }
  BetterComboBox* symbol_combo(int i) { return panel(i)->findChild<ChartPanelHeaderBar*>()->symbol_combo(); }
  // The Store holds what each chart needs from well before the start to the
  // views' last bar, under the window's full symbol.
  void store_history(const std::vector<std::pair<const char*, qint64>>& frames, qint64 until) {
    for (const auto& [tf, step] : frames) {
      const qint64 first = kStart - 400 * step;
      const auto bars = test::bar_run(first, int((until - first) / step) + 1, step, 1.1);
      ASSERT_TRUE(store->upsert_bars(MainWindowTestAccess::full_symbol(*window, "XAUUSD"), tf, bars).ok);
    }
  }
  // A left click on the bar with that index of a view in selection mode.
  void click_bar(int i, int bar) {
    charting::NativeChartView* v = view(i);
    const double x = bar * v->bars().bar_step();
    v->replay().update_preview_from_plot_x(x);
    const auto scene = v->scene().scene_pos_for_plot_point(x, 1.1);
    ASSERT_TRUE(scene);
    QTest::mouseClick(v->scene().plot()->viewport(), Qt::LeftButton, {},
                      v->scene().plot()->mapFromScene(*scene));
  }
  bool wait_state(ReplaySessionState wanted) {
    return QTest::qWaitFor([&] { return replay().coordinator().state() == wanted; }, 30'000);
  }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
  std::vector<std::pair<int, std::string>> reloads;
};

TEST_F(ReplayWindowTest, WithoutChartsTheButtonSaysSo) {
  MainWindowTestAccess::clear_panels(*window);
  window->menus().reply_action_btn()->click();
  EXPECT_EQ(status(), "Open a chart first to use replay.");
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::idle);
}

// The preferred chart, then the chart the user last worked in, then the
// lowest timeframe.
TEST_F(ReplayWindowTest, TheMasterIsThePreferredChartThenTheLastUsedElseTheLowestTimeframe) {
  open_panels({{"H1", 3600}, {"M5", 300}, {"M1", 60}, {"M5", 300}});
  struct Case {
    int last_used;
    std::optional<int> preferred;
    int master;
  };
  for (const Case& c : {Case{0, std::nullopt, 0}, Case{3, std::nullopt, 3}, Case{3, 1, 1}, Case{1, 7, 1},
                        Case{1, -1, 1}, Case{9, std::nullopt, 2}, Case{9, 0, 0}, Case{9, 7, 2}}) {
    window->drawings_glue().set_last_interacted_panel_idx(c.last_used);
    EXPECT_EQ(replay()._resolve_replay_master_panel_idx(c.preferred), c.master)
        << c.last_used << " " << (c.preferred ? *c.preferred : -99);
  }
}

TEST_F(ReplayWindowTest, TheButtonArmsEveryChartThroughTheCoordinator) {
  open_panels({{"M5", 300}, {"M1", 60}});
  window->menus().reply_action_btn()->click();
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::armed);
  EXPECT_TRUE(view(0)->replay().state().selecting);
  EXPECT_TRUE(view(1)->replay().state().selecting);
  EXPECT_EQ(status(), "Replay is armed. Click any chart to choose the replay start time.");
  // The single-chart replay is not started.
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  EXPECT_FALSE(replay().replay_active());

  window->menus().reply_action_btn()->click();
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::stopped);
  EXPECT_EQ(status(), "Replay selection cancelled.");
  EXPECT_FALSE(view(0)->replay().state().selecting);
  EXPECT_FALSE(view(1)->replay().state().selecting);
}

TEST_F(ReplayWindowTest, TheMastersReplayDrivesTheOtherChartsAndItsStopReleasesThem) {
  open_panels({{"M1", 60}, {"M1", 60}, {"M5", 300}});
  // With the coordinator idle, the first chart that starts its own replay is the master.
  const qint64 start = kStart + 60 * 120;
  view(0)->replay().start_at_time(start);
  ASSERT_EQ(replay().replay_master_panel_idx(), 0);
  ASSERT_TRUE(replay().replay_active());
  for (int i : {1, 2}) {
    EXPECT_TRUE(view(i)->replay().active()) << i;
    EXPECT_FALSE(view(i)->replay().controls() && view(i)->replay().controls()->isVisible()) << i;
  }
  EXPECT_EQ(view(1)->replay().cursor_time(), start);

  // A follower's own event moves nobody.
  replay().on_chart_replay_event(1, "XAUUSD", "M1", "tick", start + 600);
  EXPECT_EQ(view(1)->replay().cursor_time(), start);

  replay().on_chart_replay_event(0, "XAUUSD", "M1", " TICK ", start + 60);
  EXPECT_EQ(view(1)->replay().cursor_time(), start + 60);

  view(0)->replay().stop();
  EXPECT_FALSE(replay().replay_active());
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  for (int i : {1, 2}) EXPECT_FALSE(view(i)->replay().active()) << i;
}

TEST_F(ReplayWindowTest, AnIdleOrArmedCoordinatorLetsChartsChangeWithoutAsking) {
  open_panels({{"M1", 60}});
  test::ModalAnswerer<ReplayParticipantChangeDialog> user(
      [](ReplayParticipantChangeDialog& box) { box.reject(); });
  EXPECT_TRUE(window->replay().confirm_chart_context_change(
      0, "Reloading chart data will stop the active replay. Continue?"));
  EXPECT_FALSE(replay().coordinator().handle_replay_event(0, "started", kStart));
  EXPECT_TRUE(replay().coordinator().start_requested(0));
  EXPECT_TRUE(window->replay().confirm_chart_context_change(
      0, "Reloading chart data will stop the active replay. Continue?"));
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::armed);
  EXPECT_EQ(user.runs, 0);
}

TEST_F(ReplayWindowTest, TheChangeQuestionRunsOnTheWindowAndAnswersYesOnlyForYes) {
  struct Case {
    const char* message;
    const char* asked;
    bool press_yes;
    bool answer;
  };
  for (const Case& c : {Case{"  ", "Changing this chart may affect replay.", true, true},
                        Case{"Switch?", "Switch?", false, false}}) {
    QString informative;
    QWidget* parent = nullptr;
    QString key;
    test::ModalAnswerer<ReplayParticipantChangeDialog> user([&](ReplayParticipantChangeDialog& box) {
      informative = box.informativeText();
      parent = box.parentWidget();
      key = box.theme_key();
      if (c.press_yes) {
        box.button(QMessageBox::Yes)->click();
      } else {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &box, Qt::Key_Return);
      }
    });
    EXPECT_EQ(replay()._chart_replay_confirm_context_change(c.message), c.answer) << c.message;
    EXPECT_EQ(user.runs, 1);
    EXPECT_EQ(informative, c.asked);
    EXPECT_EQ(parent, window.get());
    EXPECT_EQ(key.toStdString(), window->theme_family().mode());
  }
  EXPECT_TRUE(prompts->asked.empty());
}

chart_replay::ReplayFailure failure(const std::string& symbol, qint64 first, qint64 last,
                                    const std::string& reason = "missing bars") {
  chart_replay::ReplayFailure f;
  f.participant.symbol = symbol;
  f.participant.timeframe = "M1";
  f.reason = reason;
  f.start_time = kStart;
  f.local_first_time = first;
  f.local_last_time = last;
  return f;
}

TEST_F(ReplayWindowTest, TheFailureDialogListsUpToEightChartsAndOffersTheEarliestCommonStart) {
  struct Case {
    const char* name;
    std::vector<chart_replay::ReplayFailure> failures;
    qint64 earliest;
    std::string body;
    std::vector<QString> buttons;
  };
  std::vector<chart_replay::ReplayFailure> ten;
  std::string ten_body = std::string("Selected start: ") + kStartText;
  for (int i = 0; i < 10; ++i) {
    ten.push_back(failure("S" + std::to_string(i), kStart, kStart + 60));
    if (i < 8)
      ten_body +=
          "\nS" + std::to_string(i) + " M1: missing bars. Local: " + kStartText + " -> 2023-11-14 22:15:00";
  }
  ten_body += "\n... and 2 more chart(s).";
  const QString earliest_button = "Start from earliest available point";
  const std::vector<Case> cases = {
      {"ten", ten, 0, ten_body, {"Close"}},
      {"local times",
       {failure("XAUUSD", 0, 0, ""), failure("EURUSD", 0, kStart)},
       kStart + 60,
       std::string("Selected start: ") + kStartText + "\nXAUUSD M1: missing data. Local: no local data" +
           "\nEURUSD M1: missing bars. Local: - -> " + kStartText +
           "\n\nEarliest common start: 2023-11-14 22:15:00",
       {earliest_button, "Close"}},
      {"earliest only",
       {},
       kStart,
       std::string("\nEarliest common start: ") + kStartText,
       {earliest_button, "Close"}},
      {"nothing", {}, 0, "Replay data is not available for all charts.", {"Close"}},
  };
  for (const Case& c : cases) {
    chart_replay::ReplayAvailabilityResult result;
    result.failures = c.failures;
    result.earliest_common_start = c.earliest;
    QString title, body;
    std::vector<QString> buttons;
    QWidget* parent = nullptr;
    test::ModalAnswerer<ReplayFailureDialog> user([&](ReplayFailureDialog& dialog) {
      title = dialog.title_label()->text();
      body = dialog.body_label()->text();
      parent = dialog.parentWidget();
      for (QAbstractButton* b : dialog.findChild<QDialogButtonBox*>()->buttons())
        buttons.push_back(b->text());
      if (dialog.earliest_button())
        dialog.earliest_button()->click();
      else
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    const std::string choice = replay()._chart_replay_show_failure(result);
    EXPECT_EQ(user.runs, 1) << c.name;
    EXPECT_EQ(title, "Replay cannot start from this point") << c.name;
    EXPECT_EQ(body.toStdString(), c.body) << c.name;
    EXPECT_EQ(buttons, c.buttons) << c.name;
    EXPECT_EQ(parent, window.get()) << c.name;
    EXPECT_EQ(choice, c.earliest > 0 ? "earliest" : "close") << c.name;
  }
}

TEST_F(ReplayWindowTest, TheCheckingDialogIsMadeOnDemandReusedRestyledAndDeletedOnHide) {
  window->show();
  ASSERT_EQ(replay().checking_dialog(), nullptr);
  // Progress first: the dialog opens with the fetch message.
  replay()._chart_replay_set_checking_progress(40, "");
  QPointer<ReplayCheckingDialog> dialog = replay().checking_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->parentWidget(), window.get());
  EXPECT_EQ(window->shell_widgets().chart_replay_checking_dialog.data(), dialog.data());
  EXPECT_EQ(dialog->message_label()->text(), "Fetching replay data...");
  EXPECT_EQ(dialog->progress_bar()->maximum(), 100);
  EXPECT_EQ(dialog->progress_bar()->value(), 40);

  // Shown again: the same dialog, its message replaced and its bar busy.
  replay()._chart_replay_show_checking("Loading XAUUSD M1");
  EXPECT_EQ(replay().checking_dialog(), dialog.data());
  EXPECT_EQ(dialog->message_label()->text(), "Loading XAUUSD M1");
  EXPECT_EQ(dialog->progress_bar()->maximum(), 0);
  replay()._chart_replay_show_checking();
  EXPECT_TRUE(dialog->message_label()->isHidden());

  // The theme toggle restyles it while it is open.
  const QString before = dialog->theme_key();
  window->menus().theme_switch()->toggle();
  EXPECT_NE(dialog->theme_key(), before);
  EXPECT_EQ(dialog->theme_key().toStdString(), window->theme_family().mode());

  replay()._chart_replay_hide_checking();
  EXPECT_EQ(replay().checking_dialog(), nullptr);
  EXPECT_FALSE(window->shell_widgets().chart_replay_checking_dialog);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5'000));
  replay()._chart_replay_hide_checking();  // nothing held: nothing happens
}

// The whole road on the window: the button arms all three charts, a click
// picks the start, the checking dialog shows while the Store (keyed by the
// window's full symbols) is checked, and in the ready session a symbol
// change asks first; No puts the previous symbol back, Yes stops the replay.
TEST_F(ReplayWindowTest, AReadySessionAsksBeforeAChartChangesAndNoKeepsTheChart) {
  open_panels({{"M1", 60}, {"M1", 60}, {"M5", 300}});
  for (int i = 0; i < 3; ++i) panel(i)->set_symbols({"XAUUSD", "EURUSD"});
  // Both up to the M5 view's last bar, so every chart reaches the horizon.
  store_history({{"M1", 60}, {"M5", 300}}, kStart + 199 * 300);
  test::ModalAnswerer<ReplayFailureDialog> failures([](ReplayFailureDialog& dialog) {
    ADD_FAILURE() << dialog.body_label()->text().toStdString();
    dialog.reject();
  });

  window->menus().reply_action_btn()->click();
  ASSERT_EQ(replay().coordinator().state(), ReplaySessionState::armed);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(view(i)->replay().state().selecting) << i;

  bool checking_seen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { checking_seen |= replay().checking_dialog() != nullptr; });
  watch.start(1);
  click_bar(0, 120);
  checking_seen |= replay().checking_dialog() != nullptr;
  ASSERT_TRUE(wait_state(ReplaySessionState::ready));
  watch.stop();
  EXPECT_TRUE(checking_seen);
  EXPECT_EQ(replay().checking_dialog(), nullptr);
  EXPECT_EQ(replay().coordinator().start_time(), kStart + 120 * 60);
  EXPECT_EQ(replay().coordinator().participants().front().full_symbol,
            MainWindowTestAccess::full_symbol(*window, "XAUUSD"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(view(i)->replay().active()) << i;

  // The session's events are the coordinator's: a chart's tick moves no other chart.
  const qint64 cursor = replay().coordinator().current_time();
  replay().on_chart_replay_event(0, "XAUUSD", "M1", "tick", cursor + 600);
  EXPECT_EQ(view(1)->replay().cursor_time(), cursor);
  EXPECT_TRUE(replay().replay_active());
  EXPECT_EQ(replay().replay_master_panel_idx(), 0);

  int asked = 0;
  bool answer_yes = false;
  test::ModalAnswerer<ReplayParticipantChangeDialog> user([&](ReplayParticipantChangeDialog& box) {
    ++asked;
    box.button(answer_yes ? QMessageBox::Yes : QMessageBox::No)->click();
  });
  symbol_combo(1)->setCurrentIndex(symbol_combo(1)->findText("EURUSD"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(panel(1)->symbol(), "XAUUSD");
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::ready);
  EXPECT_TRUE(view(1)->replay().active());

  answer_yes = true;
  symbol_combo(1)->setCurrentIndex(symbol_combo(1)->findText("EURUSD"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(panel(1)->symbol(), "EURUSD");
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::stopped);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(view(i)->replay().active()) << i;
  EXPECT_EQ(failures.runs, 0);
}

// With no symbol on any chart the coordinator declines: the chart last
// worked in replays alone and drives the others, panel 0 among them.
TEST_F(ReplayWindowTest, WithoutSymbolsTheMasterChartReplaysAloneAndDrivesTheOthers) {
  open_panels({{"H1", 3600}, {"M1", 60}, {"M5", 300}});
  for (int i = 0; i < 3; ++i) symbol_combo(i)->clear();
  ASSERT_EQ(panel(0)->symbol(), "");
  window->drawings_glue().set_last_interacted_panel_idx(1);  // the user last worked in the M1 chart

  window->menus().reply_action_btn()->click();
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::idle);
  EXPECT_EQ(replay().replay_master_panel_idx(), 1);
  EXPECT_TRUE(view(1)->replay().state().selecting);
  EXPECT_FALSE(view(0)->replay().state().selecting);
  EXPECT_FALSE(view(2)->replay().state().selecting);
  EXPECT_EQ(status(), "Replay selection is ready on  M1. Move the vertical line and click to start.");

  // The user's click starts the master's own replay, which starts the others.
  click_bar(1, 125);
  const qint64 start = kStart + 125 * 60;
  ASSERT_TRUE(replay().replay_active());
  EXPECT_TRUE(view(1)->replay().active());
  for (int i : {0, 2}) {
    EXPECT_TRUE(view(i)->replay().active()) << i;
    EXPECT_FALSE(view(i)->replay().controls() && view(i)->replay().controls()->isVisible()) << i;
  }
  EXPECT_EQ(view(2)->replay().cursor_time(), start);

  // The master's own step moves the followers.
  ASSERT_TRUE(view(1)->replay().controls());
  QToolButton* next = view(1)->replay().controls()->button(QStringLiteral("▶"));
  ASSERT_NE(next, nullptr);
  for (int step = 0; step < 5; ++step) next->click();
  EXPECT_EQ(view(1)->replay().cursor_time(), start + 300);
  EXPECT_EQ(view(2)->replay().cursor_time(), start + 300);
  EXPECT_EQ(view(0)->replay().cursor_time(), start + 300);

  ASSERT_NE(view(1)->replay().controls()->button(QStringLiteral("Close")), nullptr);
  view(1)->replay().controls()->button(QStringLiteral("Close"))->click();
  EXPECT_FALSE(replay().replay_active());
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(view(i)->replay().active()) << i;
}

// The bar is dark in both themes; its title and its date read on it at
// 4.5:1 after the user switches the theme either way.
TEST_F(ReplayWindowTest, TheBarsTitleAndDateReadInBothThemes) {
  open_panels({{"M1", 60}});
  symbol_combo(0)->clear();
  window->menus().reply_action_btn()->click();
  click_bar(0, 125);
  ASSERT_TRUE(replay().replay_active());
  charting::ReplayControls* bar = view(0)->replay().controls();
  ASSERT_TRUE(bar && bar->isVisible());
  ASSERT_FALSE(bar->status_text().isEmpty());
  ThemeToggle* toggle = window->menus().theme_switch();
  for (const bool dark : {false, true}) {
    if (toggle->isChecked() != dark) QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(toggle->isChecked(), dark);
    for (QLabel* label : bar->findChildren<QLabel*>()) {
      const test::ContrastFinding found = test::ContrastMeter::text_of(label, label->text());
      EXPECT_GE(found.ratio, test::TEXT_CONTRAST)
          << (dark ? "dark" : "light") << ": \"" << label->text().toStdString() << "\" "
          << found.ink.name().toStdString() << " on " << found.background.name().toStdString();
    }
  }
}

// The feature built alone, as the window builds it but without one: a real
// store, chart panels with views, chart loading's own rules and a plain
// widget under its dialogs. What it tells the user goes out as signals; the
// charts' own replay events come in through its slot.
class ReplayFeatureAloneTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    (void)general_settings::set_time_zone(*store, "utc");
    frame.resize(1200, 800);
    drawings = std::make_unique<DrawingsGlue>(DrawingsGlue::Dependencies{
        .store = *store, .panels = panels, .engine_mode = "db", .account = account});
    feature = std::make_unique<ReplayFeature>(
        ReplayFeature::Dependencies{panels, host, *store, nullptr, nullptr, &frame, &theme, drawings.get()});
    QObject::connect(feature.get(), &ReplayFeature::status_message,
                     [this](const QString& text, int ms) { messages.emplace_back(text, ms); });
  }
  void TearDown() override {
    feature.reset();
    drawings.reset();
    for (ChartPanel* panel : panels) delete panel;
    panels.clear();
    test::TempStoreTest::TearDown();
  }
  // A panel in the next slot with bars of its timeframe; its view's replay
  // events reach the feature as the window routes them.
  ChartPanel* add_panel(const char* timeframe, qint64 step) {
    auto* panel = new ChartPanel({"XAUUSD"}, {}, &frame);
    EXPECT_TRUE(panel->ensure_chart_body());
    panel->set_selection("XAUUSD", timeframe);
    panel->view()->set_context("XAUUSD", timeframe);
    panel->view()->set_candles(charting::parse_candle_payloads(minute_bars(200, step)));
    const int slot = static_cast<int>(panels.size());
    QObject::connect(
        panel->view()->chart_bridge(), &charting::NativeChartBridge::replay_event, feature.get(),
        [this, slot](const QString& symbol, const QString& tf, const QString& event, qint64 time) {
          feature->on_chart_replay_event(slot, symbol.toStdString(), tf.toStdString(), event.toStdString(),
                                         time);
        });
    panels.push_back(panel);
    return panel;
  }
  charting::NativeChartView* view(int i) { return panels[static_cast<std::size_t>(i)]->view(); }
  QString last_message() const { return messages.empty() ? QString() : messages.back().first; }

  // The window's theme mode, as a test switches it.
  struct Theme final : ThemeModeSource {
    const std::string& mode() const override { return value; }
    std::string value = "light";
  };
  // No positions monitor: no account.
  struct NoAccount final : MonitoredTradeAccount {
    Result<std::string> monitor_account_key() override { return Failure{"no account"}; }
  };

  QWidget frame;
  std::vector<ChartPanel*> panels;
  chart_loading::ChartLoadingHost host;
  Theme theme;
  NoAccount account;
  // The chart last used is the drawings', as in the window.
  std::unique_ptr<DrawingsGlue> drawings;
  std::unique_ptr<ReplayFeature> feature;
  std::vector<std::pair<QString, int>> messages;
};

TEST_F(ReplayFeatureAloneTest, TheButtonSpeaksThroughItsSignalAndArmsTheChartsItIsGiven) {
  feature->_on_reply_placeholder_clicked();
  ASSERT_FALSE(messages.empty());
  for (const auto& message : messages)
    EXPECT_EQ(message, (std::pair<QString, int>{"Open a chart first to use replay.", 7000}));

  // The panel list is read at each call, so charts opened later take part.
  add_panel("M5", 300);
  add_panel("M1", 60);
  feature->_on_reply_placeholder_clicked();
  EXPECT_EQ(feature->coordinator().state(), ReplaySessionState::armed);
  EXPECT_TRUE(view(0)->replay().state().selecting);
  EXPECT_TRUE(view(1)->replay().state().selecting);
  EXPECT_EQ(last_message(), "Replay is armed. Click any chart to choose the replay start time.");
  // Nothing runs yet: the charts may change without a question.
  EXPECT_TRUE(feature->confirm_chart_context_change(0, "Switch?"));
  feature->_on_reply_placeholder_clicked();
  EXPECT_EQ(feature->coordinator().state(), ReplaySessionState::stopped);
  EXPECT_FALSE(view(0)->replay().state().selecting);
}

TEST_F(ReplayFeatureAloneTest, WithoutSymbolsTheLastUsedChartReplaysAloneAndDrivesTheOthers) {
  for (const auto& [tf, step] : {std::pair{"H1", 3600}, std::pair{"M1", 60}, std::pair{"M5", 300}}) {
    ChartPanel* panel = add_panel(tf, step);
    panel->findChild<ChartPanelHeaderBar*>()->symbol_combo()->clear();
  }
  drawings->set_last_interacted_panel_idx(1);
  feature->_on_reply_placeholder_clicked();
  EXPECT_EQ(feature->coordinator().state(), ReplaySessionState::idle);
  EXPECT_EQ(feature->replay_master_panel_idx(), 1);
  EXPECT_TRUE(view(1)->replay().state().selecting);
  EXPECT_FALSE(view(0)->replay().state().selecting);
  EXPECT_EQ(last_message(), "Replay selection is ready on  M1. Move the vertical line and click to start.");

  const qint64 start = kStart + 125 * 60;
  view(1)->replay().start_at_time(start);
  ASSERT_TRUE(feature->replay_active());
  for (int i : {0, 2}) EXPECT_TRUE(view(i)->replay().active()) << i;
  EXPECT_EQ(view(2)->replay().cursor_time(), start);
  view(1)->replay().stop();
  EXPECT_FALSE(feature->replay_active());
  EXPECT_EQ(feature->replay_master_panel_idx(), -1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(view(i)->replay().active()) << i;
}

TEST_F(ReplayFeatureAloneTest, TheCheckingDialogIsAnnouncedOverTheGivenWidgetInItsTheme) {
  frame.show();
  QSignalSpy announced(feature.get(), &ReplayFeature::checking_dialog_changed);
  feature->_chart_replay_set_checking_progress(25, "");
  ReplayCheckingDialog* dialog = feature->checking_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(announced.count(), 1);
  EXPECT_EQ(announced.at(0).at(0).value<QWidget*>(), dialog);
  EXPECT_EQ(dialog->parentWidget(), &frame);
  EXPECT_EQ(dialog->theme_key(), "light");
  // Shown again in another theme: the same dialog, restyled, not announced twice.
  theme.value = "dark";
  feature->_chart_replay_show_checking("Loading XAUUSD M1");
  EXPECT_EQ(feature->checking_dialog(), dialog);
  EXPECT_EQ(dialog->theme_key(), "dark");
  EXPECT_EQ(announced.count(), 1);

  QPointer<ReplayCheckingDialog> held(dialog);
  feature->_chart_replay_hide_checking();
  ASSERT_EQ(announced.count(), 2);
  EXPECT_EQ(announced.at(1).at(0).value<QWidget*>(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.isNull(); }, 5'000));
}

}  // namespace replay_feature_test
}  // namespace vantrel
