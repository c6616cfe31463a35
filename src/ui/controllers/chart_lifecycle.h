#pragma once
// The one road every load or reload of a workspace slot's chart takes: a
// slot without a chart body goes to the body-attach queue, otherwise the
// load coordinator loads it, and only without a coordinator does the init
// queue. The window's reload entry points ask the replay guard first.
#include <string>

namespace vantrel {

struct ChartLifecycleConfig {
  int initial_stream_load_candles = 300;
  bool online_server_snapshot_debug = false;
  int online_server_snapshot_debug_count = 500;
  int local_first_startup_seed_candles = 300;
  bool candle_loading_disabled = false;  // a build switch: charts are only cleared
};

// What the controller asks of the main window. The body check, the attach
// queue and the loads may throw; the controller swallows that. The count,
// the lazy-history pause and the loading flag only read or set state.
class ChartLifecycleHost {
 public:
  virtual ~ChartLifecycleHost() = default;
  virtual int chart_panel_count() const = 0;
  virtual bool panel_has_chart_body(int idx) const = 0;
  virtual bool loader_active() const = 0;
  // The window's guarded entry points.
  virtual void reload_chart_data(int idx, bool reset_view, bool clear_existing,
                                 const std::string& reason) = 0;
  virtual void load_panel_data(int idx, const std::string& reason) = 0;
  virtual void queue_panel_body_attach(int idx, bool reset_view, bool clear_existing,
                                       const std::string& reason) = 0;
  virtual void suspend_lazy_history(int idx, int pause_ms) = 0;
  virtual void coordinator_load_panel(int idx, bool reset_view, bool clear_existing,
                                      const std::string& reason) = 0;
  virtual void queue_durir_init_load(int idx, bool reset_view, bool clear_existing) = 0;
  virtual void set_panel_loading(int idx, bool loading) = 0;
  // Candle loading disabled: skip the saved view once as asked, mark the
  // reload started, loading off, the view's context set and no bars.
  virtual void clear_panel_chart(int idx, bool reset_view, const std::string& full_symbol,
                                 const std::string& timeframe) = 0;
  virtual std::string panel_full_symbol(int idx) const = 0;
  virtual std::string panel_timeframe(int idx) const = 0;
};

class ChartLifecycleController {
 public:
  static constexpr int RESET_VIEW_LAZY_PAUSE_MS = 1500;

  ChartLifecycleController(ChartLifecycleHost& host, ChartLifecycleConfig config);
  const ChartLifecycleConfig& config() const { return config_; }

  void load_panel_data(int idx, const std::string& reason = "load");
  // A panel's reload button.
  void on_load_data(int idx);
  void reload_chart_data(int idx, bool reset_view = true, bool clear_existing = true,
                         const std::string& reason = "reload");

 private:
  ChartLifecycleHost& host_;
  const ChartLifecycleConfig config_;
};

}  // namespace vantrel
