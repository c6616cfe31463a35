#pragma once
// The workspace asked for, built: the single chart or a stored layout plan
// from its activation plan, one deferred chart panel per slot in named
// splitters (one per event-loop turn on a user's switch), the teardown of
// the previous workspace and the identity check of delayed per-panel jobs.
// The chooser, the chart sizes and the loading overlay are the workspace
// feature's; what the others do once a workspace stands goes out as signals.
#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_order_request.h"
#include "core/json.h"

class QLabel;
class QSplitter;
class QString;
class QVBoxLayout;
class QWidget;

namespace vantrel {

class ActiveSymbols;
class ApiBaseSource;
class CandleStore;
class ChartData;
class ChartLifecycle;
class ChartPanel;
class ChartPanelLoadingPort;
class PanelJobs;
class PanelState;
class ViewStates;
class WorkspaceFeature;
struct PanelWorkspaceSpec;
struct WorkspaceActivationPlan;
namespace charting {
class NativeChartView;
}

class WorkspaceActivation final : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    // The window's panels and their loading ports, filled here.
    std::vector<ChartPanel*>& panels;
    std::vector<std::unique_ptr<ChartPanelLoadingPort>>& panel_ports;
    // The central widget and its layout, below the message bar.
    QWidget& root;
    QVBoxLayout& root_layout;
    WorkspaceFeature& workspace;
    ChartLifecycle& lifecycle;
    PanelState& panel_state;
    ViewStates& view_states;
    // Chart loading's host: the coordinator (null: none, or closed) and the live streams.
    ChartData& data;
    // The workspace generation a teardown moves on, and the panels' identities.
    PanelJobs& jobs;
    // The data server a new panel asks, and the symbols the chosen account offers.
    const ApiBaseSource& api;
    ActiveSymbols& symbols;
    // Whether the window's first chart load has run: later workspaces load at once.
    const bool& panels_loaded;
    // Test hooks, a different one per test: run before each panel is built
    // (it may throw); a slot's chart view.
    std::function<void(int slot)> before_panel;
    std::function<charting::NativeChartView*(int slot)> create_chart_view;
  };

  explicit WorkspaceActivation(Dependencies dependencies);
  ~WorkspaceActivation() override;

  // The placeholder below the message bar, shown until a workspace stands.
  void build_placeholder();
  // One chart ("single") or a plan ("plan", with its id). in_turns (a
  // user's switch on a shown window): the old workspace goes now, the new
  // one's slots are laid out at once and its panels built one per
  // event-loop turn.
  void activate_single(const std::string& symbol, const std::string& timeframe, bool in_turns = false);
  void activate_plan(qint64 plan_id, bool in_turns = false);
  // The chooser's picks: built in turns while the workspace is on screen.
  void on_single_requested(const QString& symbol, const QString& timeframe);
  void on_plan_requested(qint64 plan_id);
  // The current workspace torn down: sizes saved, views flushed, panels disposed.
  void clear_container();
  // A slot's panel built alone, not taken into the panels (tests).
  ChartPanel* create_panel(const PanelWorkspaceSpec& spec, const std::vector<std::string>& symbols,
                           QWidget* parent = nullptr);
  bool attach_panel_body(int slot);

  // The overlay's hit targets follow the workspace on the next turns.
  void schedule_overlay_hit_target_refresh();
  QWidget* container() const { return container_; }
  QLabel* placeholder() const { return placeholder_; }

 signals:
  // A new panel in its slot, before it shows its pair: its settings,
  // sessions and what its buttons may do follow.
  void panel_built(ChartPanel* panel, int slot);
  // A workspace stands, its loads started: its panels' toggles follow.
  void panels_ready();
  // The first chart's symbol, for the Symbols dock.
  void symbol_shown(const std::string& symbol);
  // Other symbols are on screen: their quotes follow.
  void visible_symbols_changed();
  // A panel's Buy or Sell click, with the chart it was made on.
  void trade_requested(int chart_id, const vantrel::ClassicOrderRequest& request);

 private:
  void apply_store_state(const WorkspaceActivationPlan& plan);
  ChartPanel* add_slot_panel(const PanelWorkspaceSpec& spec, const std::vector<std::string>& symbols,
                             QWidget* parent);
  QWidget* container_for_plan(const WorkspaceActivationPlan& plan, const std::vector<std::string>& symbols,
                              bool in_turns);
  void build_panels_in_turns(const WorkspaceActivationPlan& plan, const std::vector<std::string>& symbols,
                             std::vector<QSplitter*> homes);
  void install_container(QWidget* container);
  void finish(const WorkspaceActivationPlan& plan);
  void refresh_overlay_hit_targets();
  void set_placeholder(const QString& text);

  Dependencies d_;
  QLabel* placeholder_ = nullptr;
  QWidget* container_ = nullptr;
};

}  // namespace vantrel
