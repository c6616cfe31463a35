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

#include "core/features.h"
#include "core/settings.h"
#include "support/recording_accounts_family.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "ui/better_combo_box.h"
#include "ui/main_window.h"
#include "ui/main_window_families.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_status.h"
#include "ui/theme_toggle.h"

namespace vantrel {
namespace main_window_menus_test {

struct MenusFixture : test::TempStoreTest {
  MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
  // The build edition's features, as a build profile would switch them.
  void set_journal_features(bool journal, bool review) {
    const QString path = home_path() + QStringLiteral("/build_profile.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Json{{"features", {{"journal", journal}, {"journal_review", review}}}}.dump().c_str());
    file.close();
    features::set_build_profile_path(path);
  }
  void TearDown() override {
    features::set_build_profile_path(QString());
    test::TempStoreTest::TearDown();
  }
  static QStringList titles(QMenuBar* bar) {
    QStringList out;
    for (QAction* a : bar->actions()) {
      if (a->isVisible()) out << a->text();
    }
    return out;
  }
  static QMenu* menu_named(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions()) {
      if (a->text() == title) return a->menu();
    }
    return nullptr;
  }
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
    set_journal_features(c.journal, c.review);
    MainWindow window(*store, quiet());
    const auto label = testing::Message() << "journal " << c.journal << " review " << c.review;
    EXPECT_EQ(titles(window.menuBar()), c.bar) << label;
    QStringList entries;
    if (QMenu* journal = menu_named(window.menuBar(), "Journal")) {
      for (QAction* a : journal->actions()) entries << a->text();
    }
    EXPECT_EQ(entries, c.journal_entries) << label;
    QAction* check_day = window.menus().act_ward_haven_check_day();
    EXPECT_EQ(check_day != nullptr, c.review) << label;
    if (check_day) {
      EXPECT_FALSE(check_day->isVisible());
      EXPECT_FALSE(check_day->isEnabled());
    }
    QLabel* dot = window.menus().journal_recording_dot();
    EXPECT_EQ(dot != nullptr, c.journal) << label;
    if (dot) {
      EXPECT_TRUE(dot->isHidden());
      EXPECT_EQ(dot->objectName(), "journalRecordingDot");
      EXPECT_EQ(window.menus().corner()->layout()->indexOf(dot), 0);
    }
  }
}

TEST_F(MenusFixture, MenuEntriesDispatchByName) {
  MainWindow window(*store, quiet());
  // The window's own cache reset asks a modal question: taken out here.
  window.register_handler("_on_reset_storage_cache", {});
  QMenuBar* bar = window.menuBar();
  struct Case {
    const char* menu;
    const char* entry;
    const char* handler;
  };
  const Case cases[] = {
      {"File", "Save User Settings...", "_export_user_settings_archive"},
      {"File", "Restore User Settings...", "_import_user_settings_archive"},
      {"Storage", "reset cache", "_on_reset_storage_cache"},
      {"Help", "trade-tools-report", "_on_trade_tools_report"},
      {"Help", "Update", "_open_update_dialog"},
      {"Help", "About", "_open_about_dialog"},
      {"Setting", "General", "_open_general_settings"},
      {"Setting", "Display Settings", "_open_display_settings"},
      {"Setting", "Authentication", "_open_authentication"},
      {"Setting", "Chart Panel", "_open_chart_panel_settings"},
      {"Setting", "Sessions", "_open_sessions_settings"},
      {"Setting", "Real Server Settings", "_open_real_server_settings"},
      {"Setting", "Diagnosis Settings", "_open_diagnosis_settings"},
  };
  for (const Case& c : cases) {
    QMenu* menu = menu_named(bar, c.menu);
    ASSERT_NE(menu, nullptr) << c.menu;
    QAction* action = entry(menu, c.entry);
    ASSERT_NE(action, nullptr) << c.entry;
    EXPECT_TRUE(action->shortcut().isEmpty());
    // Missing handler: nothing happens.
    window.register_handler(c.handler, {});
    action->trigger();
    int calls = 0;
    window.register_handler(c.handler, [&] { ++calls; });
    action->trigger();
    EXPECT_EQ(calls, 1) << c.entry;
    // A failing handler is swallowed.
    window.register_handler(c.handler, [] { throw std::runtime_error("handler failed"); });
    action->trigger();
    window.register_handler(c.handler, {});
  }
  EXPECT_EQ(window.menus().act_update(), entry(menu_named(bar, "Help"), "Update"));

  int bug_reports = 0;
  window.register_handler("_on_bug_report", [&] { ++bug_reports; });
  QToolButton* bug = window.menus().bug_report_button();
  ASSERT_NE(bug, nullptr);
  EXPECT_EQ(bug->text(), "Bug Report");
  EXPECT_TRUE(bug->autoRaise());
  EXPECT_EQ(bug->styleSheet(), "color: red; padding: 4px 12px;");
  bug->click();
  EXPECT_EQ(bug_reports, 1);

  // Exit closes the window through its close path.
  window.show();
  entry(menu_named(bar, "File"), "Exit")->trigger();
  EXPECT_TRUE(window.background_threads_shut_down());
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MenusFixture, TradeAccountsMenuIsOffTheBarYetTriggers) {
  MainWindow window(*store, quiet());
  auto accounts = std::make_shared<test::RecordingAccountsFamily>();
  window.set_accounts_family(accounts);
  MainWindowMenus& menus = window.menus();
  QMenu* menu = menus.trade_accounts_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(window.menuBar()->actions().contains(menu->menuAction()));
  EXPECT_TRUE(menus.trade_account_actions().empty());

  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texts,
            (QStringList{"Only data from vantrel servers", "-", QString::fromUtf8("Vantrel – Demo Account"),
                         "Vantrel Remote Account (Temporarily Disabled)",
                         "Broker Account (Temporarily Disabled)", "Darid-Izor", "-"}));
  EXPECT_TRUE(menus.act_trade_only_vantrel()->isCheckable());
  EXPECT_EQ(menus.act_trade_only_vantrel()->actionGroup(), menus.trade_accounts_group());
  EXPECT_TRUE(menus.trade_accounts_group()->isExclusive());
  EXPECT_FALSE(menus.act_trade_remote_manager()->isEnabled());
  EXPECT_FALSE(menus.act_trade_broker_manager()->isEnabled());

  int vantrel = 0;
  window.register_handler("_select_trade_account_vantrel", [&] { ++vantrel; });
  menus.act_trade_only_vantrel()->trigger();
  EXPECT_EQ(vantrel, 1);
  entry(menu, QString::fromUtf8("Vantrel – Demo Account"))->trigger();
  entry(menu, "Darid-Izor")->trigger();
  EXPECT_EQ(accounts->opened, (std::vector<std::string>{"demo", "darid-izor"}));
}

TEST_F(MenusFixture, ReleaseGatesOfTheTradeAccountsMenu) {
  MainWindow window(*store, quiet());
  const auto yes = [] { return true; };
  const auto no = [] { return false; };
  const auto fails = []() -> bool { throw std::runtime_error("gate unreadable"); };
  struct Case {
    std::function<bool()> under_development, disabled;
    const char* remote;
    const char* broker;
    bool enabled;
  };
  const Case cases[] = {
      {no, yes, "Vantrel Remote Account (Temporarily Disabled)", "Broker Account (Temporarily Disabled)",
       false},
      {yes, no, "Vantrel – Remote Account (Under Development)", "Broker Account", true},
      {no, no, "Vantrel – Remote Account", "Broker Account", true},
      {fails, fails, "Vantrel – Remote Account", "Broker Account", true},
  };
  for (const Case& c : cases) {
    MainWindowMenus menus(window);
    menus.build_menus(MainWindowMenuOptions{}, TradeAccountsMenuGates{c.under_development, c.disabled});
    EXPECT_EQ(menus.act_trade_remote_manager()->text().toStdString(), c.remote);
    EXPECT_EQ(menus.act_trade_broker_manager()->text().toStdString(), c.broker);
    EXPECT_EQ(menus.act_trade_remote_manager()->isEnabled(), c.enabled);
    EXPECT_EQ(menus.act_trade_broker_manager()->isEnabled(), c.enabled);
  }
}

TEST_F(MenusFixture, CornerRowOrderSizesAndHandlers) {
  set_journal_features(true, false);
  MainWindow window(*store, quiet());
  MainWindowMenus& m = window.menus();
  ASSERT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), m.corner());
  auto* row = qobject_cast<QHBoxLayout*>(m.corner()->layout());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->contentsMargins(), QMargins(6, 0, 5, 0));
  EXPECT_EQ(row->spacing(), 8);
  std::vector<QWidget*> order;
  for (int i = 0; i < row->count(); ++i) order.push_back(row->itemAt(i)->widget());
  const std::vector<QWidget*> expected_row = {m.journal_recording_dot(), m.combo_group(), m.manage_btn(),
                                              m.workspace_layout_reset_btn(), m.theme_switch()};
  EXPECT_EQ(order, expected_row);

  QLayout* group = m.combo_group()->layout();
  EXPECT_EQ(group->spacing(), 3);
  QStringList names;
  for (int i = 0; i < group->count(); ++i) {
    QWidget* w = group->itemAt(i)->widget();
    names << (w ? w->objectName() : QStringLiteral("<space>"));
  }
  EXPECT_EQ(names, (QStringList{"replyPlanName", "<space>", "replyProjectBtn", "replyActionBtn",
                                "replyPipeDivider", "shortcut_symbol_list", "replyPipeDivider",
                                "tradeShortcuts", "replyPipeDivider", "mainPlanCombo", "mainSymbolCombo"}));
  EXPECT_EQ(m.reply_btn()->text(), "backtest");
  EXPECT_EQ(m.reply_action_btn()->text(), "Replay");
  EXPECT_EQ(m.reply_btn()->maximumHeight(), 26);
  EXPECT_EQ(m.reply_plan_label()->maximumWidth(), 170);
  EXPECT_EQ(m.mm_setting_btn()->parentWidget(), m.trade_shortcuts());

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
    EXPECT_EQ(s.button->iconSize(), QSize(s.icon, s.icon));
    EXPECT_EQ(s.button->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(s.button->autoRaise());
    EXPECT_EQ(s.button->isHidden(), !s.placed) << s.key;
  }

  EXPECT_EQ(m.plan_combo()->minimumWidth(), MAIN_PLAN_COMBO_MIN_WIDTH);
  EXPECT_EQ(m.plan_combo()->maximumWidth(), MAIN_PLAN_COMBO_MAX_WIDTH);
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

  std::map<std::string, int> calls;
  for (const char* name :
       {"_open_reply_plan_manager", "_on_reply_placeholder_clicked", "_open_symbol_list_dialog",
        "_open_money_management_setting_dialog", "_open_plan_manager", "_open_live_trades_window",
        "_open_trade_history_window", "_on_theme_toggled", "_on_plan_changed"})
    window.register_handler(name, [&calls, name] { ++calls[name]; });
  m.reply_btn()->click();
  m.reply_action_btn()->click();
  m.symbol_list_btn()->click();
  m.mm_setting_btn()->click();
  m.manage_btn()->click();
  m.live_trades_btn()->click();
  m.trade_history_btn()->click();
  m.theme_switch()->click();
  m.plan_combo()->addItem("Plan A");  // after the single chart's entry
  m.plan_combo()->setCurrentIndex(m.plan_combo()->count() - 1);
  for (const auto& [name, n] : calls) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(calls.size(), 9u);
}

TEST_F(MenusFixture, PublicMessageBar) {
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
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->styleSheet(), "background:#b10000;");
  EXPECT_EQ(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(bar->maximumHeight(), public_message_bar_height(window.menuBar()->sizeHint().height()));
  EXPECT_FALSE(m.pubmsg_label()->openExternalLinks());

  std::vector<QString> opened;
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
  emit m.pubmsg_label()->linkActivated("file:///tmp/x");
  emit m.pubmsg_label()->linkActivated("https://example.com/a");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened.back(), "https://example.com/a");
}

// The shell's bars as a user sees them, dark and light, with and without the
// journal features. VANTREL_SCREENSHOT_DIR keeps the pictures.
TEST_F(MenusFixture, ScreenshotsOfTheBarsDarkAndLight) {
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
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      MainWindowStatus& s = window.status();
      EXPECT_EQ(s.data_title()->text() + " " + s.conn()->text(), "Data-server : disconnected");
      EXPECT_EQ(s.speed()->text(), "-/-");
      EXPECT_TRUE(s.conn()->isVisible());
      EXPECT_TRUE(s.speed()->isVisible());
      EXPECT_TRUE(window.menus().corner()->isVisible());
      EXPECT_EQ(window.menus().theme_switch()->isChecked(), std::string(theme) == "dark");
      EXPECT_EQ(titles(window.menuBar()).contains("Journal"), journal);
      const QImage shot = window.grab().toImage();
      ASSERT_FALSE(shot.isNull());
      // The corner row is drawn: its area holds more than one colour.
      const QRect corner(window.menus().corner()->mapTo(&window, QPoint(0, 0)),
                         window.menus().corner()->size());
      std::set<QRgb> colours;
      for (int x = corner.left(); x < corner.right(); x += 3)
        colours.insert(shot.pixel(x, corner.center().y()));
      EXPECT_GT(colours.size(), 2u) << theme;
      if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        shot.save(keep + QStringLiteral("/shell_bars_%1%2.png").arg(theme, journal ? "_journal" : ""));
      }
    }
  }
  theming::apply_theme(qApp, "dark", true);
}

}  // namespace main_window_menus_test
}  // namespace vantrel
