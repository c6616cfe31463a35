/*
 * Decides which symbols the window offers for the selected trade account and pushes them to the
 * single-chart combo, the chart panels, the dock and the Symbol List modal. The favourites of the
 * account's scope win; otherwise the list comes from the stored Darid-Izor selection, the demo
 * list or the server catalog. A refresh from the terminal or a relay runs on a tracked thread, and
 * its result is queued back, stored under the account key it was started for and then shown.
 * Storing comes before showing, because the widgets are filled from what the store returns.
 */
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
#include "application/symbol_catalog/sync.h"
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
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/symbol_modals.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/background_threads.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

// What the helpers below read of the scopes: their record and what the
// window handed over, read at each use.
struct SymbolScopesParts {
  CandleStore& store;
  const std::vector<ChartPanel*>& panels;
  TradeAccounts& accounts;
  SymbolMetadataCache& metadata_cache;
  QComboBox* single_symbol_combo;
  BackgroundThreads& threads;
  // The feed, context, modal and dock are read through this reference at call time, so a copy
  // captured in a lambda follows later changes. Such a copy must not outlive the scopes.
  const SymbolScopes& scopes;
  LocalMetaChartFeed* feed() const { return scopes.feed_; }
  const DaridIzorContext* darid_izor_context() const { return scopes.darid_izor_context_; }
  // Null unless the modal is built.
  const SymbolListModal* symbol_list_modal() const {
    const SymbolListModal* modal = scopes.symbol_list_modal_;
    return modal && modal->dialog ? modal : nullptr;
  }
  SymbolDock* symbol_dock() const { return scopes.symbol_dock_; }
  // Emitting a signal needs a non-const object, while the helpers hold only a const view.
  SymbolScopes& announcer() const { return const_cast<SymbolScopes&>(scopes); }
  static SymbolScopesParts of(const SymbolScopes& s) {
    const SymbolScopes::Dependencies& d = s.d_;
    return SymbolScopesParts{d.store,   d.panels, d.accounts, d.metadata_cache, d.single_symbol_combo,
                             d.threads, s};
  }
};

namespace symbol_scopes_cpp {

using Symbols = std::vector<std::string>;
using Deps = SymbolScopesParts;

// Runs a step under the window's name for it, logging and skipping a failure.
void guarded(const std::string& name, const std::function<void()>& step) {
  (void)capture("SymbolScopes." + name, step);
}

// The list above is the one kept from before: the hint says why no new one came.
std::string sync_failure_line(const std::string& status, const std::string& stored_error) {
  // Empty unless the status starts with "fallback:" and an error is stored. Status "fallback:x"
  // with error "empty" gives "the server listed no symbols"; any other status gives nothing, even
  // with an old error still stored. An error without a wording of its own is shown as it is, cut
  // to the limit. The result starts with a newline because it is appended to the hint.
  const std::string error = trim(stored_error);
  if (status.rfind("fallback:", 0) != 0 || error.empty()) return {};
  const std::string reason = error == "no_api_base" ? std::string("no data server is selected")
                             : error == "empty"     ? std::string("the server listed no symbols")
                                                    : left_chars(error, SYMBOL_CATALOG_SYNC_LOG_ERROR_LIMIT);
  return "\nRefresh from server failed: " + reason;
}

SelectedTradeAccount selected(const Deps& d) {
  SelectedTradeAccount selection = parse_selected_trade_account_state("");
  selection = d.accounts._selected_trade_account_ref();
  return selection;
}

// The metadata thread and the account-symbols worker read the selection
// the GUI thread published; the signature comes from the published context.
SymbolScopeStore scopes_of(const Deps& d) {
  // Both lambdas hold their own copy of d, so the returned store stays usable after the caller's d
  // is gone, as favorites() needs.
  return SymbolScopeStore(
      d.store, [d] { return local_meta_symbol_cache_signature_of(d.feed()); },
      [d] {
        const DaridIzorContext* published = d.darid_izor_context();
        return published ? published->selection() : d.accounts._selected_trade_account_ref();
      });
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

// A failed read counts as empty, so either the catalog rows or the plain names can supply the list
// alone. When both yield nothing the callers fall back to the default symbols.
Symbols catalog_symbols(const Deps& d) {
  std::vector<Json> rows;
  Symbols legacy;
  Result<std::vector<Json>> catalog = d.store.get_symbol_catalog();
  if (catalog.ok) rows = std::move(catalog.data);
  Result<Symbols> names = d.store.get_symbols();
  if (names.ok) legacy = std::move(names.data);
  return vantrel_catalog_symbols(rows, legacy);
}

// Gives an object in every case, {} without a feed, so callers can test empty() and iterate
// without checking the type.
Json feed_metadata(const Deps& d) {
  Json rows = Json::object();
  if (auto* feed = d.feed()) rows = feed->local_meta_cached_symbol_metadata();
  return rows.is_object() ? rows : Json::object();
}

// Feed metadata goes to the scope's cache through the persistence thread
// when the feed numbers its metadata (the feed instance is the source),
// else at once.
void persist_feed_metadata(const Deps& d, const std::string& scope, Json rows) {
  auto* feed = d.feed();
  // With no feed the revision is -1, which takes the same immediate merge as a feed that does not
  // number its metadata.
  const qint64 revision = feed ? feed->local_meta_symbol_metadata_revision() : -1;
  SymbolMetadataCache& cache = d.metadata_cache;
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
  // Groups the broker's names by their case-folded form. With only EURUSD.m known, "eurusd.M"
  // becomes EURUSD.m; with both Gold and GOLD known, "gold" stays as it is, since neither spelling
  // is the one answer.
  std::map<std::string, Symbols> exact;
  for (const auto& [key, row] : metadata.items()) {
    std::string name = row.is_object() ? first_text(row, {"broker_symbol", "name", "symbol"}) : std::string();
    // A row without a usable name counts under its key.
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
    // The first of several equal names keeps its place: "EURUSD", "GBPUSD", "eurusd" gives two
    // entries, EURUSD first.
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
Symbols adopt(const Deps& d, SymbolScopeStore& scopes, const SelectedTradeAccount& account,
              const Json& metadata, bool from_feed) {
  // An empty return means that nothing was stored, so the caller can try its next source.
  if (!metadata.is_object() || metadata.empty()) return {};
  // Stored rows are keyed upper case; the selection takes the broker's spelling.
  const Symbols proposed =
      case_preserved(default_account_symbols(metadata, LOCAL_META_SYMBOL_LIMIT), metadata);
  if (proposed.empty()) return {};
  (void)scopes.set_cached_symbols_for_account(account.local_account_id, Json(proposed), account.key);
  // The rows are narrowed to the proposed symbols before they go to the cache.
  Json rows = selected_metadata(metadata, Json(proposed));
  // Rows read back from the cache have no feed revision to go with them, so they are merged
  // directly.
  if (from_feed) {
    persist_feed_metadata(d, account.key, std::move(rows));
  } else {
    (void)d.metadata_cache.merge(account.key, rows);
  }
  return proposed;
}

// The Darid-Izor account's symbols without asking the terminal.
Symbols local_meta_symbols(const Deps& d, const SelectedTradeAccount& account) {
  if (!account.is_local_meta()) return {};
  SymbolScopeStore scopes = scopes_of(d);
  const Symbols cached = scopes.cached_symbols_for_account(account.local_account_id, account.key);
  // A stored selection wins over any new proposal. Only its spelling is adjusted, from the feed's
  // metadata or, when the feed has none, from the cached rows. It is written back only when a
  // spelling changed, so repeated reads do not cause repeated writes.
  if (!cached.empty()) {
    Json metadata = feed_metadata(d);
    if (metadata.empty()) metadata = d.metadata_cache.rows_for_scope(account.key);
    const Symbols restored = case_preserved(cached, metadata);
    if (restored != cached) {
      (void)scopes.set_cached_symbols_for_account(account.local_account_id, Json(restored), account.key);
    }
    return restored;
  }
  // With nothing stored, the live feed is tried before the cached rows. This makes a plain read
  // store a selection; once it is stored, the next call takes the branch above.
  Symbols adopted = adopt(d, scopes, account, feed_metadata(d), true);
  if (adopted.empty())
    adopted = adopt(d, scopes, account, d.metadata_cache.rows_for_scope(account.key), false);
  return adopted;
}

// The dock builds the row when there is one, and item_symbol must then read it back through the
// dock. The fallback row keeps its symbol under UserRole, the role item_symbol reads without a
// dock.
void add_list_item(const Deps& d, QListWidget* list, const std::string& symbol) {
  if (SymbolDock* dock = d.symbol_dock()) {
    dock->_add_symbol_list_item(list, symbol);
    return;
  }
  // Passing the list to the constructor inserts the item and makes the list its owner, so there is
  // nothing to delete here.
  auto* item = new QListWidgetItem(to_qstring(symbol), list);
  item->setData(Qt::UserRole, to_qstring(symbol));
}

std::string item_symbol(const Deps& d, const QListWidgetItem* item) {
  if (SymbolDock* dock = d.symbol_dock()) return dock->_symbol_item_symbol(item);
  return item ? trim(item->data(Qt::UserRole).toString().toStdString()) : std::string();
}

void refresh_symbol_dock(const Deps& d) {
  if (SymbolDock* dock = d.symbol_dock()) dock->_refresh_symbol_dock();
}

void load_favorites_list(const Deps& d) {
  const SymbolListModal* built = d.symbol_list_modal();
  if (!built) return;
  const SymbolListModal& modal = *built;
  // The scope is worked out from the selection at this moment, so after an account switch a new
  // call shows the other account's favourites.
  const std::string scope = selected_symbol_scope_key(selected(d));
  Symbols favorites;
  favorites = scopes_of(d).favorites_for_scope(scope);
  modal.favorites->setEnabled(true);
  modal.favorites->clear();
  for (const std::string& symbol : favorites) add_list_item(d, modal.favorites, symbol);
  modal.favorites_hint->setText(
      favorites.empty() ? QStringLiteral("No favorites yet. Select symbols on the left and click Add →")
                        : QStringLiteral("%1 favorite %2 symbols.")
                              .arg(favorites.size())
                              .arg(to_qstring(symbol_scope_label(scope))));
  refresh_symbol_dock(d);
}

void update_mode_ui(const Deps& d) {
  const SymbolListModal* built = d.symbol_list_modal();
  if (!built) return;
  const SymbolListModal& modal = *built;
  const bool local_meta = selected(d).is_local_meta();
  // Only the Darid-Izor text is set here; refresh_symbol_list_dialog sets the text for all three
  // account kinds before it calls this.
  if (local_meta) modal.refresh_button->setText(QStringLiteral("Add Symbols from MetaTrader..."));
  modal.catalog_link->setVisible(!local_meta);
  modal.favorites->setEnabled(true);
  // The refill just before this cleared both lists, so no row is selected for either button to act
  // on.
  modal.add_button->setEnabled(false);
  modal.remove_button->setEnabled(false);
}

// Adds (or removes) the selected rows of a list to (from) the favourites.
void change_favorites(SymbolScopes& scopes_feature, const Deps& d, bool add) {
  const SymbolListModal* built = d.symbol_list_modal();
  if (!built) return;
  const SymbolListModal& modal = *built;
  Symbols picked;
  // The symbols are copied out as text first, because load_favorites_list below clears the list
  // and deletes its items.
  for (const QListWidgetItem* item : (add ? modal.all_symbols : modal.favorites)->selectedItems()) {
    const std::string symbol = item_symbol(d, item);
    if (!symbol.empty()) picked.push_back(symbol);
  }
  if (picked.empty()) return;
  SymbolScopeStore scopes = scopes_of(d);
  const SelectedTradeAccount account = selected(d);
  const std::string scope = selected_symbol_scope_key(account);
  // The change starts from the stored favourites, not from the rows on screen. Adding appends the
  // missing symbols in the order picked, and removing drops every equal entry. The comparison is
  // exact, so picking "eurusd" does not remove "EURUSD".
  Symbols favorites = scopes.favorites_for_scope(scope);
  const Symbols before = favorites;
  for (const std::string& symbol : picked) {
    const auto at = std::find(favorites.begin(), favorites.end(), symbol);
    if (add && at == favorites.end()) favorites.push_back(symbol);
    if (!add) favorites.erase(std::remove(favorites.begin(), favorites.end(), symbol), favorites.end());
  }
  // Adding symbols that are all favourites already ends here, without a write or a refill.
  if (favorites == before) return;
  // The write must come before the reload, which reads the favourites back from the store.
  scopes_feature.favorites()._symbol_dialog_set_favorites(Json(favorites), account.is_local_meta(),
                                                          account.local_account_id, scope);
  load_favorites_list(d);
  // Favourites replace the full list in the combos, so the first one added narrows what they offer
  // and the last one removed brings the full list back.
  scopes_feature.apply_active_symbols_to_ui();
}

// The entry of the list equal to the symbol, else the one equal to it in
// any letter case, else the symbol itself.
std::string exact_in(const Symbols& list, const std::string& symbol) {
  // An empty result means only that the input was empty. A miss returns the input, so callers that
  // care must look it up in the list themselves.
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

// Empty without a dock; the single combo then shows the symbol itself as the tooltip.
std::map<std::string, std::string> tooltips_of(const Deps& d, const Symbols& symbols) {
  std::map<std::string, std::string> tips;
  if (SymbolDock* dock = d.symbol_dock()) tips = dock->_symbol_combo_tooltips(symbols);
  return tips;
}

void refill_single_combo(const Deps& d, const Symbols& list, bool local_meta) {
  QComboBox* combo = d.single_symbol_combo;
  if (!combo) return;
  // Broker spellings can hold lower case, as in EURUSD.m, so they are kept. The other lists arrive
  // upper-cased, and the text must take the same form to match them.
  const auto form = [local_meta](const QString& text) {
    const std::string s = trim(text.toStdString());
    return local_meta ? s : to_upper(s);
  };
  const std::vector<ChartPanel*>& panels = d.panels;
  // The first panel's symbol is preferred; the combo's own text is used only when there is no
  // panel or that panel has no symbol.
  const std::string preferred = panels.empty() ? std::string() : form(panels.front()->symbol());
  std::string target = exact_in(list, preferred);
  if (target.empty()) target = exact_in(list, form(combo->currentText()));
  Symbols items = list;
  // A current symbol missing from the new list is appended, so a refill does not switch it by
  // itself. A list of EURUSD with target XAUUSD gives both, with XAUUSD current.
  if (!target.empty() && !contains_any_case(items, target)) items.push_back(target);
  const std::map<std::string, std::string> tips = tooltips_of(d, items);
  {
    // Clearing and adding items moves the current index, which would otherwise announce symbols
    // nobody chose. The blocker ends with this scope, so the selection after it can still emit.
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

void refill_panels(const Deps& d, const Symbols& list, bool local_meta) {
  for (ChartPanel* panel : d.panels) {
    std::string old = trim(panel->symbol().toStdString());
    if (!local_meta) old = to_upper(old);
    std::string timeframe = to_upper(trim(panel->timeframe().toStdString()));
    // A panel without a timeframe gets M1, so set_selection is not handed an empty one.
    if (timeframe.empty()) timeframe = "M1";
    Symbols items = list;
    // The panel takes the list's spelling of its symbol, or keeps its own when the list lacks it;
    // the missing symbol is then added to this panel's items only.
    const std::string exact = exact_in(list, old);
    if (!exact.empty() && std::find(items.begin(), items.end(), exact) == items.end()) items.push_back(exact);
    QStringList texts;
    for (const std::string& s : items) texts.push_back(to_qstring(s));
    std::map<QString, QString> tips;
    for (const auto& [symbol, tip] : tooltips_of(d, items)) tips[to_qstring(symbol)] = to_qstring(tip);
    panel->set_symbols(texts);
    panel->set_symbol_tooltips(tips);
    // This runs after set_symbols, so the items already hold the symbol being selected. A panel
    // without a symbol is left alone; for a Darid-Izor account repair_local_meta_panels gives it
    // one.
    if (!old.empty()) panel->set_selection(to_qstring(exact), to_qstring(timeframe));
  }
}

// Moves every panel of a Darid-Izor account off a symbol the account does
// not offer (neither itself nor through its broker spelling) to the first
// one it offers, keeping the timeframe; the window reloads that chart.
void repair_local_meta_panels(const Deps& d, const Symbols& symbols) {
  const SelectedTradeAccount account = selected(d);
  if (!account.is_local_meta()) return;
  const Symbols allowed = normalize_symbol_list(Json(symbols), LOCAL_META_SYMBOL_LIMIT);
  // With nothing on offer there is no symbol to move to, so the panels stay as they are.
  if (allowed.empty()) return;
  const std::string replacement = allowed.front();
  // The copy keeps the slots and the loop's bounds steady if a handler of the signal below changes
  // the window's list.
  const std::vector<ChartPanel*> panels = d.panels;
  for (int slot = 0; slot < static_cast<int>(panels.size()); ++slot) {
    ChartPanel* panel = panels[static_cast<std::size_t>(slot)];
    const std::string symbol = trim(panel->symbol().toStdString());
    std::string timeframe = to_upper(trim(panel->timeframe().toStdString()));
    if (timeframe.empty()) timeframe = "M1";
    if (!symbol.empty()) {
      if (contains_any_case(allowed, symbol)) continue;
      // A chart on EURUSD stays when the account offers EURUSD.m and EURUSD resolves to it. The
      // resolver is asked only after the direct comparison fails.
      const std::string broker =
          d.accounts._resolve_trade_symbol_for_account(symbol, account.local_account_id);
      if (!broker.empty() && contains_any_case(allowed, broker)) continue;
    }
    // A panel with an empty symbol skips both checks and also lands here. The selection is set
    // before the signal, so a handler finds the panel already on its new symbol.
    panel->set_selection(to_qstring(replacement), to_qstring(timeframe));
    emit d.announcer().panel_symbol_replaced(slot, replacement, timeframe);
  }
}

// What the account symbol worker hands to the GUI thread.
struct AccountSymbolsFetch {
  // The whole result is held by value, so it can be copied into the queued call that crosses
  // threads.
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
  // The reply's "symbols" entry can be of any type, so anything but an object is treated as no
  // metadata.
  if (!metadata.is_object()) metadata = Json::object();
  // For an account that has symbols the reply only corrects their spelling and adds none: existing
  // "eurusd" with EURUSD in the metadata gives EURUSD. Only an account without symbols gets a
  // proposed selection.
  const Symbols selection = existing.empty() ? default_account_symbols(metadata, LOCAL_META_SYMBOL_LIMIT)
                                             : case_preserved(existing, metadata);
  out.kept_metadata = selected_metadata(metadata, Json(selection));
  if (reply.ok && !selection.empty()) {
    out.ok = true;
    out.symbols = selection;
  } else if (!existing.empty()) {
    // A failed reply still counts as success when the account had symbols. They are kept
    // unchanged, and the terminal's error is not passed on.
    out.ok = true;
    out.symbols = existing;
  } else {
    // A good reply that offers no symbols also ends here, possibly with an empty error text; the
    // status message then says "error" instead.
    out.error = reply.error;
  }
  return out;
}

// A remote or broker account's symbols from its relay, on the worker.
AccountSymbolsFetch fetch_relay_symbols(const TradeConnectionContext& connection) {
  AccountSymbolsFetch out;
  const Result<Json> reply = capture("relay.symbols_list", [&] {
    return relay::symbols_list(
        relay::RelayEndpoint{connection.host, relay::relay_port(connection.port), connection.session});
  });
  if (!reply.ok) {
    out.error = reply.error;
    return out;
  }
  // Unlike the Darid-Izor fetch, an empty list counts as success here and goes on to the store.
  out.ok = true;
  out.symbols = normalized_symbol_list(reply.data);
  return out;
}

// The fetch's result on the GUI thread: the account's symbols and rows are
// stored even when another account was selected meanwhile; the feed's
// metadata joins them, and the window shows them, only while the account
// is still the selected one. `local_meta`: the Darid-Izor flag the refresh
// started with.
void apply_account_symbols(SymbolScopes& scopes_feature, const Deps& d, long long account_id,
                           const std::string& key, bool local_meta, const AccountSymbolsFetch& fetch) {
  if (local_meta) {
    // Each step is guarded on its own, so a throw in one does not keep the others from running.
    // The overlay step comes before the check for a failed fetch, so the overlay goes away on
    // failure too.
    guarded("refresh_account_symbols.overlay", [&] {
      emit scopes_feature.loading_hidden(ACCOUNT_SYMBOLS_OVERLAY_OWNER);
      const std::string error = fetch.error.empty() ? std::string("error") : fetch.error;
      emit scopes_feature.status_message(
          fetch.ok ? QStringLiteral("Darid-Izor symbols loaded.")
                   : QString::fromStdString("Darid-Izor symbol refresh failed: " + error),
          fetch.ok ? 5000 : 9000);
      if (fetch.ok) emit scopes_feature.account_symbols_refreshed(account_id);
    });
  }
  if (!fetch.ok) return;
  // Storing precedes the UI step, which reads the account's symbols back from the store.
  guarded("refresh_account_symbols.store", [&] {
    (void)scopes_of(d).set_cached_symbols_for_account(account_id, Json(fetch.symbols), key);
    emit scopes_feature.account_symbols_stored(key, fetch.symbols);
  });
  if (local_meta && !fetch.kept_metadata.empty())
    guarded("refresh_account_symbols.metadata",
            [&] { (void)d.metadata_cache.merge(key, fetch.kept_metadata); });
  // The selection is read again because the user may have switched accounts while the worker was
  // fetching.
  const SelectedTradeAccount now = selected(d);
  const bool still_selected = now.key == key;
  // This is judged from the account keys alone, while the local_meta flag can also come from the
  // connection's session, so the two can differ.
  const bool local_meta_context =
      parse_selected_trade_account_state(key).is_local_meta() || now.is_local_meta();
  // Another account's feed metadata never lands in this account's scope.
  if (local_meta_context && still_selected)
    guarded("refresh_account_symbols.feed_metadata", [&] {
      Json rows = feed_metadata(d);
      if (!rows.empty()) persist_feed_metadata(d, key, std::move(rows));
    });
  guarded("refresh_account_symbols.ui", [&] {
    if (still_selected) {
      // The new symbols are in place before the chart feed is asked to refresh.
      scopes_feature.apply_active_symbols_to_ui();
      if (local_meta_context) emit scopes_feature.chart_feed_refresh_wanted();
    }
    if (d.symbol_dock()) scopes_feature.refresh_symbol_list_dialog();
  });
}

}  // namespace symbol_scopes_cpp

// An empty signature stands for no live terminal context: no feed, no snapshot from it, or a
// snapshot that is not active.
std::string local_meta_symbol_cache_signature_of(LocalMetaChartFeed* feed) {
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

// The callback may be empty. It runs after each attempted write, including one that failed, so the
// dock shows what the store holds.
WindowSymbolFavorites::WindowSymbolFavorites(SymbolScopeStore scopes,
                                             std::function<void()> refresh_symbol_dock)
    : scopes_(std::move(scopes)), refresh_symbol_dock_(std::move(refresh_symbol_dock)) {}

std::vector<std::string> WindowSymbolFavorites::_get_favorites_for_account(
    long long account_id, std::string_view storage_key) const {
  return scopes_.favorites_for_account(account_id, storage_key);
}

void WindowSymbolFavorites::_set_favorites_for_account(long long account_id, const Json& favorites,
                                                       std::string_view storage_key) {
  // An id of 0 or less names no account, so nothing is written and the dock is not refreshed.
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
  // The most specific target wins: a storage key, then a Darid-Izor account, then the chart
  // favourites. Exactly one is written, and with a storage key given the flag and the account id
  // are not looked at.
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

SymbolScopes::SymbolScopes(Dependencies deps) : d_(std::move(deps)) {}

SymbolScopeStore SymbolScopes::store_scopes() const {
  return symbol_scopes_cpp::scopes_of(SymbolScopesParts::of(*this));
}

// Each call builds a new object whose callback holds a view of these scopes, so the returned
// object must not be kept beyond their lifetime.
WindowSymbolFavorites SymbolScopes::favorites() const {
  using namespace symbol_scopes_cpp;
  const SymbolScopesParts d = SymbolScopesParts::of(*this);
  return WindowSymbolFavorites(scopes_of(d), [d] { refresh_symbol_dock(d); });
}

// Gathers everything the fetch needs on the calling thread, then starts the worker. Each early
// return comes before the overlay, the status message and the thread, so a call that cannot
// proceed leaves no trace on screen.
void SymbolScopes::refresh_account_symbols_async() {
  using namespace symbol_scopes_cpp;
  const SymbolScopesParts d = SymbolScopesParts::of(*this);
  TradeAccounts& accounts = d_.accounts;
  if (!accounts._selected_trade_account_requires_proxy()) return;
  const long long account_id = accounts._selected_trade_account_local_id();
  if (account_id <= 0) return;
  const SelectedTradeAccount account = selected(d);
  // A selection without a key gets a remote key built from its id, because the result is stored
  // and later compared under this key.
  const std::string key = account.key.empty() ? make_vantrel_remote_key(account_id) : account.key;
  const TradeConnectionContext connection = accounts.mt5_proxy_connection();
  // A connection missing its session, host or port starts no request.
  if (connection.session.empty() || connection.host.empty() || connection.port <= 0) return;
  // The Darid-Izor flag, the storage key and the existing symbols are taken
  // here, on the GUI thread; the worker only fetches.
  const DaridIzorContext* context = darid_izor_context_;
  const bool local_meta = account.is_local_meta() ||
                          parse_selected_trade_account_state(key).is_local_meta() ||
                          (context && context->_is_local_meta_trade_context(connection.session));
  std::shared_ptr<const LocalMetaTradeEngine> engine;
  Symbols existing;
  if (local_meta) {
    // The shared pointer is captured by the fetch, which keeps the engine alive until the worker
    // is done with it, whatever the accounts select meanwhile.
    engine = std::dynamic_pointer_cast<const LocalMetaTradeEngine>(accounts._selected_trade_engine());
    // Tested before the overlay is shown, since apply_account_symbols is what hides it and would
    // not run after a return here.
    if (!engine) return;
    emit loading_shown(ACCOUNT_SYMBOLS_OVERLAY_OWNER, "Loading Darid-Izor symbols and metadata...");
    emit status_message(QStringLiteral("Loading Darid-Izor symbols and metadata..."), 15000);
    existing = scopes_of(d).cached_symbols_for_account(account_id, key);
  }
  // Everything is captured by value and no member of the scopes is used, so the fetch does not
  // depend on state the GUI thread may change. The engine is dereferenced only with local_meta
  // set, where it was checked above.
  const auto fetch = [engine, existing, connection, local_meta] {
    return local_meta ? fetch_local_meta_symbols(*engine, existing, connection)
                      : fetch_relay_symbols(connection);
  };
  QPointer<SymbolScopes> guard(this);
  QThread* thread = QThread::create([guard, fetch, account_id, key, local_meta] {
    const AccountSymbolsFetch result = fetch();
    if (!guard) return;
    // The queued call runs on the thread the scopes belong to, so stores, signals and widgets are
    // not touched from the worker. It tests the guard again because the scopes may be gone by
    // then, and it builds the parts anew to use the feed, modal and dock of that moment.
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, account_id, key, local_meta, result] {
          if (guard)
            apply_account_symbols(*guard, SymbolScopesParts::of(*guard), account_id, key, local_meta, result);
        },
        Qt::QueuedConnection);
  });
  thread->setObjectName(QStringLiteral("RemoteSymbolsCacheWorker"));
  // Tracked before it starts, so the thread cannot finish before its owner knows of it.
  d_.threads.track(thread, {}, ACCOUNT_SYMBOLS_WORKER);
  thread->start();
}

std::vector<std::string> SymbolScopes::cached_symbols_for_account(const std::string& account_key) const {
  using namespace symbol_scopes_cpp;
  // The one key supplies both the account id and the storage key; a key that names no local
  // account is looked up with id 0.
  return store_scopes().cached_symbols_for_account(account_id_of(account_key), account_key);
}

bool SymbolScopes::set_cached_symbols_for_account(const std::string& account_key,
                                                  const std::vector<std::string>& symbols) {
  using namespace symbol_scopes_cpp;
  const bool stored =
      store_scopes().set_cached_symbols_for_account(account_id_of(account_key), Json(symbols), account_key);
  // The signal is sent whether or not the write succeeded; only the return value tells the two
  // apart.
  emit account_symbols_stored(account_key, symbols);
  return stored;
}

bool SymbolScopes::merge_symbol_metadata(const std::string& scope_key, const Json& metadata) {
  return d_.metadata_cache.merge(scope_key, metadata);
}

std::vector<std::string> SymbolScopes::active_symbols_for_ui() {
  using namespace symbol_scopes_cpp;
  const SymbolScopesParts d = SymbolScopesParts::of(*this);
  // Reading the scopes may adopt a Darid-Izor default selection, which is stored.
  const SelectedTradeAccount account = selected(d);
  const std::string scope = selected_symbol_scope_key(account);
  Symbols favorites;
  favorites = scopes_of(d).favorites_for_scope(scope);
  // Favourites replace the full list instead of leading it: one favourite gives a list of one.
  if (!favorites.empty()) return favorites;
  // Returned even when empty, since the built-in defaults serve only the other kinds of account.
  if (account.is_local_meta()) return local_meta_symbols(d, account);
  if (account.is_demo()) {
    const Symbols demo = normalized_symbol_list(demo_symbols_list());
    // An empty demo list falls through to the catalog and from there to the defaults.
    if (!demo.empty()) return demo;
  }
  Symbols catalog = normalized_symbol_list(catalog_symbols(d));
  return catalog.empty() ? default_symbols() : catalog;
}

void SymbolScopes::apply_active_symbols_to_ui() {
  using namespace symbol_scopes_cpp;
  const SymbolScopesParts d = SymbolScopesParts::of(*this);
  Symbols symbols = default_symbols();
  symbols = active_symbols_for_ui();
  const bool local_meta = selected(d).is_local_meta();
  Symbols list;
  if (local_meta) {
    // The broker's spelling is kept and the list is capped at the account's limit, whereas the
    // branch below turns " eurusd " into EURUSD and drops blanks.
    list = normalize_symbol_list(Json(symbols), LOCAL_META_SYMBOL_LIMIT);
  } else {
    for (const std::string& s : symbols)
      if (!trim(s).empty()) list.push_back(to_upper(trim(s)));
  }
  refill_single_combo(d, list, local_meta);
  refill_panels(d, list, local_meta);
  refresh_symbol_dock(d);
  // The repair must follow refill_panels, which keeps a panel's old symbol even when the account
  // does not offer it. The closing signal comes last, when the combo, panels and dock have all
  // been updated.
  repair_local_meta_panels(d, symbols);
  emit active_symbols_applied();
}

void SymbolScopes::refresh_symbol_list_dialog() {
  using namespace symbol_scopes_cpp;
  const SymbolScopesParts d = SymbolScopesParts::of(*this);
  const SymbolListModal* built = d.symbol_list_modal();
  if (!built) return;
  const SymbolListModal& modal = *built;
  const SelectedTradeAccount account = selected(d);
  const bool local_meta = account.is_local_meta();
  const bool demo = account.is_demo();
  modal.refresh_button->setText(local_meta ? QStringLiteral("Add Symbols from MetaTrader...")
                                : demo     ? QStringLiteral("Refresh Demo Symbols")
                                           : QStringLiteral("Refresh from server"));
  Symbols symbols;
  if (local_meta) {
    symbols = local_meta_symbols(d, account);
  } else if (demo) {
    symbols = normalized_symbol_list(demo_symbols_list());
  } else {
    symbols = catalog_symbols(d);
  }
  // The refresh does not block, so the modal is filled as empty for now. When there is a dock, a
  // successful fetch calls this method again; a failed one returns before that and so does not
  // start another round.
  if (local_meta && symbols.empty()) refresh_account_symbols_async();
  if (!local_meta && !demo && symbols.empty()) symbols = default_symbols();

  modal.all_symbols->clear();
  for (const std::string& symbol : symbols) add_list_item(d, modal.all_symbols, symbol);
  // A refill keeps the search the user typed.
  filter_symbol_list_rows(modal.all_symbols, modal.search->text());

  // Counts every loaded symbol, including rows the search text hides.
  const int count = static_cast<int>(symbols.size());
  QString hint =
      local_meta
          ? QStringLiteral("%1 / %2 Darid-Izor account symbols.").arg(count).arg(LOCAL_META_SYMBOL_LIMIT)
      : demo ? QStringLiteral("%1 Demo symbols loaded.").arg(count)
             : QStringLiteral("%1 Vantrel symbols loaded.").arg(count);
  if (!local_meta) {
    const std::string url = trim(d_.store.get_state("symbol_catalog_sync_last_url"));
    const std::string status = trim(d_.store.get_state("symbol_catalog_sync_last_status"));
    // The stored address takes the place of the status, which appears only when there is no
    // address. The failure line is added in either case.
    if (!url.empty()) {
      hint += to_qstring(" Source: " + url);
    } else if (!status.empty()) {
      hint += to_qstring(" Sync status: " + status + ".");
    }
    hint += to_qstring(sync_failure_line(status, d_.store.get_state("symbol_catalog_sync_last_error")));
  }
  modal.hint->setText(hint);
  load_favorites_list(d);
  update_mode_ui(d);
}

// Does nothing without a built modal or a selected row, so a button can be connected to it
// directly.
void SymbolScopes::add_selected_to_favorites() {
  symbol_scopes_cpp::change_favorites(*this, SymbolScopesParts::of(*this), true);
}

void SymbolScopes::remove_selected_from_favorites() {
  symbol_scopes_cpp::change_favorites(*this, SymbolScopesParts::of(*this), false);
}

}  // namespace vantrel
