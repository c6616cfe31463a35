/*
 * Producers on any thread hand events to trace, which masks the fields, thins out the hot paths
 * and queues one JSON line; a writer thread takes the lines off the queue and appends them to the
 * timeline. A watchdog pass compares the last heartbeat and the open calls with a set of stall
 * limits, and for a newly crossed limit it writes stack dumps and rebuilds the ZIP. start must
 * succeed before anything is recorded, and stop drains the writer before it packs the final ZIP.
 * The shared State has one mutex per concern, so slow disk work does not hold up heartbeats or
 * calls. The free functions forward to a single process-wide recorder, while spans and result
 * summaries shape the data that callers pass to trace.
 */
#include "local_meta/forensics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <typeinfo>

#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/features.h"
#include "core/field_rules.h"
#include "core/redaction.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/user_archives.h"
#include "core/value_rules.h"
#include "platform/thread_dump.h"

namespace vantrel {

namespace forensics_cpp {

// Seconds, in ascending order: threshold_reached keeps the last match, so an unsorted list would
// report the wrong limit.
constexpr std::array<int, 4> kStallThresholds{3, 8, 20, 30};
// Counted separately for each combination of event, operation and span, not for the timeline as a
// whole.
constexpr qint64 kSampleIntervalMs = 5000;
constexpr int kMaskDepth = 4;
constexpr int kMaskTextLimit = 1000;
constexpr int kMaskItems = 100;

// Expects a key already trimmed and case-folded, as forensic_mask passes it. The exact list is
// needed for names such as "pass" and "authorization", which the substring test below does not
// look for.
bool redacted_key(const std::string& key) {
  static const std::array<std::string_view, 9> exact{
      "pass",          "token",           "cookie",
      "secret",        "password",        "authorization",
      "desktop_token", "broker_password", "broker_password_blob"};
  if (std::find(exact.begin(), exact.end(), key) != exact.end()) return true;
  // A substring is enough here, so "refresh_token_id" is hidden as well.
  for (const char* part : {"password", "token", "secret", "cookie"})
    if (key.find(part) != std::string::npos) return true;
  return false;
}

bool login_key(const std::string& key) {
  if (key == "login" || key == "account" || key == "account_number") return true;
  // The size test keeps compare from starting before the string and demands something ahead of the
  // suffix: "broker_login" matches, a bare "_login" does not.
  return key.size() > 6 && key.compare(key.size() - 6, 6, "_login") == 0;
}

// Keeps the length and the last four characters: "12345678" becomes "****5678". A text of four
// characters or fewer comes back whole.
std::string masked_account(const Json& value) {
  const QString text = to_qstring(trim(to_text(value)));
  if (text.size() <= 4) return text.toStdString();
  return QString(QString(text.size() - 4, '*') + text.right(4)).toStdString();
}

// Returns the highest limit passed, in seconds, or 0 for none: 2999 ms gives 0, 9000 ms gives 8,
// 45000 ms gives 30.
int threshold_reached(qint64 elapsed_ms) {
  int reached = 0;
  for (const int t : kStallThresholds)
    if (elapsed_ms >= t * 1000LL) reached = t;
  return reached;
}

std::string uuid_hex(int digits) {
  // Id128 is the plain 32-digit form without braces or dashes, so cutting it to a prefix leaves
  // hex digits only.
  return QUuid::createUuid().toString(QUuid::Id128).left(digits).toStdString();
}

// Call and span ids are made on every frame: the seeded generator, not a UUID.
std::string random_hex(int digits) {
  const quint64 bits = QRandomGenerator::global()->generate64();
  // Sixteen hex digits for 64 bits, plus the terminating zero. The zero padding in the format
  // guarantees that the prefix taken below has its full length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(text, static_cast<size_t>(std::min(digits, 16)));
}

// QSaveFile writes to a temporary file and renames it on commit, so readers never see half a file
// and a failure leaves the earlier content in place. A failed write also makes commit return
// false, which is why the result of write is not checked.
bool write_file(const QString& path, const std::string& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

// Three outcomes: off, on, or nothing for an unset variable or an unknown word, which lets the
// caller fall back to another source.
std::optional<bool> switch_word(const QByteArray& raw) {
  const QByteArray word = raw.trimmed().toLower();
  if (word == "0" || word == "no" || word == "off" || word == "false") return false;
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  return std::nullopt;
}

// The sampled kinds of the hot paths: their routine successes would flood the timeline.
bool sampled(std::string_view event, const Json& fields) {
  const bool span_event = event == "span_enter" || event == "span_exit";
  // Span events that miss this test still go on to the operation test below, so a span carrying a
  // listed operation can be sampled too.
  if (span_event && text_of(fields, "span") == "mt5.native.account_info" &&
      case_fold(text_of(fields, "stage")) == "reuse")
    return true;
  if (!span_event && event != "mt5_call_requested" && event != "mt5_call_completed") return false;
  const std::string operation = text_of(fields, "operation");
  if (operation != "symbols_ticks" && operation != "copy_rates_from_pos" &&
      operation != "positions_and_account_info")
    return false;
  // A failed call is not sampled and so reaches the timeline each time; a row without an "ok"
  // field counts as routine.
  const auto ok = fields.find("ok");
  return ok == fields.end() || truthy(*ok);
}

// Catalog records are cut down to these fields, which bounds the snapshot for brokers with many
// symbols.
const std::array<const char*, 25> kCatalogFields{"name",
                                                 "symbol",
                                                 "path",
                                                 "description",
                                                 "currency_base",
                                                 "currency_profit",
                                                 "currency_margin",
                                                 "digits",
                                                 "point",
                                                 "trade_tick_size",
                                                 "trade_tick_value",
                                                 "trade_tick_value_profit",
                                                 "trade_tick_value_loss",
                                                 "trade_contract_size",
                                                 "volume_min",
                                                 "volume_max",
                                                 "volume_step",
                                                 "spread",
                                                 "spread_float",
                                                 "trade_mode",
                                                 "visible",
                                                 "select",
                                                 "session_deals",
                                                 "session_buy_orders",
                                                 "session_sell_orders"};

// Absent keys are left out rather than set to null, and a row that is not an object gives an empty
// object.
Json picked(const Json& row, std::initializer_list<const char*> keys) {
  Json out = Json::object();
  if (!row.is_object()) return out;
  for (const char* key : keys)
    if (row.contains(key)) out[key] = row[key];
  return out;
}

}  // namespace forensics_cpp

// The order of the checks matters: the key decides before the value is looked at, so a whole
// object under "token" is replaced by the marker instead of being walked.
Json forensic_mask(std::string_view key, const Json& value, int depth) {
  namespace f = forensics_cpp;
  const std::string k = case_fold(trimmed(key));
  if (f::redacted_key(k)) return redaction::REDACTED;
  // Containers under a login key fall through to the recursion. List elements are visited with the
  // same key, so each number in a "login" list is still masked one by one.
  if (f::login_key(k) && !value.is_object() && !value.is_array()) return f::masked_account(value);
  // Tested before the scalar case, so even a plain number at depth 4 is cut. For a traced field
  // "a" holding {"b":{"c":{"d":1}}}, d sits at depth 3 and survives; anything nested inside d
  // would not.
  if (depth >= f::kMaskDepth) return "[TRUNCATED]";
  if (value.is_null() || value.is_boolean() || value.is_number()) return value;
  if (value.is_string())
    return redaction::truncate_text(value.get_ref<const std::string&>(), f::kMaskTextLimit);
  if (value.is_object()) {
    Json out = Json::object();
    int kept = 0;
    // Entries beyond the limit are left out without a marker, unlike in lists.
    for (auto it = value.begin(); it != value.end() && kept < f::kMaskItems; ++it, ++kept)
      out[it.key()] = forensic_mask(it.key(), it.value(), depth + 1);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    const int size = static_cast<int>(value.size());
    for (int i = 0; i < size && i < f::kMaskItems; ++i)
      out.push_back(forensic_mask(key, value[static_cast<size_t>(i)], depth + 1));
    // A list of 130 elements yields 100 masked ones and a last text "...[30 more]".
    if (size > f::kMaskItems) out.push_back("...[" + std::to_string(size - f::kMaskItems) + " more]");
    return out;
  }
  // Remaining JSON kinds, such as binary, are turned into text and sent through once more, so the
  // text limit applies to them too.
  return forensic_mask(key, Json(to_text(value)), depth + 1);
}

// A recognised word in the environment wins in both directions; otherwise the feature flag
// decides.
bool local_meta_forensics_switched_on() {
  if (const auto word = forensics_cpp::switch_word(qgetenv(LOCAL_META_FORENSICS_ENV))) return *word;
  return features::feature_enabled("local_meta_forensics");
}

// A terminal call between call_enter and call_exit. The watchdog copies it out of the map, so it
// has to stay a plain copyable value.
struct ActiveCall {
  std::string call_id;
  std::string operation;
  qint64 start_ms = 0;
  qint64 thread_id = 0;
  std::string thread;
  Json fields;
  // Highest limit in seconds already reported for this call; it keeps the watchdog from dumping
  // again on every pass.
  int dumped = 0;
};

// The session fields are filled before enabled_ is set and do not change afterwards. trace reads
// them without run_lock, because start and stop call trace while holding that non-recursive mutex;
// going through session_dir() there would deadlock.
struct LocalMetaForensics::State {
  std::mutex run_lock;  // start and stop
  // Set once and never cleared: a recorder object runs at most one session.
  bool stopped = false;
  std::string session_id;
  QString session_dir;
  QString timeline_path;
  QString dumps_path;
  QString bundle_path;

  std::mutex queue_lock;
  std::condition_variable queue_changed;
  std::deque<std::optional<std::string>> queue;  // nothing: the end marker
  qint64 dropped = 0;
  // Guarded by queue_lock, so closing the queue and placing the end marker happen as one step for
  // producers.
  bool accepting = false;

  std::mutex stop_lock;
  std::condition_variable stop_changed;
  bool stop_event = false;
  // Set by the writer after the timeline is closed; stop waits for it before packing the ZIP.
  bool writer_done = false;
  QThread* writer = nullptr;
  QThread* watchdog = nullptr;

  std::mutex heartbeat_lock;
  qint64 heartbeat_ms = 0;
  std::string stage = "starting";
  // Highest limit reported for the current silence of the GUI thread; the next heartbeat sets it
  // back to 0.
  int heartbeat_dumped = 0;

  std::mutex calls_lock;
  std::map<std::string, ActiveCall> calls;

  std::mutex sample_lock;
  // Monotonic time of the last row let through, by event, operation and span.
  std::map<std::tuple<std::string, std::string, std::string>, qint64> last_written_ms;

  // Recursive, so code that already holds it can call build_bundle, which locks it again.
  std::recursive_mutex file_lock;  // dumps, bundle and catalog
};

namespace forensics_cpp {

Json system_info(const std::string& session_id, const Clock& clock) {
  QStringList argv;
  if (QCoreApplication::instance()) argv = QCoreApplication::arguments();
  Json args = Json::array();
  for (const QString& arg : argv) args.push_back(arg.toStdString());
  // Without an application object Qt cannot name the running program, so the Linux link to the
  // process image is resolved instead.
  const QString executable = QCoreApplication::instance()
                                 ? QCoreApplication::applicationFilePath()
                                 : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return Json{{"created_utc", utc_text(clock.wall_ms())},
              {"session_id", session_id},
              {"pid", QCoreApplication::applicationPid()},
              {"qt_version", qVersion()},
              {"executable", executable.toStdString()},
              {"frozen", is_packaged_build()},
              {"platform", QString(QSysInfo::prettyProductName() + QStringLiteral(" / ") +
                                   QSysInfo::kernelType() + QStringLiteral(" ") + QSysInfo::kernelVersion())
                               .toStdString()},
              {"machine", QSysInfo::currentCpuArchitecture().toStdString()},
              {"processor", QSysInfo::buildCpuArchitecture().toStdString()},
              {"argv", args}};
}

// Collects the stacks of the process and a process snapshot into one text block. The caller runs
// it before taking file_lock, so gathering does not block the other file work.
std::string dump_text(const std::string& session_id, qint64 wall_ms, qint64 gap_ms, const std::string& stage,
                      int threshold_s) {
  std::vector<std::string> parts;
  parts.push_back("");
  // A ruler line separates the blocks, since dumps are appended to one log.
  parts.push_back(std::string(90, '='));
  parts.push_back("UTC=" + utc_text(wall_ms) + " session=" + session_id + " heartbeat_gap_ms=" +
                  std::to_string(gap_ms) + " stage=" + stage + " threshold_s=" + std::to_string(threshold_s));
  for (const auto& stack : platform::dump_thread_stacks()) {
    parts.push_back("");
    parts.push_back("--- thread_id=" + std::to_string(stack.thread_id) +
                    " name=" + (stack.name.empty() ? "unknown" : stack.name) + " ---");
    for (const auto& frame : stack.frames) parts.push_back(frame);
  }
  parts.push_back("");
  parts.push_back("--- Windows process snapshot ---");
  parts.push_back(platform::process_snapshot());
  std::string out;
  for (const auto& part : parts) out += part + "\n";
  return out;
}

}  // namespace forensics_cpp

// A null clock is replaced here, so clock() can dereference the pointer at any time. A clock
// passed in is borrowed and must outlive the recorder.
LocalMetaForensics::LocalMetaForensics(LocalMetaForensicsOptions options)
    : clock_(options.clock ? options.clock : &system_clock()),
      options_(std::move(options)),
      state_(std::make_unique<State>()) {}

LocalMetaForensics::~LocalMetaForensics() {
  // Must come before the waits: it raises stop_event and queues the end marker, without which
  // neither thread would finish.
  stop();
  for (QThread* thread : {state_->writer, state_->watchdog}) {
    if (!thread) continue;
    // Daemon threads: a writer stuck on a dead disk is left to the process end.
    if (thread->wait(2000)) {
      // Qt aborts the process when a running QThread is destroyed, so only a thread that has
      // finished is deleted.
      delete thread;
    }
  }
}

// Repeated calls return the folder of the first session, also after stop. A start that failed
// leaves session_dir empty and may be tried again.
std::optional<QString> LocalMetaForensics::start() {
  namespace f = forensics_cpp;
  State& s = *state_;
  std::lock_guard<std::mutex> run(s.run_lock);
  if (enabled() || s.stopped) {
    if (s.session_dir.isEmpty()) return std::nullopt;
    return s.session_dir;
  }
  // The option overrides both the environment and the feature flag, in either direction.
  const bool on = options_.switched_on ? *options_.switched_on : local_meta_forensics_switched_on();
  if (!on) return std::nullopt;

  const QString root = options_.root_dir.isEmpty()
                           ? config::diag_dir() + QStringLiteral("/local_meta_forensics")
                           : options_.root_dir;
  // The folder name uses local time, while the rows and the snapshots carry UTC.
  const std::string stamp = QDateTime::fromMSecsSinceEpoch(clock_->wall_ms())
                                .toLocalTime()
                                .toString(QStringLiteral("yyyyMMdd_HHmmss"))
                                .toStdString();
  // The pid and the random digits keep two processes, or two starts within the same second, from
  // sharing a folder.
  const std::string session_id =
      stamp + "_pid-" + std::to_string(QCoreApplication::applicationPid()) + "_" + f::uuid_hex(6);
  const QString dir = QDir(root).filePath(QString::fromStdString(session_id));
  // A data folder that cannot be written keeps the recorder off for this
  // run; start-up goes on without it.
  if (!QDir().mkpath(dir)) return std::nullopt;
  // Points to the newest session folder and also proves that the root is writable before any state
  // is touched.
  if (!f::write_file(QDir(root).filePath(QStringLiteral("LATEST.txt")), dir.toStdString()))
    return std::nullopt;
  const Json info = forensic_mask("", f::system_info(session_id, *clock_));
  if (!f::write_file(QDir(dir).filePath(QStringLiteral("system_info.json")), dump_pretty(info, 2)))
    return std::nullopt;

  // All the failing exits lie above, so the state is filled either completely or not at all.
  s.session_id = session_id;
  s.session_dir = dir;
  s.timeline_path = QDir(dir).filePath(QStringLiteral("timeline.jsonl"));
  s.dumps_path = QDir(dir).filePath(QStringLiteral("thread_dumps.log"));
  // The ZIP lies in the root beside the session folder, not in it; otherwise each rebuild would
  // pack the previous ZIP.
  s.bundle_path = QDir(root).filePath(
      QStringLiteral("SEND_TO_VANTREL_SUPPORT_%1.zip").arg(QString::fromStdString(session_id)));
  {
    std::lock_guard<std::mutex> heartbeat(s.heartbeat_lock);
    // Counts the first gap from now. With the initial 0 the whole monotonic clock value would look
    // like a stall on the first pass.
    s.heartbeat_ms = clock_->monotonic_ms();
  }
  {
    std::lock_guard<std::mutex> queue(s.queue_lock);
    // Opened before enabled_ is set, since trace silently discards rows while the queue is closed.
    s.accepting = true;
  }
  enabled_.store(true);

  s.writer = QThread::create([this] {
    State& st = *state_;
    QFile file(st.timeline_path);
    // When the file cannot be opened the loop still runs and discards rows, so the queue does not
    // fill up and stop still gets its answer.
    const bool open = file.open(QIODevice::Append | QIODevice::Text);
    std::unique_lock<std::mutex> lock(st.queue_lock);
    for (;;) {
      if (st.queue.empty()) {
        // The timeout lets the thread look at stop_event twice a second even without a wake-up.
        st.queue_changed.wait_for(lock, std::chrono::milliseconds(500));
        if (st.queue.empty()) {
          // Takes stop_lock while holding queue_lock. No other path may take them in the reverse
          // order, which is why stop releases the queue before it locks stop_lock.
          std::lock_guard<std::mutex> stop(st.stop_lock);
          if (st.stop_event) break;
          continue;
        }
      }
      std::optional<std::string> row = std::move(st.queue.front());
      st.queue.pop_front();
      // The queue is first in, first out, so the rows placed before the end marker have been
      // written by now.
      if (!row) {
        while (!st.queue.empty()) {
          if (open && st.queue.front()) file.write(st.queue.front()->data(), st.queue.front()->size());
          st.queue.pop_front();
        }
        break;
      }
      // The disk write happens without the lock; a slow disk fills the queue but does not block
      // the threads that trace.
      lock.unlock();
      if (open) {
        file.write(row->data(), static_cast<qint64>(row->size()));
        // Flushed row by row, so the timeline reaches the system even if the process dies right
        // after.
        file.flush();
      }
      lock.lock();
    }
    lock.unlock();
    file.close();
    // Announced only after the close, so the ZIP built by stop contains the complete timeline.
    std::lock_guard<std::mutex> stop(st.stop_lock);
    st.writer_done = true;
    st.stop_changed.notify_all();
  });
  s.writer->setObjectName(QStringLiteral("darid-izor-forensics-writer"));
  s.writer->start();

  if (options_.watchdog_thread) {
    s.watchdog = QThread::create([this] {
      State& st = *state_;
      for (;;) {
        {
          std::unique_lock<std::mutex> stop(st.stop_lock);
          // A one-second pause that ends at once when stop raises the event.
          if (st.stop_changed.wait_for(stop, std::chrono::seconds(1), [&st] { return st.stop_event; }))
            return;
        }
        // Runs outside the block that holds stop_lock, because a pass may spend a long time
        // dumping stacks and would hold up stop.
        watchdog_tick();
      }
    });
    s.watchdog->setObjectName(QStringLiteral("darid-izor-forensics-watchdog"));
    s.watchdog->start();
  }
  trace("forensics_started", Json{{"session_dir", dir.toStdString()}});
  return dir;
}

void LocalMetaForensics::stop() {
  State& s = *state_;
  std::lock_guard<std::mutex> run(s.run_lock);
  if (!enabled()) return;
  // Has to precede the switch-off, since trace returns at once when disabled.
  trace("forensics_stopping", Json{{"dropped_events", dropped_events()}});
  enabled_.store(false);
  s.stopped = true;
  {
    std::lock_guard<std::mutex> queue(s.queue_lock);
    s.accepting = false;
    // The marker skips the queue limit, so a full queue cannot keep the writer from ending.
    s.queue.push_back(std::nullopt);
  }
  s.queue_changed.notify_all();
  {
    std::unique_lock<std::mutex> stop(s.stop_lock);
    s.stop_event = true;
    s.stop_changed.notify_all();
    // The writer cannot wait for itself. For other threads the wait is bounded, so a stuck disk
    // delays shutdown by at most 1.5 seconds here.
    if (QThread::currentThread() != s.writer)
      s.stop_changed.wait_for(stop, std::chrono::milliseconds(1500), [&s] { return s.writer_done; });
  }
  build_bundle();
}

void LocalMetaForensics::heartbeat(std::string_view stage) {
  if (!enabled()) return;
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.heartbeat_lock);
  s.heartbeat_ms = clock_->monotonic_ms();
  s.stage = stage.empty() ? "qt_event_loop" : std::string(stage);
  // Re-arms the limits: a stall after this beat is reported from 3 seconds up again.
  s.heartbeat_dumped = 0;
}

// Cheap checks come first and the row is built only if it passes sampling. Each return inside the
// lambda leaves only the lambda and gives up this one row.
void LocalMetaForensics::trace(std::string_view event, const Json& fields) {
  if (!enabled()) return;
  State& s = *state_;
  (void)capture("forensic trace", [&] {
    const qint64 mono = clock_->monotonic_ms();
    if (forensics_cpp::sampled(event, fields)) {
      const auto key =
          std::make_tuple(std::string(event), text_of(fields, "operation"), text_of(fields, "span"));
      std::lock_guard<std::mutex> lock(s.sample_lock);
      const auto it = s.last_written_ms.find(key);
      // With a row written at 1000 ms, one at 5999 ms is skipped and one at 6000 ms is written.
      // Skipped rows do not move the time, so a steady stream still leaves a row about every five
      // seconds.
      if (it != s.last_written_ms.end() && mono - it->second < forensics_cpp::kSampleIntervalMs) return;
      s.last_written_ms[key] = mono;
    }
    const qint64 wall = clock_->wall_ms();
    Json row = {{"ts_utc", utc_text(wall)},
                {"epoch_ms", wall},
                {"monotonic_ms", mono},
                {"session_id", s.session_id},
                {"pid", QCoreApplication::applicationPid()},
                {"thread_id", platform::current_thread_id()},
                {"thread", current_thread_name()},
                {"event", std::string(event)}};
    // Caller fields are written over the base fields of the same name. The stall trace in
    // watchdog_tick uses this to show the thread of the stuck call instead of the watchdog's own.
    if (fields.is_object())
      for (auto it = fields.begin(); it != fields.end(); ++it)
        row[it.key()] = forensic_mask(it.key(), it.value());
    std::string line = dump_compact(row) + "\n";
    {
      std::lock_guard<std::mutex> lock(s.queue_lock);
      if (!s.accepting) return;
      // When the queue is full the new row is lost and the older ones stay; the loss is counted
      // and reported by the stop trace.
      if (static_cast<int>(s.queue.size()) >= FORENSIC_QUEUE_LIMIT) {
        ++s.dropped;
        return;
      }
      s.queue.push_back(std::move(line));
    }
    s.queue_changed.notify_one();
  });
}

std::string LocalMetaForensics::call_enter(std::string_view operation, const Json& fields) {
  if (!enabled()) return {};
  ActiveCall call;
  call.call_id = forensics_cpp::random_hex(12);
  call.operation = std::string(operation);
  call.start_ms = clock_->monotonic_ms();
  call.thread_id = platform::current_thread_id();
  call.thread = current_thread_name();
  call.fields = Json::object();
  if (fields.is_object())
    for (auto it = fields.begin(); it != fields.end(); ++it)
      call.fields[it.key()] = forensic_mask(it.key(), it.value());
  // Copied before the call is moved into the map, because the move may leave call_id empty.
  std::string id = call.call_id;
  std::lock_guard<std::mutex> lock(state_->calls_lock);
  state_->calls.insert_or_assign(id, std::move(call));
  return id;
}

// Works without the enabled test, so a call entered before stop is still removed. The empty id
// handed out while off is ignored.
void LocalMetaForensics::call_exit(const std::string& call_id) {
  if (call_id.empty()) return;
  std::lock_guard<std::mutex> lock(state_->calls_lock);
  state_->calls.erase(call_id);
}

void LocalMetaForensics::watchdog_tick() {
  if (!enabled()) return;
  State& s = *state_;
  const qint64 now = clock_->monotonic_ms();
  qint64 gap = 0;
  std::string stage;
  int ui_threshold = 0;
  {
    std::lock_guard<std::mutex> lock(s.heartbeat_lock);
    // A heartbeat may land between reading now and taking the lock, which would make the gap
    // negative.
    gap = std::max<qint64>(0, now - s.heartbeat_ms);
    const int reached = forensics_cpp::threshold_reached(gap);
    // Each limit is reported once per stall. With passes at 3.2, 4.2 and 8.1 seconds, the first
    // and the third report. If the first pass comes at 21 seconds, only the 20-second limit is
    // reported.
    if (reached > s.heartbeat_dumped) {
      s.heartbeat_dumped = reached;
      ui_threshold = reached;
      stage = s.stage;
    }
  }
  if (ui_threshold > 0) {
    // Tracing and dumping happen after the lock is released, otherwise a returning GUI thread
    // would block in heartbeat until the dump is finished.
    trace("ui_stall_detected",
          Json{{"heartbeat_gap_ms", gap}, {"stage", stage}, {"threshold_s", ui_threshold}});
    dump_threads(gap, stage, ui_threshold);
  }
  struct Stall {
    ActiveCall call;
    qint64 elapsed_ms;
    int threshold_s;
  };
  std::vector<Stall> stalls;
  {
    std::lock_guard<std::mutex> lock(s.calls_lock);
    for (auto& [id, call] : s.calls) {
      const qint64 elapsed = std::max<qint64>(0, now - call.start_ms);
      const int reached = forensics_cpp::threshold_reached(elapsed);
      if (reached <= call.dumped) continue;
      call.dumped = reached;
      // A copy, because call_exit may erase the entry as soon as calls_lock is released.
      stalls.push_back({call, elapsed, reached});
    }
  }
  for (const auto& stall : stalls) {
    trace("mt5_call_stall_detected", Json{{"operation", stall.call.operation},
                                          {"call_id", stall.call.call_id},
                                          {"elapsed_ms", stall.elapsed_ms},
                                          {"thread_id", stall.call.thread_id},
                                          {"thread", stall.call.thread},
                                          {"threshold_s", stall.threshold_s}});
    // The dump header prints this value as heartbeat_gap_ms, though here it is the running time of
    // the call; the "mt5:" prefix in the stage tells the two apart.
    dump_threads(stall.elapsed_ms, "mt5:" + stall.call.operation, stall.threshold_s);
  }
}

void LocalMetaForensics::dump_threads(qint64 gap_ms, const std::string& stage, int threshold_s) {
  State& s = *state_;
  (void)capture("forensic thread dump", [&] {
    const std::string text =
        forensics_cpp::dump_text(s.session_id, clock_->wall_ms(), gap_ms, stage, threshold_s);
    {
      std::lock_guard<std::recursive_mutex> lock(s.file_lock);
      QFile file(s.dumps_path);
      if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.flush();
      }
    }
    // Rebuilt after each dump, so a process killed during the hang can still leave a ZIP that
    // contains it.
    build_bundle();
  });
}

// Packs the regular files of the session folder, each read whole into memory. file_lock keeps
// dumps and catalog still meanwhile; the writer does not take it, so a ZIP made during the session
// holds the timeline only as far as it was written.
void LocalMetaForensics::build_bundle() {
  State& s = *state_;
  if (s.session_dir.isEmpty()) return;
  std::lock_guard<std::recursive_mutex> lock(s.file_lock);
  (void)capture("forensic bundle", [&] {
    const QDir dir(s.session_dir);
    if (!dir.exists()) return;
    std::vector<ArchiveMember> members;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
      // Links are skipped so that content from outside the session folder is not pulled in.
      if (!info.isFile() || info.isSymLink()) continue;
      QFile file(info.filePath());
      // An unreadable file is left out and the others are still packed.
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = file.readAll();
      members.push_back({s.session_id + "/" + info.fileName().toStdString(), bytes.toStdString()});
    }
    // Written beside the bundle and renamed over it, so a failure keeps the previous one.
    _atomic_zip_write(s.bundle_path, members);
  });
}

// Reduces the catalog to the chosen fields and replaces the stored snapshot only if the new one
// has at least as many symbols.
void LocalMetaForensics::catalog_snapshot(const Json& symbols, qint64 account_id) {
  if (!enabled() || !symbols.is_object()) return;
  State& s = *state_;
  Json reduced = Json::object();
  for (auto it = symbols.begin(); it != symbols.end(); ++it) {
    if (!it.value().is_object()) continue;
    // Names are normalised, so keys that differ only in case or outer blanks become one record:
    // the later one replaces the earlier, and count is taken after that.
    const std::string name = to_upper(trim(it.key().empty() ? text_of(it.value(), "name") : it.key()));
    if (name.empty()) continue;
    Json record = Json::object();
    for (const char* field : forensics_cpp::kCatalogFields)
      if (it.value().contains(field)) record[field] = forensic_mask(field, it.value()[field], 1);
    reduced[name] = std::move(record);
  }
  const qint64 count = static_cast<qint64>(reduced.size());
  const QString path = QDir(s.session_dir).filePath(QStringLiteral("catalog_snapshot.json"));
  std::string error;
  {
    // Held from the read to the write, so two snapshots cannot both compare with the same old file
    // and let the smaller one win.
    std::lock_guard<std::recursive_mutex> lock(s.file_lock);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = existing.readAll();
      const Json previous =
          parse_json_object(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
      // With 120 symbols stored, a catalog of 90 leaves the file alone and writes no trace, while
      // another of 120 replaces it.
      if (_safe_int(previous.value("count", Json(0))) > count) return;
    }
    const Json snapshot = {{"created_utc", utc_text(clock_->wall_ms())},
                           {"account_id", account_id},
                           {"count", count},
                           {"symbols", reduced}};
    if (!forensics_cpp::write_file(path, dump_pretty(snapshot, 2)))
      error = "could not write " + path.toStdString();
  }
  if (error.empty()) {
    trace("catalog_snapshot_written", Json{{"account_id", account_id}, {"count", count}});
  } else {
    trace("catalog_snapshot_failed", Json{{"account_id", account_id}, {"error", error}});
  }
}

// Takes run_lock, so it waits while a start or stop is in progress, including the building of the
// final ZIP.
std::optional<QString> LocalMetaForensics::session_dir() const {
  std::lock_guard<std::mutex> run(state_->run_lock);
  if (state_->session_dir.isEmpty()) return std::nullopt;
  return state_->session_dir;
}

// Empty before a successful start. Afterwards the path is known even if no ZIP has been written
// yet.
QString LocalMetaForensics::bundle_path() const {
  std::lock_guard<std::mutex> run(state_->run_lock);
  return state_->bundle_path;
}

qint64 LocalMetaForensics::dropped_events() const {
  std::lock_guard<std::mutex> lock(state_->queue_lock);
  return state_->dropped;
}

// Since the object is never destroyed, its destructor does not stop it: without
// stop_local_meta_forensics the last ZIP is the one from the latest dump, if there was one.
LocalMetaForensics& local_meta_forensics() {
  // Lives to the process end: daemon threads may still touch it at exit.
  static auto* recorder = new LocalMetaForensics();
  return *recorder;
}

std::optional<QString> start_local_meta_forensics() {
  return local_meta_forensics().start();
}
void stop_local_meta_forensics() {
  local_meta_forensics().stop();
}
void forensic_heartbeat(std::string_view stage) {
  local_meta_forensics().heartbeat(stage);
}
void forensic_trace(std::string_view event, const Json& fields) {
  local_meta_forensics().trace(event, fields);
}
std::string forensic_call_enter(std::string_view operation, const Json& fields) {
  return local_meta_forensics().call_enter(operation, fields);
}
void forensic_call_exit(const std::string& call_id) {
  local_meta_forensics().call_exit(call_id);
}
std::optional<QString> forensic_session_dir() {
  return local_meta_forensics().session_dir();
}
void forensic_catalog_snapshot(const Json& symbols, qint64 account_id) {
  local_meta_forensics().catalog_snapshot(symbols, account_id);
}

namespace forensics_cpp {

// Adds counts, time ranges and short references to out in place of the full payload. Nothing is
// masked here; that happens when the summary is passed through trace.
void summarise_mapping(const Json& data, Json& out) {
  Json keys = Json::array();
  std::vector<std::string> names;
  for (auto it = data.begin(); it != data.end(); ++it) names.push_back(it.key());
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size() && i < 50; ++i) keys.push_back(names[i]);
  out["data_keys"] = keys;
  // Containers give a size under a new name, so three positions become "positions_count": 3. Of
  // the plain values only "count" itself is copied.
  for (const char* key : {"count", "rates", "ticks", "positions", "orders", "symbols"}) {
    const auto it = data.find(key);
    if (it == data.end()) continue;
    if (it->is_array() || it->is_object()) {
      out[std::string(key) + "_count"] = it->size();
    } else if (std::string_view(key) == "count") {
      out["count"] = *it;
    }
  }
  if (const auto timing = data.find("_timing"); timing != data.end() && timing->is_object())
    out["native_timing"] = *timing;
  if (const auto errors = data.find("errors"); errors != data.end() && errors->is_object()) {
    // The total counts all the errors, while the texts are limited to the first 20.
    out["symbol_error_count"] = errors->size();
    Json first = Json::array();
    for (auto it = errors->begin(); it != errors->end() && first.size() < 20; ++it)
      first.push_back(it.key() + ": " + to_text(it.value()));
    out["symbol_errors"] = first;
  }
  if (const auto ticks = data.find("ticks"); ticks != data.end() && ticks->is_array()) {
    Json fresh = Json::array();
    for (const auto& entry : *ticks) {
      if (fresh.size() >= 100) break;
      // A malformed entry still gets a row, with defaults for what it lacks, so the list keeps the
      // order and positions of the ticks.
      const Json tick = entry.is_object() ? entry.value("tick", Json::object()) : Json::object();
      fresh.push_back(Json{{"symbol", entry.is_object() ? entry.value("symbol", Json()) : Json()},
                           {"time_msc", tick.is_object() ? tick.value("time_msc", Json(0)) : Json(0)}});
    }
    out["tick_freshness"] = fresh;
  }
  if (const auto rates = data.find("rates"); rates != data.end() && rates->is_array() && !rates->empty()) {
    // Takes the first and last row as they stand, not the minimum and maximum, so the range is
    // only meaningful for rows sorted by time.
    const auto time_of = [](const Json& row) { return row.is_object() ? row.value("time", Json()) : Json(); };
    out["rates_time_range"] = Json::array({time_of(rates->front()), time_of(rates->back())});
  }
  if (const auto positions = data.find("positions"); positions != data.end() && positions->is_array()) {
    Json refs = Json::array();
    for (const auto& row : *positions) {
      if (refs.size() >= 50) break;
      refs.push_back(picked(row, {"ticket", "symbol", "side"}));
    }
    out["position_refs"] = refs;
  }
  if (const auto account = data.find("account"); account != data.end() && account->is_object())
    out["account_context"] = picked(*account, {"login", "server", "trade_allowed", "trade_expert"});
  for (const char* key : {"retcode", "order", "deal", "ticket", "comment"})
    if (const auto it = data.find(key); it != data.end()) out[key] = *it;
}

}  // namespace forensics_cpp

// Null data leaves just ok and error; other plain values are represented by their type name, not
// by their content.
Json forensic_result_summary(bool ok, const Json& data, const std::string& error) {
  Json out = {{"ok", ok}, {"error", error}};
  if (data.is_object()) {
    forensics_cpp::summarise_mapping(data, out);
  } else if (data.is_array()) {
    // The full number of rows, even though the references stop at 50.
    out["row_count"] = data.size();
    Json refs = Json::array();
    for (const auto& row : data) {
      if (refs.size() >= 50) break;
      refs.push_back(
          forensics_cpp::picked(row, {"ticket", "order", "position_id", "symbol", "side", "time_msc"}));
    }
    out["row_refs"] = refs;
  } else if (!data.is_null()) {
    out["data_type"] = data.type_name();
  }
  return out;
}

ForensicSpan::ForensicSpan(std::string_view span, const Json& fields, LocalMetaForensics& recorder) {
  // The decision holds for the life of the span: one created while the recorder is off stays
  // silent even if recording starts before it ends.
  if (!recorder.enabled()) return;
  recorder_ = &recorder;
  span_ = std::string(span);
  id_ = forensics_cpp::random_hex(12);
  fields_ = fields.is_object() ? fields : Json::object();
  start_ms_ = recorder.clock().monotonic_ms();
  Json enter = {{"span", span_}, {"span_id", id_}};
  enter.update(fields_);
  recorder.trace("span_enter", enter);
}

// Writes the closing row with the error details and sets ended_, so the destructor adds no second
// one. A second call does nothing.
void ForensicSpan::fail(const std::exception& error) {
  if (!recorder_ || ended_) return;
  ended_ = true;
  Json row = {{"span", span_}, {"span_id", id_}};
  row.update(fields_);
  // Set after the caller's fields are merged, so a field of the same name cannot hide the measured
  // time.
  row["elapsed_ms"] = recorder_->clock().monotonic_ms() - start_ms_;
  // The reference is polymorphic, so this names the actual exception class; the spelling of the
  // name depends on the compiler.
  row["error_type"] = typeid(error).name();
  row["error"] = error.what();
  recorder_->trace("span_error", row);
}

ForensicSpan::~ForensicSpan() {
  if (!recorder_ || ended_) return;
  Json row = {{"span", span_}, {"span_id", id_}};
  row.update(fields_);
  row["elapsed_ms"] = recorder_->clock().monotonic_ms() - start_ms_;
  // Covers exceptions that did not go through fail, such as types not derived from std::exception
  // in with_forensic_span; such a row has no error type or text.
  recorder_->trace(std::uncaught_exceptions() > 0 ? "span_error" : "span_exit", row);
}

}  // namespace vantrel
