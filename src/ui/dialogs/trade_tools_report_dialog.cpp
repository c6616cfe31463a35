#include "ui/dialogs/trade_tools_report_dialog.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/config.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "ui/common/shell_dialogs.h"

namespace vantrel {

namespace trade_tools_report_dialog_cpp {

constexpr const char* TITLE = "trade-tools-report";

bool has_json_form(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_binary()) return false;
  if (value.is_object() || value.is_array()) {
    for (const Json& item : value)
      if (!has_json_form(item)) return false;
  }
  return true;
}

QString text_of_value(const Json& value) {
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return QStringLiteral("nan");
    return number > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  }
  return QString::fromStdString(dump_compact(value));
}

// Text as stored may hold bytes that are not UTF-8; JSON text must be.
std::string valid_utf8(const std::string& bytes) {
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.remove(QChar::ReplacementCharacter);
  return text.toStdString();
}

Json json_of(const sqlite::Value& value) {
  const auto& v = value.variant();
  if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
  if (const auto* whole = std::get_if<std::int64_t>(&v)) return *whole;
  if (const auto* real = std::get_if<double>(&v))
    return std::isfinite(*real) ? Json(*real) : Json(text_of_value(Json(*real)).toStdString());
  if (const auto* text = std::get_if<std::string>(&v)) return valid_utf8(*text);
  // A blob has no JSON form: its bytes as text.
  const auto& blob = std::get<sqlite::Blob>(v);
  return valid_utf8(std::string(blob.begin(), blob.end()));
}

Json app_section() {
  const QString platform = QSysInfo::prettyProductName() + QStringLiteral(" ") + QSysInfo::kernelType() +
                           QStringLiteral(" ") + QSysInfo::kernelVersion() + QStringLiteral(" ") +
                           QSysInfo::currentCpuArchitecture();
  return Json{{"version", config::app_version().toStdString()},
              {"qt", qVersion()},
              {"platform", platform.toStdString()}};
}

struct Member {
  const char* name;
  std::vector<const char*> tables;
  const char* sql;
};

// Each member is collected only when all its tables exist, in this order.
const std::vector<Member>& members() {
  static const std::vector<Member> list = {
      {"demo_account_state",
       {"demo_account_state"},
       "SELECT account_no, balance, base_balance, leverage, currency, updated_at FROM demo_account_state "
       "ORDER BY account_no ASC"},
      {"duplicate_exit_groups",
       {"demo_deals"},
       "SELECT account_no, position_id, entry, reason, COUNT(*) AS cnt, ROUND(SUM(profit), 6) AS profit_sum, "
       "GROUP_CONCAT(ticket, ',') AS tickets, GROUP_CONCAT(volume, ',') AS volumes, "
       "GROUP_CONCAT(price, ',') AS prices "
       "FROM (SELECT * FROM demo_deals WHERE entry = 1 ORDER BY ticket ASC) "
       "GROUP BY account_no, position_id, reason HAVING COUNT(*) > 1 "
       "ORDER BY cnt DESC, position_id DESC LIMIT 50"},
      {"duplicate_sl_exit_groups",
       {"demo_deals"},
       "SELECT account_no, position_id, COUNT(*) AS cnt, ROUND(SUM(profit), 6) AS profit_sum, "
       "GROUP_CONCAT(ticket, ',') AS tickets, GROUP_CONCAT(volume, ',') AS volumes, "
       "GROUP_CONCAT(price, ',') AS prices "
       "FROM (SELECT * FROM demo_deals WHERE entry = 1 AND reason = 4 ORDER BY ticket ASC) "
       "GROUP BY account_no, position_id HAVING COUNT(*) > 1 "
       "ORDER BY cnt DESC, position_id DESC LIMIT 50"},
      {"last_demo_deals", {"demo_deals"}, "SELECT * FROM demo_deals ORDER BY ticket DESC LIMIT 120"},
      {"closed_position_exit_mismatches",
       {"demo_positions", "demo_deals"},
       "SELECT p.account_no AS account_no, p.ticket AS ticket, p.symbol AS symbol, p.type AS type, "
       "p.volume AS position_volume, p.initial_volume AS initial_volume, p.price_open AS price_open, "
       "p.sl AS sl, p.tp AS tp, p.close_price AS close_price, p.close_reason AS close_reason, "
       "COUNT(d.ticket) AS exit_count, ROUND(COALESCE(SUM(d.volume), 0), 8) AS exit_volume_sum, "
       "ROUND(COALESCE(SUM(d.profit), 0), 6) AS exit_profit_sum, "
       "COALESCE(GROUP_CONCAT(d.ticket, ','), '') AS exit_deals "
       "FROM demo_positions p LEFT JOIN "
       "(SELECT * FROM demo_deals WHERE entry = 1 ORDER BY ticket ASC) d "
       "ON d.account_no = p.account_no AND d.position_id = p.ticket "
       "WHERE p.closed = 1 GROUP BY p.account_no, p.ticket "
       "HAVING COUNT(d.ticket) = 0 OR ABS(ROUND(COALESCE(SUM(d.volume), 0), 8) - "
       "(CASE WHEN COALESCE(NULLIF(p.initial_volume, ''), 0) = 0 THEN p.volume ELSE p.initial_volume END)) "
       "> 0.0000001 "
       "ORDER BY p.ticket DESC LIMIT 80"},
      {"last_demo_positions", {"demo_positions"}, "SELECT * FROM demo_positions ORDER BY ticket DESC LIMIT 100"},
      {"balance_reconciliation",
       {"demo_account_state", "demo_deals"},
       "SELECT s.account_no AS account_no, s.base_balance AS base_balance, s.balance AS balance, "
       "ROUND(COALESCE(r.realized, 0), 6) AS realized, "
       "ROUND(s.base_balance + COALESCE(r.realized, 0), 6) AS expected, "
       "ROUND(s.balance - (s.base_balance + COALESCE(r.realized, 0)), 6) AS delta, "
       "COALESCE(r.cnt, 0) AS exit_deal_count "
       "FROM demo_account_state s LEFT JOIN "
       "(SELECT account_no, SUM(profit + swap + commission) AS realized, COUNT(*) AS cnt "
       "FROM demo_deals WHERE entry = 1 GROUP BY account_no) r ON r.account_no = s.account_no "
       "ORDER BY ABS(s.balance - (s.base_balance + COALESCE(r.realized, 0))) DESC"},
      {"last_demo_position_events",
       {"demo_position_events"},
       "SELECT * FROM demo_position_events ORDER BY id DESC LIMIT 120"},
      {"last_demo_pending_orders",
       {"demo_pending_orders"},
       "SELECT * FROM demo_pending_orders ORDER BY ticket DESC LIMIT 80"},
      {"chart_symbol_metadata",
       {"chart_symbol_metadata"},
       "SELECT * FROM chart_symbol_metadata ORDER BY symbol ASC LIMIT 500"},
  };
  return list;
}

QStringList log_files() {
  const QString diag = config::diag_dir();
  return {QDir::current().absoluteFilePath(QStringLiteral("trade_level_debug.log")),
          QDir(diag).filePath(QStringLiteral("startup_recovery.log")),
          QDir(diag).filePath(QStringLiteral("startup_local_meta.jsonl")),
          QDir(diag).filePath(QStringLiteral("local_meta_timeline.jsonl")),
          QDir(diag).filePath(QStringLiteral("last_error.log"))};
}

}  // namespace trade_tools_report_dialog_cpp

// ---- helpers

Json _json_safe(const Json& value) {
  using namespace trade_tools_report_dialog_cpp;
  return has_json_form(value) ? value : Json(text_of_value(value).toStdString());
}

bool _table_exists(sqlite::Database& db, const std::string& table) {
  try {
    return db.query_value("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).has_value();
  } catch (const std::exception& error) {
    // The report then leaves the table out; the log says why.
    result_detail::log_captured("trade tools report: table " + table, error.what());
    return false;
  }
}

Json _query_rows(sqlite::Database& db, const std::string& sql) { return _query_rows(db, sql, {}); }

Json _query_rows(sqlite::Database& db, const std::string& sql, const std::vector<sqlite::Value>& params) {
  using namespace trade_tools_report_dialog_cpp;
  Json rows = Json::array();
  try {
    sqlite::Statement statement = db.prepare(sql);
    statement.bind_all(params);
    while (statement.step()) {
      Json row = Json::object();
      for (int col = 0; col < statement.column_count(); ++col)
        row[statement.column_name(col)] = json_of(statement.column_value(col));
      rows.push_back(std::move(row));
    }
  } catch (const std::exception& error) {
    // The rows read before the failure say nothing on their own.
    QString text = QString::fromStdString(sql);
    return Json::array({Json{{"_query_error", std::string(error.what())},
                             {"_sql", text.left(TRADE_REPORT_SQL_TEXT_CHARS).toStdString()}}});
  }
  return rows;
}

QString _read_text_tail(const QString& path, int max_chars) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile() || max_chars <= 0) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most four bytes a character: the tail alone is read, however long the log.
  const qint64 want = static_cast<qint64>(max_chars) * 4;
  const qint64 size = file.size();
  const qint64 start = size > want ? size - want : 0;
  if (start > 0 && !file.seek(start)) return {};
  QByteArray bytes = file.readAll();
  if (start > 0) {
    // A character cut by the seek would decode as garbage.
    qsizetype skip = 0;
    while (skip < bytes.size() && skip < 3 && (static_cast<unsigned char>(bytes.at(skip)) & 0xC0) == 0x80) ++skip;
    bytes.remove(0, skip);
  }
  QString text = QString::fromUtf8(bytes);
  text.remove(QChar::ReplacementCharacter);
  const QList<uint> points = text.toUcs4();
  if (points.size() <= max_chars) return text;
  const QList<uint> tail = points.mid(points.size() - max_chars);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size());
}

QString _trade_report_account_label(const Json& context) {
  if (!context.is_object()) return {};
  const auto account = context.find("selected_trade_account");
  if (account == context.end() || !account->is_object()) return {};
  const auto text_field = [&](const char* key) -> QString {
    const auto it = account->find(key);
    if (it == account->end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>()).trimmed();
    return QString::fromStdString(dump_compact(*it)).trimmed();
  };
  QString label = text_field("account_no");
  if (label.isEmpty()) label = text_field("key");
  QString out;
  int count = 0;
  for (const uint point : label.toUcs4()) {
    if (count >= 40) break;
    const bool kept = QChar::isLetterOrNumber(static_cast<char32_t>(point)) || point == '-' || point == '_';
    if (kept)
      out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
    else
      out += QLatin1Char('_');
    ++count;
  }
  return out;
}

// ---- the worker

TradeToolsReportThread::TradeToolsReportThread(const QString& db_path, const Json& context)
    : db_path_(db_path), context_(context) {
  setObjectName(QStringLiteral("_TradeToolsReportThread"));
}

Json TradeToolsReportThread::_collect_report(const QString& db_path, const Json& context, std::time_t now) {
  using namespace trade_tools_report_dialog_cpp;
  Json report = Json::object();
  report["kind"] = TITLE;
  report["generated_at"] = static_cast<long long>(now);
  report["app"] = app_section();
  report["context"] = _json_safe(context);
  const QFileInfo file(db_path);
  const bool exists = !db_path.isEmpty() && file.exists() && file.isFile();
  report["db"] = Json{{"path", db_path.toStdString()}, {"exists", exists}};
  if (!exists) return report;

  {
    // Opening or listing failing fails the run; a query failing does not.
    sqlite::Database db(db_path, sqlite::Database::read_only_flags(), TRADE_REPORT_BUSY_TIMEOUT_MS);
    Json tables = Json::array();
    sqlite::Statement list = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name ASC");
    while (list.step()) tables.push_back(valid_utf8(list.column_text(0)));
    report["db"]["tables"] = tables;
    const auto has = [&](const char* table) {
      for (const Json& name : tables)
        if (name == table) return true;
      return false;
    };
    for (const Member& member : members()) {
      bool present = true;
      for (const char* table : member.tables) present = present && has(table);
      if (present) report[member.name] = _query_rows(db, member.sql);
    }
  }  // closed here whether or not a step failed: the destructor runs on a throw too

  Json tails = Json::object();
  for (const QString& path : log_files()) {
    const QString tail = _read_text_tail(path);
    if (!tail.isEmpty()) tails[path.toStdString()] = tail.toStdString();
  }
  if (!tails.empty()) report["log_tails"] = std::move(tails);
  return report;
}

QString TradeToolsReportThread::_write_report_file(Json& report, const QString& folder, std::time_t now) {
  if (!QDir().mkpath(folder)) throw std::runtime_error("Cannot create the report folder: " + folder.toStdString());
  const Json context = report.is_object() && report.contains("context") ? report.at("context") : Json();
  const QString label = _trade_report_account_label(context);
  QString name = QStringLiteral("trade-tools-report_") +
                 QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now)).toString(QStringLiteral("yyyyMMdd_HHmmss"));
  if (!label.isEmpty()) name += QLatin1Char('_') + label;
  name += QStringLiteral(".json");
  const QString path = QDir(folder).absoluteFilePath(name);
  report["report_file"] = Json{{"path", path.toStdString()},
                               {"created_at", static_cast<long long>(now)},
                               {"note", "This file was generated locally. It was not sent automatically."}};
  const std::string text = dump_pretty(report, 2);
  // Written whole or not at all; a report of the same name is replaced.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !out.commit())
    throw std::runtime_error("Cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
  return path;
}

void TradeToolsReportThread::run() {
  try {
    Q_EMIT progress(8, QStringLiteral("Collecting trade diagnostics..."));
    Json report = _collect_report(db_path_, context_, QDateTime::currentSecsSinceEpoch());
    Q_EMIT progress(78, QStringLiteral("Writing report file..."));
    const QString folder = QDir(config::data_dir()).filePath(QString::fromLatin1(TRADE_REPORT_DIR));
    const QString path = _write_report_file(report, folder, QDateTime::currentSecsSinceEpoch());
    Q_EMIT progress(100, QStringLiteral("Done"));
    Q_EMIT ok(path);
  } catch (const std::exception& error) {
    Q_EMIT failed(QString::fromUtf8(error.what()));
  } catch (...) {
    Q_EMIT failed(QString());
  }
}

// ---- the dialog

TradeToolsReportDialog::TradeToolsReportDialog(const QString& db_path, const Json& context, ShellPrompts* prompts,
                                               QWidget* parent)
    : QDialog(parent), db_path_(db_path), context_(context), prompts_(prompts) {
  setWindowTitle(QString::fromLatin1(trade_tools_report_dialog_cpp::TITLE));
  setWindowModality(Qt::WindowModal);
  resize(420, 170);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 14, 14, 14);
  root->setSpacing(10);
  label_ = new QLabel(QStringLiteral("Create a local trading diagnostics file. Nothing is sent automatically."), this);
  label_->setWordWrap(true);
  root->addWidget(label_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  root->addWidget(bar_);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);
  collect_ = new QPushButton(QStringLiteral("Collect Trade Bugs"), this);
  collect_->setDefault(true);
  row->addWidget(cancel_);
  row->addWidget(collect_);
  root->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(collect_, &QPushButton::clicked, this, [this] { _on_collect(); });
}

TradeToolsReportDialog::~TradeToolsReportDialog() {
  // A worker outliving its dialog would emit into freed memory.
  if (worker_) {
    worker_->disconnect(this);
    worker_->wait();
  }
}

ShellPrompts& TradeToolsReportDialog::_prompts() {
  static ShellPrompts qt_boxes;
  return prompts_ ? *prompts_ : qt_boxes;
}

void TradeToolsReportDialog::reject() {
  if (worker_ && worker_->isRunning()) return;
  QDialog::reject();
}

void TradeToolsReportDialog::_set_buttons_enabled(bool enabled) {
  cancel_->setEnabled(enabled);
  collect_->setEnabled(enabled);
}

void TradeToolsReportDialog::_on_collect() {
  if (worker_) return;
  _set_buttons_enabled(false);
  bar_->setValue(3);
  label_->setText(QStringLiteral("Starting..."));
  worker_ = new TradeToolsReportThread(db_path_, context_);
  ++workers_started_;
  TradeToolsReportThread* worker = worker_;
  connect(worker, &TradeToolsReportThread::progress, this, &TradeToolsReportDialog::_on_progress);
  connect(worker, &TradeToolsReportThread::ok, this, &TradeToolsReportDialog::_on_ok);
  connect(worker, &TradeToolsReportThread::failed, this, &TradeToolsReportDialog::_on_failed);
  // A forgotten worker frees itself once it has ended.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void TradeToolsReportDialog::_on_progress(int percent, const QString& text) {
  bar_->setValue(std::clamp(percent, 0, 100));
  if (!text.isEmpty()) label_->setText(text);
}

void TradeToolsReportDialog::_on_ok(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // The signal came before the run ended: the dialog waits for it.
  if (worker_) {
    worker_->wait();
    worker_ = nullptr;
  }
  (void)QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
  _prompts().information(this, QString::fromLatin1(trade_tools_report_dialog_cpp::TITLE),
                         QStringLiteral("Report file created.\n\n") + absolute +
                             QStringLiteral("\n\nSend this file to support."));
  accept();
}

void TradeToolsReportDialog::_on_failed(const QString& error) {
  if (worker_) {
    worker_->wait();
    worker_ = nullptr;
  }
  _set_buttons_enabled(true);
  label_->setText(QStringLiteral("Failed."));
  _prompts().warning(this, QString::fromLatin1(trade_tools_report_dialog_cpp::TITLE),
                     error.isEmpty() ? QStringLiteral("Report failed.") : error);
}

}  // namespace vantrel
