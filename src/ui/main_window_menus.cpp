/*
 * Turns the command table into one QAction per command and hangs menu entries and corner buttons
 * on those actions, so a click on either ends in the same trigger. The constructor makes the
 * actions, bind gives them receivers, and disable_commands_without_receiver then switches off
 * those left without one. A later request to enable goes through set_available, which checks the
 * bound_ and gated_ flags of the command. build_menus and build_corner fill the menu bar, while
 * build_public_message_bar makes a separate strip whose links pass through open_link.
 */
#include "ui/main_window_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <QtGlobal>

#include <algorithm>
#include <iterator>

#include "application/trading_runtime/account_policy.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/main_window.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace main_window_menus_cpp {

// When no asset is found the result is a null QIcon, so the button appears without a picture
// instead of failing.
QIcon icon_of(const QStringList& names) {
  const std::optional<QString> path = resolve_icon_asset(names);
  return path ? QIcon(*path) : QIcon();
}

// The combo is editable only to get a line edit, which is what can centre the shown text;
// read-only then stops typing. NoInsert keeps text in that line edit from becoming a list item.
BetterComboBox* centred_read_only_combo(QWidget* parent, const char* name, int min_w, int max_w) {
  auto* combo = new BetterComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setEditable(true);
  if (QLineEdit* edit = combo->lineEdit()) {
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
  }
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMinimumWidth(min_w);
  combo->setMaximumWidth(max_w);
  return combo;
}

// A gate that fails counts as closed, which leaves the plain texts.
bool ask(const std::function<bool()>& gate) {
  // An unset gate also reads as false; calling an empty std::function would throw.
  bool open = false;
  if (gate) (void)capture("MainWindowMenus.gate", [&] { open = gate(); });
  return open;
}

}  // namespace main_window_menus_cpp

// Follows the menu bar's height but never goes below 22, and takes 26 when the hint is zero or
// negative. A hint of 18 gives 22, 30 gives 30, and 0 gives 26.
int public_message_bar_height(int menu_bar_hint_height) {
  if (menu_bar_hint_height <= 0) return 26;
  return std::max(22, menu_bar_hint_height);
}

namespace main_window_menus_cpp {
// A command's button is enabled with it and shows its tip while it is disabled with a reason.
void follow_action(QAbstractButton& button, const QAction& act, const QString& own_tip) {
  // A QAction without a tip of its own derives one from its text, so a tip equal to the text
  // counts as no reason given and the button keeps own_tip.
  button.setEnabled(act.isEnabled());
  button.setToolTip(act.isEnabled() || act.toolTip() == act.text() ? own_tip : act.toolTip());
}

}  // namespace main_window_menus_cpp

MainWindowMenus::MainWindowMenus(MainWindow& window) : window_(window) {
  create_actions();
}

// The actions belong to context_ and exist before any menu or button does, so commands can be
// bound before the window's controls are built.
void MainWindowMenus::create_actions() {
  for (const CommandRow& row : command_table()) {
    auto* act = new QAction(QString::fromUtf8(row.text), &context_);
    act->setCheckable(row.checkable);
    actions_[index(row.id)] = act;
    // Made first, so the menu is closed before any receiver runs.
    if (row.closes_menu) {
      // A std::string must not be built from a null pointer, so a row without a menu gives an
      // empty name. The name is captured rather than the menu because the menus are made later, in
      // build_menus.
      const std::string menu_name = row.menu ? row.menu : "";
      QObject::connect(act, &QAction::triggered, &context_,
                       [this, menu_name] { close_menus_named(menu_name); });
    }
  }
}

// An empty run or a null receiver is ignored and leaves the command unbound. Binding does not
// enable anything: a command bound after disable_commands_without_receiver has run stays off until
// set_available is called for it.
void MainWindowMenus::bind(CommandId id, QObject* receiver, std::function<void()> run) {
  if (!run || !receiver) return;
  QAction* act = action(id);
  bound_[index(id)] = true;
  guarded_connect(act, &QAction::triggered, receiver, std::string("MainWindow.command.") + command_row(id).text,
                  std::move(run));
}

// Only a request to enable can be refused; disabling always goes through. A refusal returns before
// the tip is touched, so the reason already shown stays in place.
void MainWindowMenus::set_available(CommandId id, bool available, const QString& tip) {
  // A command without a receiver, or closed by a release gate, stays off.
  if (available && (!bound_[index(id)] || gated_[index(id)])) return;
  QAction* act = action(id);
  act->setEnabled(available);
  // Enabling clears the tip, so an old reason cannot linger. The tip is set after the state, and a
  // changed tip signals the action's change again, so an attached button ends with both up to
  // date.
  act->setToolTip(available ? QString() : tip);
}

// Call this once the binds are done, since it judges by bound_ at that moment. The ids come back
// in table order.
std::vector<CommandId> MainWindowMenus::disable_commands_without_receiver() {
  std::vector<CommandId> missing;
  for (const CommandRow& row : command_table()) {
    if (bound_[index(row.id)]) continue;
    missing.push_back(row.id);
    set_available(row.id, false);
    qWarning("MainWindow: command \"%s\" has no receiver; disabled", row.text);
  }
  return missing;
}

// The first row that names a menu creates it and so fixes its place in the bar; later rows with
// that name reuse it. The menu bar owns the menus, and menus_by_name_ holds plain pointers to
// them.
QMenu* MainWindowMenus::menu_for(QMenuBar* bar, const char* name) {
  for (const auto& [menu_name, menu] : menus_by_name_) {
    if (menu_name == name) return menu;
  }
  QMenu* menu = bar->addMenu(QString::fromUtf8(name));
  // Entries that cannot run yet say so on hover.
  menu->setToolTipsVisible(true);
  menus_by_name_.emplace_back(name, menu);
  return menu;
}

void MainWindowMenus::build_menus(const MainWindowMenuOptions& options, const TradeAccountsMenuGates& gates) {
  QMenuBar* bar = window_.menuBar();
  menus_by_name_.clear();
  for (const CommandRow& row : command_table()) {
    // A skipped row still has its action, so a button or a receiver can use a command that has no
    // menu entry.
    if (!row.menu) continue;
    if (row.shown == CommandShown::JournalReview && !options.journal_review_enabled) continue;
    if (row.shown == CommandShown::Journal && !options.journal_enabled) continue;
    QMenu* menu = menu_for(bar, row.menu);
    if (row.separator_before) menu->addSeparator();
    QAction* act = action(row.id);
    // This command enters the menu as a button, not as its plain action. The separator is added
    // before this branch, so it applies here as well.
    if (row.id == CommandId::BugReport) {
      add_bug_report_entry(menu);
      continue;
    }
    menu->addAction(act);
  }
  // menu_for creates either menu if no row did, so both pointers are set whatever the options
  // leave out.
  help_menu_ = menu_for(bar, "Help");
  trade_accounts_menu_ = menu_for(bar, "Trade Accounts");
  trade_accounts_group_ = new QActionGroup(trade_accounts_menu_);
  // Exclusive, so checking one checkable account entry of the group unchecks the one before it.
  trade_accounts_group_->setExclusive(true);
  trade_accounts_group_->addAction(act_trade_only_vantrel());
  apply_trade_accounts_gates(gates);
  // Part of the per-account entries that the accounts family appends.
  trade_accounts_menu_->addSeparator();
  // The action starts hidden and disabled, and its pointer is set here only with the journal
  // review on.
  if (options.journal_review_enabled) {
    act_ward_haven_check_day_ = action(CommandId::CheckNewTradingDay);
    act_ward_haven_check_day_->setVisible(false);
    act_ward_haven_check_day_->setEnabled(false);
  }
  // Accounts are chosen in the Accounts dock; the menu lives on so its
  // entries and check marks can follow the dock.
  bar->removeAction(trade_accounts_menu_->menuAction());
}

// Can run again whenever the gates change, as each pass sets both texts afresh. The disabled gate
// wins over the other: with both open, both entries read as temporarily disabled. With only the
// under-development gate open, the remote entry's text changes but the gate does not disable it.
void MainWindowMenus::apply_trade_accounts_gates(const TradeAccountsMenuGates& gates) {
  QAction* remote = act_trade_remote_manager();
  QAction* broker = act_trade_broker_manager();
  const bool under_development = main_window_menus_cpp::ask(gates.remote_accounts_under_development);
  const bool disabled = main_window_menus_cpp::ask(gates.remote_and_broker_accounts_temporarily_disabled);
  if (disabled) {
    remote->setText(QStringLiteral("Vantrel Remote Account (Temporarily Disabled)"));
    broker->setText(QStringLiteral("Broker Account (Temporarily Disabled)"));
  } else {
    remote->setText(under_development ? QString::fromUtf8("Vantrel – Remote Account (Under Development)")
                                      : QString::fromUtf8(command_row(CommandId::OpenRemoteAccounts).text));
    broker->setText(QString::fromUtf8(command_row(CommandId::OpenBrokerAccounts).text));
  }
  for (CommandId id : {CommandId::OpenRemoteAccounts, CommandId::OpenBrokerAccounts}) {
    // The flag must be updated before set_available, which refuses a gated command. Only a command
    // this gate had closed is reopened: going from disabled to not disabled enables it if it is
    // bound, while a pass that was not gated before leaves its state alone, so a command switched
    // off for another reason stays off.
    const bool was_gated = gated_[index(id)];
    gated_[index(id)] = disabled;
    if (disabled) {
      action(id)->setEnabled(false);
      action(id)->setToolTip(QString::fromUtf8(REMOTE_BROKER_DISABLED_MESSAGE));
    } else if (was_gated) {
      set_available(id, true);
    }
  }
}

// A plain menu action has no text colour of its own, so the red entry is a tool button inside a
// QWidgetAction. A click on such a widget does not close the menu by itself as a normal entry
// would.
void MainWindowMenus::add_bug_report_entry(QMenu* help) {
  bug_report_btn_ = new QToolButton(help);
  bug_report_btn_->setText(QStringLiteral("Bug Report"));
  bug_report_btn_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bug_report_btn_->setAutoRaise(true);
  bug_report_btn_->setCursor(Qt::PointingHandCursor);
  bug_report_btn_->setStyleSheet(QStringLiteral("color: red; padding: 4px 12px;"));
  auto* holder = new QWidgetAction(help);
  holder->setDefaultWidget(bug_report_btn_);
  help->addAction(holder);
  attach_button(bug_report_btn_, CommandId::BugReport);
}

// Ties a button to its command: a click triggers the action, and each change of the action is
// copied back to the button. Set the button's own tip before calling this, because it is captured
// here and put back whenever the command is enabled.
void MainWindowMenus::attach_button(QAbstractButton* button, CommandId id) {
  QAction* act = action(id);
  buttons_[index(id)] = button;
  QObject::connect(button, &QAbstractButton::clicked, act, [act] { act->trigger(); });
  const QString own_tip = button->toolTip();
  QObject::connect(act, &QAction::changed, button,
                   [button, act, own_tip] { main_window_menus_cpp::follow_action(*button, *act, own_tip); });
  // Copies the present state at once, since the signal only reports later changes and the action
  // may already be disabled.
  main_window_menus_cpp::follow_action(*button, *act, own_tip);
}

// A name without a menu, such as the empty one of a row that has none, closes nothing.
void MainWindowMenus::close_menus_named(const std::string& menu_name) {
  for (const auto& [name, menu] : menus_by_name_) {
    if (name == menu_name) menu->close();
  }
}

QPushButton* MainWindowMenus::make_corner_button(const QString& text, const char* name, const QString& tip,
                                                 CommandId id) {
  // The parent is combo_group_, so that widget must exist before the first corner button is made.
  auto* button = new QPushButton(text, combo_group_);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(tip);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(26);
  attach_button(button, id);
  return button;
}

// ---- corner

QToolButton* MainWindowMenus::mk_shortcut_btn(const QString& tooltip, const QString& key, int icon_px,
                                              const QString& theme) {
  auto* button = new QToolButton(window_.menuBar());
  button->setObjectName(QStringLiteral("shortcut_") + key);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setCursor(Qt::PointingHandCursor);
  // Without a focus policy, a click on the shortcut leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(34, 26);
  button->setIconSize(QSize(18, 18));
  button->setToolTip(tooltip);
  button->setProperty("iconKey", key);
  // The theme pass sets the icons again by the key; this one shows until then.
  const QString gold = key + QStringLiteral("_gold.svg");
  // Only the theme "light" puts the plain icon first; any other value prefers gold, with the other
  // file as the second choice. For the key symbol_list in the dark theme the list is
  // symbol_list_gold.svg, then symbol_list.svg.
  const QString plain = key + QStringLiteral(".svg");
  button->setIcon(main_window_menus_cpp::icon_of(theme == QLatin1String("light") ? QStringList{plain, gold}
                                                                                 : QStringList{gold, plain}));
  button->setIconSize(QSize(icon_px, icon_px));
  return button;
}

// Made without a parent; the layout it is added to gives it one, and with it an owner.
QLabel* MainWindowMenus::divider() {
  auto* label = new QLabel(QStringLiteral("|"));
  label->setObjectName(QStringLiteral("replyPipeDivider"));
  label->setAlignment(Qt::AlignCenter);
  label->setFixedWidth(10);
  return label;
}

// The order of the steps matters: the shortcut buttons come first because build_combo_group places
// two of them in its row, and corner_ must exist before the parts that take it as parent.
// manage_btn_ and the reset button are made by build_plan_buttons just before they are added.
void MainWindowMenus::build_corner(const MainWindowMenuOptions& options) {
  build_shortcut_buttons(options);
  corner_ = new QWidget(window_.menuBar());
  auto* row = new QHBoxLayout(corner_);
  row->setContentsMargins(6, 0, 5, 0);
  row->setSpacing(8);
  if (options.journal_enabled) row->addWidget(build_recording_dot());
  row->addWidget(build_combo_group());
  build_plan_buttons();
  row->addWidget(manage_btn_);
  row->addWidget(workspace_layout_reset_btn_);
  theme_switch_ = new ThemeToggle(corner_);
  theme_switch_->setToolTip(QStringLiteral("Switch light/dark theme"));
  // Checked stands for dark; any other theme name leaves the switch unchecked.
  theme_switch_->setChecked(options.theme == QLatin1String("dark"));
  row->addWidget(theme_switch_);

  window_.menuBar()->setCornerWidget(corner_, Qt::TopRightCorner);
}

void MainWindowMenus::build_shortcut_buttons(const MainWindowMenuOptions& options) {
  live_trades_btn_ =
      mk_shortcut_btn(QStringLiteral("Live Trades"), QStringLiteral("live_trades"), 24, options.theme);
  trade_history_btn_ =
      mk_shortcut_btn(QStringLiteral("Trade History"), QStringLiteral("trade_history"), 20, options.theme);
  mm_setting_btn_ = mk_shortcut_btn(QStringLiteral("Money Management Setting"),
                                    QStringLiteral("money_management_setting"), 18, options.theme);
  symbol_list_btn_ =
      mk_shortcut_btn(QStringLiteral("Symbol List"), QStringLiteral("symbol_list"), 20, options.theme);
  // These two join no layout here, so they are hidden; as children of the menu bar they would
  // otherwise appear with it. They still follow their commands.
  live_trades_btn_->hide();
  trade_history_btn_->hide();
  attach_button(live_trades_btn_, CommandId::LiveTrades);
  attach_button(trade_history_btn_, CommandId::TradeHistory);
  attach_button(mm_setting_btn_, CommandId::MoneyManagement);
  attach_button(symbol_list_btn_, CommandId::SymbolList);
}

QLabel* MainWindowMenus::build_recording_dot() {
  journal_recording_dot_ = new QLabel(QString::fromUtf8("●"), corner_);
  journal_recording_dot_->setObjectName(QStringLiteral("journalRecordingDot"));
  journal_recording_dot_->setToolTip(QStringLiteral("Journal video recording"));
  journal_recording_dot_->setAlignment(Qt::AlignCenter);
  journal_recording_dot_->setFixedWidth(32);
  journal_recording_dot_->setStyleSheet(QStringLiteral(
      "QLabel#journalRecordingDot{color:#ff2d2d;font-size:36px;font-weight:900;padding:0px;margin:0px;}"));
  // A hidden widget takes no room in the row, so the dot's 32 pixels are used only while it is
  // shown.
  journal_recording_dot_->hide();
  return journal_recording_dot_;
}

// The replay and plan row: the plan's name, the backtest and Replay buttons,
// the symbol list and money-management shortcuts, the plan and symbol combos.
QWidget* MainWindowMenus::build_combo_group() {
  combo_group_ = new QWidget(corner_);
  auto* group = new QHBoxLayout(combo_group_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(3);
  reply_plan_label_ = new QLabel(combo_group_);
  reply_plan_label_->setObjectName(QStringLiteral("replyPlanName"));
  reply_plan_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  reply_plan_label_->setMaximumWidth(170);
  group->addWidget(reply_plan_label_);
  group->addSpacing(4);
  reply_btn_ = make_corner_button(QStringLiteral("backtest"), "replyProjectBtn",
                                  QStringLiteral("backtest project"), CommandId::ReplyPlanManager);
  reply_action_btn_ = make_corner_button(QStringLiteral("Replay"), "replyActionBtn", QStringLiteral("Replay"),
                                         CommandId::Replay);
  group->addWidget(reply_btn_);
  group->addWidget(reply_action_btn_);
  group->addWidget(divider());
  // The layout moves the button from the menu bar, its first parent, into combo_group_.
  group->addWidget(symbol_list_btn_);
  group->addWidget(divider());
  // The shortcuts sit in a widget of their own, so hiding it takes them all out of the row at
  // once.
  trade_shortcuts_ = new QWidget(combo_group_);
  trade_shortcuts_->setObjectName(QStringLiteral("tradeShortcuts"));
  auto* shortcuts = new QHBoxLayout(trade_shortcuts_);
  shortcuts->setContentsMargins(0, 0, 0, 0);
  shortcuts->setSpacing(3);
  shortcuts->addWidget(mm_setting_btn_);
  group->addWidget(trade_shortcuts_);
  group->addWidget(divider());

  plan_combo_ = main_window_menus_cpp::centred_read_only_combo(
      combo_group_, "mainPlanCombo", MAIN_PLAN_COMBO_MIN_WIDTH, MAIN_PLAN_COMBO_MAX_WIDTH);
  // The window's event filter sees this combo's events before the combo does. The symbol combo
  // below gets no such filter here.
  plan_combo_->installEventFilter(&window_);
  group->addWidget(plan_combo_);
  single_symbol_combo_ =
      main_window_menus_cpp::centred_read_only_combo(combo_group_, "mainSymbolCombo", 77, 110);
  single_symbol_combo_->hide();
  group->addWidget(single_symbol_combo_);
  return combo_group_;
}

// The plan manager and the reset of the plan's chart sizes.
void MainWindowMenus::build_plan_buttons() {
  using main_window_menus_cpp::icon_of;
  manage_btn_ = new QPushButton(corner_);
  manage_btn_->setFixedWidth(34);
  manage_btn_->setIcon(icon_of({QStringLiteral("kelm.svg"), QStringLiteral("kelm_gold.svg")}));
  manage_btn_->setIconSize(QSize(18, 18));
  attach_button(manage_btn_, CommandId::PlanManager);

  workspace_layout_reset_btn_ = new QToolButton(corner_);
  QToolButton* reset = workspace_layout_reset_btn_;
  reset->setObjectName(QStringLiteral("workspaceLayoutResetBtn"));
  reset->setToolButtonStyle(Qt::ToolButtonIconOnly);
  reset->setAutoRaise(false);
  reset->setCursor(Qt::PointingHandCursor);
  reset->setFocusPolicy(Qt::NoFocus);
  reset->setFixedSize(34, 26);
  reset->setIcon(icon_of({QStringLiteral("reset.svg"), QStringLiteral("reset_gold.svg")}));
  reset->setIconSize(QSize(18, 18));
  reset->setToolTip(QStringLiteral("Reset current plan chart sizes"));
  // The button is disabled by the next step through the action's change signal, so it needs no
  // call of its own.
  attach_button(reset, CommandId::ResetWorkspaceLayout);
  // Enabled while the workspace has splitters.
  action(CommandId::ResetWorkspaceLayout)->setEnabled(false);
}

// ---- public-message bar

QWidget* MainWindowMenus::build_public_message_bar(QWidget* parent) {
  pubmsg_bar_ = new QWidget(parent);
  // The height is measured once, when the strip is built; later changes to the menu bar do not
  // resize it.
  pubmsg_bar_->setFixedHeight(public_message_bar_height(window_.menuBar()->sizeHint().height()));
  pubmsg_bar_->setMinimumWidth(0);
  // Ignored width, here and on the label, keeps a long message from widening the window; since the
  // label does not wrap, the text is cut at the edge instead.
  pubmsg_bar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  pubmsg_bar_->hide();
  pubmsg_bar_->setStyleSheet(QStringLiteral("background:#b10000;"));
  auto* layout = new QHBoxLayout(pubmsg_bar_);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(10);
  pubmsg_label_ = new QLabel(pubmsg_bar_);
  pubmsg_label_->setStyleSheet(
      QStringLiteral("QLabel{color:#ffffff;} QLabel a{color:#ffffff; text-decoration: underline;}"));
  pubmsg_label_->setMinimumWidth(0);
  pubmsg_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pubmsg_label_->setWordWrap(false);
  pubmsg_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  pubmsg_label_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // A message comes from the site: the window opens only web links of it.
  pubmsg_label_->setOpenExternalLinks(false);
  // With external opening off, QLabel emits linkActivated instead of opening the page itself. The
  // result of open_link is dropped, so a refused link simply does nothing.
  QObject::connect(pubmsg_label_, &QLabel::linkActivated, &context_,
                   [this](const QString& link) { open_link(link); });
  layout->addWidget(pubmsg_label_, 1);
  return pubmsg_bar_;
}

// Accepts only http and https links that name a host, after trimming spaces around them. A mail
// link or a bare page name fails for want of a host, and an ftp link with a host fails on its
// scheme. Strict parsing makes a malformed link invalid, where Qt's tolerant mode would try to
// repair it.
bool MainWindowMenus::open_link(const QString& link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  // An opener that has been set replaces the desktop's browser call. The true returned afterwards
  // means the link was handed on, not that a page opened, as the result of openUrl is not read.
  if (url_opener_) {
    url_opener_(url);
  } else {
    QDesktopServices::openUrl(url);
  }
  return true;
}

}  // namespace vantrel
