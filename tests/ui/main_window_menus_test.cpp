/*
 * Drives the main window's menus, corner row and public message bar through their real actions and
 * buttons, with the background collaborators switched off. Feature switches and stored state are
 * written before a window is built, because its bars take their form at construction. Commands are
 * then checked from both ends: whether they are enabled with the right tip, and whether a click or
 * trigger reaches the dialog, store entry or link opener behind it. Fakes and automatic dialog
 * answers stand in for the user, so no test waits on a modal dialog.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <stdexcept>

#include "core/config.h"
#include "core/features.h"
#include "core/settings.h"
#include "support/modal_answerer.h"
#include "support/recording_trade_accounts.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "trading/account_selection.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/common/command_table.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/dialogs/plan_manager_dialog.h"
#include "ui/dialogs/reply_plan_manager_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/shell/status.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace main_window_menus_test {

// Helpers for building windows under a chosen set of features and for finding menu entries by
// their exact text. Tests build the window themselves, after the features are set.
struct MenusFixture : test::TempStoreTest {
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
  // The build edition's features, as a build profile would switch them.
  void set_journal_features(bool journal, bool review) {
    // Written into the test's own home, so no other test's profile is touched.
    const QString path = home_path() + QStringLiteral("/build_profile.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Json{{"features", {{"journal", journal}, {"journal_review", review}}}}.dump().c_str());
    // Closed before the path is handed over, so that the whole text is on disk when the profile is
    // read.
    file.close();
    features::set_build_profile_path(path);
  }
  void TearDown() override {
    // The profile path belongs to the process, not to the fixture. Left in place, it would carry
    // this test's features into the next one.
    features::set_build_profile_path(QString());
    test::TempStoreTest::TearDown();
  }
  static QStringList titles(QMenuBar* bar) {
    QStringList out;
    for (QAction* a : bar->actions()) {
      // Hidden menus are skipped, so the result is what a user would read along the bar.
      if (a->isVisible()) out << a->text();
    }
    return out;
  }
  // Unlike titles(), this finds hidden menus too. It gives null when no title matches, which tests
  // use to see that a menu is absent.
  static QMenu* menu_named(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions()) {
      if (a->text() == title) return a->menu();
    }
    return nullptr;
  }
  // Matches the whole text, and gives null when there is no such entry.
  static QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }
};

TEST_F(MenusFixture, JournalFeaturesDecideTheJournalMenuAndTheRecordingDot) {
  struct Case {
    bool journal, review;
    QStringList bar;
    QStringList journal_entries;
  };
  // These four menus do not depend on the journal features. Journal is appended at the end when at
  // least one of the two is on.
  const QStringList base = {"File", "Storage", "Help", "Setting"};
  const Case cases[] = {
      {false, false, base, {}},
      {false, true, base + QStringList{"Journal"}, {"Review a journal", "Check for new trading day"}},
      {true, false, base + QStringList{"Journal"}, {"Journal Settings"}},
      {true,
       true,
       base + QStringList{"Journal"},
       {"Review a journal", "Check for new trading day", "Journal Settings"}},
  };
  for (const Case& c : cases) {
    // Has to come before the window, whose menus are built with the features in force at that
    // time.
    set_journal_features(c.journal, c.review);
    MainWindow window(*store, quiet());
    const auto label = testing::Message() << "journal " << c.journal << " review " << c.review;
    EXPECT_EQ(titles(window.menuBar()), c.bar) << label;
    QStringList entries;
    // With both features off there is no Journal menu, and the entries stay empty as the first
    // case expects.
    if (QMenu* journal = menu_named(window.menuBar(), "Journal")) {
      // Hidden entries are listed as well, so "Check for new trading day" appears here although it
      // is not visible yet.
      for (QAction* a : journal->actions()) entries << a->text();
    }
    EXPECT_EQ(entries, c.journal_entries) << label;
    QAction* check_day = window.menus().act_ward_haven_check_day();
    // The action exists only with the review feature; without it the accessor gives null.
    EXPECT_EQ(check_day != nullptr, c.review) << label;
    if (check_day) {
      EXPECT_FALSE(check_day->isVisible());
      EXPECT_FALSE(check_day->isEnabled());
    }
    QLabel* dot = window.menus().journal_recording_dot();
    // The dot belongs to recording, so review alone does not bring it: the case {false, true} has
    // a Journal menu but no dot.
    EXPECT_EQ(dot != nullptr, c.journal) << label;
    if (dot) {
      EXPECT_TRUE(dot->isHidden());
      EXPECT_EQ(dot->objectName(), "journalRecordingDot");
      // Index 0 puts the dot before everything else in the corner row.
      EXPECT_EQ(window.menus().corner()->layout()->indexOf(dot), 0);
    }
  }
}

TEST_F(MenusFixture, EveryCommandHasAReceiverAndSaysWhenItCannotRunYet) {
  // Both features are on, so that the journal commands take part in the check as well.
  set_journal_features(true, true);
  MainWindow window(*store, quiet());
  MainWindowMenus& m = window.menus();
  // The start-up check found no command without a receiver.
  EXPECT_TRUE(m.disable_commands_without_receiver().empty());
  // Goes over the whole command table, so a newly added row without a receiver fails here by its
  // text. The shortcut check keeps commands from claiming keys.
  for (const CommandRow& row : command_table()) {
    EXPECT_TRUE(m.has_receiver(row.id)) << row.text;
    EXPECT_TRUE(m.action(row.id)->shortcut().isEmpty()) << row.text;
  }
  // Without their dialogs, docks or orders built, these are disabled and say so.
  const QString tip = QString::fromLatin1(NOT_AVAILABLE_YET_TIP);
  struct Case {
    CommandId id;
    bool enabled;
  };
  // JournalReview is the one command expected to be disabled in this bare window; the others
  // already have something to run.
  const Case cases[] = {
      {CommandId::ExportUserSettings, true}, {CommandId::ImportUserSettings, true},
      {CommandId::Exit, true},               {CommandId::ResetStorageCache, true},
      {CommandId::SelectDataOnly, true},     {CommandId::OpenDemoAccounts, true},
      {CommandId::OpenDaridIzorAccounts, true}, {CommandId::BugReport, true},
      {CommandId::TradeToolsReport, true},   {CommandId::Update, true},
      {CommandId::About, true},              {CommandId::GeneralSettings, true},
      {CommandId::DisplaySettings, true},    {CommandId::Authentication, true},
      {CommandId::ChartPanelSettings, true}, {CommandId::SessionsSettings, true},
      {CommandId::RealServerSettings, true}, {CommandId::DiagnosisSettings, true},
      {CommandId::JournalReview, false},     {CommandId::JournalSettings, true},
      {CommandId::ReplyPlanManager, true},   {CommandId::Replay, true},
      {CommandId::SymbolList, true},         {CommandId::MoneyManagement, true},
      {CommandId::PlanManager, true},        {CommandId::LiveTrades, true},
      {CommandId::TradeHistory, true},
  };
  for (const Case& c : cases) {
    QAction* action = m.action(c.id);
    EXPECT_EQ(action->isEnabled(), c.enabled) << command_row(c.id).text;
    // The tip is checked only on disabled commands, because enabled ones carry texts of their own.
    if (!c.enabled) { EXPECT_EQ(action->toolTip(), tip) << command_row(c.id).text; }
  }
  // The corner buttons follow their commands; the menus show the tips on hover.
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(m.manage_btn()), static_cast<QAbstractButton*>(m.reply_btn())}) {
    // A button that did not follow its command could stay grey, or keep the unavailable tip, while
    // the menu entry works.
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_NE(button->toolTip(), tip) << button->objectName().toStdString();
  }
  EXPECT_EQ(m.reply_btn()->toolTip(), "backtest project");
  for (QToolButton* button : {m.symbol_list_btn(), m.mm_setting_btn(), m.live_trades_btn(), m.trade_history_btn()}) {
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_NE(button->toolTip(), tip) << button->objectName().toStdString();
  }
  EXPECT_EQ(m.symbol_list_btn()->toolTip(), "Symbol List");
  // Qt menus do not show action tooltips by default, so without this the reason for a disabled
  // entry would stay unseen.
  EXPECT_TRUE(menu_named(window.menuBar(), "Setting")->toolTipsVisible());

  // Once the dialogs are built, the entries run the window's own glue.
  auto dialogs = std::make_shared<test::FakeSettingsDialogs>();
  // The dialogs arrive after the menus were built, so an entry has to look them up when triggered,
  // not when created.
  window.set_settings_dialogs(dialogs);
  QAction* general = entry(menu_named(window.menuBar(), "Setting"), "General");
  ASSERT_TRUE(general->isEnabled());
  EXPECT_TRUE(general->toolTip() != tip);
  general->trigger();
  // An object here proves that the dialog was opened and was handed settings to show.
  EXPECT_TRUE(dialogs->shown_general.is_object());
  ASSERT_TRUE(m.bug_report_button()->isEnabled());
  m.bug_report_button()->click();
  EXPECT_EQ(dialogs->bug_reports, 1);
  // The accessor and the Help menu have to share one action, or a change to one would not show in
  // the other.
  EXPECT_EQ(m.act_update(), entry(menu_named(window.menuBar(), "Help"), "Update"));

  // Exit closes the window through its close path.
  window.show();
  entry(menu_named(window.menuBar(), "File"), "Exit")->trigger();
  EXPECT_TRUE(window.background_threads().shut_down());
  // Triggering Exit is enough to take the shown window off the screen.
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MenusFixture, TradeAccountsMenuIsOffTheBarYetTriggers) {
  (void)store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, make_vantrel_demo_key(Json("1001")));
  // Built after the demo account was stored, so that the switch to data only below starts from a
  // different selection.
  MainWindow window(*store, quiet());
  auto accounts = std::make_shared<test::RecordingTradeAccounts>();
  // Installed before any entry is triggered, so that openings are recorded instead of reaching
  // real account dialogs.
  accounts->install(window);
  MainWindowMenus& menus = window.menus();
  QMenu* menu = menus.trade_accounts_menu();
  ASSERT_NE(menu, nullptr);
  // The menu exists and its actions work, but the bar does not offer it.
  EXPECT_FALSE(window.menuBar()->actions().contains(menu->menuAction()));
  EXPECT_TRUE(menus.trade_account_actions().empty());

  QStringList texts;
  // Separators have no text, so a dash stands in for them and their places are checked too.
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texts,
            (QStringList{"Only data from vantrel servers", "-", QString::fromUtf8("Vantrel – Demo Account"),
                         "Vantrel Remote Account (Temporarily Disabled)",
                         "Broker Account (Temporarily Disabled)", "Darid-Izor", "-"}));
  EXPECT_TRUE(menus.act_trade_only_vantrel()->isCheckable());
  EXPECT_EQ(menus.act_trade_only_vantrel()->actionGroup(), menus.trade_accounts_group());
  // In an exclusive group, checking one account unchecks the one before it.
  EXPECT_TRUE(menus.trade_accounts_group()->isExclusive());
  // The dialog is built here, yet the release gate keeps these two closed.
  EXPECT_FALSE(menus.act_trade_remote_manager()->isEnabled());
  EXPECT_FALSE(menus.act_trade_broker_manager()->isEnabled());

  // The real entry selects data only: stored selection, title and check mark.
  window.setWindowTitle(QStringLiteral("1001 / Demo -> Connected"));
  // The title set above names a connected account, so the checks below can see it replaced by the
  // plain application name.
  menus.act_trade_only_vantrel()->trigger();
  // The choice has to agree in four places: the store, the window's own selection, the title and
  // the check mark.
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, ""), VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(window.persisted_trade_account().key, VANTREL_DATA_ONLY_KEY);
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8(config::APP_NAME));
  EXPECT_TRUE(menus.act_trade_only_vantrel()->isChecked());

  // The text contains a dash outside ASCII and is compared whole, so it has to be decoded as UTF-8
  // to match.
  entry(menu, QString::fromUtf8("Vantrel – Demo Account"))->trigger();
  entry(menu, "Darid-Izor")->trigger();
  // The recorder keeps the order of the triggers, so a swapped connection would show up here.
  EXPECT_EQ(accounts->opened, (std::vector<std::string>{"demo", "darid-izor"}));
}

TEST_F(MenusFixture, ReleaseGatesOfTheTradeAccountsMenu) {
  MainWindow window(*store, quiet());
  const auto yes = [] { return true; };
  const auto no = [] { return false; };
  // A gate that cannot be read at all, which is different from one that answers no.
  const auto fails = []() -> bool { throw std::runtime_error("gate unreadable"); };
  struct Case {
    std::function<bool()> under_development, disabled;
    const char* remote;
    const char* broker;
    bool enabled;
  };
  // The disabled gate greys out both entries and changes both texts. Under development only adds a
  // note to the remote entry, which stays enabled. When both gates throw, the result equals the
  // row with two answers of no.
  const Case cases[] = {
      {no, yes, "Vantrel Remote Account (Temporarily Disabled)", "Broker Account (Temporarily Disabled)",
       false},
      {yes, no, "Vantrel – Remote Account (Under Development)", "Broker Account", true},
      {no, no, "Vantrel – Remote Account", "Broker Account", true},
      {fails, fails, "Vantrel – Remote Account", "Broker Account", true},
  };
  for (const Case& c : cases) {
    // Gates are passed to build_menus, so each case builds a fresh set of menus on the same
    // window.
    MainWindowMenus menus(window);
    menus.build_menus(MainWindowMenuOptions{}, TradeAccountsMenuGates{c.under_development, c.disabled});
    EXPECT_EQ(menus.act_trade_remote_manager()->text().toStdString(), c.remote);
    EXPECT_EQ(menus.act_trade_broker_manager()->text().toStdString(), c.broker);
    EXPECT_EQ(menus.act_trade_remote_manager()->isEnabled(), c.enabled);
    EXPECT_EQ(menus.act_trade_broker_manager()->isEnabled(), c.enabled);
  }
}

TEST_F(MenusFixture, CornerRowOrderSizesAndHandlers) {
  // Recording is switched on so that the dot is part of the row; review is not needed for that.
  set_journal_features(true, false);
  MainWindow window(*store, quiet());
  MainWindowMenus& m = window.menus();
  ASSERT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), m.corner());
  // The cast gives null for any other kind of layout, and the margins and spacing below need a
  // horizontal one.
  auto* row = qobject_cast<QHBoxLayout*>(m.corner()->layout());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->contentsMargins(), QMargins(6, 0, 5, 0));
  EXPECT_EQ(row->spacing(), 8);
  std::vector<QWidget*> order;
  // A spacer has no widget and would enter the list as null, so the comparison also shows that the
  // row contains no spacers.
  for (int i = 0; i < row->count(); ++i) order.push_back(row->itemAt(i)->widget());
  const std::vector<QWidget*> expected_row = {m.journal_recording_dot(), m.combo_group(), m.manage_btn(),
                                              m.workspace_layout_reset_btn(), m.theme_switch()};
  EXPECT_EQ(order, expected_row);

  QLayout* group = m.combo_group()->layout();
  EXPECT_EQ(group->spacing(), 3);
  QStringList names;
  for (int i = 0; i < group->count(); ++i) {
    QWidget* w = group->itemAt(i)->widget();
    // Stands in for the one stretch or gap in the group, which has no widget and so no object
    // name.
    names << (w ? w->objectName() : QStringLiteral("<space>"));
  }
  // The three dividers share one name, so it is their position that is checked.
  EXPECT_EQ(names, (QStringList{"replyPlanName", "<space>", "replyProjectBtn", "replyActionBtn",
                                "replyPipeDivider", "shortcut_symbol_list", "replyPipeDivider",
                                "tradeShortcuts", "replyPipeDivider", "mainPlanCombo", "mainSymbolCombo"}));
  EXPECT_EQ(m.reply_btn()->text(), "backtest");
  EXPECT_EQ(m.reply_action_btn()->text(), "Replay");
  EXPECT_EQ(m.reply_btn()->maximumHeight(), 26);
  EXPECT_EQ(m.reply_plan_label()->maximumWidth(), 170);
  EXPECT_EQ(m.mm_setting_btn()->parentWidget(), m.trade_shortcuts());

  // The placed flag tells whether the button is shown in the row. The live trades and history
  // buttons are built and styled but kept hidden.
  struct Shortcut {
    QToolButton* button;
    const char* key;
    int icon;
    bool placed;
  };
  const Shortcut shortcuts[] = {{m.live_trades_btn(), "live_trades", 24, false},
                                {m.trade_history_btn(), "trade_history", 20, false},
                                {m.mm_setting_btn(), "money_management_setting", 18, true},
                                {m.symbol_list_btn(), "symbol_list", 20, true}};
  for (const Shortcut& s : shortcuts) {
    EXPECT_EQ(s.button->objectName().toStdString(), std::string("shortcut_") + s.key);
    EXPECT_EQ(s.button->property("iconKey").toString().toStdString(), s.key);
    EXPECT_EQ(s.button->size(), QSize(34, 26));
    // Buttons share one size while icons differ, from 18 to 24 pixels, so the row stays even.
    EXPECT_EQ(s.button->iconSize(), QSize(s.icon, s.icon));
    EXPECT_EQ(s.button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(s.button->autoRaise());
    // isHidden() reports an explicit hide. isVisible() would be false for all of them here,
    // because the window is never shown.
    EXPECT_EQ(s.button->isHidden(), !s.placed) << s.key;
  }

  EXPECT_EQ(m.plan_combo()->minimumWidth(), MAIN_PLAN_COMBO_MIN_WIDTH);
  EXPECT_EQ(m.plan_combo()->maximumWidth(), MAIN_PLAN_COMBO_MAX_WIDTH);
  // The combo is editable only to get a line edit for its text; read-only and NoInsert together
  // keep typed text from becoming a plan.
  EXPECT_TRUE(m.plan_combo()->lineEdit()->isReadOnly());
  EXPECT_EQ(m.plan_combo()->insertPolicy(), QComboBox::NoInsert);
  EXPECT_TRUE(m.single_symbol_combo()->isHidden());
  EXPECT_EQ(m.single_symbol_combo()->maximumWidth(), 110);
  EXPECT_FALSE(m.workspace_layout_reset_btn()->isEnabled());
  EXPECT_EQ(m.workspace_layout_reset_btn()->toolTip(), "Reset current plan chart sizes");
  EXPECT_EQ(m.manage_btn()->maximumWidth(), 34);
  EXPECT_TRUE(m.manage_btn()->text().isEmpty());
  EXPECT_TRUE(m.theme_switch()->isChecked());  // dark
  EXPECT_EQ(m.theme_switch()->size(), QSize(62, 26));

  // Each button triggers its own command; the commands run the window's
  // tool dialogs, each closed as it opens.
  test::ModalAnswerer<PlanManagerDialog> plan_managers(
      [](PlanManagerDialog& d) { QTest::mouseClick(d.close_button(), Qt::LeftButton); });
  // In place before any button is clicked. A modal dialog blocks the click until it closes, so
  // without an answer the test would hang.
  test::ModalAnswerer<MoneyManagementDialog> money_managements(
      [](MoneyManagementDialog& d) { QTest::mouseClick(d.cancel_button(), Qt::LeftButton); });
  test::ModalAnswerer<ReplyPlanManagerDialog> reply_plans(
      [](ReplyPlanManagerDialog& d) { QTest::mouseClick(d.close_button(), Qt::LeftButton); });
  struct Click {
    QAbstractButton* button;
    CommandId id;
  };
  const Click clicks[] = {{m.reply_btn(), CommandId::ReplyPlanManager},
                          {m.reply_action_btn(), CommandId::Replay},
                          {m.mm_setting_btn(), CommandId::MoneyManagement},
                          {m.manage_btn(), CommandId::PlanManager}};
  for (const Click& c : clicks) {
    // Counts the triggers of this command only; exactly one also rules out a button connected
    // twice.
    int triggered = 0;
    const QMetaObject::Connection seen =
        QObject::connect(m.action(c.id), &QAction::triggered, [&triggered] { ++triggered; });
    ASSERT_TRUE(c.button->isEnabled()) << command_row(c.id).text;
    c.button->click();
    EXPECT_EQ(triggered, 1) << command_row(c.id).text;
    // The action outlives this pass of the loop but the counter does not, so the connection must
    // be cut before the counter goes.
    QObject::disconnect(seen);
  }
  // Four clicks open three dialogs, one of each kind; Replay opens none of these.
  EXPECT_EQ(plan_managers.runs, 1);
  EXPECT_EQ(money_managements.runs, 1);
  EXPECT_EQ(reply_plans.runs, 1);
}

TEST_F(MenusFixture, PublicMessageBar) {
  // Zero and negative hints mean no usable height and give 26. Real hints are kept but never go
  // below 22, so 18 becomes 22 and 30 stays 30.
  for (const auto& [hint, height] :
       std::vector<std::pair<int, int>>{{0, 26}, {-1, 26}, {30, 30}, {18, 22}, {22, 22}})
    EXPECT_EQ(public_message_bar_height(hint), height) << hint;

  // The bar takes the menu bar's height before the window's theme runs; an
  // application style left by an earlier window of the process would change it.
  qApp->setStyleSheet(QString());
  qApp->setProperty(theming::APPLIED_THEME_PROPERTY, QVariant());
  MainWindow window(*store, quiet());
  MainWindowMenus& m = window.menus();
  QWidget* bar = m.pubmsg_bar();
  ASSERT_NE(bar, nullptr);
  // The bar is built together with the window but stays hidden until there is something to show.
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->styleSheet(), "background:#b10000;");
  EXPECT_EQ(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(bar->maximumHeight(), public_message_bar_height(window.menuBar()->sizeHint().height()));
  // Were the label to open links itself, a click would go past the scheme check in open_link.
  EXPECT_FALSE(m.pubmsg_label()->openExternalLinks());

  std::vector<QString> opened;
  // Replaces the opener, so that no browser starts and each accepted link can be counted.
  m.set_url_opener([&](const QUrl& url) { opened.push_back(url.toString()); });
  const std::pair<const char*, bool> links[] = {{"https://example.com/news", true},
                                                {"HTTP://example.com", true},
                                                {"file:///etc/passwd", false},
                                                {"javascript:alert(1)", false},
                                                {"vantrel://update", false},
                                                {"https://", false},
                                                {"not a link", false}};
  for (const auto& [link, opens] : links) EXPECT_EQ(m.open_link(link), opens) << link;
  m.pubmsg_label()->setText("<a href=\"file:///tmp/x\">x</a>");
  // Emitted by hand in place of a click, to show that the label's links go through the same check.
  emit m.pubmsg_label()->linkActivated("file:///tmp/x");
  emit m.pubmsg_label()->linkActivated("https://example.com/a");
  // Two links from the table and the last emitted one make three; the file link adds nothing.
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened.back(), "https://example.com/a");
}

// The shell's bars as a user sees them, dark and light, with and without the
// journal features. VANTREL_SCREENSHOT_DIR keeps the pictures.
TEST_F(MenusFixture, ScreenshotsOfTheBarsDarkAndLight) {
  // Empty when the variable is not set; the checks still run, but no picture is saved.
  const QString keep = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
  for (const char* theme : {"dark", "light"}) {
    for (const bool journal : {false, true}) {
      // The window applies the stored mode at construction.
      settings::set_theme_mode(theme);
      theming::apply_theme(qApp, theme, true);
      set_journal_features(journal, journal);
      MainWindow window(*store, quiet());
      window.resize(1400, 850);
      window.show();
      // Visibility and drawn pixels mean little until the window is really on the screen.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      WindowStatus& s = window.status();
      EXPECT_EQ(s.data_title()->text() + " " + s.conn()->text(), "Data-server : disconnected");
      EXPECT_EQ(s.speed()->text(), "-/-");
      EXPECT_TRUE(s.conn()->isVisible());
      EXPECT_TRUE(s.speed()->isVisible());
      EXPECT_TRUE(window.menus().corner()->isVisible());
      // Checked means dark, so the switch has to follow the stored theme mode.
      EXPECT_EQ(window.menus().theme_switch()->isChecked(), std::string(theme) == "dark");
      EXPECT_EQ(titles(window.menuBar()).contains("Journal"), journal);
      const QImage shot = window.grab().toImage();
      ASSERT_FALSE(shot.isNull());
      // The corner row is drawn: its area holds more than one colour.
      const QRect corner(window.menus().corner()->mapTo(&window, QPoint(0, 0)),
                         window.menus().corner()->size());
      // A set keeps each colour once, so its size is the number of different colours met.
      std::set<QRgb> colours;
      // Every third pixel along the middle of the row is enough to cross icons, text and borders.
      for (int x = corner.left(); x < corner.right(); x += 3)
        colours.insert(shot.pixel(x, corner.center().y()));
      // An empty row would show little more than its background, so at least three colours are
      // asked for.
      EXPECT_GT(colours.size(), 2u) << theme;
      if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        // The names tell the four pictures apart, for example shell_bars_dark_journal.png.
        shot.save(keep + QStringLiteral("/shell_bars_%1%2.png").arg(theme, journal ? "_journal" : ""));
      }
    }
  }
  // The style belongs to the application, so the last pass would leave later tests in the light
  // theme.
  theming::apply_theme(qApp, "dark", true);
}

}  // namespace main_window_menus_test
}  // namespace vantrel
