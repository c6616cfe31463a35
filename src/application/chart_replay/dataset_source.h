#pragma once
// The bars each replay chart shows: a page built from the Store and the bars
// the view already held, prepared when a replay is ready to start and
// extended forward as the cursor nears its loaded end. Datasets are shared
// immutable values; an extension hands out a new one.
#include <QtGlobal>

#include <map>
#include <vector>

#include "application/chart_replay/models.h"

namespace vantrel {
class CandleStore;
}

namespace vantrel::chart_replay {

class ReplayDataSource {
 public:
  // The store may be null: then the datasets hold the views' bars alone.
  explicit ReplayDataSource(CandleStore* store) : store_(store) {}

  // What a participant's dataset asks for, with the bar counts its view's defaults give.
  static ReplayDatasetSpec spec_for(const ReplayParticipant& participant, qint64 start_time,
                                    qint64 horizon_time);

  // One dataset per participant; these become the current datasets.
  ReplayPreparedSession prepare_session(const std::vector<ReplayParticipant>& participants, qint64 start_time,
                                        qint64 horizon_time);
  // A copy whose local times are its panel's prepared timeline (else the
  // dataset's bar times); unchanged when its panel has no dataset.
  ReplayParticipant participant_with_timeline(const ReplayParticipant& participant) const;
  // The panel's dataset, first extended when the cursor came within the
  // prefetch bars of its loaded end; the same pointer when nothing was added,
  // null for a panel without one.
  ReplayDatasetPtr ensure_cursor(int panel_idx, qint64 cursor);
  ReplayDatasetPtr dataset_for(int panel_idx) const;
  void reset() { current_.clear(); }

 private:
  struct Current {
    ReplayDatasetSpec spec;
    ReplayDatasetPtr dataset;
  };

  ReplayDatasetPtr prepare(const ReplayDatasetSpec& spec) const;

  CandleStore* store_;
  std::map<int, Current> current_;
};

}  // namespace vantrel::chart_replay
