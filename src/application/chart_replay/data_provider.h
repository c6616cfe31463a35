#pragma once
// Fetches through the chart feed the bars an availability check found
// missing, so the replay coordinator can check again: at most one request
// per failure, chosen from the failure's reason and what the Store holds,
// older pages until the replay context is local, and one completion per
// batch. Apart from any batch it stores every bars snapshot the feed emits,
// for any chart, in the Store and the day files. A Qt object on the GUI
// thread; it records no failures, the coordinator's next check judges.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "application/chart_replay/models.h"
#include "core/json.h"

namespace vantrel {
class CandleStore;
class HistoryFileStore;
class Scheduler;
}  // namespace vantrel

namespace vantrel::chart_loading {
struct HistoryReply;
}

namespace vantrel::chart_replay {

class ReplayHistoryFeed;

// Context bars the provider wants before the start: the view's reset
// counts plus a margin, within 300..1000.
int replay_provider_context_count(const ReplayParticipant& participant);

// What the provider asks for one failure, from the failure and bounded reads
// of the Store (never the whole series).
struct ReplayFetchPlan {
  bool needs_utc_cursor = false;
  bool needs_older = false;
  bool needs_bridge = false;
  qint64 bridge_time = 0;  // the first broker-timed bar after the start, when it bridges
  int count = 300;
  qint64 older_cursor = 0;  // broker time to page back from, 0 for none
};
ReplayFetchPlan plan_replay_fetch(CandleStore* store, const ReplayFailure& failure, qint64 batch_start);

// Whether the Store holds the participant's context before the start and a
// bar near it.
bool replay_context_local(CandleStore* store, const ReplayParticipant& participant, qint64 start_time);

class ReplayDataProvider : public QObject {
  Q_OBJECT

 public:
  using BarSanitizer = std::function<std::vector<Bar>(
      const std::string& full_symbol, const std::string& timeframe, const std::vector<Bar>& bars)>;

  static constexpr int DEFAULT_TIMEOUT_MS = 20'000;
  static constexpr const char* REQUEST_TAG = "replay";

  // Any of them may be null; without a feed a batch completes at once.
  struct Options {
    CandleStore* store = nullptr;
    ReplayHistoryFeed* feed = nullptr;
    HistoryFileStore* history_store = nullptr;
    BarSanitizer sanitizer;
    Scheduler* scheduler = nullptr;  // Qt's timers when null
  };

  explicit ReplayDataProvider(Options options, QObject* parent = nullptr);

  // Starts a batch and returns its token; fetches_finished with the token
  // ends it, never before this returns.
  std::string request_missing_failures(const std::vector<ReplayFailure>& failures, qint64 start_time,
                                       int timeout_ms = DEFAULT_TIMEOUT_MS);
  // The same for whole charts, fetched as charts without local data.
  std::string request_missing(const std::vector<ReplayParticipant>& participants, qint64 start_time,
                              int timeout_ms = DEFAULT_TIMEOUT_MS);
  bool pending() const { return !pending_.empty(); }
  const std::string& token() const { return token_; }

  // The feed's signals; replies to other requests are ignored.
  void on_history_batch(const std::string& symbol, const std::string& timeframe, const Json& reply);
  void on_history_before(const std::string& symbol, const std::string& timeframe, const Json& reply);
  void on_bars_snapshot(const std::string& symbol, const std::string& timeframe, const Json& bars);
  void on_snapshot_failed(const std::string& symbol, const std::string& timeframe,
                          const std::string& message);

 signals:
  void fetches_finished(const QString& token);
  void fetch_progress_changed(int value, const QString& message);

 private:
  struct PendingFetch {
    std::string request_id;
    ReplayParticipant participant;
    qint64 start_time = 0;
    qint64 horizon_time = 0;
    int request_count = 0;
    bool older = false;
    std::set<qint64> seen_cursors;
    int page_count = 0;
  };

  void place(const ReplayFailure& failure, const std::string& request_id, qint64 batch_start);
  void on_reply(const std::string& symbol, const std::string& timeframe, const Json& payload,
                bool older_reply);
  bool request_older_page(PendingFetch& fetch, const Json& payload, const std::vector<Bar>& bars);
  void persist(const std::string& symbol, const std::string& timeframe, std::vector<Bar> bars,
               const chart_loading::HistoryReply* reply, qint64 current_day_start);
  void count_done();
  void finish_if_done();
  void finish();
  void report_later();
  void arm_timeout();
  void on_timeout(const std::string& token, qint64 generation);
  int current_progress() const;
  void emit_progress(int value, const std::string& message);

  Options options_;
  Scheduler* scheduler_;
  std::map<std::string, PendingFetch> pending_;
  std::string token_;
  int progress_total_ = 0;
  int progress_done_ = 0;
  bool placing_ = false;  // requests going out: a reply inside a call must not end the batch yet
  bool finished_ = true;  // the batch reported its completion
  qint64 timeout_generation_ = 0;
  int timeout_ms_ = DEFAULT_TIMEOUT_MS;
};

}  // namespace vantrel::chart_replay
