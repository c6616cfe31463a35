#include "ui/drawings/drawings_glue.h"

#include <mutex>
#include <vector>

#include "application/drawings/broadcast_policy.h"
#include "application/drawings/db_shadow.h"
#include "application/drawings/drawings_store.h"
#include "application/drawings/event_orchestrator.h"
#include "application/drawings/export_policy.h"
#include "application/drawings/owned_loader.h"
#include "application/drawings/payloads.h"
#include "application/drawings/shadow_queue.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/shadow_drawings.h"

namespace vantrel {
namespace drawings_glue_cpp {

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// A workspace panel as the drawings plans read it.
class PanelDrawingsView final : public DrawingsPanel {
 public:
  explicit PanelDrawingsView(const ChartPanel* panel) : panel_(panel) {}
  std::string symbol() const override { return panel_->symbol().toStdString(); }
  std::string timeframe() const override { return panel_->timeframe().toStdString(); }
  bool sync_tools_enabled() const override { return panel_->sync_tools_enabled(); }

 private:
  const ChartPanel* panel_;
};

// The window's panels for one plan; they live as long as this object.
struct PanelsSnapshot {
  std::vector<PanelDrawingsView> views;
  DrawingsPanels panels;
  explicit PanelsSnapshot(const std::vector<ChartPanel*>& source) {
    views.reserve(source.size());
    for (const ChartPanel* panel : source) views.emplace_back(panel);
    for (const PanelDrawingsView& view : views) panels.push_back(&view);
  }
};

std::string writer_key(long long slot, const std::string& symbol) {
  return std::to_string(slot) + "|" + symbol;
}

}  // namespace drawings_glue_cpp

struct DrawingsGlue::WrittenIds {
  std::mutex lock;
  std::map<std::pair<qint64, std::string>, std::set<std::string>> ids;
};

DrawingsGlue::DrawingsGlue(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(std::move(dependencies)),
      writer_(std::make_unique<ShadowDrawings>(d_.store, d_.engine_mode, this)),
      store_(std::make_unique<CandleStoreDrawings>(d_.store)),
      shadow_written_ids_(std::make_shared<WrittenIds>()) {}

DrawingsGlue::~DrawingsGlue() = default;

ChartPanel* DrawingsGlue::panel_at(int slot) const {
  const std::vector<ChartPanel*>& panels = d_.panels;
  if (slot < 0 || slot >= static_cast<int>(panels.size())) return nullptr;
  return panels[static_cast<std::size_t>(slot)];
}

int DrawingsGlue::chart_id_of(int slot) const {
  const ChartPanel* panel = panel_at(slot);
  const int id = panel ? panel->chart_id() : 0;
  return id > 0 ? id : slot + 1;
}

bool DrawingsGlue::db_primary() const {
  return writer_->flags().db_primary;
}

void DrawingsGlue::flush_pending() {
  writer_->_shadow_flush_drawings_pending();
}

Json DrawingsGlue::parse_drawings_payload(const std::string& payload) const {
  return vantrel::parse_drawings_payload(payload);
}

// ---- view reports

void DrawingsGlue::on_panel_drawings(int slot, const std::string& symbol, const std::string& timeframe,
                                     const std::string& payload) {
  using namespace drawings_glue_cpp;
  if (d_.panels.empty()) return;
  set_last_interacted_panel_idx(slot);
  const std::string sym = normalize_drawings_symbol(symbol);
  if (!panel_at(slot) || sym.empty()) return;
  const PanelsSnapshot snapshot(d_.panels);
  PanelDrawingsEvent event;
  event.panels = snapshot.panels;
  event.source_idx = slot;
  event.symbol = sym;
  event.timeframe = timeframe;
  event.state_json = payload;
  const auto ts = ts_by_symbol_.find(sym);
  event.last_symbol_timestamp_ms = ts == ts_by_symbol_.end() ? 0 : ts->second;
  event.load_owned = [this](long long idx, const std::string& s) { return load_owned_drawings(idx, s); };
  event.wants_payload_text = trade_rays_ != nullptr;  // only the trade rays read the text
  event.parsed_owned = [this, &sym](long long idx, const std::string& text) {
    return parsed_owned(idx, sym, text);
  };
  event.is_auto_rr_shape = [](const Json& shape) { return is_auto_rr_shape(shape); };
  const Result<std::string> account = d_.account.monitor_account_key();
  event.active_account_key = account.ok ? account.data : std::string();
  std::optional<PanelDrawingsEventPlan> plan;
  plan = build_panel_drawings_event_plan(event);
  if (!plan) return;
  // An owned list carries the time of the report that made it, else of its write.
  const std::optional<qint64> owned_ts =
      plan->timestamp_ms && *plan->timestamp_ms != 0 ? plan->timestamp_ms : std::nullopt;
  for (const DrawingOwnerPersistPlan& owner : plan->persist_plans) {
    if (!owner.removed_ids.empty() && owner.should_record_deleted) {
      _record_deleted_drawing_ids(sym, owner.removed_ids);
      soft_delete_removed(owner.owner_idx, sym, owner.removed_ids);
    }
    persist_owned_drawings(owner.owner_idx, sym, owner.shapes, owned_ts);
  }
  if (plan->force_auto_rr_flush) flush_pending();
  if (trade_rays_) {
    const int chart_id = chart_id_of(slot);
    trade_rays_->handle_drawings_changed(chart_id, sym, plan->timeframe, plan->payload_json);
    emit pending_order_drawings_changed(chart_id, sym, plan->payload_json);
  }
  if (plan->should_broadcast) broadcast_synced_drawings(sym);
}

void DrawingsGlue::_record_deleted_drawing_ids(const std::string& symbol,
                                               const std::vector<std::string>& ids) {
  record_deleted_drawing_ids(undo_deleted_by_symbol_, redo_deleted_by_symbol_, symbol, ids,
                             config::DRAWINGS_TRASH_LIMIT);
}

void DrawingsGlue::soft_delete_removed(long long owner, const std::string& symbol,
                                       const std::vector<std::string>& ids) {
  if (capture("DrawingsGlue.soft_delete_drawing_ids", [&] { store_->soft_delete_drawing_ids(ids); })) return;
  store_->soft_delete_drawings(symbol, owner + 1, ids);
}

void DrawingsGlue::on_panel_crosshair(int slot, const std::string& symbol, const std::string& timeframe,
                                      qint64 time, double price, bool visible) {
  using namespace drawings_glue_cpp;
  set_last_interacted_panel_idx(slot);
  const std::string sym = to_upper(trim(symbol));
  const std::string tf = to_upper(trim(timeframe));
  crosshair_[slot] = Crosshair{sym, price, visible};
  const std::vector<ChartPanel*>& panels = d_.panels;
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    if (i == slot || !panels[static_cast<std::size_t>(i)]) continue;
    charting::NativeChartView* view = panels[static_cast<std::size_t>(i)]->view();
    if (!view) continue;
    const std::string other = to_upper(trim(panels[static_cast<std::size_t>(i)]->symbol().toStdString()));
    if (!sym.empty() && other == sym) {
      view->crosshair().set_external(time, price, visible);
    } else {
      view->crosshair().set_external(0, 0.0, false);
    }
  }
}

void DrawingsGlue::on_panel_drawing_move_state(int slot, const std::string& symbol,
                                               const std::string& timeframe, const std::string& shape_id,
                                               bool active) {
  // Another chart of the symbol hides its copy while this one drags it,
  // whatever its timeframe, so the shape is never seen twice.
  (void)timeframe;
  const std::string sym = to_upper(trim(symbol));
  if (sym.empty() || trim(shape_id).empty()) return;
  const std::vector<ChartPanel*>& panels = d_.panels;
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    ChartPanel* panel = panels[static_cast<std::size_t>(i)];
    if (i == slot || !panel || !panel->view()) continue;
    if (to_upper(trim(panel->symbol().toStdString())) != sym) continue;
    panel->view()->drawing_editor().set_external_drawing_move_hidden(shape_id, active);
  }
}

void DrawingsGlue::on_panel_trade_positions(int slot, const std::string& symbol, const std::string& payload) {
  if (!trade_rays_ || !panel_at(slot)) return;
  const std::string sym = to_upper(trim(symbol));
  const int chart_id = chart_id_of(slot);
  if (chart_id <= 0 || sym.empty()) return;
  trade_rays_->handle_trade_positions_changed(chart_id, sym, payload);
}

// ---- what the panels show

std::string DrawingsGlue::filter_runtime_drawings_payload_for_active_account(const std::string& payload) {
  const Result<std::string> account = d_.account.monitor_account_key();
  return vantrel::filter_runtime_drawings_payload_for_active_account(
      payload, account.ok ? trim(account.data) : std::string(),
      [](const Json& shape) { return is_auto_rr_shape(shape); });
}

void DrawingsGlue::follow_monitored_account() {
  const Result<std::string> account = d_.account.monitor_account_key();
  const std::string key = account.ok ? trim(account.data) : std::string();
  if (followed_account_ == key) return;
  followed_account_ = key;
  for (std::size_t slot = 0; slot < d_.panels.size(); ++slot) apply_drawings_to_panel(static_cast<int>(slot));
}

void DrawingsGlue::set_view_drawings(int slot, const std::string& payload) {
  set_views_drawings({slot}, payload);
}

void DrawingsGlue::set_views_drawings(const std::vector<long long>& targets, const std::string& payload,
                                      const Json* parsed) {
  // One filtered, parsed payload serves every target view.
  std::optional<Json> shown;
  for (const long long slot : targets) {
    ChartPanel* panel = panel_at(static_cast<int>(slot));
    charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (!view) continue;
    if (!shown) {
      // The caller's parse serves as it is when the account filter keeps every shape.
      const Result<std::string> account = d_.account.monitor_account_key();
      if (parsed && record_field(*parsed, "shapes").is_array() &&
          !runtime_drawings_payload_drops_shapes(*parsed, account.ok ? trim(account.data) : std::string(),
                                                 [](const Json& shape) { return is_auto_rr_shape(shape); })) {
        shown = *parsed;
      } else {
        const std::string text = filter_runtime_drawings_payload_for_active_account(payload);
        shown = parse_json(text).value_or(Json(text));
      }
    }
    view->drawing_editor().set_drawings_state(*shown, true);
  }
}

void DrawingsGlue::apply_drawings_to_panel(int slot) {
  using namespace drawings_glue_cpp;
  const PanelsSnapshot snapshot(d_.panels);
  const std::optional<PanelDrawingsApplyPlan> plan = build_panel_drawings_apply_plan(
      snapshot.panels, slot,
      [this](long long idx, const std::string& s) { return load_owned_drawings(idx, s); });
  if (!plan) return;
  if (plan->should_apply_direct) {
    set_view_drawings(slot, plan->payload_json);
    return;
  }
  if (plan->should_broadcast && !broadcast_synced_drawings(plan->symbol))
    set_view_drawings(slot, compute_synced_drawings_js(plan->symbol));
}

bool DrawingsGlue::broadcast_synced_drawings(const std::string& symbol) {
  using namespace drawings_glue_cpp;
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty()) return true;
  const PanelsSnapshot snapshot(d_.panels);
  const SyncedDrawingsBroadcastPlan plan = build_synced_drawings_broadcast_plan(
      snapshot.panels, sym,
      [this](long long idx, const std::string& s) { return load_owned_drawings(idx, s); },
      [this, &sym](long long idx, const std::string& text) { return parsed_owned(idx, sym, text); });
  by_symbol_[sym] = plan.payload_json;
  ts_by_symbol_[sym] = to_whole_int(record_field(plan.payload, "ts")).value_or(0);
  if (!db_primary()) store_->set_kv("drawings:" + sym, plan.payload_json);
  set_views_drawings(plan.target_indices, plan.payload_json,
                     plan.payload.is_object() ? &plan.payload : nullptr);
  return true;
}

void DrawingsGlue::keep_synced_drawings(const std::string& symbol, const std::string& payload, qint64 ts) {
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty()) return;
  by_symbol_[sym] = payload;
  ts_by_symbol_[sym] = ts;
  if (!db_primary()) store_->set_kv("drawings:" + sym, payload);
}

std::string DrawingsGlue::compute_synced_drawings_js(const std::string& symbol) {
  using namespace drawings_glue_cpp;
  const PanelsSnapshot snapshot(d_.panels);
  const OwnedPayloads owned = synced_owned_payloads(
      snapshot.panels, symbol,
      [this](long long idx, const std::string& s) { return load_owned_drawings(idx, s); });
  return vantrel::compute_synced_drawings_js(symbol, owned);
}

std::string DrawingsGlue::export_panel_drawings_sync(int slot) {
  ChartPanel* panel = panel_at(slot);
  if (!panel) return {};
  UnloadedPanelExport request;
  request.owner_idx = slot;
  request.symbol = panel->symbol().toStdString();
  request.sync_enabled = panel->sync_tools_enabled();
  request.compute_synced = [this](const std::string& s) { return compute_synced_drawings_js(s); };
  request.load_owned = [this](long long idx, const std::string& s) { return load_owned_drawings(idx, s); };
  request.load_local = [this](long long idx, const std::string& s) { return load_local_drawings(idx, s); };
  return unloaded_panel_drawings_export_payload(by_symbol_, request);
}

void DrawingsGlue::flush_panel_drawings(int slot) {
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  const std::string sym = normalize_drawings_symbol(panel->symbol().toStdString());
  if (sym.empty()) return;
  if (!db_primary()) {
    const std::string cached = global_drawings_payload_for_legacy_flush(by_symbol_, sym, false);
    if (!cached.empty()) store_->set_kv("drawings:" + sym, cached);
    if (charting::NativeChartView* view = panel->view()) {
      const std::string exported = view->drawing_editor().export_drawings_state().toStdString();
      (void)persist_global_drawings_export(*store_, by_symbol_, sym, exported, false);
    }
    return;
  }
  const std::string exported = export_panel_drawings_sync(slot);
  if (!exported.empty()) {
    const std::optional<OwnedSnapshotForFlush> own = owned_snapshot_from_export_for_flush(exported, slot);
    if (own) persist_owned_drawings(slot, sym, own->shapes, own->timestamp_ms);
    return;
  }
  const std::string cached = cached_owned_payload_for_flush(owned_, slot, sym);
  if (!cached.empty()) shadow_queue_owned_drawings(slot, sym, cached);
}

// ---- owned and local lists

void DrawingsGlue::persist_owned_drawings(long long slot, const std::string& symbol, const Json& shapes,
                                          std::optional<qint64> ts) {
  const long long idx = slot < 0 ? 0 : slot;
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty()) return;
  Json owned = build_owned_drawings_payload(shapes, ts);
  const std::string payload = dump_drawings_payload(owned);
  owned_[{idx, sym}] = payload;
  const bool has_shapes = !owned["shapes"].empty();
  // A list that could not be written is not what its text says.
  const bool faithful = payload != EMPTY_DRAWINGS_JSON || !has_shapes;
  written_owned_[{idx, sym}] = {payload, has_shapes,
                                faithful ? std::make_shared<const Json>(std::move(owned)) : nullptr};
  if (!db_primary()) {
    store_->set_kv(drawing_state_key("owned", Json(idx), sym), payload);
  }
  shadow_queue_owned_drawings(idx, sym, payload);
}

std::shared_ptr<const Json> DrawingsGlue::parsed_owned(long long slot, const std::string& symbol,
                                                       const std::string& text) const {
  const auto it = written_owned_.find({slot, normalize_drawings_symbol(symbol)});
  if (it == written_owned_.end() || it->second.text != text) return nullptr;
  return it->second.parsed;
}

DrawingsLoadRequest DrawingsGlue::load_request(long long slot, const std::string& symbol) {
  DrawingsLoadRequest request;
  request.owner_idx = slot;
  request.symbol = symbol;
  request.db_primary = db_primary();
  request.restore_owned_from_db = [this](long long idx, const std::string& s) {
    return shadow_restore_owned_drawings_from_db(idx, s);
  };
  request.restore_symbol_from_db = [this](long long idx, const std::string& s) {
    return shadow_restore_symbol_drawings_from_db(idx, s);
  };
  return request;
}

std::string DrawingsGlue::load_owned_drawings(long long slot, const std::string& symbol) {
  // A list this family wrote with shapes is the answer as it stands; only
  // an empty or restored one needs the loader's checks against the table.
  if (const auto it = owned_.find({slot, normalize_drawings_symbol(symbol)}); it != owned_.end()) {
    const auto written = written_owned_.find(it->first);
    if (written != written_owned_.end() && written->second.has_shapes && written->second.text == it->second)
      return it->second;
  }
  DrawingsLoadRequest request = load_request(slot, symbol);
  request.persist_owned_drawings = [this](long long idx, const std::string& s, const Json& shapes,
                                          std::optional<qint64> ts) {
    persist_owned_drawings(idx, s, shapes, ts);
  };
  return vantrel::load_owned_drawings(*store_, owned_, request);
}

void DrawingsGlue::persist_local_drawings(long long slot, const std::string& symbol,
                                          const std::string& payload) {
  (void)vantrel::persist_local_drawings(*store_, local_, Json(slot), symbol, payload, db_primary());
}

std::string DrawingsGlue::load_local_drawings(long long slot, const std::string& symbol) {
  return vantrel::load_local_drawings(*store_, local_, load_request(slot, symbol));
}

bool DrawingsGlue::has_cached_owned_drawings_for_symbol(const std::string& symbol) const {
  return vantrel::has_cached_owned_drawings_for_symbol(owned_, symbol);
}

// ---- the shadow writer's side

void DrawingsGlue::shadow_queue_owned_drawings(long long slot, const std::string& symbol,
                                               const std::string& payload) {
  using namespace drawings_glue_cpp;
  ShadowDrawings& writer = *writer_;
  if (!writer.flags().shadow_enabled) return;
  const std::optional<ShadowQueueSnapshot> snapshot = normalize_shadow_snapshot(Json(slot), symbol, payload);
  if (!snapshot) return;
  const PanelsSnapshot panels(d_.panels);
  const std::vector<ShadowQueueTask> tasks = build_shadow_flush_tasks(
      DrawingsCache{{{snapshot->owner_idx, snapshot->symbol}, snapshot->payload_json}}, panels.panels);
  if (tasks.empty()) return;
  const ShadowQueueTask task = tasks.front();
  const bool primary = writer.flags().db_primary;
  writer.queue_snapshot(
      writer_key(task.owner_idx, task.symbol),
      [task, primary, written = shadow_written_ids_](CandleStore& store) {
        CandleStoreDrawings drawings(store);
        OwnedSnapshotWrite write;
        write.owner_idx = task.owner_idx;
        write.symbol = task.symbol;
        write.timeframe = task.timeframe;
        write.sync_enabled = task.sync_enabled;
        write.snapshot_json = task.payload_json;
        write.db_primary = primary;
        write.trash_limit = config::DRAWINGS_TRASH_LIMIT;
        const std::pair<qint64, std::string> key{static_cast<qint64>(task.owner_idx) + 1, task.symbol};
        if (!primary) {
          std::lock_guard<std::mutex> hold(written->lock);
          const auto it = written->ids.find(key);
          if (it != written->ids.end()) write.previous_ids = it->second;
        }
        const std::optional<ApplyOwnedSnapshotResult> result = apply_owned_snapshot_to_db(drawings, write);
        if (!result) return;
        std::lock_guard<std::mutex> hold(written->lock);
        written->ids[{result->owner_chart_id, result->symbol}] = result->current_ids;
      },
      DRAWINGS_SHADOW_FLUSH_MS);
}

std::string DrawingsGlue::shadow_restore_owned_drawings_from_db(long long slot, const std::string& symbol) {
  const ShadowDrawings& writer = *writer_;
  OwnedRestoreRequest request;
  request.owner_idx = slot;
  request.symbol = symbol;
  request.restore_enabled = writer.flags().restore_enabled;
  request.db_primary = writer.flags().db_primary;
  request.restore_attempted = &restore_attempted_;
  const std::optional<RestoreOwnedSnapshotResult> restored = restore_owned_drawings_from_db(*store_, request);
  if (!restored) return {};
  if (restored->attempt_key) restore_attempted_.insert(*restored->attempt_key);
  if (restored->payload_json.empty()) return {};
  owned_[{restored->owner_idx, restored->symbol}] = restored->payload_json;
  if (restored->should_write_legacy_owned_kv) {
    store_->set_kv(drawing_state_key("owned", Json(restored->owner_idx), restored->symbol),
                   restored->payload_json);
  }
  return restored->payload_json;
}

std::string DrawingsGlue::shadow_restore_symbol_drawings_from_db(long long slot, const std::string& symbol) {
  const ShadowDrawings& writer = *writer_;
  SymbolRestoreRequest request;
  request.owner_idx = slot;
  request.symbol = symbol;
  request.restore_enabled = writer.flags().restore_enabled;
  request.db_primary = writer.flags().db_primary;
  request.has_cached_owned = has_cached_owned_drawings_for_symbol(normalize_drawings_symbol(symbol));
  for (const ChartPanel* panel : d_.panels) {
    std::string shown;
    shown = normalize_drawings_symbol(panel->symbol().toStdString());
    request.panel_symbols.push_back(shown);
  }
  const std::optional<RestoreSymbolSnapshotResult> adopted =
      restore_symbol_drawings_from_db(*store_, request);
  if (!adopted || adopted->payload_json.empty()) return {};
  owned_[{adopted->owner_idx, adopted->symbol}] = adopted->payload_json;
  if (adopted->should_queue_snapshot)
    shadow_queue_owned_drawings(adopted->owner_idx, adopted->symbol, adopted->payload_json);
  return adopted->payload_json;
}

}  // namespace vantrel
