#pragma once
// A chart panel and its chart view as chart loading sees them, until the
// workspace glue of the window binds every slot itself.
#include <QPointer>

#include <memory>

#include "application/chart_loading/ports.h"

namespace vantrel {

class ChartPanel;

class ChartViewLoadingPort final : public chart_loading::ChartViewPort {
 public:
  explicit ChartViewLoadingPort(ChartPanel& panel);
  void set_context(const std::string& symbol, const std::string& timeframe) override;
  void set_pending_view_state(const std::optional<std::string>& state) override;
  void update_candles_batch(const std::vector<Bar>& bars) override;
  void prepend_candles(const std::vector<Bar>& bars, const std::string& req_id, bool has_more) override;
  void lazy_load_error(const std::string& req_id) override;
  std::vector<Bar> all_candles() const override;
  std::vector<Bar> current_candles() const override;
  qint64 all_candle_count() const override;

 private:
  QPointer<ChartPanel> panel_;
};

class ChartPanelLoadingPort final : public chart_loading::ChartPanelPort {
 public:
  explicit ChartPanelLoadingPort(ChartPanel& panel);
  ChartPanel* panel() const;

  QObject* lifetime_object() override;
  std::string symbol() const override;
  std::string timeframe() const override;
  bool has_chart_body() const override;
  chart_loading::ChartViewPort* view() const override;
  void set_precision(int digits, double min_move) override;
  bool set_bars(const std::vector<Bar>& bars) override;
  void apply_live_tail_updates(const std::vector<Bar>& bars) override;
  void set_live_feed_status(const std::string& display_symbol, const std::string& timeframe,
                            const Bar& bar) override;
  void seed_live_countdown(const std::string& display_symbol, const std::string& timeframe,
                           const Bar& bar) override;
  void reset_live_feed_status(const std::string& symbol, const std::string& timeframe, bool accept_live,
                              const std::string& message) override;
  void set_reload_in_progress(bool busy, const std::string& symbol, const std::string& timeframe) override;
  void set_loading(bool loading) override;
  void set_loading_message(const std::string& text) override;
  bool arm_loading_until_render(const std::string& message, const std::string& req_id) override;
  bool release_loading_until_render(const std::string& req_id, bool hide, bool force) override;
  bool loading_until_render() const override;
  void reset_view_to_default() override;

 private:
  QPointer<ChartPanel> panel_;
  std::unique_ptr<ChartViewLoadingPort> view_;
};

}  // namespace vantrel
