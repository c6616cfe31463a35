#include "ui/symbols/symbol_catalog_feature.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <functional>
#include <set>
#include <stdexcept>

#include "application/symbol_catalog/sync.h"
#include "core/field_rules.h"
#include "core/general_settings.h"
#include "core/json.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"
#include "local_meta/storage.h"
#include "local_meta/symbol_catalog.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor/symbol_catalog_dialog.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/api_base_source.h"
#include "ui/common/background_threads.h"
#include "ui/common/dock_pieces.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/traces.h"

namespace vantrel {

namespace symbol_catalog_feature_cpp {

std::string quoted(const std::string& base) {
  return "'" + base + "'";
}

std::string cut_error(const std::string& error) {
  return left_chars(error, SYMBOL_CATALOG_SYNC_ERROR_LIMIT);
}

void log(const std::string& message) {
  _append_symbol_catalog_sync_log(message);
}

template <class T>
int count_or_zero(const Result<std::vector<T>>& rows) {
  return rows.ok ? static_cast<int>(rows.data.size()) : 0;
}

// One half of a sync result (the catalog or the metadata) and how it is kept.
struct SyncHalf {
  std::string key_prefix;  // "<prefix>url", "status", "count", "error"
  std::string ok_label;
  std::string keep_label;
  std::string what;
  std::function<Result<>(const std::vector<Json>& rows)> replace{};
  std::function<int()> kept{};     // rows stored before, when nothing new came
  std::function<void()> stored{};  // after the rows were stored
};

void apply_half(CandleStore& store, const SyncHalf& spec, const SymbolCatalogFetch& half) {
  const auto set = [&](const char* name, const std::string& value) {
    store.set_state(spec.key_prefix + name, value);
  };
  set("url", half.url);
  if (half.ok && !half.rows.empty()) {
    const Result<> saved = spec.replace(half.rows);
    if (!saved.ok) {
      set("status", "fallback:error");
      set("error", cut_error(saved.error));
      log("apply error while saving " + spec.what);
      return;
    }
    spec.stored();
    set("status", "ok");
    set("count", std::to_string(half.rows.size()));
    set("error", "");
    log(spec.ok_label + " ok count=" + std::to_string(half.rows.size()) + " url=" + half.url);
    return;
  }
  const std::string status = symbol_catalog_fallback_status(half.error);
  const int kept = spec.kept();
  set("status", status);
  set("count", std::to_string(kept));
  set("error", cut_error(half.error));
  log(status + " " + spec.keep_label + "=" + std::to_string(kept) + " url=" + half.url +
      " err=" + left_chars(half.error, SYMBOL_CATALOG_SYNC_LOG_ERROR_LIMIT));
}

// Everything the picker's applier needs of the account it was opened for.
struct PickerAccount {
  long long id = 0;
  std::string key;
  std::string terminal_path;
  std::string account_number;
  std::string server_name;
};

}  // namespace symbol_catalog_feature_cpp

SymbolCatalogFeature::SymbolCatalogFeature(Dependencies deps) : deps_(std::move(deps)) {}

SymbolCatalogFeature::~SymbolCatalogFeature() = default;

// ---- sync

void SymbolCatalogFeature::_sync_symbols_from_server(bool force) {
  if (worker_) {
    if (force) {
      pending_ = true;
      _set_symbol_catalog_sync_ui_busy(true, "Symbol refresh queued...");
    }
    return;
  }
  const std::string api_base = site_http::strip_base(deps_.server.api_base_url());
  std::string token;
  token = trim(general_settings::get_desktop_token(deps_.store));
  pending_ = false;
  deps_.store.set_state("symbol_catalog_sync_last_api_base", api_base);
  _set_symbol_catalog_sync_ui_busy(true, "Refreshing symbols from server...");
  symbol_catalog_feature_cpp::log("start api_base=" + symbol_catalog_feature_cpp::quoted(api_base));
  start_worker(api_base, token);
}

void SymbolCatalogFeature::start_worker(const std::string& api_base, const std::string& token) {
  ++syncs_started_;
  QPointer<QObject> context(&context_);
  QThread* thread = nullptr;
  bool created = false;
  if (!refuse_worker_start_) {
    thread = QThread::create([this, context, api_base, token] {
      const SymbolCatalogSyncResult result = run_symbol_catalog_sync(api_base, token);
      // The owner waits for this worker before it goes; the result is
      // dropped once the feature is gone.
      if (!context) return;
      QMetaObject::invokeMethod(
          context.data(),
          [this, result] {
            run_guarded("_apply_symbol_catalog_sync_result", [&] { apply_sync_result(result); });
          },
          Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("SymbolCatalogSyncWorker"));
    thread->setParent(deps_.parent);
    worker_ = thread;
    deps_.threads.track(thread, {}, SYMBOL_CATALOG_SYNC_WORKER);
    QObject::connect(
        thread, &QThread::finished, &context_, [this, thread] { on_worker_finished(thread); },
        Qt::QueuedConnection);
    thread->start();
    created = thread->isRunning() || thread->isFinished();
  }
  if (created) return;
  qWarning("SymbolCatalogFeature._start_symbol_catalog_worker: the symbol catalog worker did not start");
  // Two blocking fetches here would freeze the window for seconds; the sync
  // ends at once instead, keeping the stored lists.
  if (thread && !thread->isRunning()) {
    deps_.threads.set_slot(SYMBOL_CATALOG_SYNC_WORKER, nullptr);
    thread->deleteLater();
  }
  worker_ = nullptr;
  _set_symbol_catalog_sync_ui_busy(false);
  apply_sync_result(failed_symbol_catalog_sync(api_base, "symbol catalog sync worker could not start"));
}

void SymbolCatalogFeature::on_worker_finished(QThread* thread) {
  if (worker_ && worker_ != thread) return;
  worker_ = nullptr;
  if (pending_) {
    QTimer::singleShot(0, &context_, [this] {
      run_guarded("_sync_symbols_from_server", [this] { _sync_symbols_from_server(true); });
    });
  } else {
    _set_symbol_catalog_sync_ui_busy(false);
  }
}

void SymbolCatalogFeature::_set_symbol_catalog_sync_ui_busy(bool busy, const std::string& message) {
  const QString text = QString::fromStdString(message);
  if (list_.refresh_button) list_.refresh_button->setEnabled(!busy);
  if (catalog_.fetch_button) catalog_.fetch_button->setEnabled(!busy);
  if (text.isEmpty()) return;
  if (list_.hint) list_.hint->setText(text);
  if (catalog_.info) catalog_.info->setText(text);
}

void SymbolCatalogFeature::apply_sync_result(const SymbolCatalogSyncResult& result) {
  using namespace symbol_catalog_feature_cpp;
  const std::string base = site_http::strip_base(result.api_base);
  const std::string current = site_http::strip_base(deps_.server.api_base_url());
  if (!base.empty() && !current.empty() && base != current) {
    log("ignore stale catalog result api_base=" + quoted(base) + " current=" + quoted(current));
    return;
  }
  apply_catalog_half(result);
  apply_metadata_half(result);
  refresh_symbol_widgets();
  _set_symbol_catalog_sync_ui_busy(false);
}

void SymbolCatalogFeature::apply_catalog_half(const SymbolCatalogSyncResult& result) {
  CandleStore& store = deps_.store;
  const std::string base = site_http::strip_base(result.api_base);
  symbol_catalog_feature_cpp::SyncHalf half{"symbol_catalog_sync_last_", "catalog", "keep_existing",
                                            "symbol catalog"};
  half.replace = [&store](const std::vector<Json>& rows) { return store.replace_symbol_catalog(rows); };
  half.kept = [&store] { return symbol_catalog_feature_cpp::count_or_zero(store.get_symbols()); };
  half.stored = [this, base] { emit catalog_stored(base); };
  symbol_catalog_feature_cpp::apply_half(store, half, result.catalog);
}

void SymbolCatalogFeature::apply_metadata_half(const SymbolCatalogSyncResult& result) {
  CandleStore& store = deps_.store;
  const std::string base = site_http::strip_base(result.api_base);
  symbol_catalog_feature_cpp::SyncHalf half{"chart_symbol_metadata_sync_last_", "chart_metadata",
                                            "keep_existing_metadata", "chart symbol metadata"};
  half.replace = [&store](const std::vector<Json>& rows) {
    return store.replace_chart_symbol_metadata(rows);
  };
  half.kept = [&store] {
    return symbol_catalog_feature_cpp::count_or_zero(store.list_chart_symbol_metadata());
  };
  half.stored = [&store, base] { store.set_state("chart_symbol_metadata_sync_last_api_base", base); };
  symbol_catalog_feature_cpp::apply_half(store, half, result.metadata);
}

void SymbolCatalogFeature::refresh_symbol_widgets() {
  emit symbols_changed();
  if (list_.dialog) emit symbol_list_refill_requested();
  if (catalog_.dialog) _refresh_symbol_catalog_dialog();
}

// ---- Symbol List modal

QDialog* SymbolCatalogFeature::_build_symbol_list_modal() {
  if (list_.dialog) return list_.dialog;
  list_ = build_symbol_list_modal_widgets(deps_.parent);
  QObject::connect(list_.search, &QLineEdit::textChanged, &context_,
                   [this](const QString& text) { filter_symbol_list_rows(list_.all_symbols, text); });
  const auto add = [this] { emit favorites_add_requested(); };
  const auto remove = [this] { emit favorites_remove_requested(); };
  const std::string add_name = "SymbolCatalogFeature._symbol_dialog_add_selected_to_favorites";
  const std::string remove_name = "SymbolCatalogFeature._symbol_dialog_remove_selected_from_favorites";
  guarded_connect(list_.add_button, &QPushButton::clicked, &context_, add_name, add);
  guarded_connect(list_.all_symbols, &QListWidget::itemDoubleClicked, &context_, add_name, add);
  guarded_connect(list_.remove_button, &QPushButton::clicked, &context_, remove_name, remove);
  guarded_connect(list_.favorites, &QListWidget::itemDoubleClicked, &context_, remove_name, remove);
  guarded_connect(list_.refresh_button, &QPushButton::clicked, &context_,
                  "SymbolCatalogFeature._refresh_symbol_list_from_server_dialog",
                  [this] { _refresh_symbol_list_from_server_dialog(); });
  guarded_connect(list_.catalog_link, &QPushButton::clicked, &context_,
                  "SymbolCatalogFeature._open_symbol_catalog_dialog",
                  [this] { _open_symbol_catalog_dialog(); });
  if (worker_) _set_symbol_catalog_sync_ui_busy(true);
  return list_.dialog;
}

void SymbolCatalogFeature::_refresh_symbol_list_from_server_dialog() {
  bool local_meta = false;
  local_meta = deps_.selection.effective().is_local_meta();
  if (list_.hint)
    list_.hint->setText(local_meta ? QStringLiteral("Refreshing symbols from MetaTrader...")
                                   : QStringLiteral("Refreshing symbols from server..."));
  if (local_meta) {
    _open_local_meta_broker_catalog_dialog();
    return;
  }
  _sync_symbols_from_server(true);
  refill_later("_refresh_symbol_list_dialog", &SymbolCatalogFeature::refill_symbol_list);
}

void SymbolCatalogFeature::refill_symbol_list() {
  emit symbol_list_refill_requested();
}

void SymbolCatalogFeature::refill_later(const std::string& name, void (SymbolCatalogFeature::*refill)()) {
  Scheduler& scheduler = deps_.scheduler ? *deps_.scheduler : qt_scheduler();
  scheduler.single_shot(SYMBOL_MODAL_REFILL_DELAY_MS, &context_,
                        [this, name, refill] { run_guarded(name, [this, refill] { (this->*refill)(); }); });
}

// ---- Symbol Catalog modal

QDialog* SymbolCatalogFeature::_build_symbol_catalog_modal() {
  if (catalog_.dialog) return catalog_.dialog;
  catalog_ = build_symbol_catalog_modal_widgets(deps_.parent);
  guarded_connect(catalog_.fetch_button, &QPushButton::clicked, &context_,
                  "SymbolCatalogFeature._fetch_symbol_catalog_from_dialog",
                  [this] { _fetch_symbol_catalog_from_dialog(); });
  if (worker_) _set_symbol_catalog_sync_ui_busy(true);
  return catalog_.dialog;
}

void SymbolCatalogFeature::_open_symbol_catalog_dialog() {
  QDialog* dialog = _build_symbol_catalog_modal();
  _refresh_symbol_catalog_dialog();
  if (deps_.parent) center_on(*deps_.parent->window(), dialog);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void SymbolCatalogFeature::_refresh_symbol_catalog_dialog() {
  if (!catalog_.table) return;
  CandleStore& store = deps_.store;
  std::vector<Json> rows;
  Result<std::vector<Json>> listed = store.list_chart_symbol_metadata();
  if (listed.ok) rows = std::move(listed.data);
  QTableWidget* table = catalog_.table;
  table->setRowCount(0);
  table->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Json& row = rows[static_cast<std::size_t>(r)];
    const auto number = [&row](const char* key) -> std::string {
      const auto it = row.find(key);
      if (it == row.end() || !it->is_number()) return {};
      return format_double(it->get<double>());
    };
    const auto digits = row.find("digits");
    const std::string digits_text =
        digits != row.end() && digits->is_number() ? std::to_string(digits->get<long long>()) : std::string();
    const std::string cells[] = {to_upper(text_of(row, "symbol")), digits_text, number("point"),
                                 number("point_value_usd")};
    for (int c = 0; c < 4; ++c) table->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
  SymbolCatalogSyncState state;
  state.count = static_cast<int>(rows.size());
  state.status = trim(store.get_state("chart_symbol_metadata_sync_last_status"));
  state.api_base = trim(store.get_state("chart_symbol_metadata_sync_last_api_base"));
  state.url = trim(store.get_state("chart_symbol_metadata_sync_last_url"));
  state.error = trim(store.get_state("chart_symbol_metadata_sync_last_error"));
  catalog_.info->setText(symbol_catalog_info_text(state));
}

void SymbolCatalogFeature::_fetch_symbol_catalog_from_dialog() {
  if (catalog_.info) catalog_.info->setText(QStringLiteral("Fetching symbol catalog from server..."));
  _sync_symbols_from_server(true);
  refill_later("_refresh_symbol_catalog_dialog", &SymbolCatalogFeature::_refresh_symbol_catalog_dialog);
}

// ---- Darid-Izor broker catalog

void SymbolCatalogFeature::_open_local_meta_broker_catalog_dialog() {
  using symbol_catalog_feature_cpp::PickerAccount;
  SelectedTradeAccount selection = parse_selected_trade_account_state("");
  selection = deps_.selection.effective();
  if (!selection.is_local_meta()) return;

  PickerAccount account;
  account.id = selection.local_account_id;
  account.key = make_local_meta_account_key(account.id);
  Json record = Json::object();
  if (auto found = deps_.store.local_meta_accounts().get_account(account.id)) record = *found;
  account.terminal_path = first_text(record, {"terminal_path", "metatrader_path"});
  account.account_number = first_text(record, {"account_number", "account_no", "login"});
  account.server_name = first_text(record, {"server_name", "server"});
  if (account.id <= 0 || account.terminal_path.empty() || account.account_number.empty()) {
    if (prompts_)
      prompts_->warning(deps_.parent, QStringLiteral("Darid-Izor account"),
                        QStringLiteral("The selected Darid-Izor account configuration is incomplete."));
    return;
  }

  std::vector<std::string> existing;
  existing = normalize_symbol_list(Json(deps_.account_symbols.cached_symbols_for_account(account.key)));
  const qint64 epoch = current_local_meta_activity_epoch();
  std::shared_ptr<const Mt5TerminalLibrary> mt5 = mt5_;

  LocalMetaCatalogFetcher fetcher = [account, epoch, mt5]() -> LocalMetaCatalogFetch {
    LocalMetaClientOptions options;
    options.mt5_module = mt5;
    options.account_id = account.id;
    options.server_name = account.server_name;
    options.runtime_epoch = Json(epoch);
    LocalMetaTerminalClient client(account.terminal_path, account.account_number, options);
    const LocalMetaResult answer = client.symbols_metadata(std::nullopt, false);
    if (!answer.ok) return {false, Json::object(), answer.error};
    const Json catalog =
        answer.data.is_object() ? answer.data.value("symbols", Json::object()) : Json::object();
    if (!catalog.is_object() || catalog.empty())
      return {false, Json::object(), "MetaTrader returned an empty symbol catalog."};
    return {true, catalog, std::string()};
  };

  LocalMetaCatalogApplier applier = [this, account](const std::vector<std::string>& ticked,
                                                    const Json& catalog) -> Result<std::string> {
    return apply_picked_symbols(account.key, ticked, catalog);
  };

  auto* dialog = new LocalMetaSymbolCatalogDialog(deps_.parent);
  dialog->set_prompts(prompts_);
  dialog->set_worker_started([this](QThread* thread) { deps_.threads.track(thread); });
  dialog->configure(existing, std::move(fetcher), std::move(applier));
  replace_picker(dialog);
  if (deps_.parent) center_on(*deps_.parent->window(), dialog);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  QPointer<LocalMetaSymbolCatalogDialog> guarded(dialog);
  QTimer::singleShot(0, dialog, [guarded] {
    if (guarded) guarded->load_catalog();
  });
}

Result<std::string> SymbolCatalogFeature::apply_picked_symbols(const std::string& account_key,
                                                               const std::vector<std::string>& ticked,
                                                               const Json& catalog) {
  const std::string limit_text = std::to_string(LOCAL_META_SYMBOL_LIMIT);
  std::string current_key;
  current_key = deps_.selection.effective().key;
  if (current_key != account_key)
    return Failure{"The selected trade account changed. Reopen the catalog for the current account."};

  const std::vector<std::string> current =
      normalize_symbol_list(Json(deps_.account_symbols.cached_symbols_for_account(account_key)));
  const std::vector<std::string> picked = normalize_symbol_list(Json(ticked));
  Json both = Json(current);
  for (const std::string& s : picked) both.push_back(s);
  const std::vector<std::string> joined = normalize_symbol_list(both, LOCAL_META_SYMBOL_LIMIT + 1);
  if (static_cast<int>(joined.size()) > LOCAL_META_SYMBOL_LIMIT)
    return Failure{"Each Darid-Izor account can contain at most " + limit_text + " symbols."};

  if (!deps_.account_symbols.set_cached_symbols_for_account(account_key, joined))
    return Failure{"The symbols could not be saved to this account."};

  (void)deps_.account_symbols.merge_symbol_metadata(account_key, selected_metadata(catalog, Json(joined)));
  emit account_symbols_picked();

  const std::set<std::string> before(current.begin(), current.end());
  int added = 0;
  for (const std::string& s : picked) added += before.count(s) ? 0 : 1;
  return Result<std::string>::success(std::to_string(added) + " symbol(s) added. This account now has " +
                                      std::to_string(joined.size()) + " / " + limit_text + " symbols.");
}

LocalMetaSymbolCatalogDialog* SymbolCatalogFeature::local_meta_catalog_dialog() const {
  return picker_;
}

void SymbolCatalogFeature::replace_picker(LocalMetaSymbolCatalogDialog* next) {
  LocalMetaSymbolCatalogDialog* previous = picker_;
  picker_ = next;
  if (!previous || previous == next) return;
  // A dialog goes only once its fetch has ended, so no worker outlives the
  // dialog it reports to unnoticed.
  if (QThread* worker = previous->fetch_worker(); worker && !worker->isFinished()) {
    QObject::connect(worker, &QThread::finished, previous, &QObject::deleteLater);
  } else {
    previous->deleteLater();
  }
}

void SymbolCatalogFeature::run_guarded(const std::string& name, const std::function<void()>& step) {
  (void)capture("SymbolCatalogFeature." + name, step);
}

}  // namespace vantrel
