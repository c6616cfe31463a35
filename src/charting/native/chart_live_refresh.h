#pragma once
// The chart's live refresh: ticks ask for the newest bar, the price line and
// the follow camera to be brought up to date; at most one refresh runs per
// refresh interval (a new bar's at once), and what a hidden chart was asked
// for waits for the resume. It reports each refresh that is due by signal.
#include <QObject>

class QTimer;

namespace vantrel {
class Clock;
}

namespace vantrel::charting {

class ChartRenderGate;
struct ChartTuning;

class ChartLiveRefresh final : public QObject {
  Q_OBJECT
 public:
  ChartLiveRefresh(const Clock& clock, const ChartTuning& tuning, ChartRenderGate& gate);

  // Asks for a refresh; `immediate` runs it now (a new bar), else it comes
  // one refresh interval after the last.
  void schedule(bool follow_tail, bool rebuild_sessions, bool immediate);
  void cancel();
  // A refresh is asked for and not run yet.
  bool pending() const { return pending_ || follow_tail_ || rebuild_sessions_; }
  bool armed() const;
  // The refresh asked for runs now (when one is).
  void flush();
  // The chart hides: what was asked for waits for the resume.
  void suspend();
  // The chart shows again: whether the camera is to follow the newest bar.
  bool take_resume_follow_tail();
  double last_flush_ms() const { return last_ms_; }
  int flush_count() const { return flush_count_; }

 Q_SIGNALS:
  void due(bool rebuild_sessions);

 private:
  const Clock& clock_;
  const ChartTuning& tuning_;
  ChartRenderGate& gate_;
  QTimer* timer_ = nullptr;
  double last_ms_ = 0.0;
  bool pending_ = false;
  bool follow_tail_ = false;
  bool rebuild_sessions_ = false;
  bool suspended_follow_tail_ = false;
  bool suspended_rebuild_sessions_ = false;
  int flush_count_ = 0;
};

}  // namespace vantrel::charting
