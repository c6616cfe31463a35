#pragma once
// The chart's trading sessions and period separators: the configuration,
// the scan of the bars into session records and period starts, the
// projection of what is in view into the payload the overlay item paints,
// and the live patch of the forming bar's session. Owned by the view; it
// reads the bars, the look and the scene.
#include <QString>

#include <memory>
#include <string>

#include "charting/native/models.h"
#include "charting/native/sessions_overlay.h"
#include "core/json.h"

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;
struct SessionSource;

class ChartSessions {
 public:
  ChartSessions(const ChartBars& bars, const ChartLook& look, const ChartScene& scene);
  ~ChartSessions();
  ChartSessions(const ChartSessions&) = delete;
  ChartSessions& operator=(const ChartSessions&) = delete;

  // The overlay item on the owner's scene.
  void build(NativeChartView* owner);
  static Json default_config();

  // Session boxes and day, week and month separators: a mapping, else the
  // defaults; the payload is built again at once.
  void set_config(const Json& config);
  const Json& config() const { return config_; }
  bool overlay_visible() const;
  const SessionPayload& payload() const { return payload_; }
  QString index_key() const { return index_key_; }
  ChartSessionsOverlayItem* overlay() const { return overlay_; }
  int full_scan_count() const { return full_scan_count_; }

  // --- What the view tells it
  // The bars changed: the projection (and the scan, when asked) is stale.
  void reset_cache(bool clear_source = true);
  // The payload of what is in view, scanning the bars again when they changed.
  void rebuild_payload();
  // The newest bar changed from `previous`: true when that moved a session
  // box (the scan is patched, or dropped when the bar corrected itself).
  bool live_moved(const Candle& previous);

 private:
  std::string sessions_zone_id() const;
  std::string calendar_zone_id() const;
  bool extreme_changed(const Candle& previous, const Candle& current) const;
  bool patch_source(const Candle& previous, const Candle& current);

  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  Json config_;
  std::unique_ptr<SessionSource> source_;
  QString source_key_;
  int full_scan_count_ = 0;
  SessionPayload payload_;
  int payload_revision_ = 0;
  QString index_key_;
  ChartSessionsOverlayItem* overlay_ = nullptr;  // the scene owns it
};

}  // namespace vantrel::charting
