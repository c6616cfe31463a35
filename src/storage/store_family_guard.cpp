/*
 * Logs a failed store operation's name and error text as a Qt warning.
 */
#include "storage/store_family_guard.h"

#include <QtGlobal>

namespace vantrel::store_family_guard {

void warn(const char* operation, const std::exception& error) {
  qWarning("store: %s failed: %s", operation, error.what());
}

}  // namespace vantrel::store_family_guard
