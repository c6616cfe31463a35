#pragma once
// A live tail on its way from the feed to the charts. The feed reads its
// records into bars where it merges them, on the socket's thread, so the GUI
// thread takes typed bars and copies no record.
#include <optional>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel {

// The Darid-Izor runtime identity a feed record carries; a part that is not a
// whole number stays empty.
struct FeedIdentity {
  std::optional<long long> epoch;
  std::optional<long long> account_id;
  bool operator==(const FeedIdentity&) const = default;
};

struct LiveTail {
  Json records = Json::array();  // the bar records, oldest first, as the feed merged them
  std::vector<Bar> bars;         // the records read as bars
  std::vector<FeedIdentity> identities;
};

// The identities of a payload: an object's own and its "bars"' ones, or those
// of an array's records.
std::vector<FeedIdentity> feed_identities(const Json& payload);

// Records read as live bars: what is not an object is left out, and a
// "closed" status confirms its bar.
std::vector<Bar> live_bars_from_json(const Json& records);

LiveTail live_tail_from_records(Json records);

}  // namespace vantrel
