#pragma once
// The user's archives: settings archives (".vtlsettings": portable
// preferences, twelve workspace tables and the settings files, restored
// into this or another installation) and trade-history archives
// (".vtlhistory": closed trades, their journal entries and a CSV report,
// with the trades' videos moved beside them). Both are deflated ZIP files
// holding a JSON manifest and a checksummed JSON payload, always written
// under a temporary name and renamed.
//
// The archive operations raise ArchiveError, whose message is shown to the
// user unchanged; no other exception leaves them. Callers on the Qt side use
// the try_ forms, which answer a Result instead.
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class Clock;

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* SETTINGS_EXTENSION = ".vtlsettings";
inline constexpr const char* SETTINGS_ARCHIVE_MAGIC = "vantrel-user-settings";
inline constexpr int SETTINGS_SCHEMA_VERSION = 1;
inline constexpr qint64 MAX_SETTINGS_PAYLOAD_BYTES = 134'217'728;
inline constexpr qint64 MAX_ARCHIVE_MANIFEST_BYTES = 1'048'576;
inline constexpr const char* ARCHIVE_MANIFEST_MEMBER = "manifest.json";
inline constexpr const char* ARCHIVE_PAYLOAD_MEMBER = "data/payload.json";
// In the data folder.
inline constexpr std::array<std::string_view, 3> SETTINGS_ARCHIVE_FILES = {
    "settings.json", "diagnosis_settings.json", "watchlist.json"};
// In the order they are dumped.
inline constexpr std::array<std::string_view, 12> SETTINGS_ARCHIVE_TABLES = {
    "plans",
    "plan_charts",
    "tool_templates",
    "tool_last_settings",
    "tool_last_templates",
    "charts",
    "drawings",
    "price_alerts",
    "kv_store",
    "remote_account_symbol_mappings",
    "broker_account_symbol_mappings",
    "local_meta_account_symbol_mappings"};

inline constexpr const char* HISTORY_EXTENSION = ".vtlhistory";
inline constexpr const char* HISTORY_ARCHIVE_MAGIC = "vantrel-trade-history";
inline constexpr int HISTORY_SCHEMA_VERSION = 1;
inline constexpr const char* HISTORY_REPORT_MEMBER = "reports/trades.csv";

struct SettingsExportResult {
  QString path;
  int app_state_count = 0;
  int table_row_count = 0;
  int file_count = 0;
};

struct SettingsImportResult {
  QString path;
  QString backup_path;
  int app_state_count = 0;
  int table_row_count = 0;
  int file_count = 0;
};

struct HistoryExportResult {
  QString folder;
  QString archive_path;
  int trade_count = 0;
  int journal_count = 0;
  int videos_moved = 0;
  int videos_missing = 0;
  // Journal key and the absolute path of its archived video.
  std::map<std::string, QString> video_path_updates;
  std::vector<std::string> warnings;
};

// (done, total, label); the caller may pump events from it.
using ArchiveProgress = std::function<void(int done, int total, const std::string& label)>;

// ---- settings archives

// The clock gives the manifest time and the safety copy's stamp; the
// process clock when null.
SettingsExportResult export_user_settings(const QString& db_file, const QString& data_dir,
                                          const QString& output_path, std::string_view app_version = {},
                                          const Clock* clock = nullptr);
SettingsImportResult import_user_settings(const QString& db_file, const QString& data_dir,
                                          const QString& archive_path, const Clock* clock = nullptr);

// ---- trade-history archives

// rows: records of field name and value; "_journal_key" and "_video_path"
// steer the export and are never written. journal_entries maps journal keys
// to entries and journal_settings is the settings record; either may be
// null. The sources of archived videos are removed only after the archive
// is complete, so a failure leaves every journal entry's video where it was.
HistoryExportResult export_trade_history(const QString& destination, const Json& rows,
                                         const Json& journal_entries = nullptr,
                                         const Json& journal_settings = nullptr,
                                         std::string_view account_key = {}, std::string_view range_text = {},
                                         std::string_view app_version = {},
                                         const ArchiveProgress& progress = {}, const Clock* clock = nullptr);

// ---- the same, answering a Result whose error is the message to show

Result<SettingsExportResult> try_export_user_settings(const QString& db_file, const QString& data_dir,
                                                      const QString& output_path,
                                                      std::string_view app_version = {});
Result<SettingsImportResult> try_import_user_settings(const QString& db_file, const QString& data_dir,
                                                      const QString& archive_path);
Result<HistoryExportResult> try_export_trade_history(const QString& destination, const Json& rows,
                                                     const Json& journal_entries = nullptr,
                                                     const Json& journal_settings = nullptr,
                                                     std::string_view account_key = {},
                                                     std::string_view range_text = {},
                                                     std::string_view app_version = {},
                                                     const ArchiveProgress& progress = {});

// ---- the building blocks both archives share

// Whether an app-state key may leave the machine (and be replaced by a
// restore): credentials, tokens, sessions and caches may not.
bool _is_exportable_app_state_key(std::string_view key);

struct ArchiveMember {
  std::string name;
  std::string data;
};

// Writes the members (deflated, level 6, in order) into a temporary file
// beside target and renames it over target. Nothing is left behind on failure.
void _atomic_zip_write(const QString& target, const std::vector<ArchiveMember>& members);

struct ValidatedArchive {
  Json manifest;
  Json payload;
};

// Opens and checks an archive: safe member names, the manifest (at most
// 1 MiB), magic, schema version, the payload (at most payload_limit bytes,
// declared and inflated) and its digest.
ValidatedArchive _read_validated_payload(const QString& path, std::string_view magic, int schema_version,
                                         qint64 payload_limit);

// A member name that could leave the folder it is extracted into.
bool _is_unsafe_member_name(std::string_view name);

// Sorted keys, two-space indentation, UTF-8 with non-ASCII kept.
std::string _archive_json(const Json& value);
std::string _sha256_hex(std::string_view bytes);
// "2026-03-01T06:00:05Z" and the local "20260301_093005".
std::string _archive_utc_text(qint64 epoch_ms);
std::string _archive_stamp(qint64 epoch_ms);

std::string _clean_file_component(const Json& value, std::string_view fallback);

}  // namespace vantrel
