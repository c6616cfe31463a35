#pragma once
// Reading stored column values the way the repositories read them: numbers
// from number or numeric-text columns, nothing for anything else.
#include <QtGlobal>

#include <optional>
#include <string>

#include "storage/sqlite.h"

namespace vantrel::row_values {

// A number of an integer, real or numeric-text value; nothing for null,
// blobs and other text.
std::optional<double> number_of(const sqlite::Value& value);
// The same truncated to a whole number.
std::optional<qint64> whole_of(const sqlite::Value& value);
// Text of the value; empty for null.
std::string text_of(const sqlite::Value& value);

}  // namespace vantrel::row_values
