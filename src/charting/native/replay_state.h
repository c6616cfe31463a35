#pragma once
// The chart view's replay state; a fresh record is the idle state.
namespace vantrel::charting {

struct ReplayState {
  bool active = false;     // the chart shows the bars up to current_index only
  bool selecting = false;  // the start-selection line follows the pointer
  bool playing = false;    // by the delegate's clock, or the view's own timer
  long long current_index = -1;
  int speed = 1;
};

}  // namespace vantrel::charting
