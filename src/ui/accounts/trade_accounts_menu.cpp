// The hidden "Trade Accounts" menu: its account entries rebuilt from the
// four account caches, its check marks kept on the selection, and the
// stored selection selected again from it at start-up. The Accounts dock
// is the visible list; the menu's entries record which accounts exist and
// which one is marked.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSignalBlocker>
#include <QString>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "application/trading_runtime/account_status.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/command_menus.h"

namespace vantrel {
namespace trade_accounts_menu_cpp {

// The same lists, with the same limits, as the Accounts dock reads.
constexpr int MENU_DEMO_LIMIT = 500;
constexpr int MENU_LIST_LIMIT = 50;
constexpr std::size_t MENU_REMOTE_SHOWN = 10;

QAction* menu_entry_with_key(const std::vector<QAction*>& actions, const std::string& key) {
  for (QAction* action : actions) {
    if (action && trim(action->data().toString().toStdString()) == key) return action;
  }
  return nullptr;
}

}  // namespace trade_accounts_menu_cpp

using namespace trade_accounts_menu_cpp;

void TradeAccounts::_sync_trade_accounts_menu_checks(std::string_view key_text) {
  const std::string key = trim(key_text);
  CommandMenus& menus = d_.menus;
  for (QAction* entry : menus.trade_account_actions()) {
    if (!entry) continue;
    const QSignalBlocker quiet(entry);
    entry->setChecked(!key.empty() && trim(entry->data().toString().toStdString()) == key);
  }
  if (QAction* data_only = menus.act_trade_only_vantrel()) {
    const QSignalBlocker quiet(data_only);
    data_only->setChecked(key == VANTREL_DATA_ONLY_KEY);
  }
}

void TradeAccounts::_refresh_trade_accounts_menu(bool reapply_selection) {
  CommandMenus& menus = d_.menus;
  QMenu* menu = menus.trade_accounts_menu();
  QActionGroup* group = menus.trade_accounts_group();
  std::vector<QAction*>& actions = menus.trade_account_actions();
  for (QAction* entry : actions) {
    if (!entry) continue;
    if (menu) menu->removeAction(entry);
    if (group) group->removeAction(entry);
    entry->deleteLater();
  }
  actions.clear();

  const std::vector<Json> demo = store_.list_demo_accounts_cache(MENU_DEMO_LIMIT);
  std::vector<Json> remote = store_.list_remote_accounts_cache(MENU_LIST_LIMIT);
  if (remote.size() > MENU_REMOTE_SHOWN) remote.resize(MENU_REMOTE_SHOWN);
  const std::vector<Json> broker = store_.list_broker_accounts_cache(MENU_LIST_LIMIT);
  const std::vector<Json> local_meta = store_.list_local_meta_accounts_cache(MENU_LIST_LIMIT);

  const TradeAccountGateFlags flags = _trade_account_release_gate_flags();
  menus.apply_trade_accounts_gates(release_trade_accounts_menu_gates(flags));
  // An opened gate gives the entries back only when their dialog is built.
  const bool dialog = offers_trade_accounts_dialog();
  for (CommandId id : {CommandId::OpenRemoteAccounts, CommandId::OpenBrokerAccounts})
    if (!flags.remote_broker_disabled) menus.set_available(id, dialog);

  std::vector<std::string> demo_numbers;
  const auto add = [&](const std::string& label, const std::string& key, bool enabled, const char* slot,
                       std::function<void()> select) {
    auto* entry = new QAction(QString::fromStdString(label), menu);
    entry->setCheckable(true);
    entry->setData(QString::fromStdString(key));
    entry->setEnabled(enabled);
    if (!enabled) entry->setToolTip(QString::fromUtf8(REMOTE_BROKER_DISABLED_MESSAGE));
    if (group) group->addAction(entry);
    menu->addAction(entry);
    QObject::connect(entry, &QAction::triggered, &d_.owner,
                     [this, slot, select = std::move(select)] { (void)guarded(slot, select); });
    actions.push_back(entry);
  };
  for (const Json& account : demo) {
    const std::string number = first_text(account, {"account_no"});
    if (number.empty()) continue;
    demo_numbers.push_back(number);
    if (!menu) continue;
    add(format_demo_account_label(account), make_vantrel_demo_key(Json(number)), true,
        "_select_trade_account_demo", [this, number] { _select_trade_account_demo(number); });
  }
  if (menu) {
    const bool remote_broker_on = !flags.remote_broker_disabled;
    if (!flags.remote_under_development) {
      for (const Json& account : remote) {
        const long long id = positive_id(account.value("id", Json())).value_or(0);
        if (id <= 0) continue;
        add(format_trade_account_label(account), make_vantrel_remote_key(id), remote_broker_on,
            "_select_trade_account", [this, id] { _select_trade_account(id); });
      }
    }
    for (const Json& account : broker) {
      const long long id = positive_id(account.value("id", Json())).value_or(0);
      if (id <= 0) continue;
      add(format_broker_account_label(account), make_broker_account_key(id), remote_broker_on,
          "_select_broker_account", [this, id] { _select_broker_account(id); });
    }
    for (const Json& account : local_meta) {
      const long long id = positive_id(account.value("id", Json())).value_or(0);
      if (id <= 0) continue;
      add(format_local_meta_account_label(account), make_local_meta_account_key(id), true,
          "_select_local_meta_account", [this, id] { _select_local_meta_account(id); });
    }
  }

  emit trade_accounts_menu_refreshed(reapply_selection);

  const SelectedTradeAccount stored = _get_selected_trade_account_state();
  const std::string stored_key = stored.key.empty() ? std::string(VANTREL_DATA_ONLY_KEY) : stored.key;
  const bool already_data_only =
      stored_key == VANTREL_DATA_ONLY_KEY && records_.selected.is_vantrel_data_only();
  if (!reapply_selection || already_data_only) {
    // Data only in force has nothing to bring back; selecting it again would
    // only leave a Darid-Izor activity another part opened.
    _sync_selection_ui(stored_key);
    return;
  }
  const bool demo_listed = stored.is_demo() && std::find(demo_numbers.begin(), demo_numbers.end(),
                                                         stored.account_no) != demo_numbers.end();
  const TradeAccountsMenuReapplyPlan plan = trade_accounts_menu_reapply_plan(stored, flags, demo_listed);
  // An entry that is missing (no menu, or beyond the first remote accounts)
  // still selects an account whose record is cached.
  const auto mark_or_cached = [&](CachedAccountRead read) {
    if (QAction* entry = menu_entry_with_key(actions, stored.key)) {
      const QSignalBlocker quiet(entry);
      entry->setChecked(true);
      return true;
    }
    return (store_.*read)(stored.local_account_id).has_value();
  };
  const long long id = stored.local_account_id;
  switch (plan.action) {
    case TradeAccountsMenuReapply::Demo:
      _sync_trade_accounts_menu_checks(stored.key);
      return _select_trade_account_demo(stored.account_no);
    case TradeAccountsMenuReapply::Broker:
      if (mark_or_cached(&CandleStore::get_broker_account_cache)) return _select_broker_account(id);
      break;
    case TradeAccountsMenuReapply::LocalMeta:
      if (mark_or_cached(&CandleStore::get_local_meta_account_cache)) return _select_local_meta_account(id);
      break;
    case TradeAccountsMenuReapply::Remote:
      if (mark_or_cached(&CandleStore::get_remote_account_cache)) return _select_trade_account(id);
      break;
    case TradeAccountsMenuReapply::RuvoPlaceholder:
      return _select_trade_account_ruvo_placeholder();
    case TradeAccountsMenuReapply::DataOnly:
      break;
  }
  _select_trade_account_vantrel();
  if (!plan.notify.empty()) _notify_trade_account_gate(plan.notify);
}

}  // namespace vantrel
