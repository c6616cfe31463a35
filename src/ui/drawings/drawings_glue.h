#pragma once
// The chart drawings of the workspace's panels: each panel's report becomes the
// owned lists of the slots that own its shapes (kept in memory and handed
// to the shadow writer), removed shapes are soft-deleted at once, the
// panels of a symbol with Sync Tools on show the union of their owned
// lists, and automatic risk-reward shapes of other trade accounts are kept
// out of what the panels show. The crosshair and a dragged shape are
// mirrored onto the other panels of the same symbol. GUI thread only; the
// writer receives immutable snapshot texts.
#include <QObject>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/drawings/persistence.h"
#include "application/drawings/undo_redo.h"
#include "core/json.h"
#include "core/result.h"
#include "ui/replay/last_used_panel.h"

namespace vantrel {

class CandleStore;
class ChartPanel;
class DrawingsStore;
struct DrawingsLoadRequest;
class ShadowDrawings;
class TradeRaysManager;

// Hand-over delay of a recorded snapshot.
inline constexpr int DRAWINGS_SHADOW_FLUSH_MS = 180;

// The trade account whose automatic risk-reward shapes the panels show, as
// the positions monitor keys it; asked at each report.
class MonitoredTradeAccount {
 public:
  virtual ~MonitoredTradeAccount() = default;
  virtual Result<std::string> monitor_account_key() = 0;
};

class DrawingsGlue final : public QObject, public LastUsedPanel {
  Q_OBJECT

 public:
  struct Crosshair {
    std::string symbol;
    double price = 0.0;
    bool visible = false;
  };

  // What the drawings work on and ask.
  struct Dependencies {
    CandleStore& store;
    const std::vector<ChartPanel*>& panels;  // the workspace's, by slot
    // The engine mode of the shadow writer the drawings own ("db", "shadow", ...).
    std::string engine_mode;
    MonitoredTradeAccount& account;
  };
  explicit DrawingsGlue(Dependencies dependencies, QObject* parent = nullptr);
  ~DrawingsGlue() override;

  // The shadow writer of the drawings table.
  ShadowDrawings& shadow() const { return *writer_; }
  // Every drawing snapshot still queued, handed to the writer now.
  void flush_pending();

  // ---- view reports, with the panel's slot first
  void on_panel_drawings(int slot, const std::string& symbol, const std::string& timeframe,
                         const std::string& payload);
  void on_panel_crosshair(int slot, const std::string& symbol, const std::string& timeframe, qint64 time,
                          double price, bool visible);
  void on_panel_drawing_move_state(int slot, const std::string& symbol, const std::string& timeframe,
                                   const std::string& shape_id, bool active);
  // Trade positions go to the trade-rays manager, when there is one.
  void on_panel_trade_positions(int slot, const std::string& symbol, const std::string& payload);
  void set_trade_rays(std::shared_ptr<TradeRaysManager> rays) { trade_rays_ = std::move(rays); }
  TradeRaysManager* trade_rays() const { return trade_rays_.get(); }

  // ---- what the panels show
  void apply_drawings_to_panel(int slot);
  // Once the monitored trade account changed (or none is monitored any
  // more), every panel's drawings are applied again from what is held, so
  // each shows that account's risk-reward snapshots and no other's; the
  // held and stored lists keep them all.
  void follow_monitored_account();
  // False when the union could not be shown.
  bool broadcast_synced_drawings(const std::string& symbol);
  std::string compute_synced_drawings_js(const std::string& symbol);
  // The symbol's synced payload as a caller changed it: kept with its `ts`
  // and, unless the drawings are database-first, in "drawings:<symbol>".
  void keep_synced_drawings(const std::string& symbol, const std::string& payload, qint64 ts);
  std::string filter_runtime_drawings_payload_for_active_account(const std::string& payload);
  // From this family's state, not the view: the union of a sync-on slot,
  // the owned (else local) list of a sync-off slot; empty when none.
  std::string export_panel_drawings_sync(int slot);
  // The close-time flush of one slot: its own shapes are recorded for the
  // writer (without the writer, the union and the view's payload go to the
  // key-value store).
  void flush_panel_drawings(int slot);

  // ---- owned and local lists
  void persist_owned_drawings(long long slot, const std::string& symbol, const Json& shapes,
                              std::optional<qint64> ts = std::nullopt);
  std::string load_owned_drawings(long long slot, const std::string& symbol);
  void persist_local_drawings(long long slot, const std::string& symbol, const std::string& payload);
  std::string load_local_drawings(long long slot, const std::string& symbol);
  bool has_cached_owned_drawings_for_symbol(const std::string& symbol) const;
  Json parse_drawings_payload(const std::string& payload) const;

  // ---- the shadow writer's side
  void shadow_queue_owned_drawings(long long slot, const std::string& symbol, const std::string& payload);
  std::string shadow_restore_owned_drawings_from_db(long long slot, const std::string& symbol);
  std::string shadow_restore_symbol_drawings_from_db(long long slot, const std::string& symbol);
  // The writer is running and the drawings table is the stored form.
  bool db_primary() const;

  // ---- deleted drawings, newest first per symbol, for the undo and redo
  void _record_deleted_drawing_ids(const std::string& symbol, const std::vector<std::string>& ids);
  const DeletedIdStacks& undo_deleted_by_symbol() const { return undo_deleted_by_symbol_; }
  const DeletedIdStacks& redo_deleted_by_symbol() const { return redo_deleted_by_symbol_; }

  // ---- state
  const DrawingsCache& owned_drawings_by_panel_symbol() const { return owned_; }
  const DrawingsCache& local_drawings_by_panel_symbol() const { return local_; }
  const SymbolDrawingsCache& drawings_by_symbol() const { return by_symbol_; }
  const std::map<std::string, qint64>& drawings_ts_by_symbol() const { return ts_by_symbol_; }
  const std::map<int, Crosshair>& crosshair_state() const { return crosshair_; }
  int last_interacted_panel_idx() const override { return last_interacted_panel_idx_; }
  void set_last_interacted_panel_idx(int slot) { last_interacted_panel_idx_ = slot < 0 ? 0 : slot; }

 signals:
  // A chart's drawings report, for the pending-order lines of the monitored account.
  void pending_order_drawings_changed(int chart_id, const std::string& symbol, const std::string& payload);

 private:
  friend class MainWindowTestAccess;  // puts a writer of another engine mode in place

  ChartPanel* panel_at(int slot) const;
  // The panel's chart id, else its slot + 1.
  int chart_id_of(int slot) const;
  DrawingsLoadRequest load_request(long long slot, const std::string& symbol);
  void set_view_drawings(int slot, const std::string& payload);
  // `parsed`, when given, is the payload text parsed.
  void set_views_drawings(const std::vector<long long>& targets, const std::string& payload,
                          const Json* parsed = nullptr);
  void soft_delete_removed(long long owner, const std::string& symbol, const std::vector<std::string>& ids);

  Dependencies d_;
  // The monitored account the panels last followed; none before the first.
  std::optional<std::string> followed_account_;
  std::unique_ptr<ShadowDrawings> writer_;
  std::unique_ptr<DrawingsStore> store_;
  DrawingsCache owned_;
  // The owned lists this family wrote. While `owned_` still holds the same
  // text, one with shapes is the loader's answer as it stands, and its parse
  // serves the reports, which read each list twice.
  struct WrittenOwned {
    std::string text;
    bool has_shapes = false;
    std::shared_ptr<const Json> parsed;  // null when the text could not say it
  };
  std::map<OwnerSymbolKey, WrittenOwned> written_owned_;
  std::shared_ptr<const Json> parsed_owned(long long slot, const std::string& symbol,
                                           const std::string& text) const;
  DrawingsCache local_;
  SymbolDrawingsCache by_symbol_;
  std::map<std::string, qint64> ts_by_symbol_;
  std::map<int, Crosshair> crosshair_;
  int last_interacted_panel_idx_ = 0;
  std::set<OwnerSymbolKey> restore_attempted_;    // fallback mode only
  std::shared_ptr<TradeRaysManager> trade_rays_;  // none in a window without trade lines
  DeletedIdStacks undo_deleted_by_symbol_;
  DeletedIdStacks redo_deleted_by_symbol_;
  // What the writer's last write of each (owner chart id, symbol) left,
  // read and written on the writer's thread: while the table is only a
  // copy, the next write removes from these ids, not from every row.
  struct WrittenIds;
  std::shared_ptr<WrittenIds> shadow_written_ids_;
};

}  // namespace vantrel
