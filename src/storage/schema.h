#pragma once
// The tables, indexes and column upgrades of the main database file.
namespace vantrel::sqlite {
class Database;
}

namespace vantrel::store_schema {

// Creates what is missing and adds missing columns, in one transaction; a
// current file is left as it is. Throws sqlite::Error when a step that must
// succeed fails; nothing is then changed.
void apply(sqlite::Database& db);

// The chart identity table and its index, when missing.
void create_charts(sqlite::Database& db);
// The drawing-tool template tables, when missing; the template store opens
// the file on a connection of its own and creates them the same way.
void create_tool_templates(sqlite::Database& db);

}  // namespace vantrel::store_schema

namespace vantrel::store_schema {

// The chart cache's own steps on `candles` and `bar_current`, for a
// connection that may open the file before the store does: create either
// table when missing, add the broker-time, confirmed and source columns a
// table lacks, and its three indexes; in one transaction. Throws sqlite::Error.
void apply_chart_cache(sqlite::Database& db);

}  // namespace vantrel::store_schema
