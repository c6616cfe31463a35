#include "trading/demo_engine.h"

#include <QString>

#include "core/value_rules.h"

namespace vantrel {

std::string make_demo_session(const Json& account_no) {
  const std::string number = truthy(account_no) ? trim(to_text(account_no)) : std::string();
  if (number.empty()) return {};
  return std::string(DEMO_SESSION_PREFIX) + number;
}

bool is_demo_session(std::string_view session) {
  return to_qstring(session).trimmed().toLower().startsWith(QLatin1String("demo:"));
}

std::string parse_demo_account_no(std::string_view session) {
  const QString text = to_qstring(session).trimmed();
  if (!text.toLower().startsWith(QLatin1String("demo:"))) return {};
  return text.mid(static_cast<qsizetype>(DEMO_SESSION_PREFIX.size())).trimmed().toStdString();
}

}  // namespace vantrel
