// The chart panel's side of its trade panel: the trade modes handed to the
// chart, the chart's own reports of them, and the order request of a Sell or
// Buy click with the panel's symbol and last price.
#include <QPushButton>

#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"

namespace vantrel {

// Two of the panel's signals are relayed as the chart panel's own, and the others are handled
// here. The two mode lambdas test view_ each time they run, so a mode that changes while there is
// no view is not passed on.
void ChartPanel::_build_trade_panel() {
  trade_panel_ = new ChartPanelTradePanel(overlay_);
  connect(trade_panel_, &ChartPanelTradePanel::ui_changed, this, &ChartPanel::trade_ui_changed);
  connect(trade_panel_, &ChartPanelTradePanel::settings_requested, this,
          &ChartPanel::trade_panel_settings_requested);
  connect(trade_panel_, &ChartPanelTradePanel::action_clicked, this, &ChartPanel::_on_trade_action_clicked);
  connect(trade_panel_, &ChartPanelTradePanel::magic_mode_applied, this,
          [this](bool active, const QString& trade_type) {
            if (view_) view_->set_magic_trade_mode(active, trade_type);
          });
  connect(trade_panel_, &ChartPanelTradePanel::parallel_mode_applied, this, [this](bool active) {
    if (view_) view_->set_parallel_trade_mode(active);
  });
  connect(trade_panel_, &ChartPanelTradePanel::layout_changed, this, &ChartPanel::_position_trade_panel);
}

void ChartPanel::set_trade_ui_state(const Json& state, bool emit_signal) {
  trade_panel_->set_ui_state(state, emit_signal);
}

Json ChartPanel::trade_ui_state() const {
  return trade_panel_->ui_state();
}

void ChartPanel::set_trade_panel_tools_visibility(const Json& values) {
  trade_panel_->set_tools_visibility(values);
}

void ChartPanel::set_magic_tool_active(bool active, bool from_bridge, bool force_apply) {
  trade_panel_->set_magic_active(active, from_bridge, force_apply);
}

void ChartPanel::set_parallel_tool_active(bool active, bool from_bridge, bool force_apply) {
  trade_panel_->set_parallel_active(active, from_bridge, force_apply);
}

// The report goes through mirror_tool_mode, which marks it as coming from the chart, so the button
// follows without the mode being sent back and starting a loop.
void ChartPanel::_on_trade_tool_mode_changed(const QString& tool, bool active) {
  trade_panel_->mirror_tool_mode(tool, active);
}

void ChartPanel::clear_parallel_trade_draft() {
  if (view_) view_->clear_parallel_trade_draft();
  // The second argument is from_bridge: the button is unchecked without emitting
  // parallel_mode_applied, since the view was already told directly on the line above.
  trade_panel_->set_parallel_active(false, true);
}

void ChartPanel::clear_trade_tools() {
  trade_panel_->clear_tools();
}

void ChartPanel::_on_trade_action_clicked(const QString& side) {
  // A symbol such as " eurusd " goes out as "EURUSD", and one that is blank after trimming sends
  // no request.
  const QString s = symbol().trimmed().toUpper();
  if (s.isEmpty()) return;
  // The volume is passed on as it stands, including the 0.0 that means the box holds no lot. A
  // last price of zero or less goes out as 0.0.
  Q_EMIT trade_action_requested(
      make_classic_order_request(to_std(s), to_std(side), to_std(trade_panel_->trade_type()),
                                 trade_panel_->volume(), last_price_ > 0 ? last_price_ : 0.0));
}

}  // namespace vantrel
