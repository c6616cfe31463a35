#pragma once
// What the trade history and the trade accounts ask of the risk lock: whether
// it runs, its review-only mode of a locked account and that mode's history,
// the runtime poll a history refresh ends with, and the review mirror of
// fetched history rows. The risk lock answers it. GUI thread.

#include <string>

#include "core/json.h"

namespace vantrel {

class RiskReview {
 public:
  virtual ~RiskReview() = default;
  virtual bool feature_available() const = 0;
  virtual void _poll_ward_haven_runtime() = 0;
  virtual void _queue_local_meta_history_mirror(long long account_id, const Json& record, const Json& rows,
                                                const std::string& source = "metatrader",
                                                long long range_from = 0, long long range_to = 0) = 0;
  virtual bool _ward_haven_review_mode_active() const = 0;
  virtual void _load_ward_haven_review_history(const std::string& source = "review_only") = 0;
};

}  // namespace vantrel
