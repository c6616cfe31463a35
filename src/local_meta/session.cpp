#include "local_meta/session.h"

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

std::string make_local_meta_session(long long account_id) {
  return account_id > 0 ? std::string(LOCAL_META_SESSION_PREFIX) + std::to_string(account_id) : std::string();
}

bool is_local_meta_session(std::string_view session) {
  return case_fold(trimmed(session)).rfind(LOCAL_META_SESSION_PREFIX, 0) == 0;
}

qint64 parse_local_meta_session_account_id(std::string_view session) {
  const std::string text = trimmed(session);
  if (!starts_with_ci(text, LOCAL_META_SESSION_PREFIX)) return 0;
  const std::string rest = trimmed(std::string_view(text).substr(LOCAL_META_SESSION_PREFIX.size()));
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return 0;
  const auto id = positive_id(Json(rest));
  return id ? *id : 0;
}

}  // namespace vantrel
