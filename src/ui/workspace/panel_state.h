#pragma once
// Small per-window and per-slot state around the chart panels: the
// trade-account loading overlay and its status messages, the reload guard
// that forces a full reload when a slot's new symbol does not appear, the
// per-slot Sync Tools flag and the per-chart trade-panel state. GUI thread only.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

class CandleStore;
class ChartData;
class ChartLifecycle;
class ChartPanel;
class DrawingsGlue;
class Scheduler;
class WorkspaceFeature;

inline constexpr const char* TRADE_ACCOUNT_LOADING_MESSAGE = "Loading trade account...";
inline constexpr int TRADE_ACCOUNT_LOADING_STATUS_MS = 15000;
inline constexpr int TRADE_ACCOUNT_LOADED_STATUS_MS = 3500;
inline constexpr int SYMBOL_CHANGE_RELOAD_DELAY_MS = 1400;
inline constexpr int SYMBOL_CHANGE_RELOAD_RETRY_MS = 650;
inline constexpr int SYMBOL_CHANGE_RELOAD_MIN_MS = 250;
inline constexpr int SYMBOL_CHANGE_RELOAD_MAX_WAIT_ATTEMPTS = 5;
// A chart counts as rendered from this many candles on.
inline constexpr std::size_t SYMBOL_CHANGE_RENDERED_CANDLES = 60;
inline constexpr const char* SYMBOL_CHANGE_RELOAD_REASON = "symbol-change-guard";

// Stored sync-tools text: missing or anything but "0", "false", "off", "no",
// "disabled" (trimmed, any case) is on.
bool sync_tools_flag_from_text(const std::optional<std::string>& stored);
// "trade_ui:<1..8>"; an unreadable chart id is 1.
std::string trade_ui_key(int chart_id);
// {open, trade_type} of a stored or reported state; defaults open, market.
Json normalize_trade_ui_state(const Json& state);
Json trade_ui_state_from_text(const std::optional<std::string>& stored);

class PanelState final : public QObject {
  Q_OBJECT

 public:
  using SymbolPairs = std::map<int, std::pair<std::string, std::string>>;
  struct Dependencies {
    CandleStore& store;
    // The workspace's panels in slot order, read on every call.
    const std::vector<ChartPanel*>& panels;
    Scheduler* scheduler = nullptr;  // null: the Qt event loop
    // The loading overlay.
    WorkspaceFeature& workspace;
    // The reload, the pair each slot changed to and the reload-button guard,
    // as the lifecycle keeps them; whether loading runs through the load
    // coordinator (the guard needs it).
    ChartLifecycle& lifecycle;
    const ChartData& data;
    // The slot's own drawings, their account filter and the broadcast to the synced panels.
    DrawingsGlue& drawings;
  };
  explicit PanelState(Dependencies dependencies);

  // ---- trade-account overlay
  void show_trade_account_loading(const std::string& message = TRADE_ACCOUNT_LOADING_MESSAGE,
                                  const std::string& key = "account");
  void hide_trade_account_loading(const std::string& key = "account", const std::string& message = {},
                                  int timeout_ms = TRADE_ACCOUNT_LOADED_STATUS_MS);

  // ---- symbol-change reload guard
  void remember_panel_symbol_pair(int slot, const std::optional<std::string>& symbol = std::nullopt,
                                  const std::optional<std::string>& timeframe = std::nullopt);
  static std::size_t panel_rendered_candle_count(const ChartPanel& panel);
  // The slot's remembered pair is the one checked.
  void schedule_symbol_change_reload_guard(int slot);
  void schedule_symbol_change_reload_guard(int slot, const std::string& symbol, const std::string& timeframe);
  void maybe_symbol_change_reload_guard(int slot, const std::string& symbol, const std::string& timeframe,
                                        qint64 generation, int attempt);
  // A workspace activation starts the guard afresh.
  void reset_workspace_reload_tracking();
  const std::map<int, qint64>& symbol_change_reload_generation() const { return generation_; }

  // ---- sync tools and trade panel
  bool load_sync_tools_enabled(int slot);
  void on_sync_tools_toggled(int slot, bool enabled);
  Json load_trade_ui_state(int chart_id);
  void on_trade_ui_changed(int chart_id, const Json& state);
  // A new panel: its stored trade-panel state without a change notice, and
  // its toggles wired here.
  void connect_panel(ChartPanel& panel, int slot);

 signals:
  void status_message(const QString& text, int timeout_ms);

 private:
  ChartPanel* panel_at(int slot) const;
  void schedule_check(int delay_ms, int slot, const std::string& symbol, const std::string& timeframe,
                      qint64 generation, int attempt);

  Dependencies d_;
  std::map<int, qint64> generation_;
  std::map<int, qint64> fired_;
  QObject context_;  // context of the family's deferred calls: none outlives the family
};

}  // namespace vantrel
