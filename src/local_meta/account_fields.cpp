#include "local_meta/account_fields.h"

#include "core/value_rules.h"

namespace vantrel::local_meta_fields {

std::string unquoted(std::string_view text) {
  std::string s = trim(text);
  const auto first = s.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of('"');
  return trim(std::string_view(s).substr(first, last - first + 1));
}

std::string file_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool placeholder_server(std::string_view server) {
  const std::string folded = case_fold(trimmed(server));
  return folded.empty() || folded == "local meta" || folded == "darid-izor" || folded == "local metatrader" ||
         folded == "-";
}

}  // namespace vantrel::local_meta_fields
