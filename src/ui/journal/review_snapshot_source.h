#pragma once
// The risk lock's review snapshot, which the journal's review window opens
// on; the lock answers it. GUI thread.
#include "core/json.h"

namespace vantrel {

class ReviewSnapshotSource {
 public:
  virtual ~ReviewSnapshotSource() = default;
  virtual const Json& review_snapshot() const = 0;
};

}  // namespace vantrel
