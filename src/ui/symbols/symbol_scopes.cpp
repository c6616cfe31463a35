#include "ui/symbols/symbol_scopes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "application/symbol_catalog/repository.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/json.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/chart_feed.h"
#include "local_meta/engine.h"
#include "local_meta/symbol_catalog.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/main_window_families.h"
#include "ui/shell/docks.h"
#include "ui/servers/data_servers.h"
#include "ui/main_window_menus.h"
#include "ui/shell/shell_dialogs.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/symbol_modals.h"

namespace vantrel {

namespace main_window_symbol_scopes_cpp {

using Symbols = std::vector<std::string>;

SelectedTradeAccount selected(MainWindow& w) {
  SelectedTradeAccount selection = parse_selected_trade_account_state("");
  selection = w.trade_accounts()._selected_trade_account_ref();
  return selection;
}

// The account an account key names; 0 for data only, demo and the rest.
long long account_id_of(const std::string& key) {
  const SelectedTradeAccount account = parse_selected_trade_account_state(key);
  const bool local = account.is_remote() || account.is_broker() || account.is_local_meta();
  return local ? account.local_account_id : 0;
}

Symbols default_symbols() {
  Symbols out;
  for (std::string_view symbol : config::DEFAULT_SYMBOLS) out.push_back(to_upper(trim(symbol)));
  return out;
}

Symbols catalog_symbols(MainWindow& w) {
  std::vector<Json> rows;
  Symbols legacy;
  Result<std::vector<Json>> catalog = w.store().get_symbol_catalog();
  if (catalog.ok) rows = std::move(catalog.data);
  Result<Symbols> names = w.store().get_symbols();
  if (names.ok) legacy = std::move(names.data);
  return vantrel_catalog_symbols(rows, legacy);
}

Json feed_metadata(MainWindow& w) {
  Json rows = Json::object();
  if (auto* feed = dynamic_cast<LocalMetaChartFeed*>(w.feed()))
    rows = feed->local_meta_cached_symbol_metadata();
  return rows.is_object() ? rows : Json::object();
}

// Feed metadata goes to the scope's cache through the persistence thread
// when the feed numbers its metadata (the feed instance is the source),
// else at once.
void persist_feed_metadata(MainWindow& w, const std::string& scope, Json rows) {
  auto* feed = dynamic_cast<LocalMetaChartFeed*>(w.feed());
  qint64 revision = -1;
  if (feed)
    (void)capture("persist_feed_metadata.revision",
                  [&] { revision = feed->local_meta_symbol_metadata_revision(); });
  SymbolMetadataCache& cache = w.symbol_metadata_cache();
  if (revision < 0) {
    (void)cache.merge(scope, rows);
    return;
  }
  (void)cache.schedule(scope, std::move(rows), std::nullopt, Json(revision),
                       Json(static_cast<long long>(reinterpret_cast<std::uintptr_t>(feed))));
}

// Each value in the broker's spelling when the metadata knows exactly one
// spelling of it; repeats (any letter case) and blanks dropped.
Symbols case_preserved(const Symbols& symbols, const Json& metadata) {
  std::map<std::string, Symbols> exact;
  for (const auto& [key, row] : metadata.items()) {
    std::string name = row.is_object() ? first_text(row, {"broker_symbol", "name", "symbol"}) : std::string();
    if (name.empty()) name = trim(key);
    if (name.empty()) continue;
    Symbols& names = exact[case_fold(name)];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  Symbols out;
  std::set<std::string> taken;
  for (const std::string& symbol : symbols) {
    std::string value = trim(symbol);
    if (value.empty()) continue;
    const std::string folded = case_fold(value);
    if (!taken.insert(folded).second) continue;
    const auto it = exact.find(folded);
    if (it != exact.end() && it->second.size() == 1 &&
        std::find(it->second.begin(), it->second.end(), value) == it->second.end())
      value = it->second.front();
    out.push_back(value);
  }
  return out;
}

// A default selection from the metadata, stored as the account's symbols
// with its rows; none when the metadata proposes nothing.
Symbols adopt(MainWindow& w, SymbolScopeStore& scopes, const SelectedTradeAccount& account,
              const Json& metadata, bool from_feed) {
  if (!metadata.is_object() || metadata.empty()) return {};
  // Stored rows are keyed upper case; the selection takes the broker's spelling.
  const Symbols proposed =
      case_preserved(default_account_symbols(metadata, LOCAL_META_SYMBOL_LIMIT), metadata);
  if (proposed.empty()) return {};
  (void)scopes.set_cached_symbols_for_account(account.local_account_id, Json(proposed), account.key);
  Json rows = selected_metadata(metadata, Json(proposed));
  if (from_feed) {
    persist_feed_metadata(w, account.key, std::move(rows));
  } else {
    (void)w.symbol_metadata_cache().merge(account.key, rows);
  }
  return proposed;
}

// The Darid-Izor account's symbols without asking the terminal.
Symbols local_meta_symbols(MainWindow& w, const SelectedTradeAccount& account) {
  if (!account.is_local_meta()) return {};
  SymbolScopeStore scopes = window_symbol_scopes(w);
  const Symbols cached = scopes.cached_symbols_for_account(account.local_account_id, account.key);
  if (!cached.empty()) {
    Json metadata = feed_metadata(w);
    if (metadata.empty()) metadata = w.symbol_metadata_cache().rows_for_scope(account.key);
    const Symbols restored = case_preserved(cached, metadata);
    if (restored != cached) {
      (void)scopes.set_cached_symbols_for_account(account.local_account_id, Json(restored), account.key);
    }
    return restored;
  }
  Symbols adopted = adopt(w, scopes, account, feed_metadata(w), true);
  if (adopted.empty())
    adopted = adopt(w, scopes, account, w.symbol_metadata_cache().rows_for_scope(account.key), false);
  return adopted;
}

void publish_context(MainWindow& w) {
  if (MainWindowDaridIzorContext* context = w.darid_izor_context_if_built()) context->publish();
}

void add_list_item(MainWindow& w, QListWidget* list, const std::string& symbol) {
  if (w.sidebar_docks_built()) {
    w.symbol_dock()._add_symbol_list_item(list, symbol);
    return;
  }
  auto* item = new QListWidgetItem(to_qstring(symbol), list);
  item->setData(Qt::UserRole, to_qstring(symbol));
}

std::string item_symbol(MainWindow& w, const QListWidgetItem* item) {
  if (w.sidebar_docks_built()) return w.symbol_dock()._symbol_item_symbol(item);
  return item ? trim(item->data(Qt::UserRole).toString().toStdString()) : std::string();
}

void refresh_symbol_dock(MainWindow& w) {
  if (w.sidebar_docks_built()) w.symbol_dock()._refresh_symbol_dock();
}

void load_favorites_list(MainWindow& w) {
  const SymbolListModal& modal = w.symbol_catalog().symbol_list_modal();
  if (!modal.dialog) return;
  const std::string scope = selected_symbol_scope_key(selected(w));
  Symbols favorites;
  favorites = window_symbol_scopes(w).favorites_for_scope(scope);
  modal.favorites->setEnabled(true);
  modal.favorites->clear();
  for (const std::string& symbol : favorites) add_list_item(w, modal.favorites, symbol);
  modal.favorites_hint->setText(
      favorites.empty() ? QStringLiteral("No favorites yet. Select symbols on the left and click Add →")
                        : QStringLiteral("%1 favorite %2 symbols.")
                              .arg(favorites.size())
                              .arg(to_qstring(symbol_scope_label(scope))));
  refresh_symbol_dock(w);
}

void update_mode_ui(MainWindow& w) {
  const SymbolListModal& modal = w.symbol_catalog().symbol_list_modal();
  if (!modal.dialog) return;
  const bool local_meta = selected(w).is_local_meta();
  if (local_meta) modal.refresh_button->setText(QStringLiteral("Add Symbols from MetaTrader..."));
  modal.catalog_link->setVisible(!local_meta);
  modal.favorites->setEnabled(true);
  modal.add_button->setEnabled(false);
  modal.remove_button->setEnabled(false);
}

// Adds (or removes) the selected rows of a list to (from) the favourites.
void change_favorites(MainWindow& w, ShellAccountsFamily& family, bool add) {
  const SymbolListModal& modal = w.symbol_catalog().symbol_list_modal();
  if (!modal.dialog) return;
  Symbols picked;
  for (const QListWidgetItem* item : (add ? modal.all_symbols : modal.favorites)->selectedItems()) {
    const std::string symbol = item_symbol(w, item);
    if (!symbol.empty()) picked.push_back(symbol);
  }
  if (picked.empty()) return;
  SymbolScopeStore scopes = window_symbol_scopes(w);
  const SelectedTradeAccount account = selected(w);
  const std::string scope = selected_symbol_scope_key(account);
  Symbols favorites = scopes.favorites_for_scope(scope);
  const Symbols before = favorites;
  for (const std::string& symbol : picked) {
    const auto at = std::find(favorites.begin(), favorites.end(), symbol);
    if (add && at == favorites.end()) favorites.push_back(symbol);
    if (!add) favorites.erase(std::remove(favorites.begin(), favorites.end(), symbol), favorites.end());
  }
  if (favorites == before) return;
  window_symbol_favorites(w)._symbol_dialog_set_favorites(Json(favorites), account.is_local_meta(),
                                                          account.local_account_id, scope);
  load_favorites_list(w);
  family.apply_active_symbols_to_ui(w);
}

// The entry of the list equal to the symbol, else the one equal to it in
// any letter case, else the symbol itself.
std::string exact_in(const Symbols& list, const std::string& symbol) {
  if (symbol.empty()) return symbol;
  if (std::find(list.begin(), list.end(), symbol) != list.end()) return symbol;
  const std::string folded = case_fold(symbol);
  for (const std::string& s : list)
    if (case_fold(s) == folded) return s;
  return symbol;
}

bool contains_any_case(const Symbols& list, const std::string& symbol) {
  const std::string folded = case_fold(symbol);
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return case_fold(s) == folded; });
}

std::map<std::string, std::string> tooltips_of(MainWindow& w, const Symbols& symbols) {
  std::map<std::string, std::string> tips;
  if (w.sidebar_docks_built()) tips = w.symbol_dock()._symbol_combo_tooltips(symbols);
  return tips;
}

void refill_single_combo(MainWindow& w, const Symbols& list, bool local_meta) {
  QComboBox* combo = w.menus().single_symbol_combo();
  if (!combo) return;
  const auto form = [local_meta](const QString& text) {
    const std::string s = trim(text.toStdString());
    return local_meta ? s : to_upper(s);
  };
  const std::vector<ChartPanel*>& panels = w.chart_panels();
  const std::string preferred = panels.empty() ? std::string() : form(panels.front()->symbol());
  std::string target = exact_in(list, preferred);
  if (target.empty()) target = exact_in(list, form(combo->currentText()));
  Symbols items = list;
  if (!target.empty() && !contains_any_case(items, target)) items.push_back(target);
  const std::map<std::string, std::string> tips = tooltips_of(w, items);
  {
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& symbol : items) {
      combo->addItem(to_qstring(symbol));
      const auto tip = tips.find(symbol);
      combo->setItemData(combo->count() - 1, to_qstring(tip == tips.end() ? symbol : tip->second),
                         Qt::ToolTipRole);
    }
  }
  if (!target.empty()) combo->setCurrentText(to_qstring(target));
}

void refill_panels(MainWindow& w, const Symbols& list, bool local_meta) {
  for (ChartPanel* panel : w.chart_panels()) {
    std::string old = trim(panel->symbol().toStdString());
    if (!local_meta) old = to_upper(old);
    std::string timeframe = to_upper(trim(panel->timeframe().toStdString()));
    if (timeframe.empty()) timeframe = "M1";
    Symbols items = list;
    const std::string exact = exact_in(list, old);
    if (!exact.empty() && std::find(items.begin(), items.end(), exact) == items.end()) items.push_back(exact);
    QStringList texts;
    for (const std::string& s : items) texts.push_back(to_qstring(s));
    std::map<QString, QString> tips;
    for (const auto& [symbol, tip] : tooltips_of(w, items)) tips[to_qstring(symbol)] = to_qstring(tip);
    panel->set_symbols(texts);
    panel->set_symbol_tooltips(tips);
    if (!old.empty()) panel->set_selection(to_qstring(exact), to_qstring(timeframe));
  }
}

// Moves every panel of a Darid-Izor account off a symbol the account does
// not offer (neither itself nor through its broker spelling) to the first
// one it offers, keeping the timeframe; the window reloads that chart.
void repair_local_meta_panels(MainWindow& w, const Symbols& symbols) {
  const SelectedTradeAccount account = selected(w);
  if (!account.is_local_meta()) return;
  const Symbols allowed = normalize_symbol_list(Json(symbols), LOCAL_META_SYMBOL_LIMIT);
  if (allowed.empty()) return;
  const std::string replacement = allowed.front();
  const std::vector<ChartPanel*> panels = w.chart_panels();
  for (int slot = 0; slot < static_cast<int>(panels.size()); ++slot) {
    ChartPanel* panel = panels[static_cast<std::size_t>(slot)];
    const std::string symbol = trim(panel->symbol().toStdString());
    std::string timeframe = to_upper(trim(panel->timeframe().toStdString()));
    if (timeframe.empty()) timeframe = "M1";
    if (!symbol.empty()) {
      if (contains_any_case(allowed, symbol)) continue;
      const std::string broker =
          w.trade_accounts()._resolve_trade_symbol_for_account(symbol, Json(account.local_account_id));
      if (!broker.empty() && contains_any_case(allowed, broker)) continue;
    }
    panel->set_selection(to_qstring(replacement), to_qstring(timeframe));
    w.chart_lifecycle().on_panel_changed(slot, replacement, timeframe);
  }
}

// What the account symbol worker hands to the GUI thread.
struct AccountSymbolsFetch {
  bool ok = false;
  Symbols symbols;
  std::string error;
  Json kept_metadata = Json::object();  // rows of the selection
};

// The one blocking fetch, on the worker: the terminal's metadata of the
// account's symbols (the whole catalog when it has none), bypassing the
// client's own symbol cache.
AccountSymbolsFetch fetch_local_meta_symbols(const LocalMetaTradeEngine& engine, const Symbols& existing,
                                             const TradeConnectionContext& connection) {
  AccountSymbolsFetch out;
  // A throw inside the call comes back as a failed reply.
  const TradeEngineResult reply = capture("LocalMetaTradeEngine.symbols_metadata", [&] {
    return engine.symbols_metadata(existing.empty() ? std::nullopt : std::optional<Symbols>(existing),
                                   connection, false);
  });
  Json metadata = Json::object();
  if (reply.ok && reply.data.is_object()) metadata = reply.data.value("symbols", Json::object());
  if (!metadata.is_object()) metadata = Json::object();
  const Symbols selection = existing.empty() ? default_account_symbols(metadata, LOCAL_META_SYMBOL_LIMIT)
                                             : case_preserved(existing, metadata);
  out.kept_metadata = selected_metadata(metadata, Json(selection));
  if (reply.ok && !selection.empty()) {
    out.ok = true;
    out.symbols = selection;
  } else if (!existing.empty()) {
    out.ok = true;
    out.symbols = existing;
  } else {
    out.error = reply.error;
  }
  return out;
}

// A remote or broker account's symbols from its relay, on the worker.
AccountSymbolsFetch fetch_relay_symbols(const TradeConnectionContext& connection) {
  AccountSymbolsFetch out;
  const Result<Json> reply = capture("relay.symbols_list", [&] {
    return relay::symbols_list(relay::RelayEndpoint{connection.host, relay::relay_port(connection.port), connection.session});
  });
  if (!reply.ok) {
    out.error = reply.error;
    return out;
  }
  out.ok = true;
  out.symbols = normalized_symbol_list(reply.data);
  return out;
}

// The fetch's result on the GUI thread: the account's symbols and rows are
// stored even when another account was selected meanwhile; the feed's
// metadata joins them, and the window shows them, only while the account
// is still the selected one. `local_meta`: the Darid-Izor flag the refresh
// started with.
void apply_account_symbols(MainWindow& w, long long account_id, const std::string& key, bool local_meta,
                           const AccountSymbolsFetch& fetch) {
  if (local_meta) {
    w._safe_call("refresh_account_symbols.overlay", [&] {
      w.workspace().hide_loading(ACCOUNT_SYMBOLS_OVERLAY_OWNER);
      const std::string error = fetch.error.empty() ? std::string("error") : fetch.error;
      w.statusBar()->showMessage(to_qstring(fetch.ok ? std::string("Darid-Izor symbols loaded.")
                                                     : "Darid-Izor symbol refresh failed: " + error),
                                 fetch.ok ? 5000 : 9000);
      if (fetch.ok) {
        if (MainWindowDaridIzor* lifecycle = w.darid_izor())
          lifecycle->on_remote_symbols_refreshed(account_id);
      }
    });
  }
  if (!fetch.ok) return;
  w._safe_call("refresh_account_symbols.store", [&] {
    (void)window_symbol_scopes(w).set_cached_symbols_for_account(account_id, Json(fetch.symbols), key);
    publish_context(w);
  });
  if (local_meta && !fetch.kept_metadata.empty())
    w._safe_call("refresh_account_symbols.metadata",
                 [&] { (void)w.symbol_metadata_cache().merge(key, fetch.kept_metadata); });
  const SelectedTradeAccount now = selected(w);
  const bool still_selected = now.key == key;
  const bool local_meta_context =
      parse_selected_trade_account_state(key).is_local_meta() || now.is_local_meta();
  // Another account's feed metadata never lands in this account's scope.
  if (local_meta_context && still_selected)
    w._safe_call("refresh_account_symbols.feed_metadata", [&] {
      Json rows = feed_metadata(w);
      if (!rows.empty()) persist_feed_metadata(w, key, std::move(rows));
    });
  w._safe_call("refresh_account_symbols.ui", [&] {
    if (still_selected) {
      w.accounts_family().apply_active_symbols_to_ui(w);
      if (local_meta_context) w.chart_lifecycle().refresh_active_chart_feed(true);
    }
    if (w.sidebar_docks_built()) w.accounts_family().refresh_symbol_list_dialog(w);
  });
}

}  // namespace main_window_symbol_scopes_cpp

std::string window_local_meta_symbol_cache_signature(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  auto* feed = dynamic_cast<LocalMetaChartFeed*>(window.feed());
  if (!feed) return {};
  const std::optional<LocalMetaChartContext> context = feed->_local_context_snapshot();
  if (!context || !context->active) return {};
  return local_meta_symbol_cache_signature(Json{{"account_id", context->account_id},
                                                {"account_number", context->account_number},
                                                {"login", context->login},
                                                {"server_name", context->server_name},
                                                {"server", context->server},
                                                {"terminal_path", context->terminal_path}});
}

SymbolScopeStore window_symbol_scopes(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  // The metadata thread and the account-symbols worker read the selection
  // the GUI thread published; the signature comes from the published context.
  return SymbolScopeStore(
      window.store(), [&window] { return window_local_meta_symbol_cache_signature(window); },
      [&window] {
        const MainWindowDaridIzorContext* context = window.darid_izor_context_if_built();
        return context ? context->selection() : selected(window);
      });
}

WindowSymbolFavorites::WindowSymbolFavorites(SymbolScopeStore scopes,
                                             std::function<void()> refresh_symbol_dock)
    : scopes_(std::move(scopes)), refresh_symbol_dock_(std::move(refresh_symbol_dock)) {}

std::vector<std::string> WindowSymbolFavorites::_get_favorites_for_account(
    long long account_id, std::string_view storage_key) const {
  return scopes_.favorites_for_account(account_id, storage_key);
}

void WindowSymbolFavorites::_set_favorites_for_account(long long account_id, const Json& favorites,
                                                       std::string_view storage_key) {
  if (account_id <= 0) return;
  if (!scopes_.set_favorites_for_account(account_id, favorites, storage_key))
    qWarning("WindowSymbolFavorites: the favourites of account %lld were not stored", account_id);
  if (refresh_symbol_dock_) refresh_symbol_dock_();
}

std::vector<std::string> WindowSymbolFavorites::_get_chart_symbol_favorites() const {
  return scopes_.chart_symbol_favorites();
}

void WindowSymbolFavorites::_set_chart_symbol_favorites(const Json& favorites) {
  if (!scopes_.set_chart_symbol_favorites(favorites))
    qWarning("WindowSymbolFavorites: the chart favourites were not stored");
  if (refresh_symbol_dock_) refresh_symbol_dock_();
}

void WindowSymbolFavorites::_symbol_dialog_set_favorites(const Json& favorites, bool local_meta,
                                                         long long account_id, std::string_view storage_key) {
  if (!storage_key.empty()) {
    if (!scopes_.set_favorites_for_scope(std::string(storage_key), favorites))
      qWarning("WindowSymbolFavorites: the favourites of a scope were not stored");
    if (refresh_symbol_dock_) refresh_symbol_dock_();
    return;
  }
  if (local_meta && account_id > 0) {
    _set_favorites_for_account(account_id, favorites);
    return;
  }
  _set_chart_symbol_favorites(favorites);
}

WindowSymbolFavorites window_symbol_favorites(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  return WindowSymbolFavorites(window_symbol_scopes(window), [&window] { refresh_symbol_dock(window); });
}

void refresh_account_symbols_async(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  MainWindowTradeAccounts& accounts = window.trade_accounts();
  if (!accounts._selected_trade_account_requires_proxy()) return;
  const long long account_id = accounts._selected_trade_account_local_id();
  if (account_id <= 0) return;
  const SelectedTradeAccount account = selected(window);
  const std::string key = account.key.empty() ? make_vantrel_remote_key(Json(account_id)) : account.key;
  const TradeConnectionContext connection = accounts.mt5_proxy_connection();
  if (connection.session.empty() || connection.host.empty() || connection.port <= 0) return;
  // The Darid-Izor flag, the storage key and the existing symbols are taken
  // here, on the GUI thread; the worker only fetches.
  const bool local_meta = account.is_local_meta() ||
                          parse_selected_trade_account_state(key).is_local_meta() ||
                          window.darid_izor_context()._is_local_meta_trade_context(connection.session);
  std::shared_ptr<const LocalMetaTradeEngine> engine;
  Symbols existing;
  if (local_meta) {
    engine = std::dynamic_pointer_cast<const LocalMetaTradeEngine>(accounts._selected_trade_engine());
    if (!engine) return;
    window.workspace().show_loading(ACCOUNT_SYMBOLS_OVERLAY_OWNER, "Loading Darid-Izor symbols and metadata...");
    window.statusBar()->showMessage(QStringLiteral("Loading Darid-Izor symbols and metadata..."), 15000);
    existing = window_symbol_scopes(window).cached_symbols_for_account(account_id, key);
  }
  const auto fetch = [engine, existing, connection, local_meta] {
    return local_meta ? fetch_local_meta_symbols(*engine, existing, connection)
                      : fetch_relay_symbols(connection);
  };
  QPointer<MainWindow> guard(&window);
  QThread* thread = QThread::create([guard, fetch, account_id, key, local_meta] {
    const AccountSymbolsFetch result = fetch();
    if (!guard) return;
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, account_id, key, local_meta, result] {
          if (guard) apply_account_symbols(*guard, account_id, key, local_meta, result);
        },
        Qt::QueuedConnection);
  });
  thread->setObjectName(QStringLiteral("RemoteSymbolsCacheWorker"));
  window.background_threads().track(thread, {}, ACCOUNT_SYMBOLS_WORKER);
  thread->start();
}

std::unique_ptr<SymbolCatalogFeature> make_symbol_catalog_feature(MainWindow& window) {
  MainWindow& w = window;
  SymbolCatalogFeature::Dependencies d{w.store()};
  d.parent = &w;
  d.scheduler = w.scheduler();
  d.prompts = [&w]() -> ShellPrompts& { return w.prompts(); };
  d.api_base = [&w] { return w.api_base_url(); };
  d.selection = [&w] { return w.trade_accounts()._selected_trade_account_ref(); };
  d.account_symbols = [&w](const std::string& key) {
    return w.accounts_family().cached_symbols_for_account(w, key);
  };
  d.set_account_symbols = [&w](const std::string& key, const std::vector<std::string>& symbols) {
    return w.accounts_family().set_cached_symbols_for_account(w, key, symbols);
  };
  d.merge_metadata = [&w](const std::string& scope, const Json& metadata) {
    return w.symbol_metadata_cache().merge(scope, metadata);
  };
  d.track_worker = [&w](QThread* thread, const std::string& slot) {
    w.background_threads().track(thread, {}, slot);
  };
  d.release_slot = [&w](const std::string& slot) { w.background_threads().set_slot(slot, nullptr); };
  d.center = [&w](QWidget* dialog) { w.docks().center_on_main(dialog); };
  d.guarded = [&w](const std::string& name, const std::function<void()>& step) {
    (void)w._safe_call(name, step);
  };
  auto feature = std::make_unique<SymbolCatalogFeature>(std::move(d));
  SymbolCatalogFeature* f = feature.get();
  QObject::connect(f, &SymbolCatalogFeature::catalog_stored, &w, [&w](const std::string& base) {
    if (MainWindowSymbolDock* dock = w.symbol_dock_if_built()) dock->clear_symbol_catalog_map_cache();
    w.data_servers().set_last_symbol_catalog_sync_base(base);
  });
  QObject::connect(f, &SymbolCatalogFeature::symbols_changed, &w,
                   [&w] { w.accounts_family().apply_active_symbols_to_ui(w); });
  QObject::connect(f, &SymbolCatalogFeature::symbol_list_refill_requested, &w,
                   [&w] { w.accounts_family().refresh_symbol_list_dialog(w); });
  QObject::connect(f, &SymbolCatalogFeature::favorites_add_requested, &w,
                   [&w] { w.accounts_family().symbol_dialog_add_selected_to_favorites(w); });
  QObject::connect(f, &SymbolCatalogFeature::favorites_remove_requested, &w,
                   [&w] { w.accounts_family().symbol_dialog_remove_selected_from_favorites(w); });
  QObject::connect(f, &SymbolCatalogFeature::account_symbols_picked, &w, [&w] {
    if (auto* feed = dynamic_cast<LocalMetaChartFeed*>(w.feed())) {
      feed->invalidate_local_meta_symbol_cache();
      feed->warmup_local_meta_async();
    }
    w.accounts_family().apply_active_symbols_to_ui(w);
    w.accounts_family().refresh_symbol_list_dialog(w);
    w.accounts_family().refresh_local_meta_quotes_for_visible_panels(w);
  });
  return feature;
}

// ---- the accounts family's symbol catalog and scopes

void ShellAccountsFamily::sync_symbols_from_server(MainWindow& window, bool force) {
  window.symbol_catalog()._sync_symbols_from_server(force);
}

std::vector<std::string> ShellAccountsFamily::cached_symbols_for_account(MainWindow& window,
                                                                         const std::string& account_key) {
  using namespace main_window_symbol_scopes_cpp;
  return window_symbol_scopes(window).cached_symbols_for_account(account_id_of(account_key), account_key);
}

bool ShellAccountsFamily::set_cached_symbols_for_account(MainWindow& window, const std::string& account_key,
                                                         const std::vector<std::string>& symbols) {
  using namespace main_window_symbol_scopes_cpp;
  const bool stored = window_symbol_scopes(window).set_cached_symbols_for_account(account_id_of(account_key),
                                                                                  Json(symbols), account_key);
  publish_context(window);
  return stored;
}

std::vector<std::string> ShellAccountsFamily::active_symbols_for_ui(const MainWindow& const_window) {
  using namespace main_window_symbol_scopes_cpp;
  // The store and the selection are the window's own; reading them may
  // adopt a Darid-Izor default selection, which is stored.
  MainWindow& w = const_cast<MainWindow&>(const_window);
  const SelectedTradeAccount account = selected(w);
  const std::string scope = selected_symbol_scope_key(account);
  Symbols favorites;
  favorites = window_symbol_scopes(w).favorites_for_scope(scope);
  if (!favorites.empty()) return favorites;
  if (account.is_local_meta()) return local_meta_symbols(w, account);
  if (account.is_demo()) {
    const Symbols demo = normalized_symbol_list(demo_symbols_list());
    if (!demo.empty()) return demo;
  }
  Symbols catalog = normalized_symbol_list(catalog_symbols(w));
  return catalog.empty() ? default_symbols() : catalog;
}

void ShellAccountsFamily::apply_active_symbols_to_ui(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  Symbols symbols = default_symbols();
  symbols = active_symbols_for_ui(window);
  const bool local_meta = selected(window).is_local_meta();
  Symbols list;
  if (local_meta) {
    list = normalize_symbol_list(Json(symbols), LOCAL_META_SYMBOL_LIMIT);
  } else {
    for (const std::string& s : symbols)
      if (!trim(s).empty()) list.push_back(to_upper(trim(s)));
  }
  refill_single_combo(window, list, local_meta);
  refill_panels(window, list, local_meta);
  refresh_symbol_dock(window);
  repair_local_meta_panels(window, symbols);
  // A Darid-Izor default selection may have been adopted on the way.
  publish_context(window);
}

void ShellAccountsFamily::refresh_symbol_list_dialog(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  const SymbolListModal& modal = window.symbol_catalog().symbol_list_modal();
  if (!modal.dialog) return;
  const SelectedTradeAccount account = selected(window);
  const bool local_meta = account.is_local_meta();
  const bool demo = account.is_demo();
  modal.refresh_button->setText(local_meta ? QStringLiteral("Add Symbols from MetaTrader...")
                                : demo     ? QStringLiteral("Refresh Demo Symbols")
                                           : QStringLiteral("Refresh from server"));
  Symbols symbols;
  if (local_meta) {
    symbols = local_meta_symbols(window, account);
  } else if (demo) {
    symbols = normalized_symbol_list(demo_symbols_list());
  } else {
    symbols = catalog_symbols(window);
  }
  if (local_meta && symbols.empty()) refresh_account_symbols_async(window);
  if (!local_meta && !demo && symbols.empty()) symbols = default_symbols();

  modal.all_symbols->clear();
  for (const std::string& symbol : symbols) add_list_item(window, modal.all_symbols, symbol);
  // A refill keeps the search the user typed.
  filter_symbol_list_rows(modal.all_symbols, modal.search->text());

  const int count = static_cast<int>(symbols.size());
  QString hint =
      local_meta
          ? QStringLiteral("%1 / %2 Darid-Izor account symbols.").arg(count).arg(LOCAL_META_SYMBOL_LIMIT)
      : demo ? QStringLiteral("%1 Demo symbols loaded.").arg(count)
             : QStringLiteral("%1 Vantrel symbols loaded.").arg(count);
  if (!local_meta) {
    const std::string url = trim(window.store().get_state("symbol_catalog_sync_last_url"));
    const std::string status = trim(window.store().get_state("symbol_catalog_sync_last_status"));
    if (!url.empty()) {
      hint += to_qstring(" Source: " + url);
    } else if (!status.empty()) {
      hint += to_qstring(" Sync status: " + status + ".");
    }
  }
  modal.hint->setText(hint);
  load_favorites_list(window);
  update_mode_ui(window);
}

void ShellAccountsFamily::symbol_dialog_add_selected_to_favorites(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  change_favorites(window, *this, true);
}

void ShellAccountsFamily::symbol_dialog_remove_selected_from_favorites(MainWindow& window) {
  using namespace main_window_symbol_scopes_cpp;
  change_favorites(window, *this, false);
}

}  // namespace vantrel
