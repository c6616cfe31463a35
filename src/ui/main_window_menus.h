#pragma once
// The window's menu bar, the row of controls in its top-right corner and the
// hidden public-message bar. Entries reach their handlers through the
// window's guarded dispatch, so a family that is not built yet leaves its
// entry doing nothing.
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;
class QUrl;
class QWidget;

namespace vantrel {

class BetterComboBox;
class MainWindow;
class ThemeToggle;

struct MainWindowMenuOptions {
  bool journal_enabled = false;
  bool journal_review_enabled = false;
  QString theme = QStringLiteral("dark");
};

// The two release gates of the Trade Accounts menu; one that throws leaves
// the plain texts.
struct TradeAccountsMenuGates {
  std::function<bool()> remote_accounts_under_development;
  std::function<bool()> remote_and_broker_accounts_temporarily_disabled;
};
// The gates of this release.
TradeAccountsMenuGates release_trade_accounts_menu_gates();

// Fixed height of the public-message bar for the menu bar's size hint.
int public_message_bar_height(int menu_bar_hint_height);

class MainWindowMenus {
 public:
  explicit MainWindowMenus(MainWindow& window);

  void build_menus(const MainWindowMenuOptions& options, const TradeAccountsMenuGates& gates);
  void build_corner(const MainWindowMenuOptions& options);
  // The bar goes on top of the central widget's layout.
  QWidget* build_public_message_bar(QWidget* parent);

  // ---- menus
  QMenu* trade_accounts_menu() const { return trade_accounts_menu_; }
  QActionGroup* trade_accounts_group() const { return trade_accounts_group_; }
  std::vector<QAction*>& trade_account_actions() { return trade_account_actions_; }
  QAction* act_trade_only_vantrel() const { return act_trade_only_vantrel_; }
  QAction* act_trade_remote_manager() const { return act_trade_remote_manager_; }
  QAction* act_trade_broker_manager() const { return act_trade_broker_manager_; }
  QMenu* help_menu() const { return help_menu_; }
  QAction* act_update() const { return act_update_; }
  QAction* act_ward_haven_check_day() const { return act_ward_haven_check_day_; }
  QToolButton* bug_report_button() const { return bug_report_btn_; }

  // ---- corner
  QWidget* corner() const { return corner_; }
  QLabel* journal_recording_dot() const { return journal_recording_dot_; }
  QWidget* combo_group() const { return combo_group_; }
  QLabel* reply_plan_label() const { return reply_plan_label_; }
  QPushButton* reply_btn() const { return reply_btn_; }
  QPushButton* reply_action_btn() const { return reply_action_btn_; }
  QToolButton* symbol_list_btn() const { return symbol_list_btn_; }
  QWidget* trade_shortcuts() const { return trade_shortcuts_; }
  QToolButton* mm_setting_btn() const { return mm_setting_btn_; }
  BetterComboBox* plan_combo() const { return plan_combo_; }
  BetterComboBox* single_symbol_combo() const { return single_symbol_combo_; }
  QPushButton* manage_btn() const { return manage_btn_; }
  QToolButton* workspace_layout_reset_btn() const { return workspace_layout_reset_btn_; }
  ThemeToggle* theme_switch() const { return theme_switch_; }
  QToolButton* live_trades_btn() const { return live_trades_btn_; }
  QToolButton* trade_history_btn() const { return trade_history_btn_; }

  // ---- public-message bar
  QWidget* pubmsg_bar() const { return pubmsg_bar_; }
  QLabel* pubmsg_label() const { return pubmsg_label_; }
  // Opens a link of a public message; only http and https go out.
  bool open_link(const QString& link);
  // Tests see what would open instead of a browser starting.
  void set_url_opener(std::function<void(const QUrl&)> opener) { url_opener_ = std::move(opener); }

 private:
  QAction* add_dispatch(QMenu* menu, const QString& text, const std::string& handler);
  void build_trade_accounts_menu(QMenuBar* bar, const TradeAccountsMenuGates& gates);
  void build_help_menu(QMenuBar* bar);
  void build_journal_menu(QMenuBar* bar, const MainWindowMenuOptions& options);
  QToolButton* mk_shortcut_btn(const QString& tooltip, const QString& key, int icon_px, const QString& theme);
  QLabel* divider();

  MainWindow& window_;
  QMenu* trade_accounts_menu_ = nullptr;
  QActionGroup* trade_accounts_group_ = nullptr;
  std::vector<QAction*> trade_account_actions_;
  QAction* act_trade_only_vantrel_ = nullptr;
  QAction* act_trade_remote_manager_ = nullptr;
  QAction* act_trade_broker_manager_ = nullptr;
  QMenu* help_menu_ = nullptr;
  QAction* act_update_ = nullptr;
  QAction* act_ward_haven_check_day_ = nullptr;
  QToolButton* bug_report_btn_ = nullptr;

  QWidget* corner_ = nullptr;
  QLabel* journal_recording_dot_ = nullptr;
  QWidget* combo_group_ = nullptr;
  QLabel* reply_plan_label_ = nullptr;
  QPushButton* reply_btn_ = nullptr;
  QPushButton* reply_action_btn_ = nullptr;
  QToolButton* symbol_list_btn_ = nullptr;
  QWidget* trade_shortcuts_ = nullptr;
  QToolButton* mm_setting_btn_ = nullptr;
  BetterComboBox* plan_combo_ = nullptr;
  BetterComboBox* single_symbol_combo_ = nullptr;
  QPushButton* manage_btn_ = nullptr;
  QToolButton* workspace_layout_reset_btn_ = nullptr;
  ThemeToggle* theme_switch_ = nullptr;
  QToolButton* live_trades_btn_ = nullptr;
  QToolButton* trade_history_btn_ = nullptr;

  QWidget* pubmsg_bar_ = nullptr;
  QLabel* pubmsg_label_ = nullptr;
  std::function<void(const QUrl&)> url_opener_;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
