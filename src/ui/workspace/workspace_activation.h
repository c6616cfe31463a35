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

class CandleStore;
class ChartLifecycle;
class ChartPanel;
class ChartPanelLoadingPort;
class PanelState;
class ViewStates;
class WorkspaceFeature;
struct PanelWorkspaceSpec;
struct WorkspaceActivationPlan;
namespace charting {
class NativeChartView;
}
namespace chart_loading {
class DpLoadCoordinator;
}  // namespace chart_loading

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
    // Closed before the panels go: asked each time, null once closed.
    std::function<chart_loading::DpLoadCoordinator*()> coordinator;
    std::function<std::string()> api_base_url;
    // The symbols the chosen account offers.
    std::function<std::vector<std::string>()> active_symbols;
    // Whether the window's first chart load has run: later workspaces load at once.
    const bool& panels_loaded;
    // A new panel's settings, sessions and dialog signals, and what its buttons may do.
    std::function<void(ChartPanel& panel, int slot)> connect_panel;
    std::function<void()> update_stream_targets;
    std::function<bool(const std::string& name, const std::function<void()>& step)> guarded;
    // Test hooks: run before each panel is built; a slot's chart view.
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
  // The current workspace torn down: sizes saved, views flushed, panels disposed.
  void clear_container();
  // A slot's panel built alone, not taken into the panels (tests).
  ChartPanel* create_panel(const PanelWorkspaceSpec& spec, const std::vector<std::string>& symbols,
                           QWidget* parent = nullptr);
  bool attach_panel_body(int slot);

  // Delayed per-panel jobs: a job names its workspace and panel; one queued
  // for a workspace or a panel that has gone since is dropped.
  qint64 generation() const { return generation_; }
  qint64 panel_identity(ChartPanel& panel);
  Json job_for(int slot);
  bool job_matches_panel(const Json& job, int slot) const;

  // The overlay's hit targets follow the workspace on the next turns.
  void schedule_overlay_hit_target_refresh();
  QWidget* container() const { return container_; }
  QLabel* placeholder() const { return placeholder_; }

 signals:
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
  qint64 generation_ = 0;
  qint64 panel_identity_counter_ = 0;
};

}  // namespace vantrel
