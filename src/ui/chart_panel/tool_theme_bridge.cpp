/*
 * Keeps drawing-tool templates, last-used settings and the remembered template id in SQLite, and
 * answers in JSON text. Tool and mode texts are first reduced to one stored spelling, so reads and
 * writes meet on the same key. The changing operations check their input, then run their SQL
 * through write(), which turns an exception into a failure reply; the readers do their own
 * catching and fall back to an empty value or a Failure. All of them share the one connection in
 * db_, which the constructor leaves null when opening fails, so each operation tests it before
 * use.
 */
#include "ui/chart_panel/tool_theme_bridge.h"

#include <QDir>
#include <QFileInfo>

#include <QtGlobal>
#include "core/attempt.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/schema.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace tool_theme_bridge_cpp {

// Trims and lower-cases the tool name, so " TrendLine " and "trendline" address the same rows. The
// SQL compares this form, so a query that skipped it would miss stored rows.
std::string tool_of(const QString& tool) {
  return to_lower(trim(to_std(tool)));
}

// Folds the theme into two keys: " Light " gives "light", while "", "sepia" and other texts give
// "dark". No row is written here under a third mode.
std::string mode_of(const QString& mode) {
  return to_lower(trim(to_std(mode))) == "light" ? "light" : "dark";
}

QString reply(const Json& value) {
  return to_qstring(dump_spaced(value));
}

// Without a code the reply holds only ok=false; deleteTemplate and clearLastSettings answer a
// database failure that way.
QString failure(const char* code = nullptr) {
  Json r{{"ok", false}};
  if (code) r["error"] = code;
  return reply(r);
}

// Starts from ok=true and copies the members of extra over it, so {"id": 7} yields a reply with
// both ok and id. A member named "ok" in extra would replace the flag.
QString ok(Json extra = Json::object()) {
  Json r{{"ok", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return reply(r);
}

// Settings are stored as given once they read as JSON; empty text counts as
// an empty object.
bool settings_readable(const std::string& text) {
  // An object is not demanded here: "[1]" passes and is stored, and settings_object later reads it
  // back as {}.
  return trim(text).empty() || parse_json(text).has_value();
}

// Gives readers an object whatever the column holds: empty text, broken JSON and JSON of another
// kind such as a list all become {}.
Json settings_object(const std::string& text) {
  std::optional<Json> parsed = parse_json(text);
  return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

void warn(const std::string& text) {
  qWarning("%s", text.c_str());
}

// The callers treat a missing number differently: deleteTemplate and updateTemplate refuse it,
// while setLastTemplateId takes it as 0.
std::optional<long long> whole_id(const Json& value) {
  return to_whole_int(value);
}

}  // namespace tool_theme_bridge_cpp

// Works in two guarded stages, opening and then creating tables, so a database exception is logged
// and does not leave the constructor. A failure in the first stage leaves db_ null; a failure in
// the second keeps the connection, and later statements report their own errors.
ToolThemeBridge::ToolThemeBridge(const QString& db_path, QObject* parent) : QObject(parent) {
  auto opened = attempt([&] {
    const QString folder = QFileInfo(db_path).absolutePath();
    // SQLite creates a missing database file but not a missing folder, so the folder has to exist
    // before the open.
    if (!folder.isEmpty()) QDir().mkpath(folder);
    auto db = std::make_unique<sqlite::Database>(db_path, sqlite::Database::default_flags(), 5000);
    (void)db->pragma("journal_mode=WAL");
    (void)db->pragma("synchronous=NORMAL");
    (void)db->pragma("foreign_keys=ON");
    return db;
  });
  if (!opened) {
    tool_theme_bridge_cpp::warn("tool templates: cannot open the database: " + opened.error);
    return;
  }
  db_ = std::move(opened.data);
  const auto created = attempt([&] {
    // One transaction covers the whole schema step, and the commit comes only after the creation
    // call has returned.
    sqlite::Transaction tx(*db_);
    store_schema::create_tool_templates(*db_);
    tx.commit();
  });
  if (!created) tool_theme_bridge_cpp::warn("tool templates: cannot create the tables: " + created.error);
}

// Defined here, where sqlite::Database is a complete type; the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
ToolThemeBridge::~ToolThemeBridge() = default;

// Common path of the changing operations: f gets the open database and returns the finished reply.
// A null db_ gives the failure reply without a log line; an exception inside f is rolled back,
// logged under the operation's name and answered with failure_code.
template <class F>
QString ToolThemeBridge::write(const char* operation, const char* failure_code, F&& f) {
  if (!db_) return tool_theme_bridge_cpp::failure(failure_code);
  auto answer = attempt([&] { return f(*db_); });
  if (answer) return std::move(answer.data);
  // The connection is shared by later calls, so a transaction left open by the failed one must end
  // here before the next operation begins its own.
  db_->rollback_quietly();
  tool_theme_bridge_cpp::warn(std::string("tool templates: ") + operation + " failed: " + answer.error);
  return tool_theme_bridge_cpp::failure(failure_code);
}

// Reports failure through Result rather than a JSON error reply, so an empty array means that no
// template matched. A blank tool is not refused; it is simply looked up as an empty key.
Result<QString> ToolThemeBridge::listTemplates(const QString& tool, const QString& mode) {
  using namespace tool_theme_bridge_cpp;
  if (!db_) return Failure{"the template store is not open"};
  auto listed = attempt([&] {
    auto st = db_->prepare(
        "SELECT id, name, settings_json FROM tool_templates WHERE tool = ? AND mode = ? ORDER BY name, id");
    st.bind_all({sqlite::Value(tool_of(tool)), sqlite::Value(mode_of(mode))});
    Json rows = Json::array();
    while (st.step()) {
      // Settings go into the row as a parsed object, not as quoted text, so the receiver does not
      // parse them a second time.
      rows.push_back(Json{{"id", st.column_int64(0)},
                          {"name", st.column_text(1)},
                          {"settings", settings_object(st.column_text(2))}});
    }
    return reply(rows);
  });
  if (!listed) return Failure{"listing templates failed: " + listed.error};
  return listed;
}

// Input is checked before the database is touched: a blank tool or name answers "invalid",
// unreadable settings answer "bad_json". The name is trimmed but keeps its letter case, unlike the
// tool.
QString ToolThemeBridge::saveTemplate(const QString& tool, const QString& mode, const QString& name,
                                      const QString& settings) {
  using namespace tool_theme_bridge_cpp;
  const std::string t = tool_of(tool);
  const std::string n = trim(to_std(name));
  const std::string text = to_std(settings);
  if (t.empty() || n.empty()) return failure("invalid");
  if (!settings_readable(text)) return failure("bad_json");
  return write("saveTemplate", "db", [&](sqlite::Database& db) {
    const std::string m = mode_of(mode);
    // Saving under an existing name updates that row in place and so keeps its id. A delete and
    // insert could give it a new id and leave tool_last_templates pointing at the old one.
    db.execute(
        "INSERT INTO tool_templates(tool, mode, name, settings_json) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(tool, mode, name) DO UPDATE SET settings_json = excluded.settings_json",
        {sqlite::Value(t), sqlite::Value(m), sqlite::Value(n), sqlite::Value(text)});
    // The id is read back by key because the conflict path inserts no row, so the connection's
    // last insert id would not name the updated template.
    const auto id = db.query_value("SELECT id FROM tool_templates WHERE tool = ? AND mode = ? AND name = ?",
                                   {sqlite::Value(t), sqlite::Value(m), sqlite::Value(n)});
    return ok({{"id", id && !id->is_null() ? Json(id->to_int64()) : Json()}});
  });
}

QString ToolThemeBridge::deleteTemplate(const Json& template_id) {
  using namespace tool_theme_bridge_cpp;
  const std::optional<long long> id = whole_id(template_id);
  if (!id) return failure();
  return write("deleteTemplate", nullptr, [&](sqlite::Database& db) {
    // Both deletes commit together, so a remembered choice does not outlive its template. If
    // template 12 is the last one used for two tools, its row and both references go in one step.
    sqlite::Transaction tx(db);
    db.execute("DELETE FROM tool_templates WHERE id = ?", {sqlite::Value(*id)});
    db.execute("DELETE FROM tool_last_templates WHERE template_id = ?", {sqlite::Value(*id)});
    tx.commit();
    return ok();
  });
}

// Only the settings change; tool, mode and name stay. An id that matches no row changes nothing
// and still answers ok.
QString ToolThemeBridge::updateTemplate(const Json& template_id, const QString& settings) {
  using namespace tool_theme_bridge_cpp;
  const std::optional<long long> id = whole_id(template_id);
  if (!id || *id <= 0) return failure("invalid");
  const std::string text = to_std(settings);
  if (!settings_readable(text)) return failure("bad_json");
  return write("updateTemplate", "db", [&](sqlite::Database& db) {
    db.execute("UPDATE tool_templates SET settings_json = ? WHERE id = ?",
               {sqlite::Value(text), sqlite::Value(*id)});
    return ok();
  });
}

// A blank tool, a closed database, a missing row and a query error all give "{}". Only the query
// error is logged, so the caller cannot tell these cases apart from the reply.
QString ToolThemeBridge::getLastSettings(const QString& tool, const QString& mode) {
  using namespace tool_theme_bridge_cpp;
  const std::string t = tool_of(tool);
  if (t.empty() || !db_) return "{}";
  auto stored = attempt([&]() -> QString {
    const auto v =
        db_->query_value("SELECT settings_json FROM tool_last_settings WHERE tool = ? AND mode = ?",
                         {sqlite::Value(t), sqlite::Value(mode_of(mode))});
    if (!v || v->is_null()) return "{}";
    return reply(settings_object(v->to_text()));
  });
  if (stored) return std::move(stored.data);
  warn("tool templates: getLastSettings failed: " + stored.error);
  return "{}";
}

// The settings are checked before the tool, so a call with both wrong answers "bad_json";
// saveTemplate checks in the other order.
QString ToolThemeBridge::setLastSettings(const QString& tool, const QString& mode, const QString& settings) {
  using namespace tool_theme_bridge_cpp;
  const std::string text = to_std(settings);
  if (!settings_readable(text)) return failure("bad_json");
  const std::string t = tool_of(tool);
  if (t.empty()) return failure("invalid");
  return write("setLastSettings", "db", [&](sqlite::Database& db) {
    // One row is kept per tool and mode. The statement sets updated_at only when it overwrites a
    // row; a first insert leaves that column to the table's definition.
    db.execute(
        "INSERT INTO tool_last_settings(tool, mode, settings_json) VALUES(?, ?, ?) "
        "ON CONFLICT(tool, mode) DO UPDATE SET settings_json = excluded.settings_json, "
        "updated_at = strftime('%s','now')",
        {sqlite::Value(t), sqlite::Value(mode_of(mode)), sqlite::Value(text)});
    return ok();
  });
}

// Removing a row that does not exist still answers ok. A blank tool answers "invalid", while a
// database failure carries no code.
QString ToolThemeBridge::clearLastSettings(const QString& tool, const QString& mode) {
  using namespace tool_theme_bridge_cpp;
  const std::string t = tool_of(tool);
  if (t.empty()) return failure("invalid");
  return write("clearLastSettings", nullptr, [&](sqlite::Database& db) {
    db.execute("DELETE FROM tool_last_settings WHERE tool = ? AND mode = ?",
               {sqlite::Value(t), sqlite::Value(mode_of(mode))});
    return ok();
  });
}

// Zero stands for "no template remembered". It is also the answer for a blank tool, a closed
// database, a null or negative stored value and a logged query error.
long long ToolThemeBridge::getLastTemplateId(const QString& tool, const QString& mode) {
  using namespace tool_theme_bridge_cpp;
  const std::string t = tool_of(tool);
  if (t.empty() || !db_) return 0;
  const auto stored = attempt([&]() -> long long {
    const auto v = db_->query_value("SELECT template_id FROM tool_last_templates WHERE tool = ? AND mode = ?",
                                    {sqlite::Value(t), sqlite::Value(mode_of(mode))});
    return v && !v->is_null() ? std::max<long long>(0, v->to_int64()) : 0;
  });
  if (stored) return stored.data;
  warn("tool templates: getLastTemplateId failed: " + stored.error);
  return 0;
}

QString ToolThemeBridge::setLastTemplateId(const QString& tool, const QString& mode,
                                           const Json& template_id) {
  using namespace tool_theme_bridge_cpp;
  const std::string t = tool_of(tool);
  if (t.empty()) return failure("invalid");
  // Negative numbers and values without a whole number become 0, the request to forget: -4 takes
  // the delete branch below, 12 the upsert.
  const long long id = std::max<long long>(0, whole_id(template_id).value_or(0));
  return write("setLastTemplateId", "db", [&](sqlite::Database& db) {
    const std::string m = mode_of(mode);
    // Forgetting removes the row rather than storing 0; getLastTemplateId then finds nothing and
    // returns 0.
    if (id == 0) {
      db.execute("DELETE FROM tool_last_templates WHERE tool = ? AND mode = ?",
                 {sqlite::Value(t), sqlite::Value(m)});
    } else {
      db.execute(
          "INSERT INTO tool_last_templates(tool, mode, template_id) VALUES(?, ?, ?) "
          "ON CONFLICT(tool, mode) DO UPDATE SET template_id = excluded.template_id, "
          "updated_at = strftime('%s','now')",
          {sqlite::Value(t), sqlite::Value(m), sqlite::Value(id)});
    }
    return ok();
  });
}

}  // namespace vantrel
