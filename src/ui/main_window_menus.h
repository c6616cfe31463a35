#pragma once
// The window's menu bar, the row of controls in its top-right corner and the
// hidden public-message bar, built from the command table. Each command's
// action is handed out by id; the family owning the behaviour binds it, and
// a command without a receiver is disabled with the not-available tip.
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ui/common/command_menus.h"
#include "ui/common/command_table.h"

class QAbstractButton;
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

// Fixed height of the public-message bar for the menu bar's size hint.
int public_message_bar_height(int menu_bar_hint_height);

class MainWindowMenus final : public CommandMenus {
 public:
  explicit MainWindowMenus(MainWindow& window);

  // The command's action; a corner button's click triggers its action, and
  // the button follows its action's enabled state and tip.
  QAction* action(CommandId id) const { return actions_[index(id)]; }
  // Connects the command to its receiver once, through the guarded edge.
  void bind(CommandId id, QObject* receiver, std::function<void()> run) override;
  bool has_receiver(CommandId id) const { return bound_[index(id)]; }
  // A command whose behaviour cannot run here: disabled, with the tip.
  void set_available(CommandId id, bool available,
                     const QString& tip = QString::fromLatin1(NOT_AVAILABLE_YET_TIP)) override;
  // The start-up check: every built command without a receiver is logged and
  // disabled with the tip. Answers those commands.
  std::vector<CommandId> disable_commands_without_receiver();

  void build_menus(const MainWindowMenuOptions& options, const TradeAccountsMenuGates& gates);
  void build_corner(const MainWindowMenuOptions& options);
  // The bar goes on top of the central widget's layout.
  QWidget* build_public_message_bar(QWidget* parent);

  // ---- menus
  QMenu* trade_accounts_menu() const override { return trade_accounts_menu_; }
  QActionGroup* trade_accounts_group() const override { return trade_accounts_group_; }
  std::vector<QAction*>& trade_account_actions() override { return trade_account_actions_; }
  QAction* act_trade_only_vantrel() const override { return action(CommandId::SelectDataOnly); }
  QAction* act_trade_remote_manager() const { return action(CommandId::OpenRemoteAccounts); }
  QAction* act_trade_broker_manager() const { return action(CommandId::OpenBrokerAccounts); }
  // The remote and broker manager entries' texts and state for the gates;
  // entries a closed gate disabled come back enabled once it opens.
  void apply_trade_accounts_gates(const TradeAccountsMenuGates& gates) override;
  QMenu* help_menu() const { return help_menu_; }
  QAction* act_update() const { return action(CommandId::Update); }
  // Null unless journal review is on.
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
  BetterComboBox* single_symbol_combo() const override { return single_symbol_combo_; }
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
  static std::size_t index(CommandId id) { return static_cast<std::size_t>(id); }
  // Every command's action, made once; the menu entries are added from the table.
  void create_actions();
  QMenu* menu_for(QMenuBar* bar, const char* name);
  void add_bug_report_entry(QMenu* help);
  // The click triggers the command; enabled state and tip follow it.
  void attach_button(QAbstractButton* button, CommandId id);
  // The entries' menus of that name close, before the command runs.
  void close_menus_named(const std::string& menu_name);
  // A corner push button bound to its command.
  QPushButton* make_corner_button(const QString& text, const char* name, const QString& tip, CommandId id);
  QToolButton* mk_shortcut_btn(const QString& tooltip, const QString& key, int icon_px, const QString& theme);
  QLabel* divider();
  // The corner's parts, in the order the corner holds them.
  void build_shortcut_buttons(const MainWindowMenuOptions& options);
  QLabel* build_recording_dot();
  QWidget* build_combo_group();
  void build_plan_buttons();

  MainWindow& window_;
  std::array<QAction*, COMMAND_COUNT> actions_{};
  std::array<bool, COMMAND_COUNT> bound_{};
  std::array<bool, COMMAND_COUNT> gated_{};
  std::array<QAbstractButton*, COMMAND_COUNT> buttons_{};
  std::vector<std::pair<std::string, QMenu*>> menus_by_name_;
  QMenu* trade_accounts_menu_ = nullptr;
  QActionGroup* trade_accounts_group_ = nullptr;
  std::vector<QAction*> trade_account_actions_;
  QMenu* help_menu_ = nullptr;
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
