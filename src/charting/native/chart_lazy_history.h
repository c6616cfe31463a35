#pragma once
// The chart's older history: a request for older bars as the window nears
// the oldest bar (one at a time, none while paused or exhausted), and the
// completion of each request, reported once the page is on screen. Owned by
// the view, which prepends the pages; requests leave on the view's bridge.
#include <QObject>
#include <QString>

#include <vector>

class QTimer;

namespace vantrel::charting {

class ChartBars;
class ChartReplayController;
class ChartScene;
class ChartViewport;
class NativeChartView;

class ChartLazyHistory final : public QObject {
  Q_OBJECT
 public:
  ChartLazyHistory(NativeChartView& view, const ChartBars& bars, const ChartScene& scene,
                   const ChartViewport& viewport, const ChartReplayController& replay);

  bool inflight() const { return inflight_; }
  bool exhausted() const { return exhausted_; }
  bool suspended() const { return suspended_; }
  // The request under way got its answer, or none will come.
  void end_request() { inflight_ = false; }
  void set_exhausted(bool exhausted) { exhausted_ = exhausted; }
  // New bars or another chart: no request under way, older bars may exist.
  void reset() { inflight_ = exhausted_ = false; }
  // No requests for a while (a reset view, a transition); then one when due.
  void suspend_temporarily(int pause_ms = 700);
  void stop();
  // Asks for older bars when the window nears the oldest bar.
  void maybe_request();
  void load_error(const QString& req_id = {});

  // A page's request id, reported after the render that shows it (or on
  // the next turn when none comes).
  void queue_render_complete(const QString& id);
  void schedule_render_complete_flush();
  void flush_render_complete();

 Q_SIGNALS:
  void render_complete(const QString& request_id);

 private:
  int request_count() const;
  void resume();

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartScene& scene_;
  const ChartViewport& viewport_;
  const ChartReplayController& replay_;
  QTimer* resume_timer_ = nullptr;
  bool inflight_ = false;
  int sequence_ = 0;
  std::vector<QString> pending_render_ids_;
  bool flush_scheduled_ = false;
  int trigger_bars_ = 80;
  bool exhausted_ = false;
  bool suspended_ = false;
};

}  // namespace vantrel::charting
