#pragma once
// Small helpers the drawing code of the chart view shares: the item class
// behind a graphics item, and text fields of shape records and styles.
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <string>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/json.h"
#include "core/value_rules.h"

namespace vantrel::charting {

// The item as T when it is one, else null.
template <class T>
T* graphics_cast(QGraphicsItem* item) {
  QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
  return object ? qobject_cast<T*>(object) : nullptr;
}

// A text field, trimmed; empty when absent or not text.
inline std::string trimmed_field(const Json& record, const char* key) {
  const Json& value = record_field(record, key);
  return value.is_string() ? trim(value.get<std::string>()) : std::string();
}

// A word of a style ("left", "outside"), trimmed and lower-cased.
inline std::string style_word(const Json& style, const char* key) {
  const Json& value = record_field(style, key);
  return value.is_string() ? folded_kind(value) : std::string();
}

}  // namespace vantrel::charting
