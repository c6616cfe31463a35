#pragma once
// Before a replay is checked, makes the Store hold every replay chart's
// window: its context bars before the start and everything up to the
// horizon. Copies what the daily history files already hold, then walks the
// feed's older pages back from the horizon until the window is covered or
// the feed has nothing more; every page is sanitised, stored and, for the
// days the reply names, kept as complete day files. One run at a time, on
// the GUI thread; the replay coordinator starts, cancels and reads it.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/chart_replay/models.h"
#include "core/json.h"

namespace vantrel {
class CandleStore;
class HistoryFileStore;
class Scheduler;
class StoredCandleReads;
}  // namespace vantrel

namespace vantrel::chart_replay {

class ReplayHistoryFeed;
class ReplayHydrationMemo;

inline constexpr const char* REASON_MATERIALIZE_NOT_REQUESTED =
    "history materializer could not request DP data";
inline constexpr const char* REASON_MATERIALIZE_NO_MORE =
    "DP has no more data for the requested replay range";
inline constexpr const char* REASON_MATERIALIZE_MISSING = "missing materialized replay history";
inline constexpr const char* REASON_MATERIALIZE_TIMED_OUT = "replay history materialization timed out";

// (full symbol, else symbol; timeframe, else "M1"), both trimmed and upper case.
struct ReplayHistoryKey {
  std::string symbol;
  std::string timeframe;
  auto operator<=>(const ReplayHistoryKey&) const = default;
};
ReplayHistoryKey replay_history_key(const ReplayParticipant& participant);

struct ReplayHistoryRequirement {
  ReplayParticipant participant;
  qint64 start_time = 0;
  qint64 horizon_time = 0;    // never below the start
  qint64 coverage_start = 0;  // the first second of the window
  int context_bars = 0;

  ReplayHistoryKey key() const { return replay_history_key(participant); }
};

struct ReplayHistoryMaterializationResult {
  bool ready = false;
  std::vector<ReplayFailure> failures;
  qint64 earliest_common_start = 0;
  qint64 horizon_time = 0;
  std::map<int, qint64> participant_latest;  // panel index -> last stored time in its window, 0 for none

  // The same values, so a failed materialization takes the failed check's path.
  ReplayAvailabilityResult to_availability_result() const;
};

// Context bars before the start: the view's reset counts plus a margin,
// within 300..1200.
int replay_history_context_bars(const ReplayParticipant& participant);

// One requirement per key, the widest window winning (the first of equals),
// ordered by key.
std::vector<ReplayHistoryRequirement> build_replay_history_requirements(
    const std::vector<ReplayParticipant>& participants, qint64 start_time, qint64 horizon_time);

// What the Store holds of a requirement's window, from one read of it.
struct ReplayHistoryCoverage {
  bool core = false;  // the start is anchored and the bars reach the horizon
  bool full = false;  // and the context reaches back to the window's first second
  qint64 first_time = 0;
  qint64 last_time = 0;
};
ReplayHistoryCoverage replay_history_coverage(CandleStore* store,
                                              const ReplayHistoryRequirement& requirement);

class ReplayHistoryMaterializer : public QObject {
  Q_OBJECT

 public:
  using BarSanitizer = std::function<std::vector<Bar>(
      const std::string& full_symbol, const std::string& timeframe, const std::vector<Bar>& bars)>;

  static constexpr int DEFAULT_TIMEOUT_MS = 60'000;
  static constexpr const char* REQUEST_TAG = "replay_materialize";

  // Any of them may be null; without the store, the feed or the day files
  // a run reports ready at once.
  struct Options {
    CandleStore* store = nullptr;
    ReplayHistoryFeed* feed = nullptr;
    HistoryFileStore* history_store = nullptr;
    BarSanitizer sanitizer;
    Scheduler* scheduler = nullptr;  // Qt's timers when null
  };

  explicit ReplayHistoryMaterializer(Options options, QObject* parent = nullptr);
  ~ReplayHistoryMaterializer() override;

  // The run's token while feed pages are outstanding (the result then comes
  // with materialization_finished); empty when the run ended at once (the
  // result is then last_result() and no finished signal follows).
  std::string materialize(const std::vector<ReplayParticipant>& participants, qint64 start_time,
                          qint64 horizon_time, int timeout_ms = DEFAULT_TIMEOUT_MS);
  // Forgets the run; later replies and its time-out change nothing. The last result stays.
  void cancel();
  bool pending() const { return !pending_.empty(); }
  const ReplayHistoryMaterializationResult& last_result() const { return last_result_; }
  const std::string& token() const { return token_; }

  // The feed's older-history replies; those of other requests are ignored.
  void on_history_before(const std::string& symbol, const std::string& timeframe, const Json& reply);

 signals:
  void materialization_finished(const QString& token,
                                const vantrel::chart_replay::ReplayHistoryMaterializationResult& result);
  void progress_changed(int value, const QString& message);

 private:
  // Tests and benchmarks reach the daily-history hydration through it.
  friend class ReplayHistoryMaterializerProbe;

  struct PendingMaterialization {
    std::string request_id;
    ReplayHistoryRequirement requirement;
    int request_count = 0;
    std::set<qint64> seen_cursors;  // older-page cursors asked so far
    int page_count = 0;
  };
  struct Reply;

  bool enabled() const;
  std::optional<qint64> stored_offset(const ReplayHistoryRequirement& requirement) const;
  std::optional<qint64> offset_for(const ReplayHistoryRequirement& requirement) const;
  // The day-file pages it read; those the run copied before and nothing
  // changed since are not read again. The next page is read on a thread of
  // its own while one is written, and joined before it answers.
  int hydrate(const ReplayHistoryRequirement& requirement);
  void persist(const std::string& symbol, const std::string& timeframe, std::vector<Bar> bars,
               const Reply* reply);
  bool place_first_page(const ReplayHistoryRequirement& requirement);
  bool request_older_page(const std::string& request_id, const Reply& reply);
  void settle_covered(const std::string& request_id);
  void finish_if_done();
  void arm_timeout();
  void on_timeout(qint64 generation);
  ReplayFailure failure_for(const ReplayHistoryRequirement& requirement, const std::string& reason) const;
  ReplayHistoryMaterializationResult result_from_requirements() const;
  int current_progress() const;
  void emit_progress(int value, const std::string& message);

  Options options_;
  Scheduler* scheduler_;
  std::map<std::string, PendingMaterialization> pending_;
  std::vector<ReplayHistoryRequirement> requirements_;
  std::vector<ReplayFailure> failures_;
  std::set<ReplayHistoryKey> completed_;
  std::string token_;
  int requests_placed_ = 0;
  bool placing_ = false;  // first pages going out: a reply inside a call must not end the run yet
  ReplayHistoryMaterializationResult last_result_;
  qint64 timeout_generation_ = 0;
  int timeout_ms_ = DEFAULT_TIMEOUT_MS;
  std::optional<qint64> global_offset_;
  // The run's day-file copies, so a copy repeated after a reply redoes only what changed.
  std::unique_ptr<ReplayHydrationMemo> memo_;
  // Read-only connections of the Store's file for the stored rows of the page read ahead.
  std::unique_ptr<StoredCandleReads> stored_reads_;
};

}  // namespace vantrel::chart_replay
