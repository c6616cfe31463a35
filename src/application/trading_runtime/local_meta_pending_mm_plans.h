#pragma once
// The money-management plans of Darid-Izor market orders that the terminal
// has not reported as positions yet: remembered under the order's client
// tag just before it is sent, and taken over by the first polled position
// that fits one. The terminal's position carries nothing that ties it to
// its order, so a fit is judged by account, symbol, side, volume and levels.
// Pure (the caller hands in the wall-clock time); none throws.
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr qint64 LOCAL_META_PENDING_MM_PLAN_TTL_MS = 180'000;
inline constexpr const char* LOCAL_META_PENDING_MM_MATCH_SOURCE = "local_meta_positions_get";

struct LocalMetaPendingMmPlan {
  std::string client_tag;
  std::optional<std::string> account_key;  // the monitor account key when it was sent
  int chart_id = 0;
  std::string symbol;         // system symbol, upper case
  std::string broker_symbol;  // upper case
  // The broker symbol, then the system symbol when different; none empty.
  std::vector<std::string> symbols;
  std::string side;  // "buy" or "sell"
  double volume = 0.0;
  double sl = 0.0;  // 0: none
  std::optional<double> tp;
  Json money_management = Json::object();
  qint64 created_ms = 0;
};

// The plan of the record the chart risk trade hands over (`client_tag`,
// `account_key`, `chart_id`, `symbol`, `broker_symbol`, `side`, `volume`,
// `sl`, `tp`, `money_management`); none without a tag or a non-empty
// sizing mapping.
std::optional<LocalMetaPendingMmPlan> local_meta_pending_mm_plan_from(const Json& record, qint64 now_ms);

// The index of the plan the position row takes, or none: the fitting plan
// with the highest score, the earlier of equal ones. Expired plans are not
// looked at here; the table drops them first.
std::optional<std::size_t> match_local_meta_pending_mm_plan(const std::vector<LocalMetaPendingMmPlan>& plans,
                                                            const std::optional<std::string>& account_key,
                                                            const Json& row, qint64 now_ms);

// The plans in insertion order; a plan remembered again under its tag keeps its place.
class LocalMetaPendingMmPlans {
 public:
  void remember(const Json& record, qint64 now_ms);
  // The matched plan's sizing with the match fields, the plan gone; an
  // empty mapping when none fits.
  Json consume_for_position(const std::optional<std::string>& account_key, const Json& row, qint64 now_ms);
  void drop_expired(qint64 now_ms);
  const std::vector<LocalMetaPendingMmPlan>& plans() const { return plans_; }
  bool empty() const { return plans_.empty(); }

 private:
  std::vector<LocalMetaPendingMmPlan> plans_;
};

}  // namespace vantrel
