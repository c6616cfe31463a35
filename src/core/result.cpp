#include "core/result.h"

#include <QtGlobal>

namespace vantrel::result_detail {

void log_captured(std::string_view where, std::string_view what) {
  qWarning("%.*s: %.*s", static_cast<int>(where.size()), where.data(), static_cast<int>(what.size()),
           what.data());
}

std::string captured_text(const std::exception& e, std::string_view where) {
  std::string text = e.what();
  if (text.empty()) text = std::string(where) + " failed.";
  return text;
}

}  // namespace vantrel::result_detail
