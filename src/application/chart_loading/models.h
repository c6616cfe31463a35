#pragma once
// The records chart loading keeps: the pair key, one subscriber per panel
// bound to a pair session, one lazy request per older-history request, and
// a feed reply read from its payload mapping.
#include <QPointer>
#include <QtGlobal>

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"

class QObject;

namespace vantrel::chart_loading {

class ChartPanelPort;

// (full symbol, timeframe), trimmed and upper case, "M1" for an empty timeframe.
struct PairKey {
  std::string full_symbol;
  std::string timeframe;

  static PairKey make(std::string_view full_symbol, std::string_view timeframe);
  bool empty() const { return full_symbol.empty() || timeframe.empty(); }
  auto operator<=>(const PairKey&) const = default;
  // A two-element array, as traces write it.
  Json to_json() const { return Json::array({full_symbol, timeframe}); }
};

struct Subscriber {
  int idx = 0;
  ChartPanelPort* panel = nullptr;
  bool reset_view = true;
  std::string last_reason;
  // Set when the panel names a toolkit object: a destroyed panel then reads
  // as gone instead of being called.
  QPointer<QObject> lifetime;
  bool lifetime_tracked = false;
};

struct LazyRequest {
  std::string req_id;
  int panel_idx = 0;
  qint64 before_t = 0;
  qint64 count = 0;
  qint64 before_broker_open_ts = 0;
  qint64 display_before_broker_open_ts = 0;
  qint64 target_day_start = 0;
  qint64 target_day_end = 0;
  qint64 validation_day_start = 0;
  std::vector<Bar> fallback_bars;
  bool fallback_has_more = false;
  std::vector<Bar> partial_day_bars;
  int duplicate_day_hops = 0;
  bool background = false;
};

// One server day a reply lists, as given (end may be 0).
struct ServerDaySpan {
  qint64 start = 0;
  qint64 end = 0;
};

// A history payload of the feed (bootstrap batch or older page).
struct HistoryReply {
  std::string request_id;
  std::string mode;
  std::string source;
  std::vector<Bar> bars;
  std::optional<bool> has_more;  // absent means different things on each road
  bool server_day_valid = false;
  qint64 target_day_start = 0;
  qint64 target_day_end = 0;
  std::vector<ServerDaySpan> server_days;
  std::string reason;

  // `request_id` else `req_id`; bars through the lenient bar reader; non-numeric
  // day fields count as 0.
  static HistoryReply from_json(const Json& payload);
};

}  // namespace vantrel::chart_loading
