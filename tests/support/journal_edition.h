#pragma once
// An edition with the journal (and without its review) for one test: a
// build profile in the test's data folder, read until the test ends.
#include <QFile>
#include <QString>

#include "core/features.h"
#include "core/json.h"

namespace vantrel::test {

// True when the profile could be written and is now the one read.
inline bool use_journal_edition(const QString& folder) {
  const QString path = folder + QStringLiteral("/build_profile.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(Json{{"features", {{"journal", true}, {"journal_review", false}}}}.dump().c_str());
  file.close();
  features::set_build_profile_path(path);
  return true;
}

inline void leave_journal_edition() {
  features::set_build_profile_path(QString());
}

}  // namespace vantrel::test
