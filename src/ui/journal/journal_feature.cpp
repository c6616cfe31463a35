/*
 * Ties the trade journal together: its settings and entries, the video recorder, the prompt after
 * a close and the links shown in the history table. Positions come in through the sync methods,
 * are keyed by trade and go to the recorder with a video number for each trade; the recorder's
 * events come back and are written into the entries. Closed tickets wait in a queue that timers
 * drain, one dialog at a time. Settings and entries are cached here and saved through the store,
 * and revision counters move when they change. Dialogs run a nested event loop, so entries are
 * read again after one returns.
 */
#include "ui/journal/journal_feature.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/features.h"
#include "core/field_rules.h"
#include "core/journal_settings.h"
#include "core/json_identical.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/theme_mode.h"
#include "ui/common/trade_history_state.h"
#include "ui/journal/journal_video_names.h"
#include "ui/journal/review_snapshot_source.h"
#include "ui/money_management/money_management.h"

namespace vantrel {

namespace journal_feature_cpp {

Failure not_available(const char* what) {
  return Failure{std::string(what) + " is not available in this build."};
}

// The first non-empty trade key among the members.
std::string first_trade_key(const Json& row, std::initializer_list<const char*> keys) {
  if (!row.is_object()) return {};
  for (const char* key : keys) {
    if (!row.contains(key)) continue;
    // A member that is present but normalizes to an empty key does not end the search; the next
    // one is tried. The order of the list therefore decides which id wins.
    const std::string trade_key = normalize_trade_id(row.at(key));
    if (!trade_key.empty()) return trade_key;
  }
  return {};
}

// The members a position's trade key is read from, in the order asked.
constexpr std::initializer_list<const char*> TRADE_KEY_FIELDS = {"ticket", "position", "position_id", "id"};

// The same plain value written the same way: a ticket that reads as the
// same key. Never a null, which gives no key.
bool identical(const Json& a, const Json& b) {
  return !a.is_null() && !a.is_structured() && json_identical(a, b);
}

Json rows_of(const Json& value) {
  Json rows = Json::array();
  // An object's keys are dropped and its values taken as the rows. Anything that is neither object
  // nor array gives an empty list.
  if (value.is_object()) {
    for (const auto& item : value.items()) rows.push_back(item.value());
  } else if (value.is_array()) {
    rows = value;
  }
  return rows;
}

std::string keys_text(const std::vector<std::string>& keys) {
  std::string text;
  // At most four keys are written out: 1, 2, 3, 4 and 5 read as "1, 2, 3, 4...".
  for (std::size_t i = 0; i < keys.size() && i < 4; ++i) text += (i ? ", " : "") + keys[i];
  if (keys.size() > 4) text += "...";
  return text;
}

}  // namespace journal_feature_cpp

// ---- the file check

bool is_journal_video_file_ready(const QString& path) {
  // Only box headers are read, through a small window of the file moved by
  // seeking, so a huge file costs what a small one does; the history table
  // calls this on the GUI thread.
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
  const qint64 size = file.size();
  if (size < JOURNAL_VIDEO_MIN_BYTES) return false;
  constexpr qint64 window_size = 4096;
  char window[window_size];
  qint64 window_at = 0;
  qint64 window_length = 0;
  // The header bytes at offset, or null when fewer than length could be read.
  const auto bytes_at = [&](qint64 offset, qint64 length) -> const uchar* {
    // A request inside the window needs no read. After the first read at 0 has filled 4096 bytes,
    // a header at 32 is served from memory; one at 1000000 seeks and refills the window from
    // there.
    if (offset < window_at || offset + length > window_at + window_length) {
      if (!file.seek(offset)) return nullptr;
      window_at = offset;
      // A failed read returns -1, which becomes an empty window, so the length check below refuses
      // it.
      window_length = std::max<qint64>(file.read(window, window_size), 0);
      if (length > window_length) return nullptr;
    }
    return reinterpret_cast<const uchar*>(window + (offset - window_at));
  };
  bool ftyp = false;
  bool moov = false;
  qint64 at = 0;
  // The limit on headers bounds the work on a file made of many tiny boxes, and a rest shorter
  // than 8 bytes cannot hold another header.
  for (int headers = 0; headers < JOURNAL_VIDEO_MAX_BOX_HEADERS && size - at >= 8; ++headers) {
    const uchar* head = bytes_at(at, 8);
    if (!head) return false;
    // A box begins with its size as four big-endian bytes, followed by a four-character type. With
    // ftyp of 32 bytes and a media box of 1000000, the headers are read at 0, 32 and 1000032.
    quint64 box = qFromBigEndian<quint32>(head);
    const bool is_ftyp = std::memcmp(head + 4, "ftyp", 4) == 0;
    const bool is_moov = std::memcmp(head + 4, "moov", 4) == 0;
    quint64 header = 8;
    // A size of 1 means the real size follows in the next 8 bytes, which makes the header 16 bytes
    // long. A size of 0 means the box runs to the end of the file.
    if (box == 1) {
      const uchar* large = bytes_at(at + 8, 8);
      if (!large) return false;
      box = qFromBigEndian<quint64>(large);
      header = 16;
    } else if (box == 0) {
      box = static_cast<quint64>(size - at);
    }
    // A box smaller than its own header would move the position into the header or leave it where
    // it is, so the walk ends here.
    if (box < header) return false;
    ftyp = ftyp || is_ftyp;
    moov = moov || is_moov;
    if (ftyp && moov) return true;
    // A box reaching past the end leaves nothing more to read.
    if (box > static_cast<quint64>(size - at)) return false;
    // The check above keeps the box within what is left, so the position cannot pass the file's
    // size and the cast loses nothing.
    at += static_cast<qint64>(box);
  }
  return false;
}

// ---- default dialogs

Result<std::unique_ptr<JournalRecorderPort>> ShellJournalDialogs::create_recorder(QWidget*,
                                                                                  JournalRecorderCallbacks) {
  // _journal_video_recorder_current takes this failure as having no recorder and asks again at its
  // next call.
  return journal_feature_cpp::not_available("The journal video recorder");
}
Result<std::optional<Json>> ShellJournalDialogs::trade_journal(QWidget*, const QString&, const Json&,
                                                               const Json&, const std::string&,
                                                               const QString&, bool) {
  return journal_feature_cpp::not_available("The trade journal dialog");
}
Result<std::optional<JournalSettingsAnswer>> ShellJournalDialogs::journal_settings(
    QWidget*, const QString&, const Json&, const std::function<bool(const std::string&)>&) {
  return journal_feature_cpp::not_available("The journal settings dialog");
}
Result<QWidget*> ShellJournalDialogs::open_journal_review_window(const Json&, const Json&, const Json&) {
  return journal_feature_cpp::not_available("The journal review window");
}
void ShellJournalDialogs::ingest_ward_haven_snapshot(QWidget*, const Json&, const Json&, const Json&) {}

// ---- state

JournalFeature::JournalFeature(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), dialogs_(std::make_shared<ShellJournalDialogs>()) {
  enabled_ = features::feature_enabled("journal");
  review_enabled_ = features::feature_enabled("journal_review");
  settings_ = default_journal_settings();
  // Only the settings are loaded up front, and only with the journal on. The entries wait until
  // _journal_entries_current is first asked.
  if (enabled_) settings_ = load_journal_settings(deps_.store);
}

JournalFeature::~JournalFeature() = default;

void JournalFeature::set_feature_flags(bool journal, bool review) {
  enabled_ = journal;
  review_enabled_ = review;
  if (enabled_) settings_ = load_journal_settings(deps_.store);
  // Both revisions move even when the flags stay as they were, so a holder of the earlier numbers
  // sees a change.
  ++settings_revision_;
  ++entries_revision_;
}

void JournalFeature::set_dialogs(std::shared_ptr<ShellJournalDialogs> dialogs) {
  // A null argument keeps the dialogs in use, though the signal is still sent. A recorder made
  // through the earlier dialogs stays as well, because recorder_ is not touched.
  if (dialogs) dialogs_ = std::move(dialogs);
  emit dialogs_changed();
}

Json JournalFeature::_journal_settings_current() {
  if (!enabled_) return default_journal_settings();
  // The normalized form replaces the cached one but is not written to the store. With the journal
  // off the defaults are returned and the cache is left alone.
  settings_ = normalize_journal_settings(settings_);
  return settings_;
}

Json JournalFeature::_journal_entries_current() {
  if (!enabled_) return Json::object();
  if (!entries_) {
    entries_ = Json::object();
    entries_ = load_journal_entries(deps_.store);
  }
  return *entries_;
}

void JournalFeature::_save_journal_entries_current(const Json& entries) {
  if (!enabled_) return;
  // The given entries are held before the save, so memory has them even if the save throws. On
  // success the save's own result takes their place, as the stored form may differ from the given
  // one.
  entries_ = entries;
  entries_ = save_journal_entries(deps_.store, entries);
  ++entries_revision_;
}

QString JournalFeature::_video_folder() {
  return QString::fromStdString(
      normalize_journal_video_save_dir(_journal_settings_current().value("video_save_dir", Json(""))));
}

Json JournalFeature::_history_rows() const {
  const Json rows = history_ ? history_->rows() : Json::array();
  return rows.is_array() ? rows : Json::array();
}

Json JournalFeature::_live_positions() const {
  return live_lists_ ? *live_lists_->positions() : Json::array();
}

QString JournalFeature::_theme() const {
  return theme_key(deps_.theme);
}

// ---- recording

JournalRecorderPort* JournalFeature::_journal_video_recorder_current() {
  if (!enabled_) return nullptr;
  // One recorder is made on first need and reused. If making it fails, recorder_ stays null and
  // the caller gets null, so each caller must check.
  if (recorder_) return recorder_.get();
  JournalRecorderCallbacks callbacks;
  // Both callbacks hold a bare pointer to this object, so the recorder must not call them once the
  // object is gone.
  callbacks.recorded = [this](const std::string& key, const QString& path) {
    _on_journal_video_recorded(key, path);
  };
  callbacks.event = [this](const std::string& event, const Json& payload) {
    _on_journal_video_event(event, payload);
  };
  Result<std::unique_ptr<JournalRecorderPort>> created = dialogs_->create_recorder(deps_.window, callbacks);
  if (created.ok && created.data) recorder_ = std::move(created.data);
  return recorder_.get();
}

void JournalFeature::_sync_journal_video_recording_positions(const std::optional<Json>& positions) {
  // Given positions go to the overload that takes plain Json. Without them the live positions are
  // read, and only when there is a recorder to tell.
  if (positions) return _sync_journal_video_recording_positions(*positions);
  if (enabled_ && _journal_video_recorder_current())
    _sync_journal_video_recording_positions(_live_positions());
}

void JournalFeature::_sync_journal_video_recording_positions(const Json& positions) {
  // A sync that comes without tokens cannot say which state it left, so the next moved sync has to
  // do the full work.
  synced_token_.reset();
  (void)sync_positions_now(positions);
}

void JournalFeature::_sync_journal_video_recording_positions_moved(
    const Json& positions, unsigned long long before, unsigned long long after,
    const std::vector<std::uint32_t>* row_begin, const std::vector<std::uint32_t>* members) {
  // The tokens name states of the positions list. If the last sync ended at 7, a call from 7 to 8
  // may write just the moved members; a call from 9 to 10 has missed something and goes through
  // the full sync.
  const bool known = synced_token_ && *synced_token_ == before && row_begin && members;
  // The token is dropped before anything is written, so an exit part way cannot leave it vouching
  // for half-written rows.
  synced_token_.reset();
  // A refusal part way leaves rows written that the full sync writes again.
  if (known && take_moved_members(positions, *row_begin, *members)) {
    const Json& by_key = synced_by_key_;
    JournalRecorderPort* recorder = _journal_video_recorder_current();
    recorder->sync_positions(by_key, _journal_video_settings_for_recording(by_key, settings_, recorder),
                             deps_.window);
    synced_token_ = after;
    return;
  }
  if (sync_positions_now(positions)) synced_token_ = after;
}

bool JournalFeature::take_moved_members(const Json& positions, const std::vector<std::uint32_t>& row_begin,
                                        const std::vector<std::uint32_t>& members) {
  // Moved members can be written only when the held rows line up with the positions one to one: no
  // repeated key last time, the same number of positions, and one more row boundary than there are
  // rows.
  if (!enabled_ || !_journal_video_recorder_current() || !positions.is_array() || !synced_keys_unique_ ||
      synced_keys_.size() != positions.size() || row_begin.size() != positions.size() + 1 ||
      !synced_by_key_.is_object())
    return false;
  auto& held_rows = synced_by_key_.get_ref<Json::object_t&>();
  // The held object keeps its members in the order of the positions, leaving out those without a
  // key. The slot therefore advances only for keyed positions and needs no lookup.
  auto slot = held_rows.begin();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Json& position = positions[i];
    const bool keyed = !synced_keys_[i].empty();
    if (keyed && (slot == held_rows.end() || slot->second.size() != position.size())) return false;
    // Each row's moved members lie between two boundaries. With row_begin 0, 2, 2, 3 and members
    // 4, 6, 1, row 0 moved members 4 and 6, row 1 none and row 2 member 1.
    for (std::uint32_t at = row_begin[i]; at < row_begin[i + 1] && at < members.size(); ++at) {
      const std::uint32_t member = members[at];
      // The value 0xffffffff and indexes past the position's members are refused, which sends the
      // caller to the full sync.
      if (member == 0xffffffffu || !position.is_object() || member >= position.size()) return false;
      const auto& given = *std::next(position.get_ref<const Json::object_t&>().begin(), member);
      // A member a key is read from may give the position another key.
      // Told apart by length first: most members are none of them.
      static constexpr auto key_fields = [] {
        std::array<std::string_view, journal_feature_cpp::TRADE_KEY_FIELDS.size()> out{};
        std::size_t n = 0;
        for (const char* field : journal_feature_cpp::TRADE_KEY_FIELDS) out[n++] = field;
        return out;
      }();
      const std::string_view name(given.first);
      for (const std::string_view field : key_fields)
        if (name == field) return false;
      if (!keyed) continue;
      Json& row = slot->second;
      if (!row.is_object() || row.size() != position.size()) return false;
      auto& held = *std::next(row.get_ref<Json::object_t&>().begin(), member);
      // Members are addressed by place, so the held row must have the same name at that place.
      // Otherwise the value would land in another member.
      if (held.first != given.first) return false;
      MoneyManagement::assign_in_place(held.second, given.second);
    }
    if (keyed) ++slot;
  }
  // Held rows left over at the end mean that the two lists did not match after all.
  return slot == held_rows.end();
}

bool JournalFeature::sync_positions_now(const Json& positions) {
  if (!enabled_) return false;
  JournalRecorderPort* recorder = _journal_video_recorder_current();
  if (!recorder) return false;
  // These pointers refer into the caller's positions and serve only this call; what is kept
  // afterwards is copied.
  std::vector<const Json*> given;
  if (positions.is_object()) {
    for (const auto& item : positions.items()) given.push_back(&item.value());
  } else if (positions.is_array()) {
    for (const Json& position : positions) given.push_back(&position);
  }
  // A position whose ticket is the one that gave its key last time has that
  // key again; the others' keys are read as ever.
  const bool known = synced_tickets_.size() == given.size() && synced_keys_.size() == given.size();
  std::vector<std::string> keys;
  keys.reserve(given.size());
  // A place stays null when the key did not come from the ticket. identical() refuses null, so the
  // next sync reads that position's key afresh.
  std::vector<Json> tickets(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    const Json& position = *given[i];
    if (!position.is_object()) {
      keys.emplace_back();
      continue;
    }
    const auto ticket = position.find("ticket");
    if (ticket != position.end() && known && journal_feature_cpp::identical(*ticket, synced_tickets_[i])) {
      keys.push_back(synced_keys_[i]);
      tickets[i] = *ticket;
      continue;
    }
    keys.push_back(journal_feature_cpp::first_trade_key(position, journal_feature_cpp::TRADE_KEY_FIELDS));
    // The ticket gave the key when it gives one at all: it is the first asked.
    if (ticket != position.end() && !keys.back().empty() && keys.back() == normalize_trade_id(*ticket))
      tickets[i] = *ticket;
  }
  // An empty key holds a place in this comparison, so a keyless position that moves to another
  // index also forces the object to be rebuilt.
  if (synced_keys_unique_ && keys == synced_keys_) {
    // The same trades in the same order, each once: each holds its place.
    auto slot = synced_by_key_.get_ref<Json::object_t&>().begin();
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (keys[i].empty()) continue;
      MoneyManagement::assign_in_place(slot->second, *given[i]);
      ++slot;
    }
  } else {
    // A key set again keeps its place (the later position winning), found
    // through an index: the object's own lookup walks every member.
    Json by_key = Json::object();
    auto& members = by_key.get_ref<Json::object_t&>();
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (keys[i].empty()) continue;
      if (const auto [at, added] = index.try_emplace(keys[i], members.size()); added)
        members.emplace_back(keys[i], *given[i]);
      else
        std::next(members.begin(), static_cast<std::ptrdiff_t>(at->second))->second = *given[i];
    }
    // Keys A, B, A give two members for three non-empty keys, so they are not unique. Walking
    // positions and members in step would then go wrong, and both the reuse above and
    // take_moved_members stay off until a rebuild finds the keys unique.
    synced_keys_unique_ =
        members.size() == static_cast<std::size_t>(std::count_if(
                              keys.begin(), keys.end(), [](const std::string& k) { return !k.empty(); }));
    synced_by_key_ = std::move(by_key);
    synced_keys_ = std::move(keys);
  }
  // The tickets are replaced on both paths, so that they and synced_keys_ describe the same
  // positions by index at the next sync.
  synced_tickets_ = std::move(tickets);
  const Json& by_key = synced_by_key_;
  // The settings argument is worked out before the recorder is called, so a new trade has its
  // number by the time the recorder first hears of it.
  recorder->sync_positions(by_key, _journal_video_settings_for_recording(by_key, settings_, recorder),
                           deps_.window);
  return true;
}

Json JournalFeature::_journal_video_settings_for_recording(const Json& positions_by_key, const Json& settings,
                                                           JournalRecorderPort* recorder) {
  if (!enabled_) return default_journal_settings();
  // The work goes on in a normalized copy, to which the members meant for the recorder are added.
  Json normalized = normalize_journal_settings(settings);
  // Without video every counter goes, whatever the positions and recordings.
  if (!truthy(normalized.value("record_video", Json(false)))) {
    counter_assignments_.clear();
    normalized["_video_counter_by_trade_key"] = Json::object();
    return normalized;
  }
  std::set<std::string> current;
  if (positions_by_key.is_object()) {
    for (const auto& item : positions_by_key.items()) current.insert(item.key());
  }
  std::set<std::string> active;
  if (recorder) active = recorder->active_trade_keys();
  // A number is given up only when its trade is neither open nor still being filmed. A closed
  // trade whose recording is being finished therefore keeps it for now.
  for (auto it = counter_assignments_.begin(); it != counter_assignments_.end();) {
    it = current.count(it->first) || active.count(it->first) ? std::next(it) : counter_assignments_.erase(it);
  }
  if (!truthy(normalized.value("record_video", Json(false)))) {
    counter_assignments_.clear();
    normalized["_video_counter_by_trade_key"] = Json::object();
    return normalized;
  }
  long long counter = to_int_or(normalized.value("trade_counter", Json(1)), 1);
  const long long start = counter;
  // With trade_counter at 12 and new trades "100" and "200", they get 12 and 13, and 14 is left
  // for the next one. The text order makes the result independent of the order of the positions.
  for (const std::string& key : current) {  // std::set: ascending text order
    if (counter_assignments_.count(key) || active.count(key)) continue;
    // A trade filmed before (open again after a restart) keeps its number.
    if (std::optional<SavedVideo> kept = _saved_video_counter(key)) {
      // The kept number does not advance the counter, so a resumed trade uses up none of the new
      // ones.
      counter_assignments_[key] = kept->counter;
      resumed_files_[key] = std::move(kept->files);
      continue;
    }
    // Files found for an earlier number must not be handed to the recorder along with a new one.
    resumed_files_.erase(key);
    counter_assignments_[key] = counter;
    counter = std::min(counter + 1, MAX_JOURNAL_TRADE_COUNTER);
  }
  // The settings are saved only when a new number was given out; most syncs of unchanged trades
  // therefore write nothing.
  if (counter != start) {
    normalized["trade_counter"] = counter;
    // Memory takes the new counter before the save, so a save that throws does not make the next
    // sync give the same numbers again.
    settings_ = normalize_journal_settings(normalized);
    settings_ = save_journal_settings(deps_.store, normalized);
    ++settings_revision_;
    normalized = settings_;
  }
  Json numbers = Json::object();
  Json saved = Json::object();
  for (const std::string& key : current) {
    // A trade still being filmed without an assignment was skipped above and has no number to
    // report.
    if (!counter_assignments_.count(key)) continue;
    numbers[key] = counter_assignments_.at(key);
    if (const auto file = resumed_files_.find(key); file != resumed_files_.end()) saved[key] = file->second;
  }
  // The underscore members are added after the save, so they reach the recorder without being
  // stored in the settings.
  normalized["_video_counter_by_trade_key"] = numbers;
  if (!saved.empty()) normalized["_video_saved_file_by_trade_key"] = saved;
  return normalized;
}

std::optional<JournalFeature::SavedVideo> JournalFeature::_saved_video_counter(const std::string& trade_key) {
  // The entries may not have been loaded yet. With the journal off they stay unloaded, and the
  // answer is that nothing was saved.
  if (!entries_) (void)_journal_entries_current();
  if (!entries_ || !entries_->is_object()) return std::nullopt;
  const auto entry = entries_->find(trade_key);
  if (entry == entries_->end() || !entry->is_object()) return std::nullopt;
  SavedVideo saved;
  // Only paths that lead to an existing file are kept, in absolute form; an entry can outlive the
  // files it names.
  const auto keep = [&](const Json& path) {
    const QFileInfo file(QString::fromStdString(to_text(path)));
    if (!file.fileName().isEmpty() && file.isFile())
      saved.files.push_back(file.absoluteFilePath().toStdString());
  };
  // The earlier parts come first and the main video last, so the list handed on has that order.
  for (const Json& part : entry->value("video_parts", Json::array())) keep(part);
  const QFileInfo video(QString::fromStdString(to_text(entry->value("video_path", Json("")))));
  keep(Json(video.filePath().toStdString()));
  // When none of the files is left there is nothing to continue, and the trade is given a new
  // number.
  if (saved.files.empty()) return std::nullopt;
  // The counter the recorder reported; an entry written before it did
  // reports it only through its file's name.
  saved.counter = to_int_or(entry->value("video_counter", Json(0)), 0);
  if (saved.counter <= 0) {
    const std::optional<long long> named = video_counter_of_trade(video.fileName(), trade_key);
    // A number read from the name counts only while the main video itself exists; remaining parts
    // alone do not vouch for it.
    if (!named || !video.isFile()) return std::nullopt;
    saved.counter = *named;
  }
  return saved;
}

void JournalFeature::_update_journal_recording_indicator() {
  const std::size_t n = recording_keys_.size();
  emit recording_indicator_changed(n > 0, n > 1 ? QStringLiteral("Journal video recording (%1)").arg(n)
                                                : QStringLiteral("Journal video recording"));
}

void JournalFeature::_on_journal_video_recorded(const std::string& trade_key, const QString& path) {
  if (trade_key.empty()) return;
  Json entries = _journal_entries_current();
  // An existing entry keeps its other members, such as what the user wrote; only the video path is
  // replaced.
  Json entry = entries.contains(trade_key) ? entries.at(trade_key)
                                           : make_journal_entry(Json(trade_key), Json::object());
  entry["video_path"] = path.toStdString();
  entries[trade_key] = entry;
  _save_journal_entries_current(entries);
  emit history_refresh_requested();
}

void JournalFeature::_on_journal_video_event(const std::string& event_name, const Json& payload) {
  const std::string event = to_lower(event_name);
  std::vector<std::string> keys;
  if (payload.is_object() && payload.contains("trade_keys") && payload.at("trade_keys").is_array()) {
    for (const Json& key : payload.at("trade_keys")) {
      const std::string k = normalize_trade_id(key);
      if (!k.empty()) keys.push_back(k);
    }
  }
  // The event may name several trades, a single one or both. The single key is added last and may
  // repeat one of the others, which does no harm to the sets and maps below.
  const std::string single =
      payload.is_object() && payload.contains("trade_key") ? normalize_trade_id(payload.at("trade_key")) : "";
  if (!single.empty()) keys.push_back(single);
  // The number goes into the entry before the assignment is dropped below. If the trade is still
  // open, the delayed sync finds it again through _saved_video_counter.
  if (event == "finished") _remember_filmed_trades(keys, payload);
  if (event == "started") {
    recording_keys_.insert(keys.begin(), keys.end());
  } else if (event == "finished" || event == "error") {
    // A trade whose recording never started keeps its number for the file
    // it gets once a start succeeds.
    const bool start_failed =
        event == "error" && payload.is_object() && truthy(payload.value("start_failed", Json(false)));
    for (const std::string& key : keys) {
      recording_keys_.erase(key);
      if (!start_failed) counter_assignments_.erase(key);
    }
    // An error that names no trade cannot be pinned to one, so every recording mark and every
    // number is given up.
    if (event == "error" && keys.empty()) {
      recording_keys_.clear();
      counter_assignments_.clear();
    }
  }
  _update_journal_recording_indicator();
  if (event == "finished" || event == "error") {
    // The sync is put off so that it runs after this event has been handled, and a trade still
    // open can be offered to the recorder again. The timer is bound to this object, so it does not
    // fire once the object is destroyed.
    QTimer::singleShot(JOURNAL_VIDEO_RESYNC_DELAY_MS, this, [this] {
      (void)capture("JournalFeature._sync_journal_video_recording_positions",
                    [this] { _sync_journal_video_recording_positions(); });
    });
  }
  const auto text = [&](const char* key) {
    return payload.is_object() && payload.contains(key) && payload.at(key).is_string()
               ? QString::fromStdString(payload.at(key).get<std::string>())
               : QString();
  };
  const QString first = keys.empty() ? QString() : QString::fromStdString(keys.front());
  if (event == "started") {
    const bool shared = payload.is_object() && truthy(payload.value("shared", Json(false)));
    emit status_message((shared ? QStringLiteral("Journal video recording joined trade %1.")
                                : QStringLiteral("Journal video recording started for trade %1."))
                            .arg(first),
                        3500);
  } else if (event == "finished") {
    const QString path = text("path");
    emit status_message(path.isEmpty()
                            ? QStringLiteral("Journal video saved for trade(s) %1.")
                                  .arg(QString::fromStdString(journal_feature_cpp::keys_text(keys)))
                            : QStringLiteral("Journal video saved: ") + path,
                        12000);
  } else if (event == "error") {
    const QString message = text("message");
    emit status_message(message.isEmpty() ? QStringLiteral("Journal video recording failed.") : message,
                        12000);
  }
}

void JournalFeature::_remember_filmed_trades(const std::vector<std::string>& keys, const Json& payload) {
  if (!payload.is_object()) return;
  const Json& counters = payload.contains("counters") ? payload.at("counters") : Json::object();
  const Json& parts = payload.contains("earlier_parts") ? payload.at("earlier_parts") : Json::object();
  // Missing members count as empty objects, but members of another type make the whole payload
  // unusable and nothing is written.
  if (!counters.is_object() || !parts.is_object()) return;
  Json entries = _journal_entries_current();
  bool changed = false;
  for (const std::string& key : keys) {
    const long long counter = to_int_or(counters.value(key, Json(0)), 0);
    // A trade for which the event carries no positive number is left as it is.
    if (counter <= 0) continue;
    Json entry = entries.contains(key) ? entries.at(key) : make_journal_entry(Json(key), Json::object());
    entry["video_counter"] = counter;
    // A joined file holds every earlier part: none is kept beside it.
    const Json unjoined = parts.value(key, Json::array());
    // With two parts still separate the entry lists both; with none the member is removed, so a
    // later resume does not pick up parts that were joined.
    if (unjoined.is_array() && !unjoined.empty()) {
      entry["video_parts"] = unjoined;
    } else {
      entry.erase("video_parts");
    }
    // An unchanged entry is skipped, since a save writes to the store and moves the entries'
    // revision.
    if (entries.contains(key) && entries.at(key) == entry) continue;
    entries[key] = std::move(entry);
    changed = true;
  }
  if (changed) _save_journal_entries_current(entries);
}

void JournalFeature::stop_recorder() {
  if (!recorder_) return;
  // The recordings are stopped before the recorder itself shuts down. The object is kept, so
  // recorder_ still answers afterwards.
  recorder_->stop_all(false);
  recorder_->shutdown();
}

// ---- forced journal after a close

bool JournalFeature::_forced_journal_after_close_enabled() {
  if (!enabled_) return false;
  const Json settings = _journal_settings_current();
  // The setting alone is not enough: without at least one configured field the prompt stays off.
  return truthy(settings.value("prompt_journal_after_close", Json(false))) && settings.contains("fields") &&
         settings.at("fields").is_array() && !settings.at("fields").empty();
}

void JournalFeature::_queue_forced_journal_after_close(const Json& closed_tickets, const Json& rows_before,
                                                       const std::string& account_key) {
  using journal_feature_cpp::first_trade_key;
  if (!_forced_journal_after_close_enabled()) return;
  // A null means that the caller kept no rows from before the close, and the positions still
  // listed now are used instead.
  const Json source = rows_before.is_null() ? _live_positions() : rows_before;
  std::map<std::string, Json> before;
  for (const Json& row : journal_feature_cpp::rows_of(source)) {
    // Here position_id is asked first and ticket third, unlike the recorder's order, which starts
    // with the ticket.
    const std::string key = first_trade_key(row, {"position_id", "position", "ticket", "id"});
    if (!key.empty()) before[key] = row;
  }
  const Json tickets = closed_tickets.is_array() ? closed_tickets : Json::array({closed_tickets});
  const Json entries = _journal_entries_current();
  bool queued = false;
  for (const Json& ticket : tickets) {
    const std::string key = normalize_trade_id(ticket);
    if (key.empty() || prompted_.count(key)) continue;
    // A ticket reported twice before its dialog opened is queued once.
    if (std::any_of(pending_.begin(), pending_.end(),
                    [&](const ForcedItem& item) { return item.key == key; }))
      continue;
    // An entry that holds only the video of an earlier part (a trade filmed
    // before a restart) was never written by the user.
    if (entries.contains(key) && to_int_or(entries.at(key).value("updated_at_ms", Json(0)), 0) > 0 &&
        (journal_entry_has_values(entries.at(key)) ||
         trim(to_text(entries.at(key).value("video_path", Json("")))).empty())) {
      // An entry with a positive updated_at_ms that has values, or has no video path, counts as
      // already dealt with. One that has only a video, or whose time is 0, still leads to the
      // prompt.
      prompted_.insert(key);
      continue;
    }
    // This row is the fallback for the case where the history does not deliver the closed trade.
    // The ids are filled in only where missing, so the row's own values win.
    Json row = before.count(key) && before.at(key).is_object() ? before.at(key) : Json::object();
    if (!row.contains("id")) row["id"] = key;
    if (!row.contains("position_id")) row["position_id"] = key;
    if (!row.contains("side") && row.contains("type")) {
      // A type that cannot be read becomes -1 and leaves the side unset instead of passing for a
      // buy.
      const long long type = to_int_or(row.at("type"), -1);
      if (type == 0) row["side"] = "BUY";
      if (type == 1) row["side"] = "SELL";
    }
    pending_.push_back(ForcedItem{key, row, account_key, 0});
    queued = true;
  }
  if (!queued) return;
  // The history is fetched now so that the closed trade's row may already be there when the drain
  // looks for it.
  emit history_fetch_requested(QStringLiteral("position.closed"), 800);
  QTimer::singleShot(FORCED_JOURNAL_DRAIN_DELAY_MS, this, [this] {
    (void)capture("JournalFeature._drain_forced_journal_queue", [this] { _drain_forced_journal_queue(); });
  });
}

void JournalFeature::_drain_forced_journal_queue() {
  // Switching the prompt off while trades are waiting drops them, so they do not come up when it
  // is switched on again.
  if (!enabled_ || !_forced_journal_after_close_enabled()) {
    pending_.clear();
    return;
  }
  // The dialog's nested event loop lets these timers fire while it is open. The flag keeps a
  // second dialog from opening on top of it.
  if (pending_.empty() || forced_dialog_active_) return;
  const auto again = [this](int delay_ms) {
    QTimer::singleShot(delay_ms, this, [this] {
      (void)capture("JournalFeature._drain_forced_journal_queue", [this] { _drain_forced_journal_queue(); });
    });
  };
  // Waiting for another modal dialog costs no attempt, however long it stays open.
  if (QApplication::activeModalWidget()) {
    again(FORCED_JOURNAL_MODAL_RETRY_MS);
    return;
  }
  ForcedItem& item = pending_.front();
  Json row = _find_trade_history_row_by_journal_key(item.key);
  // The history may not have the closed trade yet. Each miss adds one attempt, and once the limit
  // is reached the drain goes on with the row kept from before the close.
  if (!row.is_object() && item.attempts < FORCED_JOURNAL_MAX_ATTEMPTS) {
    ++item.attempts;
    again(FORCED_JOURNAL_RETRY_MS);
    return;
  }
  // The item is copied because erasing it ends the reference, and because more trades may be
  // queued while the dialog runs.
  const ForcedItem taken = item;
  pending_.erase(pending_.begin());
  if (!row.is_object()) row = taken.fallback_row;
  if (!row.contains("id")) row["id"] = taken.key;
  forced_dialog_active_ = true;
  bool saved = false;
  saved = _open_trade_journal_dialog(row, taken.key, true);
  forced_dialog_active_ = false;
  // Only a saved journal marks the trade as prompted. A cancelled one has left the queue too, but
  // a later close of the same trade may ask again.
  if (saved) prompted_.insert(taken.key);
  // Timers that fired during the dialog returned without setting a new one, so the trades still
  // waiting are picked up here. Going through the event loop avoids opening the next dialog from
  // inside this call.
  if (!pending_.empty()) again(0);
}

// ---- dialogs and windows

bool JournalFeature::_open_trade_journal_dialog(const Json& row_given, const std::string& trade_key,
                                                bool required) {
  if (!enabled_) return false;
  // A given key is used as it is; otherwise it is worked out from the row. Without one there is no
  // entry to write to, so no dialog opens.
  const std::string key = !trade_key.empty() ? trade_key : _trade_journal_key_for_row(row_given);
  if (key.empty()) return false;
  Json row = row_given;
  if (!row.is_object()) row = _find_trade_history_row_by_journal_key(key);
  if (!row.is_object()) row = Json::object();
  const Json entry = _trade_journal_entry_for_key(key);
  const Result<std::optional<Json>> answer =
      dialogs_->trade_journal(deps_.window, _theme(), _journal_settings_current(), entry, key,
                              _trade_journal_summary_text(row), required);
  // A failure and a cancel look the same to the caller: false, with nothing saved.
  if (!answer.ok || !answer.data) return false;
  Json saved = *answer.data;
  // The entries are read after the dialog, not before, since recorder events may have saved others
  // while it was open.
  Json entries = _journal_entries_current();
  // A recording may have finished while the dialog was open.
  if (trim(to_text(saved.value("video_path", Json("")))).empty() && entries.contains(key)) {
    const Json& stored = entries.at(key);
    saved["video_path"] = stored.value("video_path", Json(""));
    for (const char* member : {"video_counter", "video_parts"}) {
      // Number and parts belong to the stored path, so they are taken over with it. A member
      // missing from the stored entry is removed from the answer as well.
      saved.erase(member);
      if (stored.contains(member)) saved[member] = stored.at(member);
    }
  }
  entries[key] = saved;
  _save_journal_entries_current(entries);
  emit history_redraw_requested();
  return true;
}

void JournalFeature::_open_journal_settings() {
  if (!enabled_) return;
  const Result<bool> ran = [this]() -> Result<bool> {
    const Json entries = _journal_entries_current();
    // The callback holds its own copy of the entries, so the dialog judges which fields have data
    // by their state when it opened.
    const Result<std::optional<JournalSettingsAnswer>> answer = dialogs_->journal_settings(
        deps_.window, _theme(), _journal_settings_current(),
        [entries](const std::string& field) { return journal_field_has_data(entries, Json(field)); });
    if (!answer.ok) return Failure{answer.error};
    // A cancel is a success that changed nothing: no save, no message and no warning.
    if (!answer.data) return Result<bool>::success(false);
    settings_ = save_journal_settings(deps_.store, answer.data->settings);
    ++settings_revision_;
    (void)ensure_journal_video_dir(settings_.value("video_save_dir", Json("")));
    // Asking for the recorder makes it when there is none yet. With video off the running
    // recordings are stopped, otherwise the open positions are synced under the new settings.
    if (JournalRecorderPort* recorder = _journal_video_recorder_current()) {
      if (!truthy(settings_.value("record_video", Json(false)))) {
        recorder->stop_all(false);
      } else {
        _sync_journal_video_recording_positions();
      }
    }
    // The entries are read again because the dialog and the sync above may both have led to
    // changes. Removing the deleted fields from an older copy would undo those when it is saved.
    Json cleaned = _journal_entries_current();
    for (const std::string& field : answer.data->deleted_field_ids)
      cleaned = remove_journal_field_values(cleaned, Json(field));
    _save_journal_entries_current(cleaned);
    emit history_redraw_requested();
    emit status_message(QStringLiteral("Journal settings saved."), 5000);
    return Result<bool>::success(true);
  }();
  if (!ran.ok) {
    deps_.dialogs.prompts().warning(
        deps_.window, QStringLiteral("Journal Settings"),
        QStringLiteral("Failed to open journal settings: ") + QString::fromStdString(ran.error));
  }
}

void JournalFeature::_open_journal_review() {
  if (!review_enabled_) return;
  const Result<bool> ran = [this]() -> Result<bool> {
    const Json snapshot = deps_.review ? deps_.review->review_snapshot() : Json::object();
    // A visible window is given the new data and brought to the front. A hidden one is not reused;
    // a new window is opened and takes its place.
    if (review_window_ && !review_window_->isHidden()) {
      // An empty snapshot, as when there is no source, is not passed to a window that is already
      // open.
      if (snapshot.is_object() && !snapshot.empty())
        dialogs_->ingest_ward_haven_snapshot(review_window_, snapshot, _journal_entries_current(),
                                             _journal_settings_current());
      review_window_->showMaximized();
      review_window_->raise();
      review_window_->activateWindow();
      return Result<bool>::success(true);
    }
    const Result<QWidget*> opened = dialogs_->open_journal_review_window(snapshot, _journal_entries_current(),
                                                                         _journal_settings_current());
    // An opener may succeed and still give no window; that is reported as an error too, with its
    // own text.
    if (!opened.ok || !opened.data) return Failure{opened.ok ? "no window" : opened.error};
    review_window_ = opened.data;
    return Result<bool>::success(true);
  }();
  if (!ran.ok) {
    deps_.dialogs.prompts().warning(
        deps_.window, QStringLiteral("Journal Review"),
        QStringLiteral("Failed to open Journal Review: ") + QString::fromStdString(ran.error));
  }
}

void JournalFeature::ingest_review_snapshot(const Json& snapshot) {
  if (!review_window_) return;
  dialogs_->ingest_ward_haven_snapshot(review_window_, snapshot, _journal_entries_current(),
                                       _journal_settings_current());
}

// ---- history table links

std::string JournalFeature::_trade_journal_key_for_row(const Json& row) const {
  if (!row.is_object()) return {};
  for (const char* key : {"id", "position_id", "position", "deal_ticket"}) {
    if (!row.contains(key)) continue;
    // A number of zero counts as no id and the next member is asked: id 0 with position_id 55
    // gives the key of 55. Text that is not a number is accepted unless it is blank.
    const std::optional<double> number = to_number(row.at(key));
    if (number && *number != 0.0) return normalize_trade_id(row.at(key));
    if (!number && row.at(key).is_string() && !trim(row.at(key).get<std::string>()).empty())
      return normalize_trade_id(row.at(key));
  }
  const auto field = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      if (row.contains(key) && !row.at(key).is_null()) return to_text(row.at(key));
    }
    return std::string();
  };
  // Without a usable id the key is put together from the trade's own data, with gaps left empty.
  // Symbol EURUSD, side BUY, volume "0.10" and profit "5" without times give EURUSD|BUY|||0.10|5
  // before normalizing. A change in one of these values gives another key.
  return normalize_trade_id(
      Json(field({"symbol"}) + "|" + field({"side"}) + "|" + field({"open_time", "open_time_msc"}) + "|" +
           field({"close_time", "close_time_msc"}) + "|" + field({"volume"}) + "|" + field({"profit"})));
}

std::vector<std::string> JournalFeature::_trade_video_candidate_keys_for_row(const Json& row) const {
  std::vector<std::string> keys;
  const auto add = [&](const std::string& key) {
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  // The journal key comes first because the lookups stop at the first key that leads to a video.
  // Repeated keys are dropped, so no path is checked twice for the same one.
  add(_trade_journal_key_for_row(row));
  for (const char* member : {"position_id", "position", "ticket", "id", "deal_ticket"}) {
    if (row.is_object() && row.contains(member)) add(normalize_trade_id(row.at(member)));
  }
  return keys;
}

Json JournalFeature::_trade_journal_entry_for_key(const std::string& key) {
  const Json entries = _journal_entries_current();
  if (entries.contains(key)) return entries.at(key);
  // The fresh entry is only returned, not stored, so looking at a trade does not create an entry
  // for it.
  return make_journal_entry(Json(key), Json::object());
}

std::string JournalFeature::_trade_journal_completion_state(const std::string& key) {
  const Json settings = _journal_settings_current();
  const Json entry = _trade_journal_entry_for_key(key);
  const Json values = entry.value("values", Json::object());
  std::vector<std::string> ids;
  for (const Json& field : settings.value("fields", Json::array())) {
    // A field id listed twice is counted once; otherwise filled could not be compared with the
    // number of ids.
    const std::string id = to_text(field.value("id", Json("")));
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (ids.empty()) return journal_entry_has_values(entry) ? "complete" : "empty";
  std::size_t filled = 0;
  // Only the configured fields count, so values of other fields do not help. Two filled out of
  // three give "partial".
  for (const std::string& id : ids) filled += values.contains(id) && journal_value_has_data(values.at(id));
  if (filled == 0) return "empty";
  return filled == ids.size() ? "complete" : "partial";
}

QString JournalFeature::_trade_journal_summary_text(const Json& row) const {
  const auto text = [&](const char* key) {
    const std::string value = row.is_object() && row.contains(key) ? trim(to_text(row.at(key))) : "";
    return QString::fromStdString(value.empty() ? "-" : value);
  };
  QString profit = QStringLiteral("-");
  const std::optional<double> p =
      row.is_object() && row.contains("profit") ? to_number(row.at("profit")) : std::nullopt;
  // A profit that is missing, zero or not finite stays a dash. 12.5 becomes +12.50, and a negative
  // one brings its own sign.
  if (p && std::isfinite(*p) && *p != 0.0)
    profit = QString::fromStdString((*p > 0 ? "+" : "") + format_fixed(*p, 2));
  // In the zone the trade tables show, not the machine's.
  const std::string zone = _trade_display_time_zone_id(deps_.store);
  const auto time = [&](const char* key) {
    return QString::fromStdString(
        _format_trade_time_text(row.is_object() && row.contains(key) ? row.at(key) : Json(), zone));
  };
  // All six texts go in with one arg call, so a percent sign and digit inside a value are not
  // taken for a placeholder.
  return QStringLiteral("%1 %2 %3 | P/L %4 | %5 -> %6")
      .arg(text("symbol"), text("side"), text("volume"), profit, time("open_time"), time("close_time"));
}

Json JournalFeature::_find_trade_history_row_by_journal_key(const std::string& key) const {
  // The rows are searched in their order and the first with a matching id wins, whichever member
  // holds it. Null means none was found, which callers tell by is_object().
  for (const Json& row : _history_rows()) {
    if (!row.is_object()) continue;
    for (const char* member : {"id", "position_id", "position", "ticket", "deal_ticket"}) {
      if (row.contains(member) && normalize_trade_id(row.at(member)) == key) return row;
    }
  }
  return nullptr;
}

std::optional<QString> JournalFeature::_find_existing_trade_video(
    const std::vector<std::string>& candidates) {
  const QDir folder(_video_folder());
  if (!folder.exists()) return std::nullopt;
  std::set<std::string> wanted;
  for (const std::string& key : candidates) {
    // The keys are cleaned as for a file name and case folded, like the names below, so the two
    // can be compared directly.
    const std::string cleaned = case_fold(journal_video_file_key(Json(key)));
    if (!cleaned.empty()) wanted.insert(cleaned);
  }
  // The list is sorted by time with the newest first, so the newest finished video of the trade is
  // the one returned.
  const QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Time);
  for (const QFileInfo& info : files) {
    const std::string name = case_fold(info.fileName().toStdString());
    if (name.size() < 4 || name.substr(name.size() - 4) != ".mp4") continue;
    bool match = false;
    const std::size_t trade = name.rfind("trade_");
    if (trade != std::string::npos) {
      // The key is the text between the last "trade_" and the ending: "eurusd - trade_123.mp4"
      // gives 123. A name such as "trade_123.part.mp4" gives "123.part" and is refused for its
      // dot.
      const std::string key = name.substr(trade + 6, name.size() - 4 - trade - 6);
      match = key.find('.') == std::string::npos && wanted.count(key);
    }
    const std::size_t tickets = name.find("tickets_");
    if (!match && tickets != std::string::npos) {
      const std::size_t end = name.find(" - trade_", tickets);
      if (end != std::string::npos) {
        // A recording shared by several trades lists their keys: in "tickets_11-12 - trade_11.mp4"
        // the list is "11-12", so trade 12 finds the file as well although the name ends with 11.
        const std::string list = name.substr(tickets + 8, end - tickets - 8);
        std::size_t at = 0;
        while (!match && at <= list.size()) {
          const std::size_t dash = list.find('-', at);
          const std::string part = list.substr(at, dash == std::string::npos ? std::string::npos : dash - at);
          match = wanted.count(part) > 0;
          if (dash == std::string::npos) break;
          at = dash + 1;
        }
      }
    }
    // The file is opened only after its name matched. A match that is not finished is passed over,
    // and the search goes on with older files.
    if (match && is_journal_video_file_ready(info.absoluteFilePath())) return info.absoluteFilePath();
  }
  return std::nullopt;
}

QString JournalFeature::_trade_video_path_for_row(const Json& row) {
  const std::vector<std::string> candidates = _trade_video_candidate_keys_for_row(row);
  const Json entries = _journal_entries_current();
  for (const std::string& key : candidates) {
    if (!entries.contains(key)) continue;
    const QString path = QString::fromStdString(to_text(entries.at(key).value("video_path", Json(""))));
    // A stored path is only a hint: when its file is gone or unfinished, the search goes on to the
    // default names and then to the whole folder.
    if (!path.isEmpty() && is_journal_video_file_ready(path)) return path;
  }
  const Json folder(_video_folder().toStdString());
  for (const std::string& key : candidates) {
    const QString path = QString::fromStdString(default_trade_video_path(Json(key), folder));
    if (is_journal_video_file_ready(path)) return path;
  }
  const std::string journal_key = _trade_journal_key_for_row(row);
  if (const std::optional<QString> found = _find_existing_trade_video(candidates)) {
    // A file found by the folder scan is written into the entry, so the next lookup ends at the
    // first step. This makes a lookup able to save entries and move their revision.
    if (!journal_key.empty()) {
      Json updated = entries;
      Json entry = updated.contains(journal_key) ? updated.at(journal_key)
                                                 : make_journal_entry(Json(journal_key), Json::object());
      entry["video_path"] = found->toStdString();
      updated[journal_key] = entry;
      _save_journal_entries_current(updated);
    }
    return *found;
  }
  // The path where the video would be expected is returned even though no finished file is there,
  // so callers check readiness themselves.
  return QString::fromStdString(default_trade_video_path(Json(journal_key), folder));
}

bool JournalFeature::_trade_video_busy_for_row(const Json& row) const {
  if (!recorder_) return false;
  bool busy = false;
  // One busy key is enough, as the recording may run under another id of the same trade than the
  // journal key.
  for (const std::string& key : _trade_video_candidate_keys_for_row(row))
    busy = busy || recorder_->is_trade_busy(key);
  return busy;
}

TradeVideoStatus JournalFeature::_trade_video_status_for_row(const Json& row) {
  const QString path = _trade_video_path_for_row(row);
  if (is_journal_video_file_ready(path)) return {path, true, QStringLiteral("Open trade video")};
  // Busy is asked before existence: a file that is still being written may already exist and would
  // otherwise be reported as unfinished without the reason.
  if (_trade_video_busy_for_row(row))
    return {path, false, QStringLiteral("Trade video is still recording or finalizing")};
  if (QFileInfo::exists(path))
    return {path, false, QStringLiteral("Trade video file exists but is not a finalized playable MP4 yet")};
  return {path, false, QStringLiteral("Trade video file is not available yet")};
}

void JournalFeature::_open_trade_journal_video(const Json& row) {
  if (!enabled_ || !truthy(_journal_settings_current().value("record_video", Json(false)))) return;
  // The status is worked out again at the click, since the recording may have finished or the file
  // gone since the table was drawn.
  const TradeVideoStatus status = _trade_video_status_for_row(row);
  if (!status.ready) {
    deps_.dialogs.prompts().information(deps_.window, QStringLiteral("Trade Video"),
                                status.tooltip + QStringLiteral(".\n\nExpected path:\n") + status.path);
  } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(status.path))) {
    // The system found no program for the file.
    deps_.dialogs.prompts().warning(deps_.window, QStringLiteral("Trade Video"),
                            QStringLiteral("Could not open trade video: ") + status.path);
  }
}

QToolButton* JournalFeature::_make_trade_history_link_button(const QString& text, const QString& color,
                                                             const QString& tooltip,
                                                             std::function<void()> on_click, bool enabled) {
  // The button has no parent yet; the caller has to place it in a widget or delete it.
  auto* button = new QToolButton;
  button->setText(text);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setEnabled(enabled);
  button->setToolTip(tooltip);
  button->setFixedHeight(22);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setStyleSheet(
      QStringLiteral("QToolButton { background: transparent; border: none; padding: 0px 3px;"
                     " font-weight: 700; text-decoration: underline; color: %1; }"
                     "QToolButton:hover { background: rgba(255,255,255,18); border-radius: 4px; }"
                     "QToolButton:disabled { color: #7b8794; text-decoration: none; }")
          .arg(color.isEmpty() ? QStringLiteral("#FFD54A") : color));
  // The handler belongs to the button and goes with it, so whatever on_click refers to must last
  // as long as the button can be clicked. An empty on_click makes the click do nothing.
  QObject::connect(button, &QToolButton::clicked, button, [on_click = std::move(on_click)] {
    if (on_click) on_click();
  });
  return button;
}

}  // namespace vantrel
