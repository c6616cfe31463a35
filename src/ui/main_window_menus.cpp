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

#include <algorithm>

#include "application/trading_runtime/account_policy.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "ui/better_combo_box.h"
#include "ui/main_window.h"
#include "ui/main_window_families.h"
#include "ui/main_window_trade_accounts.h"
#include "ui/theme_toggle.h"

namespace vantrel {
namespace main_window_menus_cpp {

QIcon icon_of(const QStringList& names) {
  const std::optional<QString> path = resolve_icon_asset(names);
  return path ? QIcon(*path) : QIcon();
}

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
  bool open = false;
  if (gate) (void)capture("MainWindowMenus.gate", [&] { open = gate(); });
  return open;
}

}  // namespace main_window_menus_cpp

TradeAccountsMenuGates release_trade_accounts_menu_gates() {
  return {[] { return TRADE_ACCOUNT_RELEASE_GATE.remote_under_development; },
          [] { return TRADE_ACCOUNT_RELEASE_GATE.remote_broker_disabled; }};
}

int public_message_bar_height(int menu_bar_hint_height) {
  if (menu_bar_hint_height <= 0) return 26;
  return std::max(22, menu_bar_hint_height);
}

MainWindowMenus::MainWindowMenus(MainWindow& window) : window_(window) {}

QAction* MainWindowMenus::add_dispatch(QMenu* menu, const QString& text, const std::string& handler) {
  QAction* action = menu->addAction(text);
  QObject::connect(action, &QAction::triggered, &context_, [this, handler] { window_._safe_call(handler); });
  return action;
}

void MainWindowMenus::build_menus(const MainWindowMenuOptions& options, const TradeAccountsMenuGates& gates) {
  QMenuBar* bar = window_.menuBar();
  window_._safe_call("_build_file_menu", [&] {
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    add_dispatch(file, QStringLiteral("Save User Settings..."), "_export_user_settings_archive");
    add_dispatch(file, QStringLiteral("Restore User Settings..."), "_import_user_settings_archive");
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    QObject::connect(exit, &QAction::triggered, &context_, [this] { window_.close(); });
  });
  window_._safe_call("_build_storage_menu", [&] {
    QMenu* storage = bar->addMenu(QStringLiteral("Storage"));
    add_dispatch(storage, QStringLiteral("reset cache"), "_on_reset_storage_cache");
  });
  window_._safe_call("_build_trade_accounts_menu", [&] { build_trade_accounts_menu(bar, gates); });
  window_._safe_call("_build_help_menu", [&] { build_help_menu(bar); });
  window_._safe_call("_build_setting_menu", [&] {
    QMenu* setting = bar->addMenu(QStringLiteral("Setting"));
    add_dispatch(setting, QStringLiteral("General"), "_open_general_settings");
    add_dispatch(setting, QStringLiteral("Display Settings"), "_open_display_settings");
    add_dispatch(setting, QStringLiteral("Authentication"), "_open_authentication");
    add_dispatch(setting, QStringLiteral("Chart Panel"), "_open_chart_panel_settings");
    add_dispatch(setting, QStringLiteral("Sessions"), "_open_sessions_settings");
    add_dispatch(setting, QStringLiteral("Real Server Settings"), "_open_real_server_settings");
    add_dispatch(setting, QStringLiteral("Diagnosis Settings"), "_open_diagnosis_settings");
  });
  if (options.journal_enabled || options.journal_review_enabled)
    window_._safe_call("_build_journal_menu", [&] { build_journal_menu(bar, options); });
}

void MainWindowMenus::build_trade_accounts_menu(QMenuBar* bar, const TradeAccountsMenuGates& gates) {
  trade_accounts_menu_ = bar->addMenu(QStringLiteral("Trade Accounts"));
  QMenu* menu = trade_accounts_menu_;
  trade_accounts_group_ = new QActionGroup(menu);
  trade_accounts_group_->setExclusive(true);
  act_trade_only_vantrel_ =
      add_dispatch(menu, QStringLiteral("Only data from vantrel servers"), "_select_trade_account_vantrel");
  act_trade_only_vantrel_->setCheckable(true);
  trade_accounts_group_->addAction(act_trade_only_vantrel_);
  menu->addSeparator();
  const auto opener = [this, menu](const QString& text, const char* kind) {
    QAction* action = menu->addAction(text);
    const std::string k = kind;
    QObject::connect(action, &QAction::triggered, &context_, [this, menu, k] {
      menu->close();
      window_._safe_call("_open_trade_accounts_manager",
                         [this, &k] { window_.trade_accounts()._open_trade_accounts_manager(k); });
    });
    return action;
  };
  opener(QString::fromUtf8("Vantrel – Demo Account"), "demo");
  act_trade_remote_manager_ = opener(QString::fromUtf8("Vantrel – Remote Account"), "remote");
  act_trade_broker_manager_ = opener(QStringLiteral("Broker Account"), "broker");
  opener(QStringLiteral("Darid-Izor"), "darid-izor");
  if (main_window_menus_cpp::ask(gates.remote_accounts_under_development))
    act_trade_remote_manager_->setText(QString::fromUtf8("Vantrel – Remote Account (Under Development)"));
  if (main_window_menus_cpp::ask(gates.remote_and_broker_accounts_temporarily_disabled)) {
    act_trade_remote_manager_->setText(QStringLiteral("Vantrel Remote Account (Temporarily Disabled)"));
    act_trade_broker_manager_->setText(QStringLiteral("Broker Account (Temporarily Disabled)"));
    act_trade_remote_manager_->setEnabled(false);
    act_trade_broker_manager_->setEnabled(false);
  }
  menu->addSeparator();
  // Accounts are chosen in the Accounts dock; the menu lives on so its
  // entries and check marks can follow the dock.
  if (!capture("MainWindowMenus.detach_trade_accounts", [&] { bar->removeAction(menu->menuAction()); })) {
    menu->menuAction()->setVisible(false);
  }
}

void MainWindowMenus::build_help_menu(QMenuBar* bar) {
  help_menu_ = bar->addMenu(QStringLiteral("Help"));
  QMenu* help = help_menu_;
  bug_report_btn_ = new QToolButton(help);
  bug_report_btn_->setText(QStringLiteral("Bug Report"));
  bug_report_btn_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bug_report_btn_->setAutoRaise(true);
  bug_report_btn_->setCursor(Qt::PointingHandCursor);
  bug_report_btn_->setStyleSheet(QStringLiteral("color: red; padding: 4px 12px;"));
  auto* holder = new QWidgetAction(help);
  holder->setDefaultWidget(bug_report_btn_);
  help->addAction(holder);
  QObject::connect(bug_report_btn_, &QToolButton::clicked, &context_, [this, help] {
    help->close();
    window_._safe_call("_on_bug_report");
  });
  QAction* report = help->addAction(QStringLiteral("trade-tools-report"));
  QObject::connect(report, &QAction::triggered, &context_, [this, help] {
    help->close();
    window_._safe_call("_on_trade_tools_report");
  });
  act_update_ = add_dispatch(help, QStringLiteral("Update"), "_open_update_dialog");
  add_dispatch(help, QStringLiteral("About"), "_open_about_dialog");
}

void MainWindowMenus::build_journal_menu(QMenuBar* bar, const MainWindowMenuOptions& options) {
  QMenu* journal = bar->addMenu(QStringLiteral("Journal"));
  if (options.journal_review_enabled) {
    add_dispatch(journal, QStringLiteral("Review a journal"), "_open_journal_review");
    act_ward_haven_check_day_ = add_dispatch(journal, QStringLiteral("Check for new trading day"),
                                             "_check_ward_haven_new_trading_day");
    act_ward_haven_check_day_->setVisible(false);
    act_ward_haven_check_day_->setEnabled(false);
  }
  if (options.journal_enabled)
    add_dispatch(journal, QStringLiteral("Journal Settings"), "_open_journal_settings");
}

// ---- corner

QToolButton* MainWindowMenus::mk_shortcut_btn(const QString& tooltip, const QString& key, int icon_px,
                                              const QString& theme) {
  auto* button = new QToolButton(window_.menuBar());
  button->setObjectName(QStringLiteral("shortcut_") + key);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(false);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(34, 26);
  button->setIconSize(QSize(18, 18));
  button->setToolTip(tooltip);
  button->setProperty("iconKey", key);
  // The theme pass sets the icons again by the key; this one shows until then.
  const QString gold = key + QStringLiteral("_gold.svg");
  const QString plain = key + QStringLiteral(".svg");
  button->setIcon(main_window_menus_cpp::icon_of(theme == QLatin1String("light") ? QStringList{plain, gold}
                                                                                 : QStringList{gold, plain}));
  (void)capture("MainWindowMenus.icon_size", [&] { button->setIconSize(QSize(icon_px, icon_px)); });
  return button;
}

QLabel* MainWindowMenus::divider() {
  auto* label = new QLabel(QStringLiteral("|"));
  label->setObjectName(QStringLiteral("replyPipeDivider"));
  label->setAlignment(Qt::AlignCenter);
  (void)capture("MainWindowMenus.divider_size", [&] { label->setFixedWidth(10); });
  return label;
}

void MainWindowMenus::build_corner(const MainWindowMenuOptions& options) {
  using main_window_menus_cpp::icon_of;
  live_trades_btn_ =
      mk_shortcut_btn(QStringLiteral("Live Trades"), QStringLiteral("live_trades"), 24, options.theme);
  trade_history_btn_ =
      mk_shortcut_btn(QStringLiteral("Trade History"), QStringLiteral("trade_history"), 20, options.theme);
  mm_setting_btn_ = mk_shortcut_btn(QStringLiteral("Money Management Setting"),
                                    QStringLiteral("money_management_setting"), 18, options.theme);
  symbol_list_btn_ =
      mk_shortcut_btn(QStringLiteral("Symbol List"), QStringLiteral("symbol_list"), 20, options.theme);
  (void)capture("MainWindowMenus.hide_unplaced", [&] {
    live_trades_btn_->hide();
    trade_history_btn_->hide();
  });
  const auto dispatch_on_click = [this](QAbstractButton* button, const char* handler) {
    const std::string name = handler;
    QObject::connect(button, &QAbstractButton::clicked, &context_, [this, name] { window_._safe_call(name); });
  };
  dispatch_on_click(live_trades_btn_, "_open_live_trades_window");
  dispatch_on_click(trade_history_btn_, "_open_trade_history_window");
  dispatch_on_click(mm_setting_btn_, "_open_money_management_setting_dialog");
  dispatch_on_click(symbol_list_btn_, "_open_symbol_list_dialog");

  corner_ = new QWidget(window_.menuBar());
  auto* row = new QHBoxLayout(corner_);
  row->setContentsMargins(6, 0, 5, 0);
  row->setSpacing(8);
  if (options.journal_enabled) {
    journal_recording_dot_ = new QLabel(QString::fromUtf8("●"), corner_);
    journal_recording_dot_->setObjectName(QStringLiteral("journalRecordingDot"));
    journal_recording_dot_->setToolTip(QStringLiteral("Journal video recording"));
    journal_recording_dot_->setAlignment(Qt::AlignCenter);
    journal_recording_dot_->setFixedWidth(32);
    journal_recording_dot_->setStyleSheet(QStringLiteral(
        "QLabel#journalRecordingDot{color:#ff2d2d;font-size:36px;font-weight:900;padding:0px;margin:0px;}"));
    journal_recording_dot_->hide();
    row->addWidget(journal_recording_dot_);
  }

  combo_group_ = new QWidget(corner_);
  auto* group = new QHBoxLayout(combo_group_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(3);
  reply_plan_label_ = new QLabel(combo_group_);
  reply_plan_label_->setObjectName(QStringLiteral("replyPlanName"));
  reply_plan_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  (void)capture("MainWindowMenus.reply_label_size", [&] { reply_plan_label_->setMaximumWidth(170); });
  group->addWidget(reply_plan_label_);
  group->addSpacing(4);
  const auto push = [this](const QString& text, const char* name, const QString& tip, const char* handler) {
    auto* button = new QPushButton(text, combo_group_);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    (void)capture("MainWindowMenus.reply_button_size", [&] { button->setFixedHeight(26); });
    const std::string h = handler;
    QObject::connect(button, &QPushButton::clicked, &context_, [this, h] { window_._safe_call(h); });
    return button;
  };
  reply_btn_ = push(QStringLiteral("backtest"), "replyProjectBtn", QStringLiteral("backtest project"),
                    "_open_reply_plan_manager");
  reply_action_btn_ = push(QStringLiteral("Replay"), "replyActionBtn", QStringLiteral("Replay"),
                           "_on_reply_placeholder_clicked");
  group->addWidget(reply_btn_);
  group->addWidget(reply_action_btn_);
  group->addWidget(divider());
  group->addWidget(symbol_list_btn_);
  group->addWidget(divider());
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
  plan_combo_->installEventFilter(&window_);
  QObject::connect(plan_combo_, &QComboBox::currentIndexChanged, &context_,
                   [this] { window_._safe_call("_on_plan_changed"); });
  group->addWidget(plan_combo_);
  single_symbol_combo_ =
      main_window_menus_cpp::centred_read_only_combo(combo_group_, "mainSymbolCombo", 77, 110);
  single_symbol_combo_->hide();
  QObject::connect(single_symbol_combo_, &QComboBox::currentIndexChanged, &context_,
                   [this] { window_._safe_call("_on_single_symbol_changed"); });
  group->addWidget(single_symbol_combo_);
  row->addWidget(combo_group_);

  manage_btn_ = new QPushButton(corner_);
  manage_btn_->setFixedWidth(34);
  if (!capture("MainWindowMenus.manage_icon", [&] {
        manage_btn_->setIcon(icon_of({QStringLiteral("kelm.svg"), QStringLiteral("kelm_gold.svg")}));
        manage_btn_->setIconSize(QSize(18, 18));
      })) {
    manage_btn_->setText(QStringLiteral("KELM"));
  }
  QObject::connect(manage_btn_, &QPushButton::clicked, &context_,
                   [this] { window_._safe_call("_open_plan_manager"); });
  row->addWidget(manage_btn_);

  workspace_layout_reset_btn_ = new QToolButton(corner_);
  QToolButton* reset = workspace_layout_reset_btn_;
  reset->setObjectName(QStringLiteral("workspaceLayoutResetBtn"));
  reset->setToolButtonStyle(Qt::ToolButtonIconOnly);
  reset->setAutoRaise(false);
  reset->setCursor(Qt::PointingHandCursor);
  reset->setFocusPolicy(Qt::NoFocus);
  reset->setFixedSize(34, 26);
  if (!capture("MainWindowMenus.reset_icon", [&] {
        reset->setIcon(icon_of({QStringLiteral("reset.svg"), QStringLiteral("reset_gold.svg")}));
        reset->setIconSize(QSize(18, 18));
      })) {
    reset->setText(QStringLiteral("R"));
  }
  reset->setToolTip(QStringLiteral("Reset current plan chart sizes"));
  reset->setEnabled(false);
  QObject::connect(reset, &QToolButton::clicked, &context_,
                   [this] { window_._safe_call("_reset_current_workspace_splitter_state"); });
  row->addWidget(reset);

  theme_switch_ = new ThemeToggle(corner_);
  theme_switch_->setChecked(options.theme == QLatin1String("dark"));
  QObject::connect(theme_switch_, &ThemeToggle::toggled, &context_,
                   [this] { window_._safe_call("_on_theme_toggled"); });
  row->addWidget(theme_switch_);

  window_.menuBar()->setCornerWidget(corner_, Qt::TopRightCorner);
}

// ---- public-message bar

QWidget* MainWindowMenus::build_public_message_bar(QWidget* parent) {
  pubmsg_bar_ = new QWidget(parent);
  int hint = 0;
  (void)capture("MainWindowMenus.menu_hint", [&] { hint = window_.menuBar()->sizeHint().height(); });
  pubmsg_bar_->setFixedHeight(public_message_bar_height(hint));
  (void)capture("MainWindowMenus.pubmsg_policies", [&] {
    pubmsg_bar_->setMinimumWidth(0);
    pubmsg_bar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  });
  pubmsg_bar_->hide();
  pubmsg_bar_->setStyleSheet(QStringLiteral("background:#b10000;"));
  auto* layout = new QHBoxLayout(pubmsg_bar_);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(10);
  pubmsg_label_ = new QLabel(pubmsg_bar_);
  pubmsg_label_->setStyleSheet(
      QStringLiteral("QLabel{color:#ffffff;} QLabel a{color:#ffffff; text-decoration: underline;}"));
  (void)capture("MainWindowMenus.pubmsg_label_policies", [&] {
    pubmsg_label_->setMinimumWidth(0);
    pubmsg_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  });
  pubmsg_label_->setWordWrap(false);
  pubmsg_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  pubmsg_label_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // A message comes from the site: the window opens only web links of it.
  pubmsg_label_->setOpenExternalLinks(false);
  QObject::connect(pubmsg_label_, &QLabel::linkActivated, &context_,
                   [this](const QString& link) { open_link(link); });
  layout->addWidget(pubmsg_label_, 1);
  return pubmsg_bar_;
}

bool MainWindowMenus::open_link(const QString& link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  if (url_opener_) {
    url_opener_(url);
  } else {
    QDesktopServices::openUrl(url);
  }
  return true;
}

}  // namespace vantrel
