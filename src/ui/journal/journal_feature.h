#pragma once
// The trade journal as the window meets it: journal settings and entries in
// memory (saved at once), the per-trade video recorder fed with the open
// positions and numbered by the persistent trade counter, the recording
// indicator and the recorder's events, the journal forced after a close,
// the journal settings dialog, and the Journal and Video links of the
// trade history table. With the journal feature off everything is inert.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

class QToolButton;
class QWidget;

namespace vantrel {

class CandleStore;
class DialogsInForce;
class LiveTradeLists;
class ThemeModeSource;
class TradeHistoryState;
class ReviewSnapshotSource;

inline constexpr int JOURNAL_VIDEO_RESYNC_DELAY_MS = 650;
inline constexpr int FORCED_JOURNAL_DRAIN_DELAY_MS = 900;
inline constexpr int FORCED_JOURNAL_RETRY_MS = 500;
inline constexpr int FORCED_JOURNAL_MODAL_RETRY_MS = 400;
inline constexpr int FORCED_JOURNAL_MAX_ATTEMPTS = 6;
inline constexpr qint64 JOURNAL_VIDEO_MIN_BYTES = 4096;
inline constexpr int JOURNAL_VIDEO_MAX_BOX_HEADERS = 512;

// A regular file of at least 4,096 bytes with both an "ftyp" and a "moov"
// box among its first 512 top-level boxes; false on any error. Any thread.
bool is_journal_video_file_ready(const QString& path);

// What the window asks of the per-trade screen recorder, which runs on a
// thread of its own behind it; its callbacks arrive on the GUI thread.
class JournalRecorderPort {
 public:
  virtual ~JournalRecorderPort() = default;
  virtual void sync_positions(const Json& positions_by_key, const Json& settings, QWidget* window) = 0;
  virtual std::set<std::string> active_trade_keys() const = 0;
  virtual bool is_trade_busy(const std::string& trade_key) const = 0;
  virtual void stop_all(bool tail) = 0;
  // The window is closing: let the recordings finish, then end the thread.
  virtual void shutdown() {}
};

struct JournalRecorderCallbacks {
  std::function<void(const std::string& trade_key, const QString& path)> recorded;
  std::function<void(const std::string& event, const Json& payload)> event;
};

struct JournalSettingsAnswer {
  Json settings;
  std::vector<std::string> deleted_field_ids;
};

// The recorder and the journal dialogs; each default reports "not available".
class ShellJournalDialogs {
 public:
  virtual ~ShellJournalDialogs() = default;
  // Whether the settings dialog and the review window are built; their
  // commands are disabled with the not-available tip until they are.
  virtual bool offers_settings() const { return false; }
  virtual bool offers_review() const { return false; }
  virtual Result<std::unique_ptr<JournalRecorderPort>> create_recorder(QWidget* parent,
                                                                       JournalRecorderCallbacks callbacks);
  // The saved entry, nothing when left unsaved. A required dialog is left only by saving.
  virtual Result<std::optional<Json>> trade_journal(QWidget* parent, const QString& theme,
                                                    const Json& settings, const Json& entry,
                                                    const std::string& trade_key, const QString& summary,
                                                    bool required);
  virtual Result<std::optional<JournalSettingsAnswer>> journal_settings(
      QWidget* parent, const QString& theme, const Json& settings,
      const std::function<bool(const std::string& field_id)>& field_has_data);
  // The review window, shown by itself.
  virtual Result<QWidget*> open_journal_review_window(const Json& snapshot, const Json& journals,
                                                      const Json& journal_settings);
  virtual void ingest_ward_haven_snapshot(QWidget* window, const Json& snapshot, const Json& journals,
                                          const Json& journal_settings);
};

struct TradeVideoStatus {
  QString path;
  bool ready = false;
  QString tooltip;
};

class JournalFeature : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    // Parent of the dialogs and the recorder, the window the recorder films.
    QWidget* window = nullptr;
    // The prompts in force, which tests replace.
    const DialogsInForce& dialogs;
    // The dialogs' theme.
    const ThemeModeSource& theme;
    // The lock's review snapshot, read when the review opens (null: none).
    const ReviewSnapshotSource* review = nullptr;
  };

  explicit JournalFeature(Dependencies deps, QObject* parent = nullptr);
  ~JournalFeature() override;

  // What the journal reads of the features built after it, each read when
  // needed: the open positions and the trade history's rows (none until
  // handed in).
  void set_live_lists(const LiveTradeLists& lists) { live_lists_ = &lists; }
  void set_trade_history(const TradeHistoryState& history) { history_ = &history; }

  // ---- state
  bool _journal_feature_enabled() const { return enabled_; }
  bool journal_review_enabled() const { return review_enabled_; }
  void set_feature_flags(bool journal, bool review);
  Json _journal_settings_current();
  Json _journal_entries_current();
  void _save_journal_entries_current(const Json& entries);
  // Grow with every save of the held entries or settings and every reload
  // of the settings, so a redraw sees a change without comparing them.
  long long entries_revision() const { return entries_revision_; }
  long long settings_revision() const { return settings_revision_; }

  // ---- recording
  JournalRecorderPort* _journal_video_recorder_current();
  void _sync_journal_video_recording_positions(const std::optional<Json>& positions = std::nullopt);
  void _sync_journal_video_recording_positions(const Json& positions);
  // The same for rows that are those synced last here under the token
  // `before` but for the members listed by row (row i's indices from
  // row_begin[i] to row_begin[i + 1], 0xffffffff for a row written whole):
  // only those are written. Null lists: a sync as ever. The rows are then
  // held under the token `after`.
  void _sync_journal_video_recording_positions_moved(const Json& positions, unsigned long long before,
                                                     unsigned long long after,
                                                     const std::vector<std::uint32_t>* row_begin,
                                                     const std::vector<std::uint32_t>* members);
  Json _journal_video_settings_for_recording(const Json& positions_by_key, const Json& settings,
                                             JournalRecorderPort* recorder);
  // What a trade filmed before left: its entry's files (the parts not yet
  // joined, then the video), oldest first, and the counter it was filmed under.
  struct SavedVideo {
    Json files = Json::array();
    long long counter = 0;
  };
  std::optional<SavedVideo> _saved_video_counter(const std::string& trade_key);
  void _update_journal_recording_indicator();
  void _on_journal_video_recorded(const std::string& trade_key, const QString& path);
  void _on_journal_video_event(const std::string& event, const Json& payload);
  // A "finished" event's counters and unjoined earlier parts, into the trades' entries.
  void _remember_filmed_trades(const std::vector<std::string>& keys, const Json& payload);
  const std::set<std::string>& recording_keys() const { return recording_keys_; }
  const std::map<std::string, long long>& counter_assignments() const { return counter_assignments_; }
  void stop_recorder();

  // ---- forced journal after a close
  bool _forced_journal_after_close_enabled();
  void _queue_forced_journal_after_close(const Json& closed_tickets, const Json& rows_before = nullptr,
                                         const std::string& account_key = {});
  void _drain_forced_journal_queue();
  std::size_t forced_journal_pending() const { return pending_.size(); }

  // ---- dialogs and windows
  void _open_journal_settings();
  void _open_journal_review();
  // A newer lock snapshot for an open review window, with the current journal data.
  void ingest_review_snapshot(const Json& snapshot);
  bool _open_trade_journal_dialog(const Json& row = nullptr, const std::string& trade_key = {},
                                  bool required = false);

  // ---- history table links
  std::string _trade_journal_key_for_row(const Json& row) const;
  std::vector<std::string> _trade_video_candidate_keys_for_row(const Json& row) const;
  Json _trade_journal_entry_for_key(const std::string& key);
  std::string _trade_journal_completion_state(const std::string& key);
  QString _trade_journal_summary_text(const Json& row) const;
  Json _find_trade_history_row_by_journal_key(const std::string& key) const;
  QString _trade_video_path_for_row(const Json& row);
  std::optional<QString> _find_existing_trade_video(const std::vector<std::string>& candidates);
  bool _trade_video_file_ready(const QString& path) const { return is_journal_video_file_ready(path); }
  bool _trade_video_busy_for_row(const Json& row) const;
  TradeVideoStatus _trade_video_status_for_row(const Json& row);
  // The configured folder of the journal videos ("jvideos" by default).
  QString video_folder() { return _video_folder(); }
  void _open_trade_journal_video(const Json& row);
  QToolButton* _make_trade_history_link_button(const QString& text, const QString& color,
                                               const QString& tooltip, std::function<void()> on_click,
                                               bool enabled = true);

  void set_dialogs(std::shared_ptr<ShellJournalDialogs> dialogs);
  ShellJournalDialogs& dialogs() const { return *dialogs_; }

 signals:
  void status_message(const QString& text, int timeout_ms);
  // The dialogs in force changed: their commands' availability follows.
  void dialogs_changed();
  // The recording dot: shown while any trade records, with its tooltip.
  void recording_indicator_changed(bool visible, const QString& tooltip);
  // The trade history shows journal state: redrawn at once, refreshed, or
  // fetched again after the delay (a close, whose deal arrives later).
  void history_redraw_requested();
  void history_refresh_requested();
  void history_fetch_requested(const QString& reason, int delay_ms);

 private:
  struct ForcedItem {
    std::string key;
    Json fallback_row;
    std::string account_key;
    int attempts = 0;
  };
  QString _video_folder();
  Json _history_rows() const;
  Json _live_positions() const;
  QString _theme() const;

  Dependencies deps_;
  const LiveTradeLists* live_lists_ = nullptr;
  const TradeHistoryState* history_ = nullptr;
  std::shared_ptr<ShellJournalDialogs> dialogs_;
  bool enabled_ = false;
  bool review_enabled_ = false;
  Json settings_;
  std::optional<Json> entries_;
  long long entries_revision_ = 0;
  long long settings_revision_ = 0;
  std::unique_ptr<JournalRecorderPort> recorder_;
  std::set<std::string> recording_keys_;
  std::map<std::string, long long> counter_assignments_;
  // Trades that have again the counter their saved video was filmed under, and its files.
  std::map<std::string, Json> resumed_files_;
  // The mapping the last sync handed over, and each position's key in the
  // order given (empty for one left out): a poll whose trades come as
  // before writes only the rows that moved into it.
  Json synced_by_key_ = Json::object();
  std::vector<std::string> synced_keys_;
  bool synced_keys_unique_ = false;
  // Each synced position's ticket when it gave the position's key, else null.
  std::vector<Json> synced_tickets_;
  // The token of the rows synced last, when a caller named them.
  std::optional<unsigned long long> synced_token_;
  bool sync_positions_now(const Json& positions);
  bool take_moved_members(const Json& positions, const std::vector<std::uint32_t>& row_begin,
                          const std::vector<std::uint32_t>& members);
  std::vector<ForcedItem> pending_;
  std::set<std::string> prompted_;
  bool forced_dialog_active_ = false;
  QPointer<QWidget> review_window_;
};

}  // namespace vantrel
