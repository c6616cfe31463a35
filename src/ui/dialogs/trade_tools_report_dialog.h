#pragma once
// The "trade-tools-report" window: a local diagnostics file for support,
// made of the demo broker's tables, the stored symbol metadata, the
// window's trading snapshot and a few log tails. Nothing is sent anywhere.
// The collection runs on a thread of its own over a read-only connection
// of its own, never through the store (and never under the store's lock).
#include <QDialog>
#include <QString>
#include <QThread>

#include <ctime>
#include <string>
#include <vector>

#include "core/json.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel {

class ShellPrompts;

namespace sqlite {
class Database;
class Value;
}  // namespace sqlite

inline constexpr const char* TRADE_REPORT_DIR = "trade_tools_reports";
inline constexpr int TRADE_REPORT_BUSY_TIMEOUT_MS = 10000;
inline constexpr int TRADE_REPORT_LOG_TAIL_CHARS = 6000;
inline constexpr int TRADE_REPORT_SQL_TEXT_CHARS = 240;

// The value itself when it can be written as JSON, else its text.
Json _json_safe(const Json& value);
// Whether the schema lists a table of that name; false on any error.
bool _table_exists(sqlite::Database& db, const std::string& table);
// One object per row keyed by column name; a failed statement gives the one
// object {"_query_error", "_sql"}. Two overloads rather than a default
// argument, so this header needs no complete sqlite::Value.
Json _query_rows(sqlite::Database& db, const std::string& sql);
Json _query_rows(sqlite::Database& db, const std::string& sql, const std::vector<sqlite::Value>& params);
// The last characters of a UTF-8 text file (undecodable bytes dropped);
// empty when it is missing, not a regular file or unreadable.
QString _read_text_tail(const QString& path, int max_chars = TRADE_REPORT_LOG_TAIL_CHARS);
// The account part of the file name: the selected account's number, else
// its key; anything but letters, digits, "-" and "_" becomes "_"; 40 at most.
QString _trade_report_account_label(const Json& context);

// The worker: progress, then ok with the file's path or failed with why.
class TradeToolsReportThread : public QThread {
  Q_OBJECT
 public:
  TradeToolsReportThread(const QString& db_path, const Json& context);

  // The whole report but its file; throws on a database that cannot be
  // opened or listed. `now` is Unix seconds.
  static Json _collect_report(const QString& db_path, const Json& context, std::time_t now);
  // Adds `report_file` and writes the report into `folder` (made when
  // missing); the file's path. Throws when it cannot be written.
  static QString _write_report_file(Json& report, const QString& folder, std::time_t now);

 Q_SIGNALS:
  void progress(int percent, const QString& text);
  void ok(const QString& path);
  void failed(const QString& error);

 protected:
  void run() override;

 private:
  const QString db_path_;
  const Json context_;  // copied when the worker is made, only read after
};

class TradeToolsReportDialog : public QDialog {
  Q_OBJECT
 public:
  // `prompts` answers the boxes (Qt's own when none).
  TradeToolsReportDialog(const QString& db_path, const Json& context, ShellPrompts* prompts = nullptr,
                         QWidget* parent = nullptr);
  ~TradeToolsReportDialog() override;

  // Refused while the worker runs: Escape and the close button end nothing.
  void reject() override;

  QPushButton* collect_button() const { return collect_; }
  QPushButton* cancel_button() const { return cancel_; }
  QLabel* status_label() const { return label_; }
  QProgressBar* progress_bar() const { return bar_; }
  TradeToolsReportThread* worker() const { return worker_; }
  int workers_started() const { return workers_started_; }

 private:
  void _on_collect();
  void _on_progress(int percent, const QString& text);
  void _on_ok(const QString& path);
  void _on_failed(const QString& error);
  void _set_buttons_enabled(bool enabled);
  ShellPrompts& _prompts();

  const QString db_path_;
  const Json context_;
  ShellPrompts* prompts_ = nullptr;
  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* collect_ = nullptr;
  TradeToolsReportThread* worker_ = nullptr;
  int workers_started_ = 0;
};

}  // namespace vantrel
